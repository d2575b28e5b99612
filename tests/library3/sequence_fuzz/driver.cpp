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
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "fuzzer.h"
#include "importer.h"

Fmi3SequenceFuzzer* callbackTarget = nullptr;

// Below this many calls a sequence need not reach every function.
constexpr std::size_t callsForFullCoverage = 2000;

const CallRule& ruleOf(const char* name) {
  for (const CallRule& rule : callRules) {
    if (std::strcmp(rule.name, name) == 0) return rule;
  }
  ADD_FAILURE() << "no rule for " << name;
  return callRules[0];
}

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

namespace {

template <std::size_t n>
bool holds(const std::array<fmi2ValueReference, n>& references, fmi2ValueReference vr) {
  for (fmi2ValueReference r : references) {
    if (r == vr) return true;
  }
  return false;
}

}  // namespace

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
      {"a run of steps", 4, &Fmi3SequenceFuzzer::stepRun, "fmi3DoStep"},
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

namespace {

constexpr std::uint64_t defaultSeed = 20261219;
constexpr std::size_t defaultCalls = 200000;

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
