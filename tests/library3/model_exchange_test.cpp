// Model Exchange of the FMI 3.0 unit: the master integrates, the unit
// gives derivatives and outputs, the same bits as the FMI 2.0 unit's.
#include <cmath>
#include <cstring>

#include "fmi3_unit.h"
#include "importer.h"
#include "ostrel_interface.h"
#include "unit_under_test.h"

namespace {

// Through event mode into continuous time, as a master starts a run.
void startContinuousTime(Fmi3Unit& unit) {
  // The flags start as true and the time as -1.0, so the false values expected below can only come
  // from the unit having written them.
  fmi3Boolean update = true, terminate = true, nominals = true, values = true, timeDefined = true;
  double nextTime = -1.0;
  ASSERT_EQ(unit.fmi.updateDiscreteStates(unit.instance, &update, &terminate, &nominals, &values,
                                          &timeDefined, &nextTime),
            fmi3OK);
  EXPECT_FALSE(update);
  EXPECT_FALSE(terminate);
  EXPECT_FALSE(timeDefined);
  // Initialization must have ended before this helper runs: it leaves the unit in event mode, the
  // mode this call starts from.
  ASSERT_EQ(unit.fmi.enterContinuousTimeMode(unit.instance), fmi3OK);
}

TEST(Fmi3ModelExchange, TheSizesAreTheModels) {
  Fmi3Unit unit;
  ASSERT_TRUE(unit.loaded()) << unit.loadError << unit.missing;
  ASSERT_NE(unit.modelExchange(), nullptr);
  // 99 is a marker: a call that returned fmi3OK without writing its count would fail the
  // comparisons below.
  size_t states = 99, indicators = 99;
  ASSERT_EQ(unit.fmi.getNumberOfContinuousStates(unit.instance, &states), fmi3OK);
  ASSERT_EQ(unit.fmi.getNumberOfEventIndicators(unit.instance, &indicators), fmi3OK);
  EXPECT_EQ(states, stateCount);
  EXPECT_EQ(indicators, eventIndicatorCount);
  // The nominals are the initialized model's.
  ASSERT_EQ(unit.enterInitialization(), fmi3OK);
  double nominal = 0.0;
  ASSERT_EQ(unit.fmi.getNominalsOfContinuousStates(unit.instance, &nominal, 1), fmi3OK);
  EXPECT_EQ(nominal, 1.0);
}

// The master sets the state and the input; the derivative and the output
// follow them at once.
TEST(Fmi3ModelExchange, DerivativesAndOutputsFollowTheStateAndTheInput) {
  Fmi3Unit unit;
  ASSERT_TRUE(unit.loaded()) << unit.loadError << unit.missing;
  ASSERT_NE(unit.modelExchange(), nullptr);
  // Set while the unit is still only instantiated, so 2.0 is the start value; the read after
  // initialization checks that it was kept.
  unit.setFloat64(x3, 2.0);
  unit.initialize(0.5);
  double x = 0.0;
  ASSERT_EQ(unit.fmi.getContinuousStates(unit.instance, &x, 1), fmi3OK);
  EXPECT_EQ(x, 2.0);
  startContinuousTime(unit);
  ASSERT_EQ(unit.fmi.setTime(unit.instance, 0.1), fmi3OK);
  // Differs from the start value 2.0, so results still computed from the old state would show.
  const double state = 1.5;
  ASSERT_EQ(unit.fmi.setContinuousStates(unit.instance, &state, 1), fmi3OK);
  double derivative = 0.0;
  ASSERT_EQ(unit.fmi.getContinuousStateDerivatives(unit.instance, &derivative, 1), fmi3OK);
  // The value fits input minus state: 0.5 - 1.5 = -1.0. The same number must come back through the
  // derivative's own reference.
  EXPECT_EQ(derivative, -1.0);
  EXPECT_EQ(unit.getFloat64(derx3), -1.0);
  EXPECT_EQ(unit.getFloat64(y3), 1.5);
  // Only the input changes, with no new setTime or setContinuousStates, so a derivative kept from
  // the last read would still be -1.0 instead of 3.0 - 1.5 = 1.5.
  unit.setFloat64(u3, 3.0);
  ASSERT_EQ(unit.fmi.getContinuousStateDerivatives(unit.instance, &derivative, 1), fmi3OK);
  EXPECT_EQ(derivative, 1.5);
  fmi3Boolean event = true, terminate = true;
  // The true argument tells the unit that the master will not go back to a state before this
  // point.
  ASSERT_EQ(unit.fmi.completedIntegratorStep(unit.instance, true, &event, &terminate), fmi3OK);
  EXPECT_FALSE(event);
  EXPECT_FALSE(terminate);
  EXPECT_TRUE(unit.messages.empty());
}

// A master's own explicit Euler over both units: every derivative and
// output the same bits.
TEST(Fmi3ModelExchange, AMastersIntegrationMatchesTheFmi2UnitBitForBit) {
  Importer unit2;
  ASSERT_NE(unit2.library, nullptr) << unit2.loadError;
  fmi2Component c =
      unit2.fmi.instantiate("unit", fmi2ModelExchange, unitGuid, unitResourceUri().c_str(),
                            &unit2.callbacks, fmi2False, fmi2False);
  ASSERT_NE(c, nullptr);
  Fmi3Unit unit3;
  ASSERT_TRUE(unit3.loaded()) << unit3.loadError << unit3.missing;
  ASSERT_NE(unit3.modelExchange(), nullptr);

  ASSERT_EQ(unit2.fmi.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
  ASSERT_EQ(unit2.fmi.enterInitializationMode(c), fmi2OK);
  ASSERT_EQ(unit2.fmi.exitInitializationMode(c), fmi2OK);
  // Leaving initialization puts the FMI 2.0 unit in event mode too, so its discrete states are
  // updated before continuous time, as startContinuousTime does for the other unit.
  fmi2EventInfo info{};
  ASSERT_EQ(unit2.fmi.newDiscreteStates(c, &info), fmi2OK);
  ASSERT_EQ(unit2.fmi.enterContinuousTimeMode(c), fmi2OK);
  unit3.initialize(0.0);
  startContinuousTime(unit3);

  const fmi2ValueReference u2 = uReference, y2 = yReference;
  const double h = 1e-3;
  // The test holds both states and sets them before each read, so they must start equal.
  double x2 = 0.0, x3value = 0.0;
  for (int k = 0; k < 5000; ++k) {
    // Computed from k rather than summed up, and handed to both units as the same double; the last
    // step is at 4.999.
    const double t = k * h;
    // One period takes about 628 steps, so the run covers nearly eight swings of the input.
    const double u = std::cos(0.01 * k);
    ASSERT_EQ(unit2.fmi.setTime(c, t), fmi2OK);
    ASSERT_EQ(unit3.fmi.setTime(unit3.instance, t), fmi3OK);
    ASSERT_EQ(unit2.fmi.setReal(c, &u2, 1, &u), fmi2OK);
    unit3.setFloat64(u3, u);
    ASSERT_EQ(unit2.fmi.setContinuousStates(c, &x2, 1), fmi2OK);
    ASSERT_EQ(unit3.fmi.setContinuousStates(unit3.instance, &x3value, 1), fmi3OK);
    double d2 = 0.0, d3 = 0.0, y2value = 0.0;
    ASSERT_EQ(unit2.fmi.getDerivatives(c, &d2, 1), fmi2OK);
    ASSERT_EQ(unit3.fmi.getContinuousStateDerivatives(unit3.instance, &d3, 1), fmi3OK);
    ASSERT_EQ(unit2.fmi.getReal(c, &y2, 1, &y2value), fmi2OK);
    const double y3value = unit3.getFloat64(y3);
    // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal. The first difference
    // ends the test, as later steps would only carry it on.
    ASSERT_EQ(std::memcmp(&d2, &d3, sizeof d2), 0) << "derivative at step " << k;
    ASSERT_EQ(std::memcmp(&y2value, &y3value, sizeof y2value), 0) << "output at step " << k;
    // Each state advances by its own unit's derivative, in the same two operations, so the test's
    // arithmetic adds no difference. A derivative of 1.0 moves the state by 0.001.
    const double change2 = h * d2;
    const double change3 = h * d3;
    x2 = x2 + change2;
    x3value = x3value + change3;
  }
  EXPECT_TRUE(unit3.messages.empty());
  // The instance came from a direct instantiate call, so the test frees it itself, while unit2 and
  // the callbacks it was given still exist.
  unit2.fmi.freeInstance(c);
}

}  // namespace
