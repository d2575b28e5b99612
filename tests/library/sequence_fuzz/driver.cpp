// A long, seeded, random sequence of FMI calls through the real library:
// the generator chooses each call and its arguments, the oracle says what
// the call must answer and send, and this driver makes the call and checks,
// after every call, what an importer relies on: the status is fmi2OK or
// fmi2Error and the one the call deserves; an error on the live instance
// made exactly one error message; a handle that is not the live instance
// made no callback at all; info messages came only with logging on; and the
// process is still there. Now and then a callback calls back into the unit,
// as real masters do: it frees the live instance (the call must then return
// fmi2Error with no callback after that one), reads a value, or takes a
// further step, takes an FMU state or rolls back to one from stepFinished;
// those calls are judged as exactly. Run under the sanitizers and valgrind,
// it also proves that no call reads or writes what it must not.
//
// CI runs one fixed sequence. OSTREL_FUZZ_SEED and OSTREL_FUZZ_CALLS choose
// another, longer one; a failure names the seed and the call to replay. A
// seed replays the same sequence on the same build; the sanitizers' heap
// reuses addresses differently, so a freed handle that meets the live one
// again, and with it the rest of the sequence, can differ between builds.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "generator.h"
#include "importer.h"
#include "log_message.h"
#include "oracle.h"
#include "random.h"
#include "unit_under_test.h"

namespace {

constexpr std::uint64_t defaultSeed = 20240611;
constexpr std::size_t defaultCalls = 100000;
// Below this many calls a sequence need not reach every function.
constexpr std::size_t callsForFullCoverage = 2000;

std::uint64_t fromEnvironment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || text[0] == '\0') return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (*end != '\0') {
    ADD_FAILURE() << name << " is not a number: " << text;
    return fallback;
  }
  return value;
}

[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...) {
  std::string text;
  va_list args;
  va_start(args, pattern);
  formatLogMessage(pattern, args, text);
  va_end(args);
  return text;
}

std::string referencesText(const Buffer<fmi2ValueReference>& vr, std::size_t n) {
  std::string refs;
  for (std::size_t i = 0; i < n && !vr.isNull(); ++i) refs += format(" %u", vr.data()[i]);
  return refs;
}

class SequenceFuzzer;

// The fuzzer that the unit's callbacks reach; the library takes one
// callback record per instance and no state of the test's own.
SequenceFuzzer* callbackTarget = nullptr;

extern "C" void fuzzLogger(fmi2ComponentEnvironment environment, fmi2String instanceName,
                           fmi2Status status, fmi2String category, fmi2String message, ...);
extern "C" void fuzzStepFinished(fmi2ComponentEnvironment environment, fmi2Status status);

class SequenceFuzzer {
 public:
  SequenceFuzzer(Importer& importer, std::uint64_t seed)
      : unit(importer),
        f(importer.fmi),
        random(seed),
        oracle(random),
        known(oracle.known()),
        generator(random, oracle.known(), unitGuid, unitResourceUri()) {
    withStepFinished =
        fmi2CallbackFunctions{fuzzLogger, nullptr, nullptr, fuzzStepFinished, &unit.recorder};
    withoutStepFinished = withStepFinished;
    withoutStepFinished.stepFinished = nullptr;
    withoutLogger = withStepFinished;
    withoutLogger.logger = nullptr;
  }

  void run(std::size_t calls, std::uint64_t seed);

  // What the unit's callbacks bring; the fuzzer's own calls from inside a
  // callback are recorded apart.
  void onMessage(LogRecord record);
  void onStepFinished(StepFinishedRecord record);

 private:
  using Drive = void (SequenceFuzzer::*)();
  struct Entry {
    const char* name;
    bool present;
    unsigned weight;
    Drive drive;
    std::size_t calls = 0;
  };
  std::vector<Entry> entries();

  const char* kindOf(fmi2FMUstate s) const {
    return s == nullptr                 ? "null state"
           : known.issued(s) != nullptr ? "issued state"
                                        : "foreign state";
  }
  const fmi2CallbackFunctions* recordOf(Record record) const {
    switch (record) {
      case Record::full:
        return &withStepFinished;
      case Record::withoutStepFinished:
        return &withoutStepFinished;
      case Record::withoutLogger:
        return &withoutLogger;
      default:
        return nullptr;
    }
  }

  void verify(bool hasStatus, fmi2Status status, const Expected& e);
  // After a call that fills the state given in out: a new state when given
  // was null, the same one otherwise; out unchanged when the call was
  // refused.
  void checkFilled(const Buffer<fmi2FMUstate>& out, fmi2FMUstate given, bool accepted);

  // Maybe calls back into the unit from a callback of a call on the live
  // instance: a free, a getter, or, from stepFinished, a further step.
  void reenter(bool fromStepFinished);
  void reenterFree();
  void reenterGetter(bool fromStepFinished);
  void reenterStep();
  void reenterState();
  // Judges what the unit sent to the callbacks during a call made from one.
  void verifyNested(int errors, int infos, int stepsFinished);

  void getTypesPlatform();
  void getVersion();
  void setDebugLogging();
  void instantiate();
  void freeInstance();
  void setupExperiment();
  void modelWide(const char* name, fmi2Status (*call)(fmi2Component));
  // A call on the live instance; the handle it was given and its status.
  std::pair<fmi2Component, fmi2Status> onLiveInstance(const char* name,
                                                      fmi2Status (*call)(fmi2Component));
  void enterInitializationMode();
  void exitInitializationMode();
  void terminate();
  void reset();
  template <class T, class Function>
  void get(Function* function, fmi2ValueReference count, const char* name);
  template <class T, class Function, std::size_t fixedCount>
  void set(Function* function, fmi2ValueReference count,
           const std::array<fmi2ValueReference, fixedCount>& fixed, const char* name);
  void getReal() { get<fmi2Real>(f.getReal, realVariableCount, "fmi2GetReal"); }
  void getInteger() { get<fmi2Integer>(f.getInteger, integerVariableCount, "fmi2GetInteger"); }
  void getBoolean() { get<fmi2Boolean>(f.getBoolean, booleanVariableCount, "fmi2GetBoolean"); }
  void getString() { get<fmi2String>(f.getString, stringVariableCount, "fmi2GetString"); }
  void setReal() {
    set<fmi2Real>(f.setReal, realVariableCount, fixedRealParameters, "fmi2SetReal");
  }
  void setInteger() {
    set<fmi2Integer>(f.setInteger, integerVariableCount, fixedIntegerParameters, "fmi2SetInteger");
  }
  void setBoolean() {
    set<fmi2Boolean>(f.setBoolean, booleanVariableCount, fixedBooleanParameters, "fmi2SetBoolean");
  }
  void setString() {
    set<fmi2String>(f.setString, stringVariableCount, fixedStringParameters, "fmi2SetString");
  }
  void doStep();
  void cancelStep();
  void inert(const char* name, fmi2Status status, const Handle& h, bool untouched);
  void modelExchangeCall(const char* name, fmi2Status status, const Handle& h, bool accepted,
                         bool written);
  // Whether a Model Exchange function takes the call on h.
  bool takes(const Handle& h) const { return known.isLive(h.value) && known.modelExchange; }
  enum class Filled { no, some, ones };
  void getFMUstate();
  void setFMUstate();
  void freeFMUstate();
  void serializedFMUstateSize();
  void serializeFMUstate();
  void deSerializeFMUstate();
  void getDirectionalDerivative();
  void enterEventMode();
  void newDiscreteStates();
  void enterContinuousTimeMode();
  void completedIntegratorStep();
  void setTime();
  template <class Call>
  void realVectorCall(const char* name, Call* call, std::size_t length, Filled filled);
  void setContinuousStates();
  void getDerivatives();
  void getEventIndicators();
  void getContinuousStates();
  void getNominalsOfContinuousStates();
  void setRealInputDerivatives();
  void getRealOutputDerivatives();
  template <class T, class Function>
  void statusQuery(Function* function, const char* name);
  void getStatus() { statusQuery<fmi2Status>(f.getStatus, "fmi2GetStatus"); }
  void getRealStatus() { statusQuery<fmi2Real>(f.getRealStatus, "fmi2GetRealStatus"); }
  void getIntegerStatus() { statusQuery<fmi2Integer>(f.getIntegerStatus, "fmi2GetIntegerStatus"); }
  void getBooleanStatus() { statusQuery<fmi2Boolean>(f.getBooleanStatus, "fmi2GetBooleanStatus"); }
  void getStringStatus() { statusQuery<fmi2String>(f.getStringStatus, "fmi2GetStringStatus"); }

  Importer& unit;
  const FmiFunctions& f;
  Random random;
  Oracle oracle;
  const Known& known;
  Generator generator;
  fmi2CallbackFunctions withStepFinished{};
  fmi2CallbackFunctions withoutStepFinished{};
  fmi2CallbackFunctions withoutLogger{};

  // Calls back into the unit from callbacks: how deep the fuzzer is in its
  // own callbacks, and, once a callback freed the instance, how many
  // callbacks the call had made by then.
  int depth = 0;
  bool freedInCallback = false;
  std::size_t callbacksAtFree = 0;
  Recorder nested;
  std::size_t reentrantFrees = 0;
  std::size_t reentrantGets = 0;
  std::size_t modelExchangeCallsTaken = 0;
  std::size_t reentrantSteps = 0;
  std::size_t reentrantStates = 0;

  // The call in progress, for the failure message.
  std::string trace;
};

extern "C" void fuzzLogger(fmi2ComponentEnvironment environment, fmi2String instanceName,
                           fmi2Status status, fmi2String category, fmi2String message, ...) {
  va_list args;
  va_start(args, message);
  LogRecord record = recordOf(environment, instanceName, status, category, message, args);
  va_end(args);
  callbackTarget->onMessage(std::move(record));
}

extern "C" void fuzzStepFinished(fmi2ComponentEnvironment environment, fmi2Status status) {
  callbackTarget->onStepFinished(StepFinishedRecord{environment, status});
}

void SequenceFuzzer::verify(bool hasStatus, fmi2Status status, const Expected& e) {
  if (freedInCallback) {
    // The call ended where its callback freed the instance.
    if (hasStatus) {
      EXPECT_EQ(status, fmi2Error) << "a call whose callback freed the instance";
    }
    EXPECT_EQ(unit.recorder.logs.size() + unit.recorder.stepsFinished.size(), callbacksAtFree)
        << "callbacks after the instance was freed";
    unit.recorder.clear();
    return;
  }
  if (hasStatus) {
    EXPECT_TRUE(status == fmi2OK || status == fmi2Error) << "status " << status;
    if (e.statusKnown) {
      EXPECT_EQ(status, e.status);
    }
  }
  int errors = 0;
  int infos = 0;
  for (const LogRecord& r : unit.recorder.logs) {
    EXPECT_EQ(r.environment, &unit.recorder);
    EXPECT_EQ(r.instanceName, e.name);
    if (r.status == fmi2Error) {
      ++errors;
      EXPECT_EQ(r.category, "error") << r.message;
    } else {
      ++infos;
      EXPECT_EQ(r.status, fmi2OK) << r.message;
      EXPECT_EQ(r.category, "info") << r.message;
    }
  }
  EXPECT_EQ(errors, e.errorLogs) << "error messages";
  if (!e.infoAllowed) {
    EXPECT_EQ(infos, 0) << "info messages without logging on";
  } else if (e.infoLogs >= 0) {
    EXPECT_EQ(infos, e.infoLogs) << "info messages";
  }
  EXPECT_EQ(unit.recorder.stepsFinished.size(), static_cast<std::size_t>(e.stepsFinished));
  for (const StepFinishedRecord& r : unit.recorder.stepsFinished) {
    EXPECT_EQ(r.environment, &unit.recorder);
    EXPECT_EQ(r.status, status);
  }
  unit.recorder.clear();
}

void SequenceFuzzer::checkFilled(const Buffer<fmi2FMUstate>& out, fmi2FMUstate given,
                                 bool accepted) {
  if (out.isNull()) return;
  if (!accepted || given != nullptr) {
    EXPECT_EQ(*out.data(), given);
  } else {
    EXPECT_NE(*out.data(), nullptr);
    EXPECT_EQ(known.issued(*out.data()), nullptr) << "a new state has the address of a held one";
  }
}

void SequenceFuzzer::getTypesPlatform() {
  trace = "fmi2GetTypesPlatform()";
  EXPECT_STREQ(f.getTypesPlatform(), "default");
  verify(false, fmi2OK, Expected{});
}

void SequenceFuzzer::getVersion() {
  trace = "fmi2GetVersion()";
  EXPECT_STREQ(f.getVersion(), "2.0");
  verify(false, fmi2OK, Expected{});
}

void SequenceFuzzer::setDebugLogging() {
  DebugLoggingCall a = generator.setDebugLogging();
  const std::size_t n = a.categories.size();
  trace = format("fmi2SetDebugLogging(%s, %d, %u, %s)", a.h.kind, a.on, static_cast<unsigned>(n),
                 a.nullCategories ? "null" : "categories");
  const fmi2Status status =
      f.setDebugLogging(a.h.value, a.on, n, a.nullCategories ? nullptr : a.categories.data());
  verify(true, status, oracle.setDebugLogging(a.h.value, a.on, status));
}

void SequenceFuzzer::instantiate() {
  InstantiateCall a;
  generator.instantiate(a);
  const InstantiateChoice& choice = a.choice;
  const fmi2CallbackFunctions* functions = recordOf(a.record);
  trace =
      format("fmi2Instantiate(%s, %d, %s, %.60s%s, %s, %d, %d)", choice.name ? choice.name : "null",
             a.type, a.guid ? a.guid : "null", a.resourceLocation ? a.resourceLocation : "null",
             a.resourceLocation && std::strlen(a.resourceLocation) > 60 ? "..." : "",
             functions == nullptr                ? "null record"
             : functions == &withoutLogger       ? "record without logger"
             : functions == &withoutStepFinished ? "record without stepFinished"
                                                 : "record",
             a.visible, a.loggingOn);
  const fmi2Component c = f.instantiate(choice.name, a.type, a.guid, a.resourceLocation, functions,
                                        a.visible, a.loggingOn);
  bool refused = true;
  const Expected e = oracle.instantiate(choice, c, refused);
  if (refused) {
    EXPECT_EQ(c, nullptr) << "instantiation should have been refused";
  } else {
    EXPECT_NE(c, nullptr) << "instantiation should have succeeded";
  }
  verify(false, fmi2OK, e);
  if (c != nullptr && !refused) {
    oracle.instantiated(c, a.type, choice.name, a.loggingOn, functions->stepFinished != nullptr);
  }
}

void SequenceFuzzer::freeInstance() {
  const Handle h = generator.anyHandle();
  trace = format("fmi2FreeInstance(%s)", h.kind);
  const bool wasLive = known.isLive(h.value);
  f.freeInstance(h.value);
  verify(false, fmi2OK, Expected{});
  if (wasLive) oracle.forgetLive(h.value);
}

void SequenceFuzzer::onMessage(LogRecord record) {
  if (depth > 0) {
    nested.logs.push_back(std::move(record));
    return;
  }
  unit.recorder.logs.push_back(std::move(record));
  reenter(false);
}

void SequenceFuzzer::onStepFinished(StepFinishedRecord record) {
  if (depth > 0) {
    nested.stepsFinished.push_back(record);
    return;
  }
  unit.recorder.stepsFinished.push_back(record);
  reenter(true);
}

void SequenceFuzzer::reenter(bool fromStepFinished) {
  const fmi2Component target = generator.aimed();
  if (target == nullptr || target != known.live || freedInCallback) return;
  const Reentry reentry = generator.reentry(fromStepFinished);
  if (reentry == Reentry::none) return;
  ++depth;
  switch (reentry) {
    case Reentry::free:
      reenterFree();
      break;
    case Reentry::getter:
      reenterGetter(fromStepFinished);
      break;
    case Reentry::state:
      reenterState();
      break;
    default:
      reenterStep();
      break;
  }
  --depth;
}

void SequenceFuzzer::reenterFree() {
  const fmi2Component c = known.live;
  f.freeInstance(c);
  callbacksAtFree = unit.recorder.logs.size() + unit.recorder.stepsFinished.size();
  freedInCallback = true;
  oracle.forgetLive(c);
  verifyNested(0, 0, 0);
  ++reentrantFrees;
}

void SequenceFuzzer::reenterGetter(bool fromStepFinished) {
  const fmi2ValueReference vr = generator.nestedGetterReference();
  double value = -1.0;
  EXPECT_EQ(f.getReal(known.live, &vr, 1, &value), fmi2OK)
      << "fmi2GetReal of " << vr << " from a callback";
  // Only once the step is done is the instance's time known here.
  if (fromStepFinished && vr == timeReference) {
    EXPECT_TRUE(sameReal(value, known.timeAfterStep))
        << "time reads " << value << " in stepFinished, expected " << known.timeAfterStep;
  }
  verifyNested(0, known.loggingOn ? 1 : 0, 0);
  ++reentrantGets;
}

void SequenceFuzzer::reenterStep() {
  const double point = known.timeAfterStep;
  const double stepSize = generator.nestedStepSize();
  int errors = 0;
  int infos = 0;
  int stepsFinished = 0;
  const bool accepted = oracle.nestedStep(stepSize, errors, infos, stepsFinished);
  EXPECT_EQ(f.doStep(known.live, point, stepSize, fmi2True), accepted ? fmi2OK : fmi2Error)
      << "fmi2DoStep(" << point << ", " << stepSize << ") from stepFinished";
  verifyNested(errors, infos, stepsFinished);
  ++reentrantSteps;
}

// A master that keeps a state at the end of every step and rejects a step by
// rolling back to an earlier one, both from stepFinished, where the
// instance's time is known.
void SequenceFuzzer::reenterState() {
  if (const IssuedState* chosen = generator.nestedStateToSet()) {
    const IssuedState state = *chosen;
    EXPECT_EQ(f.setFMUstate(known.live, state.handle), fmi2OK)
        << "fmi2SetFMUstate from stepFinished";
    oracle.nestedStateSet(state);
  } else {
    fmi2FMUstate state = nullptr;
    EXPECT_EQ(f.getFMUstate(known.live, &state), fmi2OK) << "fmi2GetFMUstate from stepFinished";
    EXPECT_EQ(known.issued(state), nullptr) << "a new state has the address of a held one";
    oracle.nestedStateTaken(state);
  }
  verifyNested(0, 0, 0);
  ++reentrantStates;
}

void SequenceFuzzer::verifyNested(int errors, int infos, int stepsFinished) {
  int errorsSeen = 0;
  int infosSeen = 0;
  for (const LogRecord& r : nested.logs) {
    EXPECT_EQ(r.environment, &unit.recorder);
    EXPECT_EQ(r.instanceName, known.liveName);
    EXPECT_EQ(r.category, r.status == fmi2Error ? "error" : "info") << r.message;
    (r.status == fmi2Error ? errorsSeen : infosSeen) += 1;
  }
  EXPECT_EQ(errorsSeen, errors) << "error messages of a call from a callback";
  EXPECT_EQ(infosSeen, infos) << "info messages of a call from a callback";
  EXPECT_EQ(nested.stepsFinished.size(), static_cast<std::size_t>(stepsFinished))
      << "stepFinished of a call from a callback";
  nested.clear();
}

void SequenceFuzzer::setupExperiment() {
  const ExperimentCall a = generator.setupExperiment();
  trace = format("fmi2SetupExperiment(%s, %d, %.17g, %.17g, %d, %.17g)", a.h.kind,
                 a.toleranceDefined, a.tolerance, a.start, a.stopDefined, a.stop);
  const fmi2Status status =
      f.setupExperiment(a.h.value, a.toleranceDefined, a.tolerance, a.start, a.stopDefined, a.stop);
  verify(true, status, oracle.setupExperiment(a.h.value, a.start, status));
}

// A mode change on the one model: it ignores its handle and cannot fail.
void SequenceFuzzer::modelWide(const char* name, fmi2Status (*call)(fmi2Component)) {
  const Handle h = generator.anyHandle();
  trace = format("%s(%s)", name, h.kind);
  verify(true, call(h.value), Expected{});
}

std::pair<fmi2Component, fmi2Status> SequenceFuzzer::onLiveInstance(
    const char* name, fmi2Status (*call)(fmi2Component)) {
  const Handle h = generator.anyHandle();
  trace = format("%s(%s)", name, h.kind);
  const fmi2Status status = call(h.value);
  verify(true, status, oracle.onLiveInstance(h.value, status));
  return {h.value, status};
}

void SequenceFuzzer::enterInitializationMode() {
  modelWide("fmi2EnterInitializationMode", f.enterInitializationMode);
}

void SequenceFuzzer::exitInitializationMode() {
  const auto [c, status] = onLiveInstance("fmi2ExitInitializationMode", f.exitInitializationMode);
  oracle.exitedInitialization(c, status);
}

void SequenceFuzzer::terminate() { modelWide("fmi2Terminate", f.terminate); }

void SequenceFuzzer::reset() {
  const auto [c, status] = onLiveInstance("fmi2Reset", f.reset);
  oracle.wasReset(c, status);
}

template <class T, class Function>
void SequenceFuzzer::get(Function* function, fmi2ValueReference count, const char* name) {
  ValuesCall<T> a = generator.get<T>(count);
  trace = format("%s(%s, {%s }%s, %u, %s)", name, a.h.kind, referencesText(a.vr, a.n).c_str(),
                 a.vr.isNull() ? " null" : "", static_cast<unsigned>(a.n),
                 a.value.isNull() ? "null" : "values");
  const fmi2Status status = function(a.h.value, a.vr.data(), a.n, a.value.data());
  const Expected e = oracle.get(a.h.value, a.vr.data(), a.n, a.value.data(), count, status);
  if constexpr (std::is_same_v<T, fmi2Real>) {
    if (known.isLive(a.h.value)) {
      for (std::size_t i = 0; i < a.n && status == fmi2OK; ++i) {
        if (a.vr.data()[i] == timeReference) {
          EXPECT_TRUE(sameReal(a.value.data()[i], known.time))
              << "time reads " << a.value.data()[i] << ", expected " << known.time;
        }
      }
    }
  }
  // A getter whose logger freed the instance has written the values before.
  if (status != fmi2OK && !freedInCallback) {
    EXPECT_TRUE(a.value.untouched()) << "a refused getter wrote its values";
  }
  verify(true, status, e);
}

template <class T, class Function, std::size_t fixedCount>
void SequenceFuzzer::set(Function* function, fmi2ValueReference count,
                         const std::array<fmi2ValueReference, fixedCount>& fixed,
                         const char* name) {
  ValuesCall<T> a = generator.set<T>(count);
  trace = format("%s(%s, {%s }%s, %u, %s)", name, a.h.kind, referencesText(a.vr, a.n).c_str(),
                 a.vr.isNull() ? " null" : "", static_cast<unsigned>(a.n),
                 a.value.isNull() ? "null" : "values");
  const fmi2Status status = function(a.h.value, a.vr.data(), a.n, a.value.data());
  verify(true, status,
         oracle.set(a.h.value, a.vr.data(), a.n, a.value.data(), count, fixed.data(), fixedCount,
                    status));
}

void SequenceFuzzer::doStep() {
  const StepCall a = generator.doStep();
  trace = format("fmi2DoStep(%s, %.17g, %.17g, %d) at time %.17g", a.h.kind, a.point, a.stepSize,
                 a.noPriorState, known.time);
  const bool accepted = oracle.beginStep(a.point, a.stepSize);
  const fmi2Status status = f.doStep(a.h.value, a.point, a.stepSize, a.noPriorState);
  verify(true, status, oracle.endStep(a.h.value, accepted, status));
}

void SequenceFuzzer::cancelStep() {
  const Handle h = generator.anyHandle();
  trace = format("fmi2CancelStep(%s)", h.kind);
  verify(true, f.cancelStep(h.value), Expected{});
}

// The functions without effect: fmi2OK and no callback whatever the handle,
// and nothing written that the caller did not ask for (untouched is judged
// after the call).
void SequenceFuzzer::inert(const char* name, fmi2Status status, const Handle& h, bool untouched) {
  trace = format("%s(%s, ...)", name, h.kind);
  EXPECT_TRUE(untouched) << "an out-argument was written";
  verify(true, status, Expected{});
}

// The Model Exchange functions: taken by the live instance of that
// interface when their arguments fit, refused with one message otherwise,
// and without a callback on any other handle; written tells whether the
// out-arguments hold what they must (nothing, where the call is refused).
void SequenceFuzzer::modelExchangeCall(const char* name, fmi2Status status, const Handle& h,
                                       bool accepted, bool written) {
  trace = format("%s(%s, ...)", name, h.kind);
  EXPECT_TRUE(written) << "the out-arguments";
  if (takes(h) && accepted) ++modelExchangeCallsTaken;
  verify(true, status, oracle.modelExchangeCall(h.value, accepted, status));
}

// The FMU-state functions: on the live instance a state it issued is
// taken, anything else refused with one message; an issued state holds the
// communication time it was taken at.
void SequenceFuzzer::getFMUstate() {
  StateCall a = generator.getFMUstate();
  trace = format("fmi2GetFMUstate(%s, %s)", a.h.kind, a.out.isNull() ? "null" : kindOf(a.given));
  const bool accepted = oracle.fillsState(a.h.value, a.out.data());
  const fmi2Status status = f.getFMUstate(a.h.value, a.out.data());
  const Expected e = oracle.onStateCall(a.h.value, status, accepted);
  checkFilled(a.out, a.given, accepted);
  if (accepted) oracle.stateTaken(*a.out.data(), a.given, known.time);
  verify(true, status, e);
}

void SequenceFuzzer::setFMUstate() {
  const StateCall a = generator.setFMUstate();
  trace = format("fmi2SetFMUstate(%s, %s)", a.h.kind, kindOf(a.given));
  const bool accepted = oracle.readsState(a.h.value, a.given);
  const fmi2Status status = f.setFMUstate(a.h.value, a.given);
  const Expected e = oracle.onStateCall(a.h.value, status, accepted);
  if (accepted) oracle.stateSet(a.given);
  verify(true, status, e);
}

void SequenceFuzzer::freeFMUstate() {
  StateCall a = generator.freeFMUstate();
  trace = format("fmi2FreeFMUstate(%s, %s)", a.h.kind, a.out.isNull() ? "null" : kindOf(a.given));
  const bool accepted = oracle.fillsState(a.h.value, a.out.data());
  const fmi2Status status = f.freeFMUstate(a.h.value, a.out.data());
  const Expected e = oracle.onStateCall(a.h.value, status, accepted);
  if (!a.out.isNull()) {
    EXPECT_EQ(*a.out.data(), accepted ? nullptr : a.given);
  }
  if (accepted) oracle.stateFreed(a.given);
  verify(true, status, e);
}

void SequenceFuzzer::serializedFMUstateSize() {
  SizeCall a = generator.serializedFMUstateSize();
  trace = format("fmi2SerializedFMUstateSize(%s, %s, %s)", a.h.kind, kindOf(a.given),
                 a.size.isNull() ? "null" : "size");
  const bool accepted = oracle.readsState(a.h.value, a.given) && !a.size.isNull();
  const fmi2Status status = f.serializedFMUstateSize(a.h.value, a.given, a.size.data());
  const Expected e = oracle.onStateCall(a.h.value, status, accepted);
  if (accepted) {
    EXPECT_EQ(*a.size.data(), serializedStateSize);
  } else {
    EXPECT_TRUE(a.size.untouched()) << "an out-argument was written";
  }
  verify(true, status, e);
}

void SequenceFuzzer::serializeFMUstate() {
  SerializeCall a = generator.serializeFMUstate();
  trace = format("fmi2SerializeFMUstate(%s, %s, %s, %u)", a.h.kind, kindOf(a.given),
                 a.bytes.isNull() ? "null" : "bytes", static_cast<unsigned>(a.n));
  const bool accepted =
      oracle.readsState(a.h.value, a.given) && !a.bytes.isNull() && a.n >= serializedStateSize;
  const fmi2Status status = f.serializeFMUstate(a.h.value, a.given, a.bytes.data(), a.n);
  const Expected e = oracle.onStateCall(a.h.value, status, accepted);
  if (accepted) {
    for (std::size_t i = serializedStateSize; i < a.n; ++i) {
      EXPECT_EQ(static_cast<unsigned char>(a.bytes.data()[i]), Buffer<fmi2Byte>::pattern)
          << "a byte past the state was written";
    }
    oracle.serialized(a.bytes.data(), a.given);
  } else {
    EXPECT_TRUE(a.bytes.untouched()) << "bytes were written";
  }
  verify(true, status, e);
}

void SequenceFuzzer::deSerializeFMUstate() {
  DeserializeCall a = generator.deSerializeFMUstate();
  trace = format("fmi2DeSerializeFMUstate(%s, %s, %u, %s)", a.h.kind,
                 a.bytes.isNull() ? "null" : a.kind, static_cast<unsigned>(a.source.size()),
                 a.out.isNull() ? "null" : kindOf(a.given));
  const bool accepted = oracle.fillsState(a.h.value, a.out.data()) && !a.bytes.isNull() &&
                        a.valid != nullptr && a.valid->modelExchange == known.modelExchange;
  const fmi2Status status =
      f.deSerializeFMUstate(a.h.value, a.bytes.data(), a.source.size(), a.out.data());
  const Expected e = oracle.onStateCall(a.h.value, status, accepted);
  checkFilled(a.out, a.given, accepted);
  if (accepted) {
    oracle.deserialized(*a.out.data(), a.given, *a.valid);
  } else if (!a.out.isNull()) {
    EXPECT_EQ(*a.out.data(), a.given);
  }
  verify(true, status, e);
}

// On the live instance the outputs by the inputs are taken (y does not
// depend on u at once, so each is +0 whatever the seeds, NaN among them);
// any other reference or a missing array is refused with one message.
void SequenceFuzzer::getDirectionalDerivative() {
  DirectionalDerivativeCall a = generator.getDirectionalDerivative();
  trace = format("fmi2GetDirectionalDerivative(%s, %u unknowns, %u knowns)", a.h.kind,
                 static_cast<unsigned>(a.unknowns), static_cast<unsigned>(a.knowns));
  bool accepted = !(a.unknowns > 0 && (a.unknownRefs.isNull() || a.result.isNull())) &&
                  !(a.knowns > 0 && (a.knownRefs.isNull() || a.seeds.isNull()));
  for (std::size_t i = 0; accepted && i < a.unknowns; ++i) {
    accepted = a.unknownRefs.data()[i] == yReference;
  }
  for (std::size_t j = 0; accepted && j < a.knowns; ++j) {
    accepted = a.knownRefs.data()[j] == uReference;
  }
  const fmi2Status status =
      f.getDirectionalDerivative(a.h.value, a.unknownRefs.data(), a.unknowns, a.knownRefs.data(),
                                 a.knowns, a.seeds.data(), a.result.data());
  Expected e = oracle.onLiveInstance(a.h.value, status);
  accepted = accepted && known.isLive(a.h.value);
  e.status = accepted ? fmi2OK : fmi2Error;
  if (accepted) {
    for (std::size_t i = 0; i < a.unknowns; ++i) {
      const double got = a.result.data()[i];
      EXPECT_TRUE(got == 0.0 && !std::signbit(got)) << got;
    }
  } else {
    EXPECT_TRUE(a.result.untouched()) << "an out-argument was written";
  }
  verify(true, status, e);
}

void SequenceFuzzer::enterEventMode() {
  const Handle h = generator.anyHandle();
  const fmi2Status status = f.enterEventMode(h.value);
  modelExchangeCall("fmi2EnterEventMode", status, h, true, true);
}

// The model has no events: the event info says so, all of it.
void SequenceFuzzer::newDiscreteStates() {
  NewDiscreteStatesCall a = generator.newDiscreteStates();
  const bool accepted = !a.info.isNull();
  const bool taken = takes(a.h) && accepted;
  const fmi2Status status = f.newDiscreteStates(a.h.value, a.info.data());
  bool written = a.info.untouched();
  if (taken) {
    const fmi2EventInfo& i = *a.info.data();
    written = i.newDiscreteStatesNeeded == fmi2False && i.terminateSimulation == fmi2False &&
              i.nominalsOfContinuousStatesChanged == fmi2False &&
              i.valuesOfContinuousStatesChanged == fmi2False && i.nextEventTimeDefined == fmi2False;
  }
  modelExchangeCall("fmi2NewDiscreteStates", status, a.h, accepted, written);
}

void SequenceFuzzer::enterContinuousTimeMode() {
  const Handle h = generator.anyHandle();
  const fmi2Status status = f.enterContinuousTimeMode(h.value);
  modelExchangeCall("fmi2EnterContinuousTimeMode", status, h, true, true);
}

void SequenceFuzzer::completedIntegratorStep() {
  IntegratorStepCall a = generator.completedIntegratorStep();
  const bool accepted = !a.enterEvent.isNull() && !a.terminate.isNull();
  const bool taken = takes(a.h) && accepted;
  const fmi2Status status =
      f.completedIntegratorStep(a.h.value, a.noSetPrior, a.enterEvent.data(), a.terminate.data());
  const bool written = taken ? *a.enterEvent.data() == fmi2False && *a.terminate.data() == fmi2False
                             : a.enterEvent.untouched() && a.terminate.untouched();
  modelExchangeCall("fmi2CompletedIntegratorStep", status, a.h, accepted, written);
}

void SequenceFuzzer::setTime() {
  // A co-simulation instance keeps its time; the next read of the time's
  // value reference checks the one a Model Exchange instance takes.
  const Handle h = generator.anyHandle();
  const double time = generator.anyReal();
  trace = format("fmi2SetTime(%s, %.17g)", h.kind, time);
  const fmi2Status status = f.setTime(h.value, time);
  verify(true, status, oracle.setTime(h.value, time, status));
}

// The Model Exchange calls that take one array of reals and its length,
// which must be the number of states (of event indicators for
// fmi2GetEventIndicators); a getter fills it, with 1 for the nominals.
template <class Call>
void SequenceFuzzer::realVectorCall(const char* name, Call* call, std::size_t length,
                                    Filled filled) {
  RealVectorCall a = generator.realVector();
  const bool accepted = a.n == length && (a.n == 0 || !a.x.isNull());
  const bool taken = takes(a.h) && accepted;
  const fmi2Status status = call(a.h.value, a.x.data(), a.n);
  // A state the master set from any bytes reads back as those bytes, so a
  // getter's values are judged only where they are known.
  bool written = a.x.untouched();
  if (taken && a.n > 0 && filled != Filled::no) {
    written = true;
    for (std::size_t i = 0; filled == Filled::ones && i < a.n; ++i) {
      written = written && a.x.data()[i] == 1.0;
    }
  }
  modelExchangeCall(name, status, a.h, accepted, written);
}

void SequenceFuzzer::setContinuousStates() {
  realVectorCall("fmi2SetContinuousStates", f.setContinuousStates, stateReferences.size(),
                 Filled::no);
}

void SequenceFuzzer::getDerivatives() {
  realVectorCall("fmi2GetDerivatives", f.getDerivatives, stateReferences.size(), Filled::some);
}

void SequenceFuzzer::getEventIndicators() {
  realVectorCall("fmi2GetEventIndicators", f.getEventIndicators, eventIndicatorCount,
                 Filled::some);
}

void SequenceFuzzer::getContinuousStates() {
  realVectorCall("fmi2GetContinuousStates", f.getContinuousStates, stateReferences.size(),
                 Filled::some);
}

void SequenceFuzzer::getNominalsOfContinuousStates() {
  realVectorCall("fmi2GetNominalsOfContinuousStates", f.getNominalsOfContinuousStates,
                 stateReferences.size(), Filled::ones);
}

void SequenceFuzzer::setRealInputDerivatives() {
  InputDerivativesCall a = generator.setRealInputDerivatives();
  const fmi2Status status =
      f.setRealInputDerivatives(a.h.value, a.vr.data(), a.n, a.order.data(), a.value.data());
  inert("fmi2SetRealInputDerivatives", status, a.h, true);
}

void SequenceFuzzer::getRealOutputDerivatives() {
  // Writes +0.0 into each of the first nvr values, whatever the references
  // and orders.
  InputDerivativesCall a = generator.getRealOutputDerivatives();
  const fmi2Status status =
      f.getRealOutputDerivatives(a.h.value, a.vr.data(), a.n, a.order.data(), a.value.data());
  bool zeros = true;
  for (std::size_t i = 0; i < a.n; ++i) {
    zeros = zeros && a.value.data()[i] == 0.0 && !std::signbit(a.value.data()[i]);
  }
  inert("fmi2GetRealOutputDerivatives", status, a.h, zeros);
}

template <class T, class Function>
void SequenceFuzzer::statusQuery(Function* function, const char* name) {
  StatusCall<T> a = generator.statusQuery<T>();
  const fmi2Status status = function(a.h.value, a.kind, a.value.data());
  inert(name, status, a.h, a.value.untouched());
}

std::vector<SequenceFuzzer::Entry> SequenceFuzzer::entries() {
  std::vector<Entry> table = {
#define OSTREL_FMI2_ENTRY(name, member) \
  {"fmi2" #name, f.member != nullptr, 1, &SequenceFuzzer::member},
      OSTREL_FMI2_FUNCTIONS(OSTREL_FMI2_ENTRY)
#undef OSTREL_FMI2_ENTRY
  };
  // Weights favour the calls that make an instance and drive it, so that
  // most of the sequence runs against a live one.
  const std::pair<Drive, unsigned> favoured[] = {
      {&SequenceFuzzer::setDebugLogging, 4},
      {&SequenceFuzzer::instantiate, 8},
      {&SequenceFuzzer::freeInstance, 2},
      {&SequenceFuzzer::setupExperiment, 4},
      {&SequenceFuzzer::enterInitializationMode, 3},
      {&SequenceFuzzer::exitInitializationMode, 3},
      {&SequenceFuzzer::terminate, 2},
      {&SequenceFuzzer::reset, 3},
      {&SequenceFuzzer::getReal, 8},
      {&SequenceFuzzer::getInteger, 3},
      {&SequenceFuzzer::getBoolean, 3},
      {&SequenceFuzzer::getString, 3},
      {&SequenceFuzzer::setReal, 8},
      {&SequenceFuzzer::setInteger, 3},
      {&SequenceFuzzer::setBoolean, 3},
      {&SequenceFuzzer::setString, 3},
      {&SequenceFuzzer::doStep, 8},
      {&SequenceFuzzer::cancelStep, 2},
      {&SequenceFuzzer::getFMUstate, 3},
      {&SequenceFuzzer::setFMUstate, 3},
      {&SequenceFuzzer::freeFMUstate, 2},
      {&SequenceFuzzer::serializeFMUstate, 2},
      {&SequenceFuzzer::deSerializeFMUstate, 3},
  };
  for (Entry& entry : table) {
    for (const auto& [drive, weight] : favoured) {
      if (entry.drive == drive) entry.weight = weight;
    }
  }
  return table;
}

void SequenceFuzzer::run(std::size_t calls, std::uint64_t seed) {
  // Only the functions that the library exports are called, so that the
  // sequence covers each one as soon as it exists.
  std::vector<Entry> table = entries();
  ASSERT_EQ(table.size(), 44u);
  std::vector<Entry*> present;
  std::vector<unsigned> weights;
  unsigned totalWeight = 0;
  std::string absent;
  for (Entry& entry : table) {
    if (entry.present) {
      present.push_back(&entry);
      weights.push_back(entry.weight);
      totalWeight += entry.weight;
    } else {
      absent += std::string(" ") + entry.name;
    }
  }
  ASSERT_NE(f.instantiate, nullptr);
  ASSERT_NE(f.freeInstance, nullptr);

  for (std::size_t call = 0; call < calls; ++call) {
    Entry* entry = present[generator.nextCall(weights, totalWeight)];
    freedInCallback = false;
    (this->*entry->drive)();
    ++entry->calls;
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "stopped at call " << call
                    << " of the sequence with OSTREL_FUZZ_SEED=" << seed << ": " << trace;
      return;
    }
  }
  if (known.live != nullptr) {
    f.freeInstance(known.live);
    verify(false, fmi2OK, Expected{});
    oracle.forgetLive(known.live);
  }

  std::cout << calls << " calls with seed " << seed << ": " << present.size()
            << " functions called, " << generator.liveCalls() << " on the live instance, "
            << oracle.instancesMade << " instances made, " << oracle.stepsAccepted
            << " communication steps taken, " << modelExchangeCallsTaken
            << " Model Exchange calls taken, " << oracle.statesSet << " FMU states set, "
            << oracle.statesDeserialized << " deserialized; from callbacks " << reentrantFrees
            << " frees, " << reentrantGets << " getters, " << reentrantSteps << " steps, "
            << reentrantStates << " FMU states got or set";
  if (!absent.empty()) std::cout << "; not exported yet:" << absent;
  std::cout << "\n";
  if (calls >= callsForFullCoverage) {
    for (const Entry* entry : present) EXPECT_GT(entry->calls, 0u) << entry->name;
    EXPECT_GT(oracle.instancesMade, 1u);
    EXPECT_GT(modelExchangeCallsTaken, 0u);
    EXPECT_GT(oracle.stepsAccepted, 0u);
    EXPECT_GT(oracle.statesSet, 0u);
    EXPECT_GT(oracle.statesDeserialized, 0u);
    EXPECT_GT(reentrantFrees, 0u);
    EXPECT_GT(reentrantGets, 0u);
    EXPECT_GT(reentrantSteps, 0u);
    EXPECT_GT(reentrantStates, 0u);
  }
}

TEST(SequenceFuzz, EveryCallAnswersWithOkOrOneReportedError) {
  const std::uint64_t seed = fromEnvironment("OSTREL_FUZZ_SEED", defaultSeed);
  const std::uint64_t calls = fromEnvironment("OSTREL_FUZZ_CALLS", defaultCalls);
  Importer unit;
  ASSERT_NE(unit.library, nullptr) << unit.loadError;
  SequenceFuzzer fuzzer(unit, seed);
  callbackTarget = &fuzzer;
  fuzzer.run(static_cast<std::size_t>(calls), seed);
  callbackTarget = nullptr;
}

}  // namespace
