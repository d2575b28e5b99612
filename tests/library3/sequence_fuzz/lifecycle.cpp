// The instances, their modes and their steps: instantiation, freeing, calls
// with valid arguments from the rules, initialization and communication
// steps, logging and the version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "buffer.h"
#include "fuzzer.h"

// Fuzzes the life of a unit instance with random, often wrong arguments and checks the answers
// against k, the fuzzer's own model of what the unit holds. A call on a handle follows one path:
// anyHandle draws it, begin notes the call, reaches sets the expected answer, argument checks may
// replace that answer, and verify compares it with the status. The expectation is worked out
// before the call, because k must still describe the unit as the call finds it. k is then moved on
// only for a call that was taken, so a refused call leaves mode, time and stop time as they were.
void Fmi3SequenceFuzzer::instantiate() {
  const bool modelExchange = random.percent(45);
  // Drawn for Co-Simulation only, so the flag stays false for Model Exchange; about 19 in 100
  // draws (55% of 35%) use Event Mode.
  const bool eventModeUsed = !modelExchange && random.percent(35);
  const std::size_t nameChoice = random.below(100);
  const char* name = nameChoice < 94 ? "fuzz" : nameChoice < 97 ? "" : nullptr;
  const std::size_t tokenChoice = random.below(100);
  const char* token = tokenChoice < 94   ? fmi3UnitToken
                      : tokenChoice < 97 ? "{00000000-0000-0000-0000-000000000000}"
                                         : nullptr;
  const std::string resources = fmi3UnitResourcePath();
  const std::string longPath(1100, 'r');
  // The three path strings are locals of the whole method because path only borrows their
  // characters, and they must last until the instantiation returns.
  const std::string trailing = resources + "//";
  const std::size_t pathChoice = random.below(100);
  const char* path = pathChoice < 70   ? resources.c_str()
                     : pathChoice < 85 ? nullptr
                     : pathChoice < 90 ? trailing.c_str()
                     : pathChoice < 95 ? ""
                                       : longPath.c_str();
  const bool withLogger = random.percent(92);
  const bool loggingOn = random.percent(25);
  // Token and long path are compared by address, which works because both pointers were taken from
  // these same objects above. A null path and one with trailing slashes are not grounds for
  // refusal; an empty or 1100-character path is, and so is a second instance while one is live.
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
  // Messages are counted here since this method does not go through verify. Whatever is not
  // fmi3Error counts as information.
  for (const Message& m : messages) {
    EXPECT_EQ(m.environment, this);
    (m.status == fmi3Error ? errors : infos) += 1;
  }
  // Emptied before the early return too, so that the next call is not charged with these messages.
  messages.clear();
  // A refusal must give no instance and, if there is a logger to hear it, exactly one error. k
  // stays untouched, so an instance that was live before remains the live one.
  if (refused) {
    EXPECT_EQ(made, nullptr) << "an instantiation the unit must refuse";
    EXPECT_EQ(errors, withLogger ? 1 : 0);
    EXPECT_EQ(infos, 0);
    return;
  }
  EXPECT_NE(made, nullptr) << "an instantiation the unit must take";
  EXPECT_EQ(errors, 0);
  // Information messages are allowed only with both a logger and logging switched on; in that case
  // their number is left open.
  if (!(withLogger && loggingOn)) {
    EXPECT_EQ(infos, 0);
  }
  if (made == nullptr) return;
  k.live = made;
  // The allocator may hand out the address of an instance freed earlier. Left in freed, the handle
  // would count as live and freed at once.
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

// Expects a refusal whatever k holds, even with a valid name and token, and so never changes k.
// The refusal sends one message if a logger was given.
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
  // Read before the call, as k must be told to forget the instance only if the live handle was the
  // one passed. Freeing a null or stale handle leaves the live instance in place. The call returns
  // no status, so verify gets a fixed fmi3OK.
  const bool wasLive = k.isLive(h.value);
  f.freeInstance(h.value);
  verify(h.value, false, fmi3OK, accepted);
  if (wasLive) forgetLive();
}

// One call with valid arguments, from the table of rules; the mode changes
// most often, so that the sequence goes deep into the state machine.
void Fmi3SequenceFuzzer::validCall() { validCall(nullptr); }

// A rule passed in is used as it is, skipping the draw and its mode filter. With null, up to 100
// draws look for a rule, and an accepted call is then mirrored in k by the rule's name.
void Fmi3SequenceFuzzer::validCall(const CallRule* chosen) {
  // Repeated entries act as weights: entering Initialization Mode is 2 of 10 picks, fmi3Terminate
  // only 1 of 10, so that runs do not end too early.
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
    // fmi3DoStep is left to doStep, since the branches below have none that moves k.time on by a
    // step. In 85% of calls with a live instance, rules the present mode forbids are drawn again;
    // the rest let forbidden calls through to test their refusal.
    if (std::strcmp(rule->name, "fmi3DoStep") == 0 ||
        (keepsToTheMode && !allows(*rule, k.modelExchange, k.eventModeUsed, k.mode))) {
      rule = nullptr;
    }
  }
  // Reached if all 100 draws were discarded; from here on rule is never null.
  if (rule == nullptr) rule = &ruleOf("fmi3Reset");
  const Handle h = anyHandle();
  begin(h, std::string(rule->name) + "(" + h.kind + ", valid arguments)");
  Expected e;
  // The result is ignored because the arguments are valid: there is no further check that could
  // change e.
  reaches(h.value, *rule, e);
  CallScratch scratch;
  const fmi3Status status = rule->call(f, h.value, scratch);
  if (!verify(h.value, true, status, e)) return;
  const std::string name = rule->name;
  // The start of 0 and stop of 10 set here must agree with the arguments in the rule's own call,
  // or later time and stop checks go wrong.
  if (name == "fmi3EnterInitializationMode") {
    k.mode = Mode3::initialization;
    k.time = 0.0;
    k.timeKnown = true;
    k.stopTime = 10.0;
  } else if (name == "fmi3ExitInitializationMode") {
    // Model Exchange, and Co-Simulation with Event Mode, leave initialization into Event Mode;
    // plain Co-Simulation goes straight to Step Mode.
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
    // While the time is unknown, doStep asks the instance for it and getValues skips its
    // comparison.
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
  // A state the rule's call left in scratch is recorded as held, with the present time. A freed
  // one is null by now and is passed over.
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
    // Written as !(stop >= start) so that a NaN stop is refused as well. With start 0, stops of 0,
    // 0.05 and infinity pass, while -1 and NaN do not; a start other than 0 is refused with any
    // stop.
    if ((stopDefined && !(stop >= start)) || start != 0.0) e = reported();
  }
  const fmi3Status status =
      f.enterInitializationMode(h.value, toleranceDefined, 1e-6, start, stopDefined, stop);
  if (!verify(h.value, true, status, e)) return;
  k.mode = Mode3::initialization;
  k.time = start;
  k.timeKnown = true;
  // Without a stop time the limit is infinite, so doStep never expects a refusal for stepping past
  // it.
  k.stopTime = stopDefined ? stop : infinity;
  ++modeChanges;
}

void Fmi3SequenceFuzzer::doStep() { doStep(false); }

// A master's run: steps one after another from the time each reached,
// while the instance takes them.
void Fmi3SequenceFuzzer::stepRun() {
  const std::size_t steps = 1 + random.below(20);
  for (std::size_t i = 0; i < steps && k.live != nullptr && k.mode == Mode3::step; ++i) {
    // Each step is a call of its own, so what a callback did during the step before must not
    // colour its checks.
    freedInCallback = false;
    terminatedInCallback = false;
    doStep(true);
    if (::testing::Test::HasFailure()) return;
  }
}

// Makes one step and sorts it beforehand into must be refused, must be taken, or either. With
// regularOnly the handle is live, the size a multiple of the local step, the point the present
// time, and results are asked for.
void Fmi3SequenceFuzzer::doStep(bool regularOnly) {
  const Handle h = regularOnly ? Handle{k.live, "live"} : anyHandle();
  const bool live = k.isLive(h.value);
  double now = k.time;
  bool nowKnown = k.timeKnown;
  // After a reset, for example, k cannot tell the time, so the instance is asked. If its answer is
  // not finite, the time stays unknown and the step's outcome is left open.
  if (live && !nowKnown) {
    now = readTime();
    nowKnown = std::isfinite(now);
  }
  const unsigned localSteps = 1 + static_cast<unsigned>(random.below(maxLocalSteps));
  const std::size_t r = random.below(100);
  bool regular = false;
  double stepSize;
  if (r < 80 || regularOnly) {
    stepSize = localSteps * localStepSize;
    regular = true;
  } else {
    const double odd[] = {
        0.0, -1e-3, notANumber, infinity, 1.5e-5, 1e6, localStepSize * (1.0 + 1e-9), -infinity};
    stepSize = random.pick(odd);
  }
  const std::size_t p = regularOnly ? 0 : random.below(100);
  const double point = p < 88 ? now : p < 94 ? now + 1e-3 : p < 97 ? now - 1.0 : notANumber;
  // A NaN point (p from 97) is not counted as off the point; it falls to eitherWay below.
  const bool offPoint = nowKnown && p >= 88 && p < 97;
  // Preset to the opposite of what a taken step must report, so that results left unwritten fail
  // the checks at the end.
  fmi3Boolean event = true, terminate = true, early = true;
  double last = -1.0;
  const bool withResults = regularOnly || random.percent(95);
  begin(h, "fmi3DoStep(" + std::string(h.kind) + ", " + std::to_string(point) + ", " +
               std::to_string(stepSize) + (withResults ? "" : ", no results") + ")");
  Expected e;
  if (reaches(h.value, ruleOf("fmi3DoStep"), e)) {
    const double end = point + stepSize;
    // Around the stop time lies a band where rounding may decide. With a stop of 10, an end of
    // 10.002 must be refused, a regular step to 9.99 must be taken, and one to 10.0 may go either
    // way. Odd sizes, NaN points and unknown times are open too.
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
  // Takes the time the instance reported, not the sum computed here, so that rounding differences
  // do not pile up over a run and getValues can compare exactly.
  k.time = last;
  k.timeKnown = true;
  ++stepsTaken;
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
  // reaches stands first in the condition because it must run in any case to set e. A null array
  // is refused only with a count above zero.
  if (reaches(h.value, ruleOf("fmi3SetDebugLogging"), e) && n > 0 && nullCategories) {
    e = reported();
  }
  const fmi3Status status =
      f.setDebugLogging(h.value, on, n, nullCategories ? nullptr : categories);
  if (verify(h.value, true, status, e)) k.loggingOn = on;
}

// Needs no instance and no handle, so it may come anywhere in a sequence.
void Fmi3SequenceFuzzer::getVersion() {
  trace = "fmi3GetVersion()";
  aimed = false;
  EXPECT_STREQ(f.getVersion(), "3.0");
  EXPECT_TRUE(messages.empty());
}
