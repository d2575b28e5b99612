// The FMI 3.0 sequence fuzzer: what it knows of the unit, how it judges a
// call, and one generator and judge per function or group of functions,
// the groups in files of their own.
#ifndef OSTREL_TESTS_FMI3_SEQUENCE_FUZZ_FUZZER_H
#define OSTREL_TESTS_FMI3_SEQUENCE_FUZZ_FUZZER_H

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "call_rules.h"
#include "fmi3_unit.h"
#include "known.h"
#include "ostrel_fmi3_interface.h"
#include "ostrel_interface.h"
#include "random.h"

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// Accepted steps stay short, so that a run is bounded in time.
constexpr unsigned maxLocalSteps = 200;
constexpr fmi3ValueReference noVariable = 0xffffffffu;

const CallRule& ruleOf(const char* name);
// The modes in which a Float64 variable may be set, from the bits of the
// interface source.
bool settableIn(fmi3ValueReference vr, Mode3 mode);
bool isFloat64(fmi3ValueReference vr);
// Whether a Float64 takes part in the partial derivatives: of the outputs
// (and in Model Exchange the derivatives), along the inputs (and states).
bool isUnknown(fmi3ValueReference vr, bool modelExchange);
bool isKnown(fmi3ValueReference vr, bool modelExchange);

struct Message {
  void* environment;
  fmi3Status status;
  std::string category;
  std::string text;
};

struct Handle {
  fmi3Instance value;
  const char* kind;
};

extern "C" void fuzzLogMessage(fmi3InstanceEnvironment environment, fmi3Status status,
                               fmi3String category, fmi3String message);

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
  void doStep(bool regularOnly);
  void stepRun();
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

// The fuzzer that the logger reaches: the unit takes no state of the test's
// own but the instance environment, which the checks compare.
extern Fmi3SequenceFuzzer* callbackTarget;

#endif
