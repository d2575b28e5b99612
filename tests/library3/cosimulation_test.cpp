// Co-simulation of the FMI 3.0 unit beside the FMI 2.0 unit, both loaded
// at once: every row the same bits, whichever way the master keeps time.
#include <cmath>
#include <cstring>

#include "fmi3_unit.h"
#include "importer.h"
#include "ostrel_interface.h"

namespace {

struct StepRun {
  const char* name;
  double stepSize;
  int steps;
  bool summedTime;  // the master adds H each step instead of start + k*H
};

void PrintTo(const StepRun& run, std::ostream* out) { *out << run.name; }

class SideBySide : public ::testing::TestWithParam<StepRun> {};

TEST_P(SideBySide, EveryRowIsTheSameBits) {
  const StepRun run = GetParam();
  Importer unit2;
  ASSERT_NE(unit2.library, nullptr) << unit2.loadError;
  Fmi3Unit unit3;
  ASSERT_TRUE(unit3.loaded()) << unit3.loadError << unit3.missing;
  fmi2Component c = unit2.instantiate();
  ASSERT_NE(c, nullptr);
  ASSERT_NE(unit3.coSimulation(), nullptr);

  const fmi2ValueReference u2 = uReference, y2 = yReference, x2 = xReference;
  ASSERT_EQ(unit2.fmi.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
  ASSERT_EQ(unit2.fmi.enterInitializationMode(c), fmi2OK);
  ASSERT_EQ(unit3.enterInitialization(1e9), fmi3OK);
  const double start = 0.25;
  ASSERT_EQ(unit2.fmi.setReal(c, &u2, 1, &start), fmi2OK);
  unit3.setFloat64(u3, start);
  ASSERT_EQ(unit2.fmi.exitInitializationMode(c), fmi2OK);
  ASSERT_EQ(unit3.fmi.exitInitializationMode(unit3.instance), fmi3OK);

  double t = 0.0;
  for (int k = 0; k < run.steps; ++k) {
    // An input that changes every step, the same for both.
    const double u = std::sin(0.37 * k);
    ASSERT_EQ(unit2.fmi.setReal(c, &u2, 1, &u), fmi2OK);
    unit3.setFloat64(u3, u);
    ASSERT_EQ(unit2.fmi.doStep(c, t, run.stepSize, fmi2True), fmi2OK) << "step " << k;
    ASSERT_EQ(unit3.doStep(t, run.stepSize), fmi3OK) << "step " << k;
    EXPECT_FALSE(unit3.eventHandlingNeeded);
    EXPECT_FALSE(unit3.terminateSimulation);
    EXPECT_FALSE(unit3.earlyReturn);
    t = run.summedTime ? t + run.stepSize : (k + 1) * run.stepSize;
    double y = 0.0, x = 0.0;
    ASSERT_EQ(unit2.fmi.getReal(c, &y2, 1, &y), fmi2OK);
    ASSERT_EQ(unit2.fmi.getReal(c, &x2, 1, &x), fmi2OK);
    const double y3value = unit3.getFloat64(y3);
    const double x3value = unit3.getFloat64(x3);
    ASSERT_EQ(std::memcmp(&y, &y3value, sizeof y), 0) << "y at step " << k;
    ASSERT_EQ(std::memcmp(&x, &x3value, sizeof x), 0) << "x at step " << k;
    ASSERT_EQ(unit3.lastSuccessfulTime, unit3.getFloat64(time3));
  }
  EXPECT_TRUE(unit2.recorder.logs.empty());
  EXPECT_TRUE(unit3.messages.empty());
  unit2.fmi.freeInstance(c);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SideBySide,
    ::testing::Values(StepRun{"LocalStepsSummed", localStepSize, 20000, true},
                      StepRun{"HundredLocalStepsCounted", 100 * localStepSize, 3000, false},
                      StepRun{"HundredLocalStepsSummed", 100 * localStepSize, 3000, true},
                      StepRun{"TenthSecondsCounted", 0.1, 200, false}),
    [](const ::testing::TestParamInfo<StepRun>& info) { return std::string(info.param.name); });

// The stop time given at initialization bounds the run; the last step may
// end on it.
TEST(Fmi3CoSimulation, AStepPastTheStopTimeIsRefused) {
  Fmi3Unit unit;
  ASSERT_TRUE(unit.loaded()) << unit.loadError << unit.missing;
  ASSERT_NE(unit.coSimulation(), nullptr);
  ASSERT_EQ(unit.enterInitialization(0.002), fmi3OK);
  ASSERT_EQ(unit.fmi.exitInitializationMode(unit.instance), fmi3OK);
  ASSERT_EQ(unit.doStep(0.0, 0.001), fmi3OK);
  ASSERT_EQ(unit.doStep(0.001, 0.001), fmi3OK);
  EXPECT_EQ(unit.lastSuccessfulTime, 0.002);
  EXPECT_EQ(unit.doStep(0.002, 0.001), fmi3Error);
  ASSERT_EQ(unit.messages.size(), 1u);
  EXPECT_EQ(unit.messages[0].text,
            "fmi3DoStep: The step ends at 0.0030000000000000001, past the stop time "
            "0.002.");
}

// A master stepping one local step at a time, its time summed, takes every
// step up to the stop time and has the next refused, wherever the stop
// time lies: the steps it repeats unchecked never pass it.
TEST(Fmi3CoSimulation, OneLocalStepsRunUpToTheStopTimeAndNoFurther) {
  struct Stop {
    const char* name;
    double localSteps;
  };
  const Stop stops[] = {{"on a local step", 50.0}, {"between local steps", 50.5}};
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.name);
    Fmi3Unit unit;
    ASSERT_TRUE(unit.loaded()) << unit.loadError << unit.missing;
    ASSERT_NE(unit.coSimulation(), nullptr);
    ASSERT_EQ(unit.enterInitialization(stop.localSteps * localStepSize), fmi3OK);
    ASSERT_EQ(unit.fmi.exitInitializationMode(unit.instance), fmi3OK);
    double t = 0.0;
    int taken = 0;
    while (unit.doStep(t, localStepSize) == fmi3OK) {
      t = t + localStepSize;
      ++taken;
    }
    EXPECT_EQ(taken, 50);
    ASSERT_EQ(unit.messages.size(), 1u);
    EXPECT_EQ(unit.messages[0].text.rfind("fmi3DoStep: The step ends at ", 0), 0u)
        << unit.messages[0].text;
  }
}

// Reset starts the variables a master may set again, as the FMI 2.0 unit
// does, and the run that follows gives the same figures.
TEST(Fmi3CoSimulation, ResetRunsAgainFromTheStartValues) {
  Fmi3Unit unit;
  ASSERT_TRUE(unit.loaded()) << unit.loadError << unit.missing;
  ASSERT_NE(unit.coSimulation(), nullptr);
  unit.initialize(1.0);
  ASSERT_EQ(unit.doStep(0.0, 0.01), fmi3OK);
  const double first = unit.getFloat64(y3);
  ASSERT_EQ(unit.fmi.terminate(unit.instance), fmi3OK);
  ASSERT_EQ(unit.fmi.reset(unit.instance), fmi3OK);
  EXPECT_EQ(unit.getFloat64(u3), 0.0);
  unit.setFloat64(x3, 0.0);
  unit.initialize(1.0);
  ASSERT_EQ(unit.doStep(0.0, 0.01), fmi3OK);
  EXPECT_EQ(unit.getFloat64(y3), first);
  EXPECT_TRUE(unit.messages.empty());
}

}  // namespace
