// Calls the FMI 3.0 state machine does not allow where they are made, and
// arguments no call accepts: each refused with fmi3Error and one message,
// after which the instance is Terminated and refuses a step.
#include <functional>
#include <string>
#include <vector>

#include "call_rules.h"
#include "fmi3_unit.h"

namespace {

// Holds the unit to its state machine in two ways. A table of single forbidden calls drives a new
// instance to a starting mode, makes the call, and expects one message, a refused step and a
// working reset. A second set of tests makes the call of each rule in every listed place and lets
// the rule decide whether success or refusal is due. The remaining tests cover refused
// instantiation and a logger that frees its own instance. A message count is exact because setup
// has to log nothing.
enum class Start { instantiated, initialization, event, continuousTime, step, terminated };

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores. The call returns the status of the forbidden call, and a null
// message leaves the text unchecked.
struct Forbidden {
  const char* name;
  bool modelExchange;
  Start start;
  std::function<fmi3Status(Fmi3Unit&)> call;
  const char* message;
};

// Event Mode and Step Mode need no branch: exitInitializationMode leads to the first in model
// exchange and to the second in co-simulation without Event Mode. A row must therefore pair its
// start with the right interface.
void driveTo(Fmi3Unit& unit, const Forbidden& c) {
  if (c.start == Start::instantiated) return;
  ASSERT_EQ(unit.enterInitialization(), fmi3OK);
  if (c.start == Start::initialization) return;
  ASSERT_EQ(unit.fmi.exitInitializationMode(unit.instance), fmi3OK);
  if (c.start == Start::continuousTime) {
    ASSERT_EQ(unit.fmi.enterContinuousTimeMode(unit.instance), fmi3OK);
  }
  if (c.start == Start::terminated) {
    ASSERT_EQ(unit.fmi.terminate(unit.instance), fmi3OK);
  }
}

double value = 1.0;
// Two elements, because some rows pass a count of 2 and the array must hold as many values as the
// call claims.
fmi3Float64 values[2] = {0.0, 0.0};
fmi3Boolean flag = false;

// The calls capture nothing and work on the instance they are given, with the globals above as
// arguments. Each row gets an instance of its own, so their order does not matter.
const Forbidden cases[] = {
    {"StepBeforeInitialization", false, Start::instantiated,
     [](Fmi3Unit& u) { return u.doStep(0.0, 0.001); }, "fmi3DoStep: not allowed in Instantiated"},
    {"ExitBeforeEntering", false, Start::instantiated,
     [](Fmi3Unit& u) { return u.fmi.exitInitializationMode(u.instance); },
     "fmi3ExitInitializationMode: not allowed in Instantiated"},
    {"EnterInitializationTwice", false, Start::initialization,
     [](Fmi3Unit& u) { return u.enterInitialization(); },
     "fmi3EnterInitializationMode: not allowed in Initialization Mode"},
    {"StepInInitialization", false, Start::initialization,
     [](Fmi3Unit& u) { return u.doStep(0.0, 0.001); },
     "fmi3DoStep: not allowed in Initialization Mode"},
    {"TerminateInInitialization", false, Start::initialization,
     [](Fmi3Unit& u) { return u.fmi.terminate(u.instance); },
     "fmi3Terminate: not allowed in Initialization Mode"},
    {"SetTheStateWhileStepping", false, Start::step,
     [](Fmi3Unit& u) {
       // Step Mode does let a master set u, so it is the variable that is refused here, not the
       // function. The message therefore gives reference 3 and does not say "not allowed in".
       const fmi3ValueReference vr = x3;
       return u.fmi.setFloat64(u.instance, &vr, 1, &value, 1);
     },
     "fmi3SetFloat64: Variable 3 cannot be set in this mode."},
    {"SetAnOutput", false, Start::instantiated,
     [](Fmi3Unit& u) {
       const fmi3ValueReference vr = y3;
       return u.fmi.setFloat64(u.instance, &vr, 1, &value, 1);
     },
     "fmi3SetFloat64: Variable 1 cannot be set in this mode."},
    {"SetTheIndependentVariable", false, Start::initialization,
     [](Fmi3Unit& u) {
       const fmi3ValueReference vr = time3;
       return u.fmi.setFloat64(u.instance, &vr, 1, &value, 1);
     },
     "fmi3SetFloat64: Variable 2 cannot be set in this mode."},
    {"SetAfterTerminate", false, Start::terminated,
     [](Fmi3Unit& u) {
       // Uses u, which can be set in other modes, so the refusal comes from the mode alone.
       const fmi3ValueReference vr = u3;
       return u.fmi.setFloat64(u.instance, &vr, 1, &value, 1);
     },
     "fmi3SetFloat64: not allowed in Terminated"},
    {"TerminateTwice", false, Start::terminated,
     [](Fmi3Unit& u) { return u.fmi.terminate(u.instance); },
     "fmi3Terminate: not allowed in Terminated"},
    {"ReferenceOfAnotherType", false, Start::step,
     [](Fmi3Unit& u) {
       // Reference 0 exists but belongs to a Float64 variable, so a lookup by number alone would
       // wrongly succeed.
       const fmi3ValueReference vr = u3;
       fmi3Int32 read = 0;
       return u.fmi.getInt32(u.instance, &vr, 1, &read, 1);
     },
     "fmi3GetInt32: No Int32 variable has value reference 0."},
    {"ReferenceOfNoVariable", false, Start::step,
     [](Fmi3Unit& u) {
       // The references of the model run from 0 to 4, so 99 belongs to no variable of any type.
       const fmi3ValueReference vr = 99;
       return u.fmi.getFloat64(u.instance, &vr, 1, values, 1);
     },
     "fmi3GetFloat64: No Float64 variable has value reference 99."},
    {"MoreValuesThanScalars", false, Start::step,
     [](Fmi3Unit& u) {
       // One reference to a scalar stands for one value. The array has room for the two that are
       // claimed, so only the count is wrong.
       const fmi3ValueReference vr = y3;
       return u.fmi.getFloat64(u.instance, &vr, 1, values, 2);
     },
     "fmi3GetFloat64: nValues is 2; the 1 variables have 1 values."},
    {"AStepOfNoWholeLocalSteps", false, Start::step,
     [](Fmi3Unit& u) { return u.doStep(0.0, 1.5e-5); }, nullptr},
    {"AStepWithoutItsResults", false, Start::step,
     [](Fmi3Unit& u) {
       // The time and the step size are valid; the four null result pointers are the only thing
       // wrong.
       return u.fmi.doStep(u.instance, 0.0, 0.001, true, nullptr, nullptr, nullptr, nullptr);
     },
     "fmi3DoStep: Missing result argument."},
    {"ContinuousTimeInCoSimulation", false, Start::step,
     [](Fmi3Unit& u) { return u.fmi.enterContinuousTimeMode(u.instance); },
     "fmi3EnterContinuousTimeMode: not allowed in co-simulation"},
    {"EventModeInCoSimulationWithoutIt", false, Start::step,
     [](Fmi3Unit& u) { return u.fmi.enterEventMode(u.instance); },
     "fmi3EnterEventMode: not allowed in co-simulation without Event Mode"},
    {"StepModeWhileStepping", false, Start::step,
     [](Fmi3Unit& u) { return u.fmi.enterStepMode(u.instance); },
     "fmi3EnterStepMode: not allowed in Step Mode"},
    {"StepInModelExchange", true, Start::continuousTime,
     [](Fmi3Unit& u) { return u.doStep(0.0, 0.001); }, "fmi3DoStep: not allowed in Model Exchange"},
    {"StatesSetInEventMode", true, Start::event,
     [](Fmi3Unit& u) { return u.fmi.setContinuousStates(u.instance, values, 1); },
     "fmi3SetContinuousStates: not allowed in Event Mode"},
    {"DerivativesBeforeInitialization", true, Start::instantiated,
     [](Fmi3Unit& u) { return u.fmi.getContinuousStateDerivatives(u.instance, values, 1); },
     "fmi3GetContinuousStateDerivatives: not allowed in Instantiated"},
    {"TooManyStates", true, Start::continuousTime,
     [](Fmi3Unit& u) { return u.fmi.setContinuousStates(u.instance, values, 2); },
     "fmi3SetContinuousStates: The array has 2 elements; the model has 1 continuous states."},
    {"UpdateInContinuousTime", true, Start::continuousTime,
     [](Fmi3Unit& u) {
       // One flag can stand for all five results, because the call is refused and the test reads
       // none of them.
       return u.fmi.updateDiscreteStates(u.instance, &flag, &flag, &flag, &flag, &flag, values);
     },
     "fmi3UpdateDiscreteStates: not allowed in Continuous-Time Mode"},
    {"IntegratorStepInEventMode", true, Start::event,
     [](Fmi3Unit& u) { return u.fmi.completedIntegratorStep(u.instance, true, &flag, &flag); },
     "fmi3CompletedIntegratorStep: not allowed in Event Mode"},
    {"EventModeFromEventMode", true, Start::event,
     [](Fmi3Unit& u) { return u.fmi.enterEventMode(u.instance); },
     "fmi3EnterEventMode: not allowed in Event Mode"},
    {"TimeSetBeforeInitialization", true, Start::instantiated,
     [](Fmi3Unit& u) { return u.fmi.setTime(u.instance, 0.5); },
     "fmi3SetTime: not allowed in Instantiated"},
    {"AdjointOfAnInputAlongNothing", false, Start::step,
     [](Fmi3Unit& u) {
       // With no knowns there is nothing to compute and the result pointer may be null, yet the
       // unknown must still be checked.
       const fmi3ValueReference unknown = u3;
       return u.fmi.getAdjointDerivative(u.instance, &unknown, 1, nullptr, 0, &value, 1, nullptr,
                                         0);
     },
     "fmi3GetAdjointDerivative: Variable 0 is not an output."},
    // The instance's own check, told under the FMI 3.0 function's name.
    {"ADamagedState", false, Start::step,
     [](Fmi3Unit& u) {
       fmi3FMUState state = nullptr;
       size_t size = 0;
       std::vector<fmi3Byte> bytes;
       // If the preparation fails, the row returns fmi3OK. The test expects fmi3Error, so this
       // shows up as a failure and is not taken for the refusal.
       if (u.fmi.getFMUState(u.instance, &state) != fmi3OK ||
           u.fmi.serializedFMUStateSize(u.instance, state, &size) != fmi3OK) {
         return fmi3OK;
       }
       bytes.resize(size);
       if (u.fmi.serializeFMUState(u.instance, state, bytes.data(), size) != fmi3OK) return fmi3OK;
       // Flips one bit in the middle of the data: with 100 bytes it would be in byte 50.
       bytes[size / 2] ^= 0x10;
       return u.fmi.deserializeFMUState(u.instance, bytes.data(), size, &state);
     },
     "fmi3DeserializeFMUState: The serialized state is damaged: its checksum does not match."},
    {"AClock", false, Start::step,
     [](Fmi3Unit& u) {
       // Reference 0 is a valid variable, but the message speaks of the model as a whole and names
       // no reference.
       const fmi3ValueReference vr = 0;
       fmi3Clock clock = false;
       return u.fmi.getClock(u.instance, &vr, 1, &clock);
     },
     "fmi3GetClock: The model has no clocks."},
    {"ConfigurationMode", false, Start::instantiated,
     [](Fmi3Unit& u) { return u.fmi.enterConfigurationMode(u.instance); },
     "fmi3EnterConfigurationMode: The model has no structural parameters."},
    {"OutputDerivatives", false, Start::step,
     [](Fmi3Unit& u) {
       const fmi3ValueReference vr = y3;
       const fmi3Int32 order = 1;
       return u.fmi.getOutputDerivatives(u.instance, &vr, 1, &order, values, 1);
     },
     "fmi3GetOutputDerivatives: The unit provides no output derivatives."},
    {"AStartTimeOtherThanZero", false, Start::instantiated,
     [](Fmi3Unit& u) {
       // No stop time is defined in this call, so the 0.0 at the end does not count and the start
       // time of 1 is the only thing wrong.
       return u.fmi.enterInitializationMode(u.instance, false, 0.0, 1.0, false, 0.0);
     },
     "start time is not zero."},
    {"AStopTimeBeforeTheStart", false, Start::instantiated,
     [](Fmi3Unit& u) {
       return u.fmi.enterInitializationMode(u.instance, false, 0.0, 0.0, true, -1.0);
     },
     "fmi3EnterInitializationMode: The stop time -1 is before the start time 0."},
};

// GoogleTest finds this by the argument's type and prints the row's name; otherwise it would print
// the raw bytes of the struct.
void PrintTo(const Forbidden& c, std::ostream* out) { *out << c.name; }

class ForbiddenCall : public ::testing::TestWithParam<Forbidden> {};

TEST_P(ForbiddenCall, IsRefusedWithOneMessageAndTheInstanceTerminated) {
  const Forbidden& c = GetParam();
  Fmi3Unit unit;
  ASSERT_TRUE(unit.loaded()) << unit.loadError << unit.missing;
  // Only the chosen one of the two calls is made, so a single instance exists.
  ASSERT_NE(c.modelExchange ? unit.modelExchange() : unit.coSimulation(), nullptr);
  driveTo(unit, c);
  // Shows that the way to the starting mode logged nothing, so the message counted below comes
  // from the forbidden call.
  ASSERT_TRUE(unit.messages.empty());
  EXPECT_EQ(c.call(unit), fmi3Error);
  ASSERT_EQ(unit.messages.size(), 1u);
  EXPECT_EQ(unit.messages[0].status, fmi3Error);
  EXPECT_EQ(unit.messages[0].category, "error");
  if (c.message != nullptr) {
    EXPECT_EQ(unit.messages[0].text, c.message);
  }
  // Looks for the Terminated state from outside. In model exchange a step is refused for the
  // interface before the mode counts, so only the co-simulation rows name Terminated in the second
  // message.
  EXPECT_EQ(unit.doStep(0.0, 0.001), fmi3Error);
  ASSERT_EQ(unit.messages.size(), 2u);
  EXPECT_EQ(unit.messages[1].text, c.modelExchange ? "fmi3DoStep: not allowed in Model Exchange"
                                                   : "fmi3DoStep: not allowed in Terminated");
  // Reset is allowed anywhere and starts the state machine again.
  EXPECT_EQ(unit.fmi.reset(unit.instance), fmi3OK);
  // Initialization can only be entered from Instantiated, so success shows where the reset has
  // led.
  EXPECT_EQ(unit.enterInitialization(), fmi3OK);
}

INSTANTIATE_TEST_SUITE_P(Table, ForbiddenCall, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Forbidden>& info) {
                           return std::string(info.param.name);
                         });

// Every function in every mode of either interface, with valid arguments:
// taken where the state machine allows it, else refused with one message
// that names the function.
struct Place {
  bool modelExchange;
  // Matters in co-simulation only; the model exchange rows leave it false.
  bool eventModeUsed;
  Mode3 mode;
};

// Five places in model exchange, four in co-simulation without Event Mode and three with it. The
// last group leaves out Instantiated and Initialization Mode, which the group before already has
// for co-simulation.
constexpr Place places[] = {
    {true, false, Mode3::instantiated},
    {true, false, Mode3::initialization},
    {true, false, Mode3::event},
    {true, false, Mode3::continuousTime},
    {true, false, Mode3::terminated},
    {false, false, Mode3::instantiated},
    {false, false, Mode3::initialization},
    {false, false, Mode3::step},
    {false, false, Mode3::terminated},
    {false, true, Mode3::event},
    {false, true, Mode3::step},
    {false, true, Mode3::terminated},
};

// Makes the instance as well as driving it, so the unit must not hold a live one when this is
// called.
void reach(Fmi3Unit& unit, const Place& p) {
  ASSERT_NE(p.modelExchange ? unit.modelExchange() : unit.coSimulation(p.eventModeUsed), nullptr);
  if (p.mode == Mode3::instantiated) return;
  ASSERT_EQ(unit.enterInitialization(), fmi3OK);
  if (p.mode == Mode3::initialization) return;
  ASSERT_EQ(unit.fmi.exitInitializationMode(unit.instance), fmi3OK);
  if (p.mode == Mode3::continuousTime) {
    ASSERT_EQ(unit.fmi.enterContinuousTimeMode(unit.instance), fmi3OK);
  } else if (p.mode == Mode3::step && p.eventModeUsed) {
    // With Event Mode used, leaving initialization leads to Event Mode and Step Mode takes one
    // more call. Without it the instance is in Step Mode already.
    ASSERT_EQ(unit.fmi.enterStepMode(unit.instance), fmi3OK);
  } else if (p.mode == Mode3::terminated) {
    ASSERT_EQ(unit.fmi.terminate(unit.instance), fmi3OK);
  }
}

class EveryMode : public ::testing::TestWithParam<CallRule> {};

// One test per rule goes through all the places with a single loaded library and makes a new
// instance for each place.
TEST_P(EveryMode, TakesTheCallWhereAllowedAndRefusesItElsewhere) {
  const CallRule& rule = GetParam();
  Fmi3Unit unit;
  ASSERT_TRUE(unit.loaded()) << unit.loadError << unit.missing;
  for (const Place& p : places) {
    // The trace lasts until the end of this turn of the loop and adds the place to each failure
    // reported in it.
    SCOPED_TRACE(std::string(p.modelExchange ? "Model Exchange, " : "co-simulation, ") +
                 (p.eventModeUsed ? "Event Mode used, " : "") + nameOf(p.mode));
    reach(unit, p);
    ASSERT_TRUE(unit.messages.empty());
    // New for each place, so a call cannot find results left by the one before.
    CallScratch scratch;
    const fmi3Status status = rule.call(unit.fmi, unit.instance, scratch);
    if (allows(rule, p.modelExchange, p.eventModeUsed, p.mode)) {
      EXPECT_EQ(status, fmi3OK);
      // The text after << is evaluated only when the check fails, and then there is a first
      // message to read.
      EXPECT_TRUE(unit.messages.empty()) << unit.messages[0].text;
    } else {
      EXPECT_EQ(status, fmi3Error);
      ASSERT_EQ(unit.messages.size(), 1u);
      EXPECT_EQ(unit.messages[0].status, fmi3Error);
      // Searching backwards from position 0 can only match at the very start, so the result is 0
      // when the text begins with the function's name and a colon, and npos otherwise.
      EXPECT_EQ(unit.messages[0].text.rfind(std::string(rule.name) + ": ", 0), 0u)
          << unit.messages[0].text;
    }
    // The unit allows one live instance at a time, so the next place could not be reached if this
    // one were kept.
    unit.fmi.freeInstance(unit.instance);
    // Keeps the destructor from freeing the same handle again after the last place.
    unit.instance = nullptr;
    unit.messages.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, EveryMode, ::testing::ValuesIn(callRules),
                         [](const ::testing::TestParamInfo<CallRule>& info) {
                           return std::string(info.param.name);
                         });

TEST(Fmi3Instantiation, RefusesAWrongTokenAndScheduledExecution) {
  Fmi3Unit unit;
  ASSERT_TRUE(unit.loaded()) << unit.loadError << unit.missing;
  // No instance comes of this, yet the message arrives: the logger and its environment are taken
  // from the arguments of the call itself.
  EXPECT_EQ(unit.fmi.instantiateCoSimulation("unit3", "{not-this-unit}", nullptr, false, false,
                                             false, false, nullptr, 0, &unit.messages,
                                             recordFmi3Message, nullptr),
            nullptr);
  // The token is right this time, so it is the interface that is refused.
  EXPECT_EQ(unit.fmi.instantiateScheduledExecution("unit3", fmi3UnitToken, nullptr, false, false,
                                                   &unit.messages, recordFmi3Message, nullptr,
                                                   nullptr, nullptr),
            nullptr);
  ASSERT_EQ(unit.messages.size(), 2u);
  // Only the beginning is compared, so the message may go on after the token.
  EXPECT_EQ(unit.messages[0].text.rfind("fmi3InstantiateCoSimulation: Wrong instantiation token "
                                        "{not-this-unit}.",
                                        0),
            0u);
  EXPECT_EQ(unit.messages[1].text,
            "fmi3InstantiateScheduledExecution: The unit has no scheduled execution.");
  // One instance at a time, as in the FMI 2.0 unit.
  ASSERT_NE(unit.coSimulation(), nullptr);
  // The result is not stored in the unit, so the handle of the live instance is kept for the
  // destructor.
  EXPECT_EQ(unit.fmi.instantiateModelExchange("other", fmi3UnitToken, nullptr, false, false,
                                              &unit.messages, recordFmi3Message),
            nullptr);
  ASSERT_EQ(unit.messages.size(), 3u);
  EXPECT_EQ(unit.messages[2].text,
            "fmi3InstantiateModelExchange: Only one instance can be live at a time.");
}

// A logger that frees the instance it is told about ends the call, which
// touches the instance no more.
std::vector<Fmi3Message> freeingMessages;
// The logger reaches the unit through this global, as the test passes a null environment. It must
// point to a live unit before a message can arrive.
Fmi3Unit* freeingUnit = nullptr;
extern "C" void freeOnMessage(fmi3InstanceEnvironment, fmi3Status status, fmi3String,
                              fmi3String message) {
  // Recorded before the instance is freed, so the copy does not depend on what becomes of the text
  // afterwards.
  freeingMessages.push_back({status, "", message});
  if (freeingUnit->instance != nullptr) {
    // The member is cleared before the free. Should freeing log a message, the logger would enter
    // again, find null and not free a second time.
    fmi3Instance instance = freeingUnit->instance;
    freeingUnit->instance = nullptr;
    freeingUnit->fmi.freeInstance(instance);
  }
}

TEST(Fmi3Instantiation, ALoggerMayFreeTheInstanceItIsToldAbout) {
  Fmi3Unit unit;
  ASSERT_TRUE(unit.loaded()) << unit.loadError << unit.missing;
  freeingUnit = &unit;
  // The vector is global and outlives the test, so a repeated run in the same process would
  // otherwise count old messages.
  freeingMessages.clear();
  unit.instance =
      unit.fmi.instantiateCoSimulation("unit3", fmi3UnitToken, nullptr, false, false, false, false,
                                       nullptr, 0, nullptr, freeOnMessage, nullptr);
  ASSERT_NE(unit.instance, nullptr);
  // Kept apart because the logger sets the member to null, and the stale handle is needed again
  // below.
  fmi3Instance handle = unit.instance;
  // Not allowed in Instantiated, so it logs, and the instance is freed while this call is still
  // running. The call must still return fmi3Error.
  EXPECT_EQ(unit.fmi.exitInitializationMode(handle), fmi3Error);
  EXPECT_EQ(unit.instance, nullptr);
  EXPECT_EQ(freeingMessages.size(), 1u);
  // The handle is gone: calls on it are refused without a word.
  EXPECT_EQ(unit.fmi.terminate(handle), fmi3Error);
  // The count is still 1, so the refused terminate did not reach the logger.
  EXPECT_EQ(freeingMessages.size(), 1u);
  // And a new instance can be made.
  ASSERT_NE(unit.coSimulation(), nullptr);
}

}  // namespace
