// Callbacks that call back into the unit while it is calling them: a master
// that frees the instance from its logger or its stepFinished, and one that
// reads a value from its logger. Under the sanitizers and valgrind these
// tests also show that no call touches an instance freed under it.
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ostrel_state_layout.h"
#include "unit_fixture.h"
#include "unit_under_test.h"

namespace {

// What a callback saw, and what it does back into the unit.
struct Master {
  // Set by start(), or by hand in a test that skips it, so that onCallback can call the library
  // without capturing the fixture.
  Importer* unit = nullptr;
  // The live instance, or null once a callback has freed it. Whoever frees it must set this to
  // null, since TearDown frees whatever is left here.
  fmi2Component c = nullptr;
  std::vector<std::string> seen;  // message formats and "stepFinished", in order
  // While this is empty, callbacks are recorded and nothing else happens.
  std::function<void(Master&, const std::string&)> onCallback;
  // Greater than zero while onCallback is running, which is how react() knows a nested callback
  // from an outer one.
  int depth = 0;
};

// Shared end of both callbacks. The record is made before the recursion check, so callbacks caused
// by onCallback's own calls also appear in seen, although they do not run onCallback again. A
// getter called from the logger with logging on therefore adds its message once and stops there.
void react(Master& master, const std::string& what) {
  master.seen.push_back(what);
  // The master guards its own recursion: the unit's calls from here may
  // log again.
  if (master.depth > 0 || !master.onCallback) return;
  ++master.depth;
  // This may free the instance the callback came from. The lines after it touch only the Master,
  // which belongs to the fixture and outlives the instance.
  master.onCallback(master, what);
  --master.depth;
}

// The environment is the &master given in the callbacks record. The message is stored as the
// unexpanded format string and the variadic arguments are never read, so tests compare against
// formats and not against formatted numbers.
extern "C" void masterLogger(fmi2ComponentEnvironment environment, fmi2String, fmi2Status,
                             fmi2String, fmi2String message, ...) {
  react(*static_cast<Master*>(environment), message);
}

extern "C" void masterStepFinished(fmi2ComponentEnvironment environment, fmi2Status) {
  react(*static_cast<Master*>(environment), "stepFinished");
}

// Owns the library, the Master and the callbacks record that points to it. A test normally calls
// start(), then sets onCallback, makes one call and compares master.seen with the callbacks it
// expects, in order.
class ReentrantCallbacks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(unit.library, nullptr) << unit.loadError; }
  void TearDown() override {
    if (master.c != nullptr) unit.fmi.freeInstance(master.c);
  }
  // Makes an initialized co-simulation instance at time 0. A failed ASSERT here returns only from
  // this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE. Set onCallback afterwards, or it
  // would already react to messages sent during the setup.
  void start(fmi2Boolean loggingOn) {
    master.unit = &unit;
    master.c = unit.fmi.instantiate("unit", fmi2CoSimulation, unitGuid, nullptr, &callbacks,
                                    fmi2False, loggingOn);
    ASSERT_NE(master.c, nullptr);
    ASSERT_EQ(unit.fmi.setupExperiment(master.c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
    ASSERT_EQ(unit.fmi.enterInitializationMode(master.c), fmi2OK);
    ASSERT_EQ(unit.fmi.exitInitializationMode(master.c), fmi2OK);
    // With logging on the setup may have sent messages; dropping them leaves just the callbacks of
    // the call under test.
    master.seen.clear();
  }

  Importer unit;
  Master master;
  fmi2CallbackFunctions callbacks{masterLogger, nullptr, nullptr, masterStepFinished, &master};
};

// These must match the unit's format strings character for character, because the logger records
// them unexpanded and both freeOn and seen are compared as whole strings.
constexpr char stepEntry[] = "CommunicationStepSize=%.16g, LocalSolverStepSize=%.16g";
constexpr char stepCount[] = "Local solver will do %d steps from t = %.16g.";
constexpr char badStep[] = "Stepsize must be non-negative and divisible by %.16g";
constexpr char badPoint[] = "CurrentCommunicationPoint is not equal to FMU time";
constexpr char outOfRange[] = "valueReference out of range";
constexpr char badMemory[] = "invalid memory access";
constexpr char unknownState[] = "%s: Unknown FMU state: not issued by this instance, or freed.";
constexpr char missingArgument[] = "%s: Missing %s argument.";
constexpr char notAState[] = "%s: The bytes are not a serialized Ostrel state.";

// Each row frees the instance from one particular callback. The call must then return fmi2Error,
// even where it would have succeeded, as in the step finished row, and must send nothing more: a
// later callback would lengthen seen and fail the comparison.
TEST_F(ReentrantCallbacks, FreeingTheInstanceFromACallbackEndsTheCallAtOnce) {
  struct Place {
    const char* name;
    // Rows that free on an info message, such as stepEntry, need logging on. Errors and
    // stepFinished arrive with it off, which keeps info messages out of the expected list.
    bool loggingOn;
    const char* freeOn;  // the message format, or "stepFinished"
    std::function<fmi2Status(Importer&, fmi2Component)> call;
    std::vector<std::string> seen;  // every callback, the freeing one last
  };
  const fmi2ValueReference two[] = {yReference, uReference};
  // The first reference is valid and the second is out of range. With logging on, the setter
  // reports element 0 before it refuses element 1, so the setter range row expects the setReal
  // message followed by outOfRange.
  const fmi2ValueReference bad[] = {uReference, 9};
  // Captured by reference and shared by the rows: getters write here and setters read from here.
  // The unknown FMU state row passes its address as a state handle that the unit never issued.
  double values[] = {0.25, 0.5};
  const Place places[] = {
      {"getter loop",
       true,
       "getReal vr:%d, value:%lf",
       [&](Importer& u, fmi2Component c) { return u.fmi.getReal(c, two, 2, values); },
       {"getReal vr:%d, value:%lf"}},
      {"getter range",
       false,
       outOfRange,
       [&](Importer& u, fmi2Component c) { return u.fmi.getReal(c, bad, 2, values); },
       {outOfRange}},
      {"getter pointers",
       false,
       badMemory,
       [&](Importer& u, fmi2Component c) { return u.fmi.getReal(c, nullptr, 1, values); },
       {badMemory}},
      {"setter loop",
       true,
       "setReal vr:%d, value:%lf",
       [&](Importer& u, fmi2Component c) { return u.fmi.setReal(c, two, 2, values); },
       {"setReal vr:%d, value:%lf"}},
      {"setter range",
       true,
       outOfRange,
       [&](Importer& u, fmi2Component c) { return u.fmi.setReal(c, bad, 2, values); },
       {"setReal vr:%d, value:%lf", outOfRange}},
      {"integer getter",
       false,
       outOfRange,
       [&](Importer& u, fmi2Component c) {
         fmi2Integer v = 0;
         return u.fmi.getInteger(c, two, 1, &v);
       },
       {outOfRange}},
      {"string setter",
       false,
       outOfRange,
       [&](Importer& u, fmi2Component c) {
         const fmi2String text = "text";
         return u.fmi.setString(c, two, 1, &text);
       },
       {outOfRange}},
      {"step entry",
       true,
       stepEntry,
       [](Importer& u, fmi2Component c) { return u.fmi.doStep(c, 0.0, 1e-3, fmi2True); },
       {stepEntry}},
      {"step size",
       false,
       badStep,
       [](Importer& u, fmi2Component c) { return u.fmi.doStep(c, 0.0, 5e-6, fmi2True); },
       {badStep}},
      {"communication point",
       false,
       badPoint,
       [](Importer& u, fmi2Component c) { return u.fmi.doStep(c, 1.0, 1e-3, fmi2True); },
       {badPoint}},
      {"local step count",
       true,
       stepCount,
       [](Importer& u, fmi2Component c) { return u.fmi.doStep(c, 0.0, 1e-3, fmi2True); },
       {stepEntry, stepCount}},
      {"step finished",
       false,
       "stepFinished",
       [](Importer& u, fmi2Component c) { return u.fmi.doStep(c, 0.0, 1e-3, fmi2True); },
       {"stepFinished"}},
      {"refused step finished",
       false,
       "stepFinished",
       [](Importer& u, fmi2Component c) { return u.fmi.doStep(c, 0.0, -1.0, fmi2True); },
       {badStep, "stepFinished"}},
      {"unknown FMU state",
       false,
       unknownState,
       [&](Importer& u, fmi2Component c) { return u.fmi.setFMUstate(c, values); },
       {unknownState}},
      {"missing FMU state argument",
       false,
       missingArgument,
       [](Importer& u, fmi2Component c) { return u.fmi.getFMUstate(c, nullptr); },
       {missingArgument}},
      {"serialized state",
       false,
       notAState,
       [](Importer& u, fmi2Component c) {
         // As long as a serialized state but holding an 'x' followed by zeros, so the content is
         // what gives it away.
         const fmi2Byte bytes[builtSerializedStateSize] = {'x'};
         fmi2FMUstate state = nullptr;
         return u.fmi.deSerializeFMUstate(c, bytes, sizeof bytes, &state);
       },
       {notAState}},
      {"start time",
       false,
       "start time is not zero.",
       [](Importer& u, fmi2Component c) {
         // The 1.0 is the start time; the other numbers belong to a tolerance and a stop time that
         // are flagged as undefined.
         return u.fmi.setupExperiment(c, fmi2False, 0.0, 1.0, fmi2False, 0.0);
       },
       {"start time is not zero."}},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    ASSERT_NO_FATAL_FAILURE(start(place.loggingOn ? fmi2True : fmi2False));
    // Kept apart from master.c, which the callback sets to null, because the freed handle is used
    // again below.
    const fmi2Component c = master.c;
    const std::string freeOn = place.freeOn;
    master.onCallback = [freeOn](Master& m, const std::string& what) {
      // The null check prevents a second free should the same message arrive again after the first
      // one.
      if (what != freeOn || m.c == nullptr) return;
      m.unit->fmi.freeInstance(m.c);
      m.c = nullptr;
    };
    // Restored for each row, since a getter may have overwritten them; 0.5 in the second element
    // is the mark checked after the call.
    values[0] = 0.25;
    values[1] = 0.5;
    EXPECT_EQ(place.call(unit, c), fmi2Error);
    EXPECT_EQ(master.seen, place.seen);
    EXPECT_EQ(master.c, nullptr) << "the callback never freed the instance";
    // The second element was neither read nor written.
    EXPECT_EQ(values[1], 0.5);
    // Otherwise the next start() would run this row's callback during its setup and could lose the
    // new instance.
    master.onCallback = nullptr;
    // The handle is gone, and the library makes a new instance.
    double time = -1.0;
    const fmi2ValueReference timeRef = timeReference;
    // The stale handle must be refused with an error and not followed into freed memory.
    EXPECT_EQ(unit.fmi.getReal(c, &timeRef, 1, &time), fmi2Error);
    // Reached with an instance only when the callback failed to free it; the checks above do not
    // stop the loop, so the next row still starts clean.
    if (master.c != nullptr) unit.fmi.freeInstance(master.c);
    master.c = nullptr;
  }
}

// The callback replaces the instance in the middle of fmi2DoStep. Finding a live instance
// afterwards is not enough for the outer call to go on: it must notice that this is not the one it
// was called on, even at an equal address.
TEST_F(ReentrantCallbacks, AnInstanceMadeAgainInTheCallbackDoesNotTakeTheStep) {
  ASSERT_NO_FATAL_FAILURE(start(fmi2True));
  const fmi2Component first = master.c;
  master.onCallback = [this](Master& m, const std::string& what) {
    if (what != stepEntry) return;
    m.unit->fmi.freeInstance(m.c);
    // Logging is off here, so neither the new instance's setup nor the later read adds an info
    // message to seen.
    m.c = m.unit->fmi.instantiate("again", fmi2CoSimulation, unitGuid, nullptr, &callbacks,
                                  fmi2False, fmi2False);
  };
  EXPECT_EQ(unit.fmi.doStep(first, 0.0, 1e-3, fmi2True), fmi2Error);
  EXPECT_EQ(master.seen, std::vector<std::string>{stepEntry});
  ASSERT_NE(master.c, nullptr);
  // The new instance, likely at the freed address, did not take the step.
  double time = -1.0;
  const fmi2ValueReference timeRef = timeReference;
  EXPECT_EQ(unit.fmi.getReal(master.c, &timeRef, 1, &time), fmi2OK);
  EXPECT_EQ(time, 0.0);
}

TEST_F(ReentrantCallbacks, ALoggerThatReadsValuesLetsTheCallFinish) {
  ASSERT_NO_FATAL_FAILURE(start(fmi2True));
  std::vector<double> times;
  master.onCallback = [&times](Master& m, const std::string& what) {
    // Reading here as well would add a third time, taken after the step.
    if (what == "stepFinished") return;
    double time = -1.0;
    const fmi2ValueReference timeRef = timeReference;
    EXPECT_EQ(m.unit->fmi.getReal(m.c, &timeRef, 1, &time), fmi2OK);
    times.push_back(time);
  };
  EXPECT_EQ(unit.fmi.doStep(master.c, 0.0, 1e-3, fmi2True), fmi2OK);
  // Each message, then the getter's own message inside the guard.
  EXPECT_EQ(master.seen, (std::vector<std::string>{stepEntry, "getReal vr:%d, value:%lf", stepCount,
                                                   "getReal vr:%d, value:%lf", "stepFinished"}));
  // Both messages come before the time advances, so both reads give the start of the step.
  EXPECT_EQ(times, (std::vector<double>{0.0, 0.0}));
  double y = -1.0;
  const fmi2ValueReference outputRef = yReference;
  EXPECT_EQ(unit.fmi.getReal(master.c, &outputRef, 1, &y), fmi2OK);
}

// The inner step starts at 1e-3, so it is accepted only if the outer step is already complete when
// stepFinished is called. Its own stepFinished is recorded at depth 1 and starts no third step,
// which leaves two entries and a time of 2e-3.
TEST_F(ReentrantCallbacks, AStepFromStepFinishedIsTakenInTurn) {
  ASSERT_NO_FATAL_FAILURE(start(fmi2False));
  master.onCallback = [](Master& m, const std::string& what) {
    if (what == "stepFinished") {
      EXPECT_EQ(m.unit->fmi.doStep(m.c, 1e-3, 1e-3, fmi2True), fmi2OK);
    }
  };
  EXPECT_EQ(unit.fmi.doStep(master.c, 0.0, 1e-3, fmi2True), fmi2OK);
  EXPECT_EQ(master.seen, (std::vector<std::string>{"stepFinished", "stepFinished"}));
  double time = -1.0;
  const fmi2ValueReference timeRef = timeReference;
  EXPECT_EQ(unit.fmi.getReal(master.c, &timeRef, 1, &time), fmi2OK);
  EXPECT_EQ(time, 1e-3 + 1e-3);
}

// The outer instantiation is refused for its resource location, and the logger makes another
// instance while that refusal is being reported. This succeeds only if the refused attempt no
// longer holds anything the inner one needs.
TEST_F(ReentrantCallbacks, ARefusedInstantiationHasGivenBackItsRecordBeforeItReports) {
  fmi2Component made = nullptr;
  // start() is not used, because the instantiation itself is under test.
  master.unit = &unit;
  master.onCallback = [&](Master& m, const std::string&) {
    made = m.unit->fmi.instantiate("inner", fmi2CoSimulation, unitGuid, nullptr, &callbacks,
                                   fmi2False, fmi2False);
  };
  EXPECT_EQ(unit.fmi.instantiate("outer", fmi2CoSimulation, unitGuid, "http://host/resources",
                                 &callbacks, fmi2False, fmi2False),
            nullptr);
  EXPECT_EQ(master.seen, std::vector<std::string>{
                             "fmi2Instantiate: uriToLocal cannot handle fmuResourceLocation."});
  ASSERT_NE(made, nullptr);
  // Handed to the fixture so that TearDown frees it.
  master.c = made;
  double time = -1.0;
  const fmi2ValueReference timeRef = timeReference;
  EXPECT_EQ(unit.fmi.getReal(made, &timeRef, 1, &time), fmi2OK);
}

// A master that rejects every step from its stepFinished: the state it set
// there stands when fmi2DoStep returns.
TEST_F(ReentrantCallbacks, StateSetFromStepFinishedStands) {
  ASSERT_NO_FATAL_FAILURE(start(fmi2False));
  fmi2FMUstate before = nullptr;
  // Taken at time 0, before any step.
  ASSERT_EQ(unit.fmi.getFMUstate(master.c, &before), fmi2OK);
  master.onCallback = [before](Master& m, const std::string& what) {
    if (what == "stepFinished") {
      EXPECT_EQ(m.unit->fmi.setFMUstate(m.c, before), fmi2OK);
    }
  };
  const fmi2ValueReference timeRef = timeReference;
  // Every round steps from 0.0 again. Had the rollback been overwritten when fmi2DoStep returned,
  // the time would read 1e-3 and the next round's communication point would no longer match.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(unit.fmi.doStep(master.c, 0.0, 1e-3, fmi2True), fmi2OK);
    double time = -1.0;
    EXPECT_EQ(unit.fmi.getReal(master.c, &timeRef, 1, &time), fmi2OK);
    EXPECT_EQ(time, 0.0);
  }
  EXPECT_EQ(master.seen, (std::vector<std::string>(3, "stepFinished")));
  master.onCallback = nullptr;
}

}  // namespace
