// A long, seeded, random sequence of FMI 3.0 calls through the real
// library, loaded as a master loads it: instances of both interfaces made
// and freed, every function called in every mode with valid arguments and
// with wrong ones (null, freed and never issued handles, null arrays,
// references of no variable or of another type, nValues that do not fit,
// FMU states issued, freed or never issued, serialized bytes whole,
// damaged, cut, of the FMI 2.0 unit or random). After every call it checks
// what a master relies on: the status is fmi3OK or fmi3Error and, where the
// mode or the arguments decide it, the one the call deserves; a refusal on
// the live instance sent exactly one error message, and a handle that is
// not the live instance none at all; info messages came only with logging
// on; the mode follows the state machine, Terminated after any error. Now
// and then the logger calls back into the unit: it frees the instance (the
// call then returns fmi3Error and sends nothing more), reads a value, or
// makes a call the mode refuses. Run under the sanitizers and valgrind, it
// also shows that no call reads or writes what it must not.
//
// CI runs one fixed sequence; OSTREL_FUZZ_SEED and OSTREL_FUZZ_CALLS choose
// another, longer one, and a failure names the seed and the call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "buffer.h"
#include "call_rules.h"
#include "fmi3_unit.h"
#include "importer.h"
#include "known.h"
#include "ostrel_fmi3_interface.h"
#include "ostrel_interface.h"
#include "random.h"

namespace {

constexpr std::uint64_t defaultSeed = 20261219;
constexpr std::size_t defaultCalls = 200000;
// Below this many calls a sequence need not reach every function.
constexpr std::size_t callsForFullCoverage = 2000;
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// Accepted steps stay short, so that a run is bounded in time.
constexpr unsigned maxLocalSteps = 200;
constexpr fmi3ValueReference noVariable = 0xffffffffu;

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

const CallRule& ruleOf(const char* name) {
  for (const CallRule& rule : callRules) {
    if (std::strcmp(rule.name, name) == 0) return rule;
  }
  ADD_FAILURE() << "no rule for " << name;
  return callRules[0];
}

// The modes in which a Float64 variable may be set, from the bits of the
// interface source.
bool settableIn(fmi3ValueReference vr, Mode3 mode) {
  if (vr >= fmi3Variables.size() || fmi3Variables[vr].type != Fmi3Type::float64) return false;
  const std::uint8_t bits = fmi3Variables[vr].settable;
  switch (mode) {
    case Mode3::instantiated:
    case Mode3::initialization:
      return (bits & settableBeforeRun) != 0;
    case Mode3::event:
    case Mode3::step:
      return (bits & settableInEvents) != 0;
    case Mode3::continuousTime:
      return (bits & settableInContinuousTime) != 0;
    case Mode3::terminated:
      return false;
  }
  return false;
}

bool isFloat64(fmi3ValueReference vr) {
  return vr < fmi3Variables.size() && fmi3Variables[vr].type == Fmi3Type::float64;
}

template <std::size_t n>
bool holds(const std::array<fmi2ValueReference, n>& references, fmi2ValueReference vr) {
  for (fmi2ValueReference r : references) {
    if (r == vr) return true;
  }
  return false;
}

// Whether a Float64 takes part in the partial derivatives: of the outputs
// (and in Model Exchange the derivatives), along the inputs (and states).
bool isUnknown(fmi3ValueReference vr, bool modelExchange) {
  if (!isFloat64(vr)) return false;
  const fmi2ValueReference core = fmi3Variables[vr].coreReference;
  return holds(realOutputReferences, core) || (modelExchange && holds(derivativeReferences, core));
}
bool isKnown(fmi3ValueReference vr, bool modelExchange) {
  if (!isFloat64(vr)) return false;
  const fmi2ValueReference core = fmi3Variables[vr].coreReference;
  return holds(realInputReferences, core) || (modelExchange && holds(stateReferences, core));
}

struct Message {
  void* environment;
  fmi3Status status;
  std::string category;
  std::string text;
};

class Fmi3SequenceFuzzer;
Fmi3SequenceFuzzer* callbackTarget = nullptr;

extern "C" void fuzzLogMessage(fmi3InstanceEnvironment environment, fmi3Status status,
                               fmi3String category, fmi3String message);

struct Handle {
  fmi3Instance value;
  const char* kind;
};

class Fmi3SequenceFuzzer {
 public:
  Fmi3SequenceFuzzer(Fmi3Unit& unit, std::uint64_t seed, std::vector<fmi3Byte> fmi2State)
      : f(unit.fmi), random(seed), fmi2StateBytes(std::move(fmi2State)) {}

  void run(std::size_t calls, std::uint64_t seed);
  void onMessage(Message message);

 private:
  using Drive = void (Fmi3SequenceFuzzer::*)();
  // An entry is picked mostly where the mode allows the function named by
  // gate, as a master calls, or where a state is issued for "a state";
  // null gates nothing.
  struct Entry {
    const char* name;
    unsigned weight;
    Drive drive;
    const char* gate;
    std::size_t calls = 0;
  };

  Expected reported() const { return k.hasLogger ? refusedWithMessage : refusedSilently; }
  // The checks before the arguments: the handle, the interface, the mode.
  // True when the call goes on to its arguments; e is then what a call
  // with fitting arguments deserves.
  bool reaches(fmi3Instance h, const CallRule& rule, Expected& e) const {
    if (!k.isLive(h)) {
      e = refusedSilently;
      return false;
    }
    if (!allows(rule, k.modelExchange, k.eventModeUsed, k.mode)) {
      e = reported();
      return false;
    }
    e = accepted;
    return true;
  }
  // Judges what the call sent and answered; true when it was taken by the
  // live instance, which then follows it.
  bool verify(fmi3Instance h, bool hasStatus, fmi3Status status, const Expected& e);
  void begin(const Handle& h, std::string text) {
    trace = std::move(text);
    aimed = k.isLive(h.value);
  }

  Handle anyHandle();
  fmi3FMUState anyState();
  std::size_t anyCount() {
    const std::size_t r = random.below(100);
    return r < 15 ? 0 : r < 75 ? 1 : r < 92 ? 2 : 3;
  }
  fmi3ValueReference anyReference() {
    const std::size_t r = random.below(100);
    if (r < 90) return static_cast<fmi3ValueReference>(random.below(fmi3Variables.size()));
    if (r < 96) return static_cast<fmi3ValueReference>(fmi3Variables.size() + random.below(3));
    return noVariable;
  }
  std::size_t nearly(std::size_t n) {
    const std::size_t r = random.below(100);
    if (r < 88 || (r < 94 && n == 0)) return n;
    return r < 94 ? n - 1 : n + 1;
  }
  double anyValue() {
    const std::size_t r = random.below(100);
    if (r < 90) return random.uniform(-10.0, 10.0);
    return r < 95 ? notANumber : infinity;
  }
  // The unit's own time, read without judging the call.
  double readTime();
  void forgetLive();
  void takeState(fmi3FMUState state, double time, bool timeKnown);

  void instantiate();
  void instantiateScheduled();
  void freeInstance();
  void validCall();
  void validCall(const CallRule* rule);
  void enterInitialization();
  void doStep();
  void getValues();
  void setValues();
  void getFMUState();
  void setFMUState();
  void freeFMUState();
  void serializedSize();
  void serialize();
  void deserialize();
  void stateVector();
  void setTime();
  void completedIntegratorStep();
  void updateDiscreteStates();
  void partialDerivative();
  void dependencies();
  void sizes();
  void setDebugLogging();
  void getVersion();

  const Fmi3Functions& f;
  Random random;
  Known k;
  const std::vector<fmi3Byte> fmi2StateBytes;
  unsigned char neverIssued[64] = {};
  std::size_t stateSize = 0;

  // The messages of the call in progress; those of a call made from the
  // logger apart.
  std::vector<Message> messages;
  std::vector<Message> nested;
  int depth = 0;
  bool aimed = false;
  bool quiet = false;
  bool freedInCallback = false;
  std::size_t messagesAtFree = 0;
  bool terminatedInCallback = false;
  std::string trace;
  // The calls before it, with the mode each left, for a failure's report.
  std::vector<std::string> history;

  std::size_t instancesMade = 0;
  std::size_t modeChanges = 0;
  std::size_t stepsTaken = 0;
  std::size_t statesSet = 0;
  std::size_t statesDeserialized = 0;
  std::size_t modelExchangeTaken = 0;
  std::size_t reentrantFrees = 0;
  std::size_t reentrantGets = 0;
  std::size_t reentrantRefusals = 0;
};

extern "C" void fuzzLogMessage(fmi3InstanceEnvironment environment, fmi3Status status,
                               fmi3String category, fmi3String message) {
  callbackTarget->onMessage(Message{environment, status, category != nullptr ? category : "<null>",
                                    message != nullptr ? message : "<null>"});
}

void Fmi3SequenceFuzzer::onMessage(Message message) {
  if (depth > 0) {
    nested.push_back(std::move(message));
    return;
  }
  const bool isError = message.status == fmi3Error;
  messages.push_back(std::move(message));
  if (!aimed || quiet || freedInCallback || k.live == nullptr) return;
  const std::size_t r = random.below(100);
  ++depth;
  if (r < 2) {
    const fmi3Instance live = k.live;
    messagesAtFree = messages.size();
    freedInCallback = true;
    f.freeInstance(live);
    forgetLive();
    ++reentrantFrees;
  } else if (r < 8) {
    const fmi3ValueReference vr = y3;
    double value = 0.0;
    EXPECT_EQ(f.getFloat64(k.live, &vr, 1, &value, 1), fmi3OK) << "fmi3GetFloat64 from the logger";
    for (const Message& m : nested) EXPECT_NE(m.status, fmi3Error) << m.text;
    ++reentrantGets;
  } else if (r < 12 && isError) {
    EXPECT_EQ(f.doStep(k.live, 0.0, 1e-3, true, nullptr, nullptr, nullptr, nullptr), fmi3Error)
        << "fmi3DoStep without its results from the logger";
    EXPECT_EQ(nested.size(), 1u) << "messages of a refused call from the logger";
    terminatedInCallback = true;
    ++reentrantRefusals;
  }
  nested.clear();
  --depth;
}

bool Fmi3SequenceFuzzer::verify(fmi3Instance h, bool hasStatus, fmi3Status status,
                                const Expected& e) {
  if (freedInCallback) {
    if (hasStatus) {
      EXPECT_EQ(status, fmi3Error) << "a call whose logger freed the instance";
    }
    EXPECT_EQ(messages.size(), messagesAtFree) << "messages after the instance was freed";
    messages.clear();
    return false;
  }
  if (hasStatus) {
    EXPECT_TRUE(status == fmi3OK || status == fmi3Error) << "status " << status;
    if (e.statusKnown) {
      EXPECT_EQ(status, e.status);
    }
  }
  const bool live = k.isLive(h);
  int errors = 0;
  int infos = 0;
  for (const Message& m : messages) {
    EXPECT_EQ(m.environment, this);
    if (m.status == fmi3Error) {
      ++errors;
      EXPECT_EQ(m.category, "error") << m.text;
      EXPECT_NE(m.text.rfind("fmi2", 0), 0u) << "an FMI 3.0 call names an FMI 2.0 one: " << m.text;
    } else {
      ++infos;
      EXPECT_EQ(m.status, fmi3OK) << m.text;
    }
  }
  const int expectedErrors =
      e.statusKnown ? e.errors : (status == fmi3Error && live && k.hasLogger ? 1 : 0);
  EXPECT_EQ(errors, expectedErrors) << "error messages";
  if (!(live && k.loggingOn)) {
    EXPECT_EQ(infos, 0) << "info messages without logging on";
  }
  messages.clear();
  if (!live) return false;
  if (status == fmi3Error || terminatedInCallback) k.mode = Mode3::terminated;
  terminatedInCallback = false;
  return status == fmi3OK;
}

Handle Fmi3SequenceFuzzer::anyHandle() {
  const std::size_t r = random.below(100);
  if (r < 88 && k.live != nullptr) return {k.live, "live"};
  if (r < 92) return {nullptr, "null"};
  if (r < 97 && !k.freed.empty()) return {k.freed[random.below(k.freed.size())], "freed"};
  return {static_cast<fmi3Instance>(neverIssued), "never issued"};
}

fmi3FMUState Fmi3SequenceFuzzer::anyState() {
  const std::size_t r = random.below(100);
  if (r < 90 && !k.states.empty()) return k.states[random.below(k.states.size())].handle;
  if (r < 94) return nullptr;
  if (r < 97 && !k.oldStates.empty()) return k.oldStates[random.below(k.oldStates.size())];
  return static_cast<fmi3FMUState>(neverIssued + 16);
}

double Fmi3SequenceFuzzer::readTime() {
  const fmi3ValueReference vr = time3;
  double time = notANumber;
  quiet = true;
  f.getFloat64(k.live, &vr, 1, &time, 1);
  quiet = false;
  messages.clear();
  return time;
}

void Fmi3SequenceFuzzer::forgetLive() {
  k.freed.push_back(k.live);
  if (k.freed.size() > 16) k.freed.erase(k.freed.begin());
  for (const IssuedState& s : k.states) k.oldStates.push_back(s.handle);
  if (k.oldStates.size() > 64) k.oldStates.erase(k.oldStates.begin(), k.oldStates.end() - 64);
  k.states.clear();
  k.live = nullptr;
}

void Fmi3SequenceFuzzer::takeState(fmi3FMUState state, double time, bool timeKnown) {
  EXPECT_NE(state, nullptr);
  if (IssuedState* held = k.issued(state)) {
    *held = IssuedState{state, time, timeKnown};
    return;
  }
  k.oldStates.erase(std::remove(k.oldStates.begin(), k.oldStates.end(), state), k.oldStates.end());
  k.states.push_back(IssuedState{state, time, timeKnown});
}

void Fmi3SequenceFuzzer::instantiate() {
  const bool modelExchange = random.percent(45);
  const bool eventModeUsed = !modelExchange && random.percent(35);
  const std::size_t nameChoice = random.below(100);
  const char* name = nameChoice < 94 ? "fuzz" : nameChoice < 97 ? "" : nullptr;
  const std::size_t tokenChoice = random.below(100);
  const char* token = tokenChoice < 94   ? fmi3UnitToken
                      : tokenChoice < 97 ? "{00000000-0000-0000-0000-000000000000}"
                                         : nullptr;
  const std::string resources = fmi3UnitResourcePath();
  const std::string longPath(1100, 'r');
  const std::string trailing = resources + "//";
  const std::size_t pathChoice = random.below(100);
  const char* path = pathChoice < 70   ? resources.c_str()
                     : pathChoice < 85 ? nullptr
                     : pathChoice < 90 ? trailing.c_str()
                     : pathChoice < 95 ? ""
                                       : longPath.c_str();
  const bool withLogger = random.percent(92);
  const bool loggingOn = random.percent(25);
  const bool refused = name == nullptr || name[0] == '\0' || token != fmi3UnitToken ||
                       k.live != nullptr ||
                       (path != nullptr && (path[0] == '\0' || path == longPath.c_str()));
  trace =
      std::string(modelExchange ? "fmi3InstantiateModelExchange" : "fmi3InstantiateCoSimulation") +
      "(" + (name ? name : "null") + ", " + (token ? token : "null") + ", " +
      (path ? std::to_string(std::strlen(path)) + "-character path" : "null") + ", " +
      (withLogger ? "logger" : "no logger") + (loggingOn ? ", logging on" : "") +
      (eventModeUsed ? ", Event Mode used" : "") + ")";
  aimed = false;
  const fmi3LogMessageCallback logger = withLogger ? fuzzLogMessage : nullptr;
  const fmi3Instance made =
      modelExchange ? f.instantiateModelExchange(name, token, path, random.percent(10), loggingOn,
                                                 this, logger)
                    : f.instantiateCoSimulation(name, token, path, random.percent(10), loggingOn,
                                                eventModeUsed, random.percent(50), nullptr, 0, this,
                                                logger, nullptr);
  int errors = 0;
  int infos = 0;
  for (const Message& m : messages) {
    EXPECT_EQ(m.environment, this);
    (m.status == fmi3Error ? errors : infos) += 1;
  }
  messages.clear();
  if (refused) {
    EXPECT_EQ(made, nullptr) << "an instantiation the unit must refuse";
    EXPECT_EQ(errors, withLogger ? 1 : 0);
    EXPECT_EQ(infos, 0);
    return;
  }
  EXPECT_NE(made, nullptr) << "an instantiation the unit must take";
  EXPECT_EQ(errors, 0);
  if (!(withLogger && loggingOn)) {
    EXPECT_EQ(infos, 0);
  }
  if (made == nullptr) return;
  k.live = made;
  k.freed.erase(std::remove(k.freed.begin(), k.freed.end(), made), k.freed.end());
  k.modelExchange = modelExchange;
  k.eventModeUsed = eventModeUsed;
  k.hasLogger = withLogger;
  k.loggingOn = loggingOn;
  k.mode = Mode3::instantiated;
  k.stopTime = infinity;
  k.time = 0.0;
  k.timeKnown = true;
  ++instancesMade;
}

void Fmi3SequenceFuzzer::instantiateScheduled() {
  const bool withLogger = random.percent(80);
  trace = "fmi3InstantiateScheduledExecution";
  aimed = false;
  EXPECT_EQ(f.instantiateScheduledExecution("fuzz", fmi3UnitToken, nullptr, false, false, this,
                                            withLogger ? fuzzLogMessage : nullptr, nullptr, nullptr,
                                            nullptr),
            nullptr);
  EXPECT_EQ(messages.size(), withLogger ? 1u : 0u);
  messages.clear();
}

void Fmi3SequenceFuzzer::freeInstance() {
  const Handle h = anyHandle();
  trace = std::string("fmi3FreeInstance(") + h.kind + ")";
  // A logger that frees the instance being freed is not a master's.
  aimed = false;
  const bool wasLive = k.isLive(h.value);
  f.freeInstance(h.value);
  verify(h.value, false, fmi3OK, accepted);
  if (wasLive) forgetLive();
}

// One call with valid arguments, from the table of rules; the mode changes
// most often, so that the sequence goes deep into the state machine.
void Fmi3SequenceFuzzer::validCall() { validCall(nullptr); }

void Fmi3SequenceFuzzer::validCall(const CallRule* chosen) {
  static const char* const changes[] = {
      "fmi3EnterInitializationMode", "fmi3EnterInitializationMode",
      "fmi3ExitInitializationMode",  "fmi3ExitInitializationMode",
      "fmi3EnterEventMode",          "fmi3EnterContinuousTimeMode",
      "fmi3EnterContinuousTimeMode", "fmi3EnterStepMode",
      "fmi3EnterStepMode",           "fmi3Terminate"};
  const CallRule* rule = chosen;
  const bool keepsToTheMode = k.live != nullptr && random.percent(85);
  for (int tries = 0; rule == nullptr && tries < 100; ++tries) {
    rule = random.percent(65) ? &ruleOf(random.pick(changes))
                              : &callRules[random.below(std::size(callRules))];
    if (std::strcmp(rule->name, "fmi3DoStep") == 0 ||
        (keepsToTheMode && !allows(*rule, k.modelExchange, k.eventModeUsed, k.mode))) {
      rule = nullptr;
    }
  }
  if (rule == nullptr) rule = &ruleOf("fmi3Reset");
  const Handle h = anyHandle();
  begin(h, std::string(rule->name) + "(" + h.kind + ", valid arguments)");
  Expected e;
  reaches(h.value, *rule, e);
  CallScratch scratch;
  const fmi3Status status = rule->call(f, h.value, scratch);
  if (!verify(h.value, true, status, e)) return;
  const std::string name = rule->name;
  if (name == "fmi3EnterInitializationMode") {
    k.mode = Mode3::initialization;
    k.time = 0.0;
    k.timeKnown = true;
    k.stopTime = 10.0;
  } else if (name == "fmi3ExitInitializationMode") {
    k.mode = k.modelExchange || k.eventModeUsed ? Mode3::event : Mode3::step;
  } else if (name == "fmi3EnterEventMode") {
    k.mode = Mode3::event;
  } else if (name == "fmi3EnterContinuousTimeMode") {
    k.mode = Mode3::continuousTime;
  } else if (name == "fmi3EnterStepMode") {
    k.mode = Mode3::step;
  } else if (name == "fmi3Terminate") {
    k.mode = Mode3::terminated;
  } else if (name == "fmi3Reset") {
    // The time reads as the last run left it until the next one starts.
    k.mode = Mode3::instantiated;
    k.timeKnown = false;
    k.stopTime = infinity;
  } else if (name == "fmi3SetDebugLogging") {
    k.loggingOn = false;
  } else if (name == "fmi3SetTime") {
    k.time = 0.0;
    k.timeKnown = true;
  } else if (name == "fmi3FreeFMUState") {
    EXPECT_EQ(scratch.state, nullptr) << "a freed state's handle is not cleared";
  } else if (name == "fmi3GetNumberOfContinuousStates") {
    EXPECT_EQ(scratch.count, stateCount);
  } else if (name == "fmi3GetNumberOfEventIndicators") {
    EXPECT_EQ(scratch.count, eventIndicatorCount);
  } else if (name == "fmi3SerializedFMUStateSize") {
    EXPECT_EQ(scratch.count, stateSize);
  }
  if (name.find("FMUState") != std::string::npos && scratch.state != nullptr) {
    takeState(scratch.state, k.time, k.timeKnown);
  }
  if (name.rfind("fmi3Enter", 0) == 0 || name.rfind("fmi3Exit", 0) == 0) ++modeChanges;
}

void Fmi3SequenceFuzzer::enterInitialization() {
  const Handle h = anyHandle();
  const double starts[] = {0.0, 0.0, 0.0, 0.0, 1.0, -1.0};
  const double stops[] = {10.0, 10.0, 0.05, 1.0, 0.0, -1.0, notANumber, infinity};
  const double start = random.pick(starts);
  const bool stopDefined = random.percent(70);
  const double stop = random.pick(stops);
  const bool toleranceDefined = random.percent(50);
  begin(h, "fmi3EnterInitializationMode(" + std::string(h.kind) + ", start " +
               std::to_string(start) + (stopDefined ? ", stop " + std::to_string(stop) : "") + ")");
  Expected e;
  if (reaches(h.value, ruleOf("fmi3EnterInitializationMode"), e)) {
    if ((stopDefined && !(stop >= start)) || start != 0.0) e = reported();
  }
  const fmi3Status status =
      f.enterInitializationMode(h.value, toleranceDefined, 1e-6, start, stopDefined, stop);
  if (!verify(h.value, true, status, e)) return;
  k.mode = Mode3::initialization;
  k.time = start;
  k.timeKnown = true;
  k.stopTime = stopDefined ? stop : infinity;
  ++modeChanges;
}

void Fmi3SequenceFuzzer::doStep() {
  const Handle h = anyHandle();
  const bool live = k.isLive(h.value);
  double now = k.time;
  bool nowKnown = k.timeKnown;
  if (live && !nowKnown) {
    now = readTime();
    nowKnown = std::isfinite(now);
  }
  const unsigned localSteps = 1 + static_cast<unsigned>(random.below(maxLocalSteps));
  const std::size_t r = random.below(100);
  bool regular = false;
  double stepSize;
  if (r < 80) {
    stepSize = localSteps * localStepSize;
    regular = true;
  } else {
    const double odd[] = {
        0.0, -1e-3, notANumber, infinity, 1.5e-5, 1e6, localStepSize * (1.0 + 1e-9), -infinity};
    stepSize = random.pick(odd);
  }
  const std::size_t p = random.below(100);
  const double point = p < 88 ? now : p < 94 ? now + 1e-3 : p < 97 ? now - 1.0 : notANumber;
  const bool offPoint = nowKnown && p >= 88 && p < 97;
  fmi3Boolean event = true, terminate = true, early = true;
  double last = -1.0;
  const bool withResults = random.percent(95);
  begin(h, "fmi3DoStep(" + std::string(h.kind) + ", " + std::to_string(point) + ", " +
               std::to_string(stepSize) + (withResults ? "" : ", no results") + ")");
  Expected e;
  if (reaches(h.value, ruleOf("fmi3DoStep"), e)) {
    const double end = point + stepSize;
    if (!withResults || offPoint || (std::isfinite(end) && end > k.stopTime + 1e-3)) {
      e = reported();
    } else if (!(regular && nowKnown && p < 88 && end <= k.stopTime - 1e-6)) {
      e = eitherWay;
    }
  }
  const fmi3Status status =
      withResults ? f.doStep(h.value, point, stepSize, random.percent(50), &event, &terminate,
                             &early, &last)
                  : f.doStep(h.value, point, stepSize, true, nullptr, nullptr, nullptr, nullptr);
  const bool taken = verify(h.value, true, status, e);
  if (!taken) {
    if (live && k.isLive(h.value) && status == fmi3Error && withResults && !offPoint &&
        e.statusKnown == false) {
      // The instance refused the step itself: it says where it stands.
      EXPECT_TRUE(terminate) << "a failed step does not ask to terminate";
    }
    return;
  }
  EXPECT_FALSE(event);
  EXPECT_FALSE(terminate);
  EXPECT_FALSE(early);
  EXPECT_NEAR(last, point + stepSize, 1e-9 * std::max(1.0, std::fabs(point + stepSize)));
  k.time = last;
  k.timeKnown = true;
  ++stepsTaken;
}

// The typed getters: Float64 has the variables; the others are called with
// the references of no variable of theirs.
void Fmi3SequenceFuzzer::getValues() {
  const Handle h = anyHandle();
  const std::size_t nvr = anyCount();
  const std::size_t nValues = nearly(nvr);
  Buffer<fmi3ValueReference> vr(nvr, random.percent(5));
  for (std::size_t i = 0; i < nvr && !vr.isNull(); ++i) vr.data()[i] = anyReference();
  const bool nullValues = random.percent(5);
  const std::size_t type = random.below(10);
  const char* names[] = {"fmi3GetFloat64", "fmi3GetInt32",  "fmi3GetBoolean", "fmi3GetString",
                         "fmi3GetFloat32", "fmi3GetUInt64", "fmi3GetBinary"};
  const std::size_t which = type < 8 ? 0 : 1 + random.below(6);
  std::string refs;
  for (std::size_t i = 0; i < nvr && !vr.isNull(); ++i) refs += " " + std::to_string(vr.data()[i]);
  begin(h, std::string(names[which]) + "(" + h.kind + ", {" + refs + " }, " + std::to_string(nvr) +
               ", " + (nullValues ? "null" : "values") + ", " + std::to_string(nValues) + ")");
  Expected e;
  if (reaches(h.value, ruleOf("fmi3GetFloat64"), e)) {
    const bool fits = nvr == nValues && (nvr == 0 || (!vr.isNull() && !nullValues));
    if (which == 0) {
      bool allFloat64 = !vr.isNull() || nvr == 0;
      for (std::size_t i = 0; i < nvr && !vr.isNull(); ++i) allFloat64 &= isFloat64(vr.data()[i]);
      // One Float64 into no array: the instance's own check answers.
      if (nvr == 1 && nValues == 1 && allFloat64 && nullValues) {
        e = eitherWay;
      } else if (!fits || !allFloat64) {
        e = reported();
      }
    } else if (!(nvr == 0 && nValues == 0)) {
      e = reported();
    }
  }
  fmi3Status status = fmi3Error;
  const std::size_t n = std::max<std::size_t>(nValues, 1);
  Buffer<double> floats(n, nullValues);
  Buffer<fmi3Int32> ints(n, nullValues);
  Buffer<fmi3Boolean> booleans(n, nullValues);
  Buffer<fmi3String> strings(n, nullValues);
  Buffer<fmi3Float32> singles(n, nullValues);
  Buffer<fmi3UInt64> longs(n, nullValues);
  Buffer<std::size_t> sizes(n, nullValues);
  Buffer<fmi3Binary> binaries(n, nullValues);
  switch (which) {
    case 0:
      status = f.getFloat64(h.value, vr.data(), nvr, floats.data(), nValues);
      break;
    case 1:
      status = f.getInt32(h.value, vr.data(), nvr, ints.data(), nValues);
      break;
    case 2:
      status = f.getBoolean(h.value, vr.data(), nvr, booleans.data(), nValues);
      break;
    case 3:
      status = f.getString(h.value, vr.data(), nvr, strings.data(), nValues);
      break;
    case 4:
      status = f.getFloat32(h.value, vr.data(), nvr, singles.data(), nValues);
      break;
    case 5:
      status = f.getUInt64(h.value, vr.data(), nvr, longs.data(), nValues);
      break;
    default:
      status = f.getBinary(h.value, vr.data(), nvr, sizes.data(), binaries.data(), nValues);
      break;
  }
  const bool wasLive = k.isLive(h.value);
  if (status != fmi3OK && !freedInCallback && e.statusKnown) {
    EXPECT_TRUE(floats.untouched() && ints.untouched() && booleans.untouched() &&
                strings.untouched() && singles.untouched() && longs.untouched() &&
                sizes.untouched() && binaries.untouched())
        << "a refused getter wrote its values";
  }
  if (!verify(h.value, true, status, e) || !wasLive || which != 0) return;
  for (std::size_t i = 0; i < nvr && k.timeKnown; ++i) {
    if (vr.data()[i] == time3) {
      EXPECT_EQ(floats.data()[i], k.time) << "the time the unit reads";
    }
  }
}

void Fmi3SequenceFuzzer::setValues() {
  const Handle h = anyHandle();
  const std::size_t nvr = anyCount();
  const std::size_t nValues = nearly(nvr);
  Buffer<fmi3ValueReference> vr(nvr, random.percent(5));
  for (std::size_t i = 0; i < nvr && !vr.isNull(); ++i) {
    vr.data()[i] = random.percent(75) ? u3 : anyReference();
  }
  const bool nullValues = random.percent(5);
  const std::size_t type = random.below(10);
  const char* names[] = {"fmi3SetFloat64", "fmi3SetInt32",  "fmi3SetBoolean", "fmi3SetString",
                         "fmi3SetFloat32", "fmi3SetUInt64", "fmi3SetBinary"};
  const std::size_t which = type < 8 ? 0 : 1 + random.below(6);
  const std::size_t n = std::max<std::size_t>(nValues, 1);
  Buffer<double> floats(n, nullValues);
  bool finite = true;
  for (std::size_t i = 0; i < n && !floats.isNull(); ++i) {
    floats.data()[i] = anyValue();
    finite &= std::isfinite(floats.data()[i]);
  }
  std::string refs;
  for (std::size_t i = 0; i < nvr && !vr.isNull(); ++i) refs += " " + std::to_string(vr.data()[i]);
  begin(h, std::string(names[which]) + "(" + h.kind + ", {" + refs + " }, " + std::to_string(nvr) +
               ", " + (nullValues ? "null" : "values") + ", " + std::to_string(nValues) + ")");
  Expected e;
  if (reaches(h.value, ruleOf("fmi3SetFloat64"), e)) {
    const bool fits = nvr == nValues && (nvr == 0 || (!vr.isNull() && !nullValues));
    if (which == 0) {
      bool allSettable = !vr.isNull() || nvr == 0;
      for (std::size_t i = 0; i < nvr && !vr.isNull(); ++i) {
        allSettable &= settableIn(vr.data()[i], k.mode);
      }
      if (nvr == 1 && nValues == 1 && allSettable && nullValues) {
        e = eitherWay;
      } else if (!fits || !allSettable) {
        e = reported();
      } else if (!finite) {
        e = eitherWay;
      }
    } else if (!(nvr == 0 && nValues == 0)) {
      e = reported();
    }
  }
  Buffer<fmi3Int32> ints(n, nullValues);
  Buffer<fmi3Boolean> booleans(n, nullValues);
  Buffer<fmi3String> strings(n, nullValues);
  Buffer<fmi3Float32> singles(n, nullValues);
  Buffer<fmi3UInt64> longs(n, nullValues);
  Buffer<std::size_t> sizes(n, nullValues);
  Buffer<fmi3Binary> binaries(n, nullValues);
  for (std::size_t i = 0; i < n && !strings.isNull(); ++i) {
    strings.data()[i] = "text";
    binaries.data()[i] = reinterpret_cast<const fmi3Byte*>("bytes");
    sizes.data()[i] = 5;
  }
  fmi3Status status = fmi3Error;
  switch (which) {
    case 0:
      status = f.setFloat64(h.value, vr.data(), nvr, floats.data(), nValues);
      break;
    case 1:
      status = f.setInt32(h.value, vr.data(), nvr, ints.data(), nValues);
      break;
    case 2:
      status = f.setBoolean(h.value, vr.data(), nvr, booleans.data(), nValues);
      break;
    case 3:
      status = f.setString(h.value, vr.data(), nvr, strings.data(), nValues);
      break;
    case 4:
      status = f.setFloat32(h.value, vr.data(), nvr, singles.data(), nValues);
      break;
    case 5:
      status = f.setUInt64(h.value, vr.data(), nvr, longs.data(), nValues);
      break;
    default:
      status = f.setBinary(h.value, vr.data(), nvr, sizes.data(), binaries.data(), nValues);
      break;
  }
  verify(h.value, true, status, e);
}

void Fmi3SequenceFuzzer::getFMUState() {
  const Handle h = anyHandle();
  const bool nullOut = random.percent(5);
  fmi3FMUState given = random.percent(60) ? nullptr : anyState();
  begin(h, std::string("fmi3GetFMUState(") + h.kind + (nullOut ? ", null)" : ", state)"));
  Expected e;
  if (reaches(h.value, ruleOf("fmi3GetFMUState"), e)) {
    if (nullOut || (given != nullptr && k.issued(given) == nullptr)) e = reported();
  }
  fmi3FMUState out = given;
  const fmi3Status status = f.getFMUState(h.value, nullOut ? nullptr : &out);
  if (status != fmi3OK) {
    EXPECT_EQ(out, given) << "a refused call changed its state argument";
  }
  if (!verify(h.value, true, status, e)) return;
  if (given != nullptr) {
    EXPECT_EQ(out, given) << "the state given is the one filled";
  } else {
    EXPECT_EQ(k.issued(out), nullptr) << "a new state has the address of a held one";
  }
  takeState(out, k.time, k.timeKnown);
}

void Fmi3SequenceFuzzer::setFMUState() {
  const Handle h = anyHandle();
  const fmi3FMUState state = anyState();
  begin(h, std::string("fmi3SetFMUState(") + h.kind + ")");
  Expected e;
  const IssuedState* issued = k.issued(state);
  if (reaches(h.value, ruleOf("fmi3SetFMUState"), e) && issued == nullptr) e = reported();
  const IssuedState held = issued != nullptr ? *issued : IssuedState{};
  const fmi3Status status = f.setFMUState(h.value, state);
  if (!verify(h.value, true, status, e)) return;
  k.time = held.time;
  k.timeKnown = held.timeKnown;
  ++statesSet;
}

void Fmi3SequenceFuzzer::freeFMUState() {
  const Handle h = anyHandle();
  const bool nullArgument = random.percent(5);
  fmi3FMUState state = anyState();
  const fmi3FMUState given = state;
  begin(h, std::string("fmi3FreeFMUState(") + h.kind + ")");
  Expected e;
  if (reaches(h.value, ruleOf("fmi3FreeFMUState"), e)) {
    if (nullArgument || (state != nullptr && k.issued(state) == nullptr)) e = reported();
  }
  const fmi3Status status = f.freeFMUState(h.value, nullArgument ? nullptr : &state);
  if (!verify(h.value, true, status, e)) return;
  EXPECT_EQ(state, nullptr) << "a freed state's handle is not cleared";
  if (given == nullptr) return;
  k.states.erase(std::remove_if(k.states.begin(), k.states.end(),
                                [given](const IssuedState& s) { return s.handle == given; }),
                 k.states.end());
  k.oldStates.push_back(given);
}

void Fmi3SequenceFuzzer::serializedSize() {
  const Handle h = anyHandle();
  const fmi3FMUState state = anyState();
  Buffer<std::size_t> size(1, random.percent(5));
  begin(h, std::string("fmi3SerializedFMUStateSize(") + h.kind + ")");
  Expected e;
  if (reaches(h.value, ruleOf("fmi3SerializedFMUStateSize"), e)) {
    if (size.isNull() || k.issued(state) == nullptr) e = reported();
  }
  const fmi3Status status = f.serializedFMUStateSize(h.value, state, size.data());
  if (!verify(h.value, true, status, e)) return;
  EXPECT_EQ(*size.data(), stateSize);
}

void Fmi3SequenceFuzzer::serialize() {
  const Handle h = anyHandle();
  const fmi3FMUState state = anyState();
  const std::size_t r = random.below(100);
  const std::size_t n = r < 80 ? stateSize : r < 90 ? stateSize + 7 : random.below(stateSize);
  Buffer<fmi3Byte> bytes(n, random.percent(5));
  begin(h, std::string("fmi3SerializeFMUState(") + h.kind + ", " + std::to_string(n) + " bytes)");
  Expected e;
  const IssuedState* issued = k.issued(state);
  if (reaches(h.value, ruleOf("fmi3SerializeFMUState"), e)) {
    if (bytes.isNull() || issued == nullptr || n < stateSize) e = reported();
  }
  const IssuedState held = issued != nullptr ? *issued : IssuedState{};
  const fmi3Status status = f.serializeFMUState(h.value, state, bytes.data(), n);
  if (!verify(h.value, true, status, e)) return;
  const auto* written = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = stateSize; i < n; ++i) {
    EXPECT_EQ(written[i], Buffer<fmi3Byte>::pattern) << "a byte written past the state";
  }
  k.blobs.push_back(Blob{std::vector<fmi3Byte>(bytes.data(), bytes.data() + stateSize),
                         k.modelExchange, held.time, held.timeKnown});
  if (k.blobs.size() > 32) k.blobs.erase(k.blobs.begin());
}

void Fmi3SequenceFuzzer::deserialize() {
  const Handle h = anyHandle();
  const std::size_t r = random.below(100);
  const Blob* whole = nullptr;
  const char* kind;
  std::vector<fmi3Byte> source;
  if (!k.blobs.empty() && r < 75) {
    const Blob& blob = k.blobs[random.below(k.blobs.size())];
    source = blob.bytes;
    if (r < 50) {
      whole = &blob;
      kind = "serialized state";
    } else if (r < 65) {
      source[random.below(source.size())] ^= static_cast<fmi3Byte>(1 + random.below(255));
      kind = "damaged state";
    } else if (r < 71) {
      source.resize(random.below(source.size()));
      kind = "cut state";
    } else {
      source.push_back(0);
      kind = "state with a byte more";
    }
  } else if (r < 85) {
    source = fmi2StateBytes;
    kind = "FMI 2.0 state";
  } else {
    source.resize(r < 93 ? stateSize : random.below(64));
    for (fmi3Byte& b : source) b = static_cast<fmi3Byte>(random.bits());
    kind = "random bytes";
  }
  Buffer<fmi3Byte> bytes(source.size(), random.percent(4));
  if (!bytes.isNull() && !source.empty()) std::memcpy(bytes.data(), source.data(), source.size());
  const bool nullOut = random.percent(4);
  const fmi3FMUState given = random.percent(60) ? nullptr : anyState();
  begin(h, std::string("fmi3DeserializeFMUState(") + h.kind + ", " + kind + ", " +
               std::to_string(source.size()) + " bytes)");
  Expected e;
  if (reaches(h.value, ruleOf("fmi3DeserializeFMUState"), e)) {
    if (bytes.isNull() || nullOut || (given != nullptr && k.issued(given) == nullptr) ||
        whole == nullptr || whole->modelExchange != k.modelExchange) {
      e = reported();
    }
  }
  const Blob blob = whole != nullptr ? *whole : Blob{};
  fmi3FMUState out = given;
  const fmi3Status status =
      f.deserializeFMUState(h.value, bytes.data(), source.size(), nullOut ? nullptr : &out);
  if (status != fmi3OK) {
    EXPECT_EQ(out, given) << "a refused call changed its state argument";
  }
  if (!verify(h.value, true, status, e)) return;
  if (given != nullptr) {
    EXPECT_EQ(out, given);
  }
  takeState(out, blob.time, blob.timeKnown);
  ++statesDeserialized;
}

// The Model Exchange vectors: states set, and the states, derivatives,
// nominals and event indicators read.
void Fmi3SequenceFuzzer::stateVector() {
  const Handle h = anyHandle();
  const std::size_t which = random.below(5);
  const char* names[] = {"fmi3SetContinuousStates", "fmi3GetContinuousStates",
                         "fmi3GetContinuousStateDerivatives", "fmi3GetNominalsOfContinuousStates",
                         "fmi3GetEventIndicators"};
  const std::size_t expected = which == 4 ? eventIndicatorCount : stateCount;
  const std::size_t n = nearly(expected);
  Buffer<double> values(n, random.percent(5));
  bool finite = true;
  for (std::size_t i = 0; i < n && !values.isNull(); ++i) {
    values.data()[i] = anyValue();
    finite &= std::isfinite(values.data()[i]);
  }
  begin(h, std::string(names[which]) + "(" + h.kind + ", " + (values.isNull() ? "null" : "array") +
               ", " + std::to_string(n) + ")");
  Expected e;
  if (reaches(h.value, ruleOf(names[which]), e)) {
    if (n != expected || (n != 0 && values.isNull())) {
      e = reported();
    } else if (which == 0 && !finite) {
      e = eitherWay;
    }
  }
  fmi3Status status;
  switch (which) {
    case 0:
      status = f.setContinuousStates(h.value, values.data(), n);
      break;
    case 1:
      status = f.getContinuousStates(h.value, values.data(), n);
      break;
    case 2:
      status = f.getContinuousStateDerivatives(h.value, values.data(), n);
      break;
    case 3:
      status = f.getNominalsOfContinuousStates(h.value, values.data(), n);
      break;
    default:
      status = f.getEventIndicators(h.value, values.data(), n);
      break;
  }
  if (!verify(h.value, true, status, e)) return;
  ++modelExchangeTaken;
  if (which == 3) {
    for (std::size_t i = 0; i < n; ++i) EXPECT_GT(values.data()[i], 0.0) << "a nominal";
  }
}

void Fmi3SequenceFuzzer::setTime() {
  const Handle h = anyHandle();
  const double time = random.percent(90)   ? random.uniform(0.0, 5.0)
                      : random.percent(50) ? notANumber
                                           : -infinity;
  begin(h, "fmi3SetTime(" + std::string(h.kind) + ", " + std::to_string(time) + ")");
  Expected e;
  if (reaches(h.value, ruleOf("fmi3SetTime"), e) && !std::isfinite(time)) e = reported();
  const fmi3Status status = f.setTime(h.value, time);
  if (!verify(h.value, true, status, e)) return;
  k.time = time;
  k.timeKnown = true;
  ++modelExchangeTaken;
}

void Fmi3SequenceFuzzer::completedIntegratorStep() {
  const Handle h = anyHandle();
  Buffer<fmi3Boolean> enter(1, random.percent(5));
  Buffer<fmi3Boolean> terminate(1, random.percent(5));
  begin(h, std::string("fmi3CompletedIntegratorStep(") + h.kind + ")");
  Expected e;
  if (reaches(h.value, ruleOf("fmi3CompletedIntegratorStep"), e) &&
      (enter.isNull() || terminate.isNull())) {
    e = reported();
  }
  const fmi3Status status =
      f.completedIntegratorStep(h.value, random.percent(50), enter.data(), terminate.data());
  if (!verify(h.value, true, status, e)) return;
  EXPECT_FALSE(*enter.data());
  EXPECT_FALSE(*terminate.data());
  ++modelExchangeTaken;
}

void Fmi3SequenceFuzzer::updateDiscreteStates() {
  const Handle h = anyHandle();
  std::vector<Buffer<fmi3Boolean>> flags;
  bool anyNull = false;
  for (int i = 0; i < 5; ++i) {
    flags.emplace_back(1, random.percent(3));
    anyNull |= flags.back().isNull();
  }
  Buffer<double> next(1, random.percent(3));
  anyNull |= next.isNull();
  begin(h,
        std::string("fmi3UpdateDiscreteStates(") + h.kind + (anyNull ? ", a null result)" : ")"));
  Expected e;
  if (reaches(h.value, ruleOf("fmi3UpdateDiscreteStates"), e) && anyNull) e = reported();
  const fmi3Status status =
      f.updateDiscreteStates(h.value, flags[0].data(), flags[1].data(), flags[2].data(),
                             flags[3].data(), flags[4].data(), next.data());
  if (!verify(h.value, true, status, e)) return;
  // The model has no discrete states and no time events.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(*flags[i].data());
}

void Fmi3SequenceFuzzer::partialDerivative() {
  const Handle h = anyHandle();
  const bool adjoint = random.percent(40);
  const std::size_t nUnknowns = anyCount();
  const std::size_t nKnowns = anyCount();
  Buffer<fmi3ValueReference> unknowns(nUnknowns, random.percent(4));
  Buffer<fmi3ValueReference> knowns(nKnowns, random.percent(4));
  const fmi3ValueReference unknownChoices[] = {y3, y3, derx3, u3, x3, 9};
  const fmi3ValueReference knownChoices[] = {u3, u3, x3, y3, 9};
  for (std::size_t i = 0; i < nUnknowns && !unknowns.isNull(); ++i) {
    unknowns.data()[i] = random.pick(unknownChoices);
  }
  for (std::size_t i = 0; i < nKnowns && !knowns.isNull(); ++i) {
    knowns.data()[i] = random.pick(knownChoices);
  }
  const std::size_t seedExpected = adjoint ? nUnknowns : nKnowns;
  const std::size_t sensitivityExpected = adjoint ? nKnowns : nUnknowns;
  const std::size_t nSeed = nearly(seedExpected);
  const std::size_t nSensitivity = nearly(sensitivityExpected);
  Buffer<double> seed(nSeed, random.percent(4));
  Buffer<double> sensitivity(nSensitivity, random.percent(4));
  for (std::size_t i = 0; i < nSeed && !seed.isNull(); ++i) seed.data()[i] = 1.0;
  const char* name = adjoint ? "fmi3GetAdjointDerivative" : "fmi3GetDirectionalDerivative";
  begin(h, std::string(name) + "(" + h.kind + ", " + std::to_string(nUnknowns) + " unknowns, " +
               std::to_string(nKnowns) + " knowns, " + std::to_string(nSeed) + " seeds, " +
               std::to_string(nSensitivity) + " sensitivities)");
  Expected e;
  if (reaches(h.value, ruleOf(name), e)) {
    bool fits = nSeed == seedExpected && nSensitivity == sensitivityExpected &&
                (nUnknowns == 0 || !unknowns.isNull()) && (nKnowns == 0 || !knowns.isNull()) &&
                (nSeed == 0 || !seed.isNull()) && (nSensitivity == 0 || !sensitivity.isNull());
    for (std::size_t i = 0; fits && i < nUnknowns; ++i) {
      fits = isUnknown(unknowns.data()[i], k.modelExchange);
    }
    for (std::size_t i = 0; fits && i < nKnowns; ++i) {
      fits = isKnown(knowns.data()[i], k.modelExchange);
    }
    if (!fits) e = reported();
  }
  const fmi3Status status =
      adjoint
          ? f.getAdjointDerivative(h.value, unknowns.data(), nUnknowns, knowns.data(), nKnowns,
                                   seed.data(), nSeed, sensitivity.data(), nSensitivity)
          : f.getDirectionalDerivative(h.value, unknowns.data(), nUnknowns, knowns.data(), nKnowns,
                                       seed.data(), nSeed, sensitivity.data(), nSensitivity);
  verify(h.value, true, status, e);
}

void Fmi3SequenceFuzzer::dependencies() {
  const Handle h = anyHandle();
  const fmi3ValueReference vr = anyReference();
  const bool hasDependencies = vr < fmi3Variables.size() && fmi3Variables[vr].hasDependencies;
  const std::size_t count = hasDependencies ? fmi3Variables[vr].dependencyCount : 0;
  if (random.percent(40)) {
    Buffer<std::size_t> n(1, random.percent(5));
    begin(h, "fmi3GetNumberOfVariableDependencies(" + std::string(h.kind) + ", " +
                 std::to_string(vr) + ")");
    Expected e;
    if (reaches(h.value, ruleOf("fmi3GetNumberOfVariableDependencies"), e) &&
        (n.isNull() || !hasDependencies)) {
      e = reported();
    }
    const fmi3Status status = f.getNumberOfVariableDependencies(h.value, vr, n.data());
    if (verify(h.value, true, status, e)) {
      EXPECT_EQ(*n.data(), count);
    }
    return;
  }
  const std::size_t n = nearly(count);
  const bool nullArrays = random.percent(5);
  Buffer<std::size_t> elements(n, nullArrays);
  Buffer<fmi3ValueReference> independents(n, false);
  Buffer<std::size_t> independentElements(n, false);
  Buffer<fmi3DependencyKind> kinds(n, false);
  begin(h, "fmi3GetVariableDependencies(" + std::string(h.kind) + ", " + std::to_string(vr) + ", " +
               std::to_string(n) + (nullArrays ? ", null arrays)" : ")"));
  Expected e;
  if (reaches(h.value, ruleOf("fmi3GetVariableDependencies"), e) &&
      (!hasDependencies || n != count || (n != 0 && nullArrays))) {
    e = reported();
  }
  const fmi3Status status =
      f.getVariableDependencies(h.value, vr, elements.data(), independents.data(),
                                independentElements.data(), kinds.data(), n);
  if (!verify(h.value, true, status, e)) return;
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_TRUE(isKnown(independents.data()[i], true))
        << "a dependency on " << independents.data()[i];
  }
}

void Fmi3SequenceFuzzer::sizes() {
  const Handle h = anyHandle();
  const bool indicators = random.percent(50);
  Buffer<std::size_t> n(1, random.percent(8));
  const char* name =
      indicators ? "fmi3GetNumberOfEventIndicators" : "fmi3GetNumberOfContinuousStates";
  begin(h, std::string(name) + "(" + h.kind + (n.isNull() ? ", null)" : ")"));
  Expected e;
  if (reaches(h.value, ruleOf(name), e) && n.isNull()) e = reported();
  const fmi3Status status = indicators ? f.getNumberOfEventIndicators(h.value, n.data())
                                       : f.getNumberOfContinuousStates(h.value, n.data());
  if (!verify(h.value, true, status, e)) return;
  EXPECT_EQ(*n.data(), indicators ? eventIndicatorCount : stateCount);
}

void Fmi3SequenceFuzzer::setDebugLogging() {
  const Handle h = anyHandle();
  const bool on = random.percent(50);
  const std::size_t n = random.below(3);
  const fmi3String categories[] = {"logEvents", "logStatusError"};
  const bool nullCategories = random.percent(20);
  begin(h, "fmi3SetDebugLogging(" + std::string(h.kind) + ", " + (on ? "on" : "off") + ", " +
               std::to_string(n) + (nullCategories ? ", null)" : ")"));
  Expected e;
  if (reaches(h.value, ruleOf("fmi3SetDebugLogging"), e) && n > 0 && nullCategories) {
    e = reported();
  }
  const fmi3Status status =
      f.setDebugLogging(h.value, on, n, nullCategories ? nullptr : categories);
  if (verify(h.value, true, status, e)) k.loggingOn = on;
}

void Fmi3SequenceFuzzer::getVersion() {
  trace = "fmi3GetVersion()";
  aimed = false;
  EXPECT_STREQ(f.getVersion(), "3.0");
  EXPECT_TRUE(messages.empty());
}

void Fmi3SequenceFuzzer::run(std::size_t calls, std::uint64_t seed) {
  // The size of a serialized state, as the unit tells it.
  {
    const fmi3Instance c =
        f.instantiateCoSimulation("size", fmi3UnitToken, nullptr, false, false, false, false,
                                  nullptr, 0, this, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    fmi3FMUState s = nullptr;
    ASSERT_EQ(f.getFMUState(c, &s), fmi3OK);
    ASSERT_EQ(f.serializedFMUStateSize(c, s, &stateSize), fmi3OK);
    f.freeInstance(c);
    ASSERT_GT(stateSize, 0u);
  }
  Entry table[] = {
      {"instantiate", 4, &Fmi3SequenceFuzzer::instantiate, nullptr},
      {"fmi3InstantiateScheduledExecution", 1, &Fmi3SequenceFuzzer::instantiateScheduled, nullptr},
      {"fmi3FreeInstance", 2, &Fmi3SequenceFuzzer::freeInstance, nullptr},
      {"a call with valid arguments", 60, &Fmi3SequenceFuzzer::validCall, nullptr},
      {"fmi3EnterInitializationMode", 4, &Fmi3SequenceFuzzer::enterInitialization,
       "fmi3EnterInitializationMode"},
      {"fmi3DoStep", 14, &Fmi3SequenceFuzzer::doStep, "fmi3DoStep"},
      {"typed getters", 8, &Fmi3SequenceFuzzer::getValues, "fmi3GetFloat64"},
      {"typed setters", 8, &Fmi3SequenceFuzzer::setValues, "fmi3SetFloat64"},
      {"fmi3GetFMUState", 4, &Fmi3SequenceFuzzer::getFMUState, nullptr},
      {"fmi3SetFMUState", 4, &Fmi3SequenceFuzzer::setFMUState, "a state"},
      {"fmi3FreeFMUState", 2, &Fmi3SequenceFuzzer::freeFMUState, "a state"},
      {"fmi3SerializedFMUStateSize", 1, &Fmi3SequenceFuzzer::serializedSize, "a state"},
      {"fmi3SerializeFMUState", 3, &Fmi3SequenceFuzzer::serialize, "a state"},
      {"fmi3DeserializeFMUState", 3, &Fmi3SequenceFuzzer::deserialize, nullptr},
      {"state vectors", 6, &Fmi3SequenceFuzzer::stateVector, "fmi3GetContinuousStates"},
      {"fmi3SetTime", 2, &Fmi3SequenceFuzzer::setTime, "fmi3SetTime"},
      {"fmi3CompletedIntegratorStep", 2, &Fmi3SequenceFuzzer::completedIntegratorStep,
       "fmi3CompletedIntegratorStep"},
      {"fmi3UpdateDiscreteStates", 2, &Fmi3SequenceFuzzer::updateDiscreteStates,
       "fmi3UpdateDiscreteStates"},
      {"partial derivatives", 3, &Fmi3SequenceFuzzer::partialDerivative,
       "fmi3GetDirectionalDerivative"},
      {"variable dependencies", 2, &Fmi3SequenceFuzzer::dependencies, nullptr},
      {"state and indicator counts", 1, &Fmi3SequenceFuzzer::sizes,
       "fmi3GetNumberOfContinuousStates"},
      {"fmi3SetDebugLogging", 2, &Fmi3SequenceFuzzer::setDebugLogging, nullptr},
      {"fmi3GetVersion", 1, &Fmi3SequenceFuzzer::getVersion, nullptr},
  };
  unsigned totalWeight = 0;
  for (const Entry& entry : table) totalWeight += entry.weight;

  for (std::size_t call = 0; call < calls; ++call) {
    Entry* entry = nullptr;
    const bool keepsToTheMode = k.live != nullptr && random.percent(85);
    for (int tries = 0; entry == nullptr && tries < 100; ++tries) {
      std::size_t pick = random.below(totalWeight);
      entry = table;
      while (pick >= entry->weight) pick -= (entry++)->weight;
      if (keepsToTheMode && entry->gate != nullptr &&
          (std::strcmp(entry->gate, "a state") == 0
               ? k.states.empty()
               : !allows(ruleOf(entry->gate), k.modelExchange, k.eventModeUsed, k.mode))) {
        entry = nullptr;
      }
    }
    if (entry == nullptr) entry = &table[3];
    freedInCallback = false;
    terminatedInCallback = false;
    // A master resets a terminated instance and makes a new one when none
    // is live, so that the sequence goes on into the later modes.
    if (k.live != nullptr && k.mode == Mode3::terminated && random.percent(40)) {
      validCall(&ruleOf("fmi3Reset"));
    } else if (k.live == nullptr && random.percent(30)) {
      instantiate();
    } else {
      (this->*entry->drive)();
    }
    ++entry->calls;
    if (::testing::Test::HasFailure()) {
      std::string before;
      for (const std::string& t : history) before += "\n  " + t;
      ADD_FAILURE() << "stopped at call " << call
                    << " of the sequence with OSTREL_FUZZ_SEED=" << seed << ": " << trace
                    << "\nafter" << before;
      return;
    }
    history.push_back(trace + " -> " + (k.live != nullptr ? nameOf(k.mode) : "no instance"));
    if (history.size() > 12) history.erase(history.begin());
  }
  if (k.live != nullptr) {
    f.freeInstance(k.live);
    forgetLive();
    messages.clear();
  }
  std::cout << calls << " calls with seed " << seed << ": " << instancesMade << " instances made, "
            << modeChanges << " mode changes, " << stepsTaken << " communication steps taken, "
            << modelExchangeTaken << " Model Exchange calls taken, " << statesSet
            << " FMU states set, " << statesDeserialized << " deserialized; from the logger "
            << reentrantFrees << " frees, " << reentrantGets << " getters, " << reentrantRefusals
            << " refusals\n";
  if (calls >= callsForFullCoverage) {
    for (const Entry& entry : table) EXPECT_GT(entry.calls, 0u) << entry.name;
    EXPECT_GT(instancesMade, 1u);
    EXPECT_GT(stepsTaken, 0u);
    EXPECT_GT(modelExchangeTaken, 0u);
    EXPECT_GT(statesSet, 0u);
    EXPECT_GT(statesDeserialized, 0u);
    EXPECT_GT(reentrantFrees, 0u);
    EXPECT_GT(reentrantGets, 0u);
    EXPECT_GT(reentrantRefusals, 0u);
  }
}

// The bytes of a state of the FMI 2.0 unit, which this unit must refuse.
std::vector<fmi3Byte> fmi2SerializedState() {
  Importer unit2;
  std::vector<fmi3Byte> bytes;
  const fmi2Component c = unit2.instantiate();
  if (c == nullptr) return bytes;
  fmi2FMUstate state = nullptr;
  std::size_t size = 0;
  if (unit2.fmi.getFMUstate(c, &state) == fmi2OK &&
      unit2.fmi.serializedFMUstateSize(c, state, &size) == fmi2OK) {
    bytes.resize(size);
    unit2.fmi.serializeFMUstate(c, state, reinterpret_cast<fmi2Byte*>(bytes.data()), size);
  }
  unit2.fmi.freeInstance(c);
  return bytes;
}

TEST(Fmi3SequenceFuzz, EveryCallAnswersWithOkOrOneReportedError) {
  const std::uint64_t seed = fromEnvironment("OSTREL_FUZZ_SEED", defaultSeed);
  const std::uint64_t calls = fromEnvironment("OSTREL_FUZZ_CALLS", defaultCalls);
  std::vector<fmi3Byte> fmi2State = fmi2SerializedState();
  ASSERT_FALSE(fmi2State.empty());
  Fmi3Unit unit;
  ASSERT_TRUE(unit.loaded()) << unit.loadError << unit.missing;
  Fmi3SequenceFuzzer fuzzer(unit, seed, std::move(fmi2State));
  callbackTarget = &fuzzer;
  fuzzer.run(static_cast<std::size_t>(calls), seed);
  callbackTarget = nullptr;
}

}  // namespace
