// The Model Exchange interface through the real library: the standard's
// calling sequence, the refusals across the two interfaces, start values of
// the state in both, the directional derivatives of both against finite
// differences, and FMU states that remember their interface.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "importer.h"
#include "ostrel_interface.h"
#include "unit_under_test.h"

namespace {

// Drives the unit in either interface through one instance, c, and compares its values,
// derivatives and messages with figures worked out in the tests. make replaces the instance,
// initialize also takes it through initialization mode, and the small helpers then read and write
// it by reference or as whole state vectors. Messages gather in the recorder until messages()
// takes them, so an emptiness check at the end of a test covers all that was sent since the last
// take.
class ModelExchange : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(unit.library, nullptr) << unit.loadError; }
  void TearDown() override {
    if (c != nullptr) unit.fmi.freeInstance(c);
  }

  // The old instance goes first, because only one can be live at a time. A failed instantiation
  // leaves c null, which TearDown and the next make skip.
  void make(fmi2Type type) {
    if (c != nullptr) unit.fmi.freeInstance(c);
    c = unit.fmi.instantiate("unit", type, unitGuid, unitResourceUri().c_str(), &unit.callbacks,
                             fmi2False, fmi2False);
    ASSERT_NE(c, nullptr);
  }

  // The experiment starts at 0 with no tolerance and no stop time defined, so the zeros passed for
  // those do not count. The input is set inside initialization mode, so it is already in force
  // when that mode is left.
  void initialize(fmi2Type type, double input) {
    make(type);
    ASSERT_EQ(unit.fmi.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
    ASSERT_EQ(unit.fmi.enterInitializationMode(c), fmi2OK);
    setReal(uReference, input);
    ASSERT_EQ(unit.fmi.exitInitializationMode(c), fmi2OK);
  }

  double getReal(fmi2ValueReference vr) {
    // If the call fails or writes nothing, the caller sees this odd value instead of a plausible
    // 0. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
    // value.
    double value = -12345.0;
    EXPECT_EQ(unit.fmi.getReal(c, &vr, 1, &value), fmi2OK);
    return value;
  }
  void setReal(fmi2ValueReference vr, double value) {
    EXPECT_EQ(unit.fmi.setReal(c, &vr, 1, &value), fmi2OK);
  }
  // Every state at x.
  void setState(double x) {
    StateVector states{};
    states.fill(x);
    ASSERT_EQ(unit.fmi.setContinuousStates(c, states.data(), states.size()), fmi2OK);
  }
  StateVector states() {
    StateVector x{};
    EXPECT_EQ(unit.fmi.getContinuousStates(c, x.data(), x.size()), fmi2OK);
    return x;
  }
  StateVector derivatives() {
    StateVector dx{};
    EXPECT_EQ(unit.fmi.getDerivatives(c, dx.data(), dx.size()), fmi2OK);
    return dx;
  }

  // The messages sent since the last call, forgotten.
  std::vector<std::string> messages() {
    std::vector<std::string> texts;
    for (const LogRecord& r : unit.recorder.logs) texts.push_back(r.message);
    // Cleared only after the texts are copied, so that the next call reports later messages alone.
    unit.recorder.clear();
    return texts;
  }

  Importer unit;
  fmi2Component c = nullptr;
};

// The first state follows x' = -x + u and y is it, whatever further states
// the model has.
TEST_F(ModelExchange, TheStandardsSequenceIntegratesTheModelWithTheMastersEuler) {
  initialize(fmi2ModelExchange, 1.0);
  // Leaving initialization took no step: y is x at the start.
  EXPECT_EQ(getReal(stateReferences[0]), 0.0);
  EXPECT_EQ(getReal(yReference), 0.0);
  // 7 is neither fmi2True nor fmi2False, so a flag the call leaves unwritten fails its check
  // below.
  fmi2EventInfo info{7, 7, 7, 7, 7, 99.5};
  ASSERT_EQ(unit.fmi.newDiscreteStates(c, &info), fmi2OK);
  EXPECT_EQ(info.newDiscreteStatesNeeded, fmi2False);
  EXPECT_EQ(info.terminateSimulation, fmi2False);
  EXPECT_EQ(info.nominalsOfContinuousStatesChanged, fmi2False);
  EXPECT_EQ(info.valuesOfContinuousStatesChanged, fmi2False);
  EXPECT_EQ(info.nextEventTimeDefined, fmi2False);
  // Leaving initialization puts a Model Exchange instance in event mode; continuous time may be
  // entered only once no further discrete states are needed.
  ASSERT_EQ(unit.fmi.enterContinuousTimeMode(c), fmi2OK);
  StateVector nominals{};
  ASSERT_EQ(unit.fmi.getNominalsOfContinuousStates(c, nominals.data(), nominals.size()), fmi2OK);
  for (const double nominal : nominals) EXPECT_EQ(nominal, 1.0);
  std::array<double, eventIndicatorCount> indicators{};
  // The count may be 0, and then data() may be null; the call must still answer fmi2OK.
  EXPECT_EQ(unit.fmi.getEventIndicators(c, indicators.data(), indicators.size()), fmi2OK);

  constexpr double h = 1e-3;
  StateVector x = states();
  for (int k = 0; k < 1000; ++k) {
    // Multiplied out rather than summed up, so that rounding errors do not pile up over the 1000
    // steps.
    const double t = k * h;
    ASSERT_EQ(unit.fmi.setTime(c, t), fmi2OK);
    // Time and states go in before anything is read, so that y and the derivatives belong to this
    // point.
    ASSERT_EQ(unit.fmi.setContinuousStates(c, x.data(), x.size()), fmi2OK);
    EXPECT_EQ(getReal(timeReference), t);
    EXPECT_EQ(getReal(yReference), x[0]);
    const StateVector dx = derivatives();
    // An exact comparison: the unit must reach the very double that this expression gives. In the
    // first pass x is 0 and the derivative 1, so x becomes 0.001; in the second the derivative is
    // 0.999 and x becomes 0.001999.
    EXPECT_EQ(dx[0], -x[0] + 1.0);
    for (std::size_t i = 0; i < stateCount; ++i) {
      EXPECT_EQ(getReal(derivativeReferences[i]), dx[i]);
      // The new x reaches the unit only in the next pass. After the last one, x stands for t = 1
      // while the unit was last set to t = 0.999.
      x[i] = x[i] + h * dx[i];
    }
    fmi2Boolean enterEventMode = 7;
    fmi2Boolean terminate = 7;
    ASSERT_EQ(unit.fmi.completedIntegratorStep(c, fmi2True, &enterEventMode, &terminate), fmi2OK);
    EXPECT_EQ(enterEventMode, fmi2False);
    EXPECT_EQ(terminate, fmi2False);
  }
  // Euler with 1e-3 stays within 2e-4 of 1 - e^-1.
  EXPECT_NEAR(x[0], 1.0 - std::exp(-1.0), 2e-4);
  EXPECT_TRUE(messages().empty());
}

const fmi2Type bothInterfaces[] = {fmi2CoSimulation, fmi2ModelExchange};

const char* nameOf(fmi2Type type) {
  return type == fmi2ModelExchange ? "Model Exchange" : "co-simulation";
}

// A master sets the state's start before initialization, as FMPy's start
// values do, and runs to t = 1 by steps of 1e-3: in co-simulation the
// unit's local steps, in Model Exchange its own Euler. y follows
// x0 * e^-t within Euler's error, which stays below h * x0 / 4 up to t = 1.
TEST_F(ModelExchange, AStateSetBeforeInitializationIsWhereBothInterfacesStart) {
  constexpr double x0 = 0.5;
  constexpr double h = 1e-3;
  const fmi2ValueReference state = stateReferences[0];
  for (const fmi2Type type : bothInterfaces) {
    SCOPED_TRACE(nameOf(type));
    make(type);
    // Set before fmi2SetupExperiment; neither that call nor entering initialization mode may put
    // the state back to 0. The input is left alone, so the state just decays.
    setReal(state, x0);
    ASSERT_EQ(unit.fmi.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
    ASSERT_EQ(unit.fmi.enterInitializationMode(c), fmi2OK);
    EXPECT_EQ(getReal(state), x0);
    ASSERT_EQ(unit.fmi.exitInitializationMode(c), fmi2OK);
    EXPECT_EQ(getReal(yReference), x0);
    // Euler's error on this decay is about h * x0 * t * e^-t / 2, which grows up to t = 1. In
    // Model Exchange that is 1e-3 * 0.5 * 0.368 / 2 = 9.2e-5, under the bound of 1.25e-4. In
    // co-simulation the unit's own step decides the error, not the 1e-3 between calls.
    const double bound = (type == fmi2ModelExchange ? h : localStepSize) * x0 / 4;
    for (int k = 1; k <= 1000; ++k) {
      if (type == fmi2CoSimulation) {
        // Each step begins where the last one ended: k = 1 covers 0 to 0.001, k = 2 goes on from
        // there.
        ASSERT_EQ(unit.fmi.doStep(c, (k - 1) * h, h, fmi2True), fmi2OK);
      } else {
        StateVector x = states();
        // The slope is taken at the old point, before time and states move on. For k = 1, x = 0.5
        // and dx = -0.5 give 0.4995, against an exact 0.49950025.
        const StateVector dx = derivatives();
        for (std::size_t i = 0; i < stateCount; ++i) x[i] = x[i] + h * dx[i];
        ASSERT_EQ(unit.fmi.setTime(c, k * h), fmi2OK);
        ASSERT_EQ(unit.fmi.setContinuousStates(c, x.data(), x.size()), fmi2OK);
      }
      // Fatal, so that a run gone astray stops at its first bad step instead of reporting up to a
      // thousand.
      ASSERT_NEAR(getReal(yReference), x0 * std::exp(-k * h), bound) << "at step " << k;
    }
  }
  EXPECT_TRUE(messages().empty());
}

// fmi2Reset and a new instance put the state back to its start, 0, in
// either interface; a state saved while the master's start stood brings it
// back, and initialization starts from it again.
TEST_F(ModelExchange, ResetAndANewInstancePutTheStateBackToItsStart) {
  const fmi2ValueReference state = stateReferences[0];
  for (const fmi2Type type : bothInterfaces) {
    for (const bool reset : {true, false}) {
      SCOPED_TRACE(std::string(nameOf(type)) + (reset ? ", reset" : ", made anew"));
      make(type);
      setReal(state, 0.75);
      fmi2FMUstate saved = nullptr;
      // Saved before initialization, so restoring it also takes the instance back to that phase;
      // this is why initialization mode can be entered again after fmi2SetFMUstate below.
      ASSERT_EQ(unit.fmi.getFMUstate(c, &saved), fmi2OK);
      ASSERT_EQ(unit.fmi.enterInitializationMode(c), fmi2OK);
      ASSERT_EQ(unit.fmi.exitInitializationMode(c), fmi2OK);
      EXPECT_EQ(getReal(yReference), 0.75);
      if (reset) {
        ASSERT_EQ(unit.fmi.terminate(c), fmi2OK);
        ASSERT_EQ(unit.fmi.reset(c), fmi2OK);
      } else {
        make(type);
      }
      // Read both before and after initialization, because the old start of 0.75 could come back
      // at either point.
      EXPECT_EQ(getReal(state), 0.0);
      ASSERT_EQ(unit.fmi.enterInitializationMode(c), fmi2OK);
      ASSERT_EQ(unit.fmi.exitInitializationMode(c), fmi2OK);
      EXPECT_EQ(getReal(state), 0.0);
      EXPECT_EQ(getReal(yReference), 0.0);
      if (reset) {
        ASSERT_EQ(unit.fmi.setFMUstate(c, saved), fmi2OK);
        EXPECT_EQ(getReal(state), 0.75);
        ASSERT_EQ(unit.fmi.enterInitializationMode(c), fmi2OK);
        ASSERT_EQ(unit.fmi.exitInitializationMode(c), fmi2OK);
        EXPECT_EQ(getReal(yReference), 0.75);
        ASSERT_EQ(unit.fmi.freeFMUstate(c, &saved), fmi2OK);
      }
    }
  }
  EXPECT_TRUE(messages().empty());
}

// Every Real as the unit holds it.
std::vector<double> allReals(const FmiFunctions& f, fmi2Component c) {
  std::vector<fmi2ValueReference> references(realVariableCount);
  // Relies on the Real references running from 0 to realVariableCount - 1 without a gap; a gap
  // would make the single call fail.
  for (fmi2ValueReference vr = 0; vr < realVariableCount; ++vr) references[vr] = vr;
  std::vector<double> values(realVariableCount, -12345.0);
  EXPECT_EQ(f.getReal(c, references.data(), references.size(), values.data()), fmi2OK);
  return values;
}

// The states set by value reference, one value at a time or all at once,
// leave every Real as fmi2SetContinuousStates leaves it: y is the new x at
// once.
TEST_F(ModelExchange, TheStateSetByValueReferenceLeavesTheOutputsAsSetContinuousStates) {
  initialize(fmi2ModelExchange, 0.25);
  for (const double x : {0.75, -3.0, 0.0, 1e300}) {
    SCOPED_TRACE(x);
    // Moves every state away first, to 1.75 for x = 0.75, so that a set which did nothing could
    // not pass. The same is done before each of the other two ways of setting.
    setState(x + 1.0);
    setState(x);
    // The yardstick for the other two ways. It holds every Real, so a derivative or output left
    // stale by fmi2SetReal shows up as well as a wrong state.
    const std::vector<double> expected = allReals(unit.fmi, c);
    EXPECT_EQ(expected[yReference], x);
    setState(x + 1.0);
    for (const fmi2ValueReference state : stateReferences) setReal(state, x);
    EXPECT_EQ(getReal(yReference), x);
    EXPECT_EQ(allReals(unit.fmi, c), expected);
    setState(x + 1.0);
    std::vector<fmi2ValueReference> references{uReference};
    references.insert(references.end(), stateReferences.begin(), stateReferences.end());
    std::vector<double> values(references.size(), x);
    // The input shares the call with the states and gets the value it already has from initialize;
    // with x in its place the derivatives would differ from the yardstick.
    values[0] = 0.25;
    ASSERT_EQ(unit.fmi.setReal(c, references.data(), references.size(), values.data()), fmi2OK);
    EXPECT_EQ(allReals(unit.fmi, c), expected);
  }
  EXPECT_TRUE(messages().empty());
}

// A call of one interface, made on an instance of the other.
struct CrossCall {
  // Also the start of the expected message, so it must be spelled as the unit spells it.
  const char* name;
  // A std::function and not a plain function pointer, because the calls capture the test's locals.
  std::function<fmi2Status(const FmiFunctions&, fmi2Component)> call;
};

TEST_F(ModelExchange, EachInterfaceRefusesTheOthersFunctionsWithOneMessage) {
  // Passed to the calls that take an array; the check after the loop shows that no refused getter
  // wrote to it.
  double x = 0.5;
  fmi2EventInfo info{};
  fmi2Boolean flag = fmi2False;
  // The lengths are fixed at 1 and 0 whatever the model's counts are: the interface is to be
  // refused before a length could be, since that message alone is expected.
  const CrossCall modelExchangeCalls[] = {
      {"fmi2SetTime", [&](const FmiFunctions& f, fmi2Component c) { return f.setTime(c, 1.0); }},
      {"fmi2SetContinuousStates",
       [&](const FmiFunctions& f, fmi2Component c) { return f.setContinuousStates(c, &x, 1); }},
      {"fmi2GetContinuousStates",
       [&](const FmiFunctions& f, fmi2Component c) { return f.getContinuousStates(c, &x, 1); }},
      {"fmi2GetDerivatives",
       [&](const FmiFunctions& f, fmi2Component c) { return f.getDerivatives(c, &x, 1); }},
      {"fmi2GetNominalsOfContinuousStates",
       [&](const FmiFunctions& f, fmi2Component c) {
         return f.getNominalsOfContinuousStates(c, &x, 1);
       }},
      {"fmi2GetEventIndicators",
       [&](const FmiFunctions& f, fmi2Component c) { return f.getEventIndicators(c, &x, 0); }},
      {"fmi2EnterEventMode",
       [&](const FmiFunctions& f, fmi2Component c) { return f.enterEventMode(c); }},
      {"fmi2NewDiscreteStates",
       [&](const FmiFunctions& f, fmi2Component c) { return f.newDiscreteStates(c, &info); }},
      {"fmi2EnterContinuousTimeMode",
       [&](const FmiFunctions& f, fmi2Component c) { return f.enterContinuousTimeMode(c); }},
      {"fmi2CompletedIntegratorStep",
       [&](const FmiFunctions& f, fmi2Component c) {
         return f.completedIntegratorStep(c, fmi2True, &flag, &flag);
       }},
  };
  initialize(fmi2CoSimulation, 0.0);
  for (const CrossCall& k : modelExchangeCalls) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.call(unit.fmi, c), fmi2Error);
    EXPECT_EQ(messages(), std::vector<std::string>{std::string(k.name) +
                                                   ": Not available to a co-simulation instance."});
  }
  EXPECT_EQ(x, 0.5);

  initialize(fmi2ModelExchange, 0.0);
  EXPECT_EQ(unit.fmi.doStep(c, 0.0, 1e-3, fmi2True), fmi2Error);
  EXPECT_EQ(messages(),
            std::vector<std::string>{"fmi2DoStep: Not available to a Model Exchange instance."});
  // The refused step must not have moved time on.
  EXPECT_EQ(getReal(timeReference), 0.0);
}

TEST_F(ModelExchange, RefusesVectorsOfAnotherLengthAndTimesThatAreNotFinite) {
  initialize(fmi2ModelExchange, 0.0);
  // Longer than either count, so it is a wrong number of event indicators even when the model has
  // none, and the array still has room for stateCount + 1 values. With 1 state and 0 indicators it
  // is 2.
  const std::size_t more = stateCount + eventIndicatorCount + 1;
  std::vector<double> values(more, 1.0);
  const std::string states = std::to_string(stateCount);
  const std::string indicators = eventIndicatorCount == 0
                                     ? "no event indicators."
                                     : std::to_string(eventIndicatorCount) + " event indicators.";
  // The calls are made while this table is being filled. A braced list is evaluated from first to
  // last, so the messages arrive in the order of the rows and can be matched by index. A new row
  // must therefore send exactly one message.
  const struct {
    const char* label;
    fmi2Status status;
    std::string message;
  } cases[] = {
      {"a state more", unit.fmi.setContinuousStates(c, values.data(), stateCount + 1),
       "fmi2SetContinuousStates: nx is " + std::to_string(stateCount + 1) + "; the model has " +
           states + " continuous states."},
      {"no states", unit.fmi.getDerivatives(c, values.data(), 0),
       "fmi2GetDerivatives: nx is 0; the model has " + states + " continuous states."},
      {"a missing array", unit.fmi.getContinuousStates(c, nullptr, stateCount),
       "fmi2GetContinuousStates: invalid memory access"},
      {"an event indicator more", unit.fmi.getEventIndicators(c, values.data(), more),
       "fmi2GetEventIndicators: ni is " + std::to_string(more) + "; the model has " + indicators},
      {"an infinite time", unit.fmi.setTime(c, INFINITY), "fmi2SetTime: The time is not finite."},
      {"a missing event info", unit.fmi.newDiscreteStates(c, nullptr),
       "fmi2NewDiscreteStates: invalid memory access"},
  };
  std::vector<std::string> sent = messages();
  // Fatal, because the loop indexes sent by the rows of the table.
  ASSERT_EQ(sent.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(cases[i].status, fmi2Error);
    EXPECT_EQ(sent[i], cases[i].message);
  }
  // The refused set left the state at its start, and no refused getter wrote to the array of ones.
  EXPECT_EQ(getReal(stateReferences[0]), 0.0);
  EXPECT_EQ(values, std::vector<double>(more, 1.0));
}

// The directional derivative of unknown by known, a unit seed.
double partial(const FmiFunctions& f, fmi2Component c, fmi2ValueReference unknown,
               fmi2ValueReference known) {
  const double seed = 1.0;
  double result = -12345.0;
  EXPECT_EQ(f.getDirectionalDerivative(c, &unknown, 1, &known, 1, &seed, &result), fmi2OK);
  return result;
}

TEST_F(ModelExchange, DirectionalDerivativesMatchFiniteDifferencesInBothInterfaces) {
  constexpr double x0 = 0.3;
  constexpr double u0 = 0.7;
  // Small enough for a local slope, yet large enough that rounding, about 1e-16 / 1e-6 = 1e-10,
  // stays well below the 1e-8 allowed.
  constexpr double eps = 1e-6;
  // Each interface's unknowns by its knowns (every output and derivative by
  // every state and input); a known is moved by eps each way and the
  // unknown read back.
  initialize(fmi2ModelExchange, u0);
  setState(x0);
  std::vector<fmi2ValueReference> unknowns(realOutputReferences.begin(),
                                           realOutputReferences.end());
  unknowns.insert(unknowns.end(), derivativeReferences.begin(), derivativeReferences.end());
  std::vector<fmi2ValueReference> knowns(stateReferences.begin(), stateReferences.end());
  knowns.insert(knowns.end(), realInputReferences.begin(), realInputReferences.end());
  for (const fmi2ValueReference unknown : unknowns) {
    for (const fmi2ValueReference known : knowns) {
      SCOPED_TRACE(std::to_string(unknown) + " by " + std::to_string(known));
      // Kept and put back after the two readings, so that each pair is measured at the same point.
      // For the first derivative by its state, 0.3 + eps gives 0.399999 and 0.3 - eps gives
      // 0.400001, hence a slope of -1.
      const double at = getReal(known);
      setReal(known, at + eps);
      const double above = getReal(unknown);
      setReal(known, at - eps);
      const double below = getReal(unknown);
      setReal(known, at);
      EXPECT_NEAR(partial(unit.fmi, c, unknown, known), (above - below) / (2 * eps), 1e-8);
    }
  }
  // Seeds combine linearly: d der(x) = -dx + du, of the first state.
  {
    const fmi2ValueReference unknowns[] = {yReference, derivativeReferences[0]};
    const fmi2ValueReference knowns[] = {stateReferences[0], uReference};
    // y follows the state alone and gets 2.0; the derivative gets -2.0 + 0.5 = -1.5. These values
    // are exact in binary, so plain equality serves.
    const double seeds[] = {2.0, 0.5};
    double results[2] = {0.0, 0.0};
    ASSERT_EQ(unit.fmi.getDirectionalDerivative(c, unknowns, 2, knowns, 2, seeds, results), fmi2OK);
    EXPECT_EQ(results[0], 2.0);
    EXPECT_EQ(results[1], -1.5);
  }

  // In co-simulation y is held over a step: an input set now does not
  // reach it until steps are taken.
  initialize(fmi2CoSimulation, u0);
  ASSERT_EQ(unit.fmi.doStep(c, 0.0, 1e-3, fmi2True), fmi2OK);
  setReal(uReference, u0 + eps);
  const double above = getReal(yReference);
  setReal(uReference, u0 - eps);
  const double below = getReal(yReference);
  // Both readings give the same held y, so the quotient is exactly 0 and needs no tolerance.
  EXPECT_EQ(partial(unit.fmi, c, yReference, uReference), (above - below) / (2 * eps));
  EXPECT_TRUE(messages().empty());
  // The state and the derivative are no knowns or unknowns of co-simulation.
  double result = 0.0;
  const double seed = 1.0;
  // The state would be a valid known in Model Exchange, and the derivative in the next call a
  // valid unknown; here each is refused with a message of its own.
  EXPECT_EQ(
      unit.fmi.getDirectionalDerivative(c, &yReference, 1, &stateReferences[0], 1, &seed, &result),
      fmi2Error);
  EXPECT_EQ(unit.fmi.getDirectionalDerivative(c, &derivativeReferences[0], 1, &uReference, 1, &seed,
                                              &result),
            fmi2Error);
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "fmi2GetDirectionalDerivative: Real " +
                                std::to_string(stateReferences[0]) + " is not an input.",
                            "fmi2GetDirectionalDerivative: Real " +
                                std::to_string(derivativeReferences[0]) + " is not an output."}));
}

TEST_F(ModelExchange, AStateGoesBackToAnInstanceOfItsOwnInterfaceOnly) {
  initialize(fmi2ModelExchange, 0.25);
  // Time 0.5, states 0.75 and input 0.25 all differ, so a mix-up between them on restoring would
  // show.
  ASSERT_EQ(unit.fmi.setTime(c, 0.5), fmi2OK);
  setState(0.75);
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(unit.fmi.getFMUstate(c, &state), fmi2OK);
  std::size_t size = 0;
  // The size is asked for first, because the buffer must exist before the state is written into
  // it.
  ASSERT_EQ(unit.fmi.serializedFMUstateSize(c, state, &size), fmi2OK);
  std::vector<fmi2Byte> bytes(size);
  ASSERT_EQ(unit.fmi.serializeFMUstate(c, state, bytes.data(), size), fmi2OK);

  for (bool serialized : {false, true}) {
    SCOPED_TRACE(serialized ? "serialized" : "held");
    // Time, states and input are all moved away, so that each has to come back from the saved
    // state.
    ASSERT_EQ(unit.fmi.setTime(c, 2.0), fmi2OK);
    setState(-3.0);
    setReal(uReference, 9.0);
    fmi2FMUstate restored = state;
    if (serialized) {
      // Null asks for a new state to be made. Only that one is freed within the loop; the held
      // state is needed until after it.
      restored = nullptr;
      ASSERT_EQ(unit.fmi.deSerializeFMUstate(c, bytes.data(), size, &restored), fmi2OK);
    }
    ASSERT_EQ(unit.fmi.setFMUstate(c, restored), fmi2OK);
    for (const double x : states()) EXPECT_EQ(x, 0.75);
    EXPECT_EQ(getReal(yReference), 0.75);
    EXPECT_EQ(getReal(timeReference), 0.5);
    // Shows that the input came back too: with the 9.0 set above, this would be 8.25.
    EXPECT_EQ(getReal(derivativeReferences[0]), -0.75 + 0.25);
    if (serialized) {
      ASSERT_EQ(unit.fmi.freeFMUstate(c, &restored), fmi2OK);
    }
  }
  ASSERT_EQ(unit.fmi.freeFMUstate(c, &state), fmi2OK);
  EXPECT_TRUE(messages().empty());

  // This frees the Model Exchange instance, but the bytes belong to the test and live on. They
  // carry the interface they were saved from, which is how the new instance can refuse them.
  initialize(fmi2CoSimulation, 0.0);
  EXPECT_EQ(unit.fmi.deSerializeFMUstate(c, bytes.data(), size, &state), fmi2Error);
  // Freeing the state above set it to null, and the refused call must not leave a handle in it.
  EXPECT_EQ(state, nullptr);
  EXPECT_EQ(messages(), std::vector<std::string>{"fmi2DeSerializeFMUstate: The state was saved by "
                                                 "a Model Exchange instance, not a co-simulation "
                                                 "one."});
  EXPECT_EQ(getReal(yReference), 0.0);
}

TEST_F(ModelExchange, AnUnknownInterfaceTypeIsRefused) {
  // fmi2Type names only 0 and 1, so 2 is the first value beyond them. The result is kept out of c,
  // so TearDown has nothing to free.
  const fmi2Component other =
      unit.fmi.instantiate("unit", static_cast<fmi2Type>(2), unitGuid, unitResourceUri().c_str(),
                           &unit.callbacks, fmi2False, fmi2False);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(messages(), std::vector<std::string>{"fmi2Instantiate: Unknown fmuType 2."});
}

}  // namespace
