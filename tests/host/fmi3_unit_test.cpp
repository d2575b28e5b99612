// The FMI 3.0 test units driven as a master drives them: each library loaded
// through the platform loader, every call through the importer's FMI 3.0
// table, every message recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fmi3_functions.h"
#include "fmi3_units_under_test.h"
#include "library_loader.h"

namespace {

// Loads the ball and counter units as shared libraries, calls them through a function table and
// compares what they return with closed-form results or expected messages. LoadedLibrary owns one
// load of a library and its table; Session builds on it, makes one instance for a chosen interface
// and collects the messages that instance sends. A test checks that the instance exists, may set
// parameters, initializes, and then moves through the modes in the order the interface requires.
// The timing tests run such a master loop to the end of the simulation or of a grid. The refusal
// tests bring an instance to a given state, make one call that is not allowed there and check the
// status and the message.
struct UnitFiles {
  const char* folder;
  const char* identifier;
  const char* token;
};
constexpr UnitFiles ballUnit{"fmi3_bouncing_ball", "Fmi3BouncingBall",
                             "{5d1f0b7e-2c94-4a3b-9e61-8f0a4c7d2b15}"};
constexpr UnitFiles counterUnit{"fmi3_counter", "Fmi3Counter",
                                "{a83c6e20-7f41-4d5b-b2e9-3c10d6f84a97}"};

// The ball's references: time, h, der(h), v, der(v), g, e, vMin.
constexpr fmi3ValueReference hRef = 1, vRef = 3, gRef = 5, eRef = 6;
// The counter's: period, weights[3], scaled[3], count.
constexpr fmi3ValueReference periodRef = 1, weightsRef = 2, scaledRef = 3, countRef = 4;

// Builds the path of a library inside an unpacked unit, for example fmi3_counter, binaries, the
// platform folder, then Fmi3Counter with the library suffix. The separator is held as a
// std::string so that each plus joins strings rather than adding to a pointer.
std::string libraryPath(const char* folder, const char* platform, const char* identifier) {
  const std::string sep = fmi3PathSeparator;
  return fmi3UnitsDirectory + sep + folder + sep + "binaries" + sep + platform + sep + identifier +
         fmi3LibrarySuffix;
}

struct Message {
  fmi3Status status;
  std::string category;
  std::string text;
};

// The environment pointer is the address of a Session's or a test's message vector, handed over at
// instantiation, so that vector must outlive the instance. The text is copied into strings because
// the unit owns what it passes.
extern "C" void recordMessage(fmi3InstanceEnvironment environment, fmi3Status status,
                              fmi3String category, fmi3String message) {
  // A std::string must not be built from a null pointer, so a null category or text is recorded as
  // a visible placeholder that a text comparison will fail on.
  static_cast<std::vector<Message>*>(environment)
      ->push_back({status, category != nullptr ? category : "<null>",
                   message != nullptr ? message : "<null>"});
}

// One load of a library, unloaded when it goes.
struct LoadedLibrary {
  // On a failed load, library stays null, error says why and missing stays empty. An empty missing
  // therefore means a full table only when library is not null, and callers test library first.
  explicit LoadedLibrary(const std::string& path) {
    library = openLibrary(path, error);
    if (library != nullptr) missing = lookUpFmi3Functions(library, fmi);
  }
  ~LoadedLibrary() {
    if (library != nullptr) closeLibrary(library);
  }
  // A copy would close the same handle a second time when it went.
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  void* library = nullptr;
  std::string error;
  std::string missing;
  Fmi3Functions fmi{};
};

// The last two are both co-simulation; they differ in whether Event Mode and early return are
// switched on, which Session does together with one flag.
enum class Interface { modelExchange, coSimulation, coSimulationWithEvents };

// One instance of a unit, freed when it goes, with the messages it sent.
struct Session {
  // The member order matters: unit is built before fmi, which refers to the table inside it, and
  // messages exists before the body hands out its address. On the way out the destructor body
  // frees the instance first, while the messages and the loaded library are still there, since
  // members go only afterwards.
  Session(const UnitFiles& files, Interface interface)
      : unit(libraryPath(files.folder, fmi3PlatformFolder, files.identifier)), fmi(unit.fmi) {
    // Leaves instance null when the load failed or a function is missing. Tests therefore assert
    // on instance before any other call and print error and missing, of which at least one says
    // why.
    if (unit.library == nullptr || !unit.missing.empty()) return;
    if (interface == Interface::modelExchange) {
      instance = fmi.instantiateModelExchange("unit", files.token, nullptr, false, false, &messages,
                                              recordMessage);
    } else {
      const bool events = interface == Interface::coSimulationWithEvents;
      instance = fmi.instantiateCoSimulation("unit", files.token, nullptr, false, false, events,
                                             events, nullptr, 0, &messages, recordMessage, nullptr);
    }
  }
  ~Session() {
    if (instance != nullptr) fmi.freeInstance(instance);
  }
  // The unit holds the address of this object's messages and the destructor frees the instance, so
  // a copy would free it twice.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs from start time 0 with a defined stop time and no tolerance. When entering fails, that
  // status is returned at once, so a refusal is not followed by a second one from the exit call.
  // Afterwards the instance is in Event Mode, or in Step Mode for co-simulation without events.
  fmi3Status initialize(double stopTime = 10.0) {
    const fmi3Status entered =
        fmi.enterInitializationMode(instance, false, 0.0, 0.0, true, stopTime);
    return entered == fmi3OK ? fmi.exitInitializationMode(instance) : entered;
  }
  // Event Mode's update, without a further iteration or an end.
  fmi3Status update(double* nextEventTime = nullptr, bool* terminate = nullptr) {
    // The flags start false, so a refused call that writes nothing still passes the check on
    // needUpdate; the forbidden-call table relies on this helper for such a call.
    fmi3Boolean needUpdate = false, end = false, nominals = false, values = false, defined = false;
    double next = 0.0;
    const fmi3Status status =
        fmi.updateDiscreteStates(instance, &needUpdate, &end, &nominals, &values, &defined, &next);
    EXPECT_FALSE(needUpdate);
    // Infinity stands for no further time event, so a caller's loop condition such as next <= 2.0
    // becomes false without a separate flag.
    if (nextEventTime != nullptr) *nextEventTime = defined ? next : INFINITY;
    if (terminate != nullptr) *terminate = end;
    return status;
  }
  double float64(fmi3ValueReference vr) {
    // NAN compares unequal to everything, so a value the unit did not write cannot pass a later
    // comparison.
    double value = NAN;
    EXPECT_EQ(fmi.getFloat64(instance, &vr, 1, &value, 1), fmi3OK);
    return value;
  }
  fmi3Status setFloat64(fmi3ValueReference vr, double value) {
    return fmi.setFloat64(instance, &vr, 1, &value, 1);
  }
  int count() {
    // A count is never negative here, so -1 shows up as a value that was not written.
    fmi3Int32 value = -1;
    EXPECT_EQ(fmi.getInt32(instance, &countRef, 1, &value, 1), fmi3OK);
    return value;
  }

  LoadedLibrary unit;
  Fmi3Functions& fmi;
  std::vector<Message> messages;
  fmi3Instance instance = nullptr;
};

// The ball's bounces in closed form: it falls from h0, and each bounce
// leaves it with e times its speed; the last is the first to leave it
// slower than vMin.
std::vector<double> exactBounceTimes(double h0, double g, double e, double vMin) {
  std::vector<double> times{std::sqrt(2.0 * h0 / g)};
  double speed = e * g * times[0];
  // The cap of 100 ends the loop for an e of 1 or more, where the speed would never fall below
  // vMin.
  while (speed >= vMin && times.size() < 100) {
    times.push_back(times.back() + 2.0 * speed / g);
    speed *= e;
  }
  return times;
}

// Height and velocity of that ball at t.
void exactBall(double t, double h0, double g, double e, const std::vector<double>& bounces,
               double& h, double& v) {
  if (t < bounces[0]) {
    h = h0 - 0.5 * g * t * t;
    v = -g * t;
    return;
  }
  double speed = e * g * bounces[0];
  std::size_t k = 0;
  // Advances to the last bounce at or before t, reducing the speed once for each bounce passed, so
  // that speed is the one with which bounce k left the ground.
  while (k + 1 < bounces.size() && bounces[k + 1] <= t) {
    ++k;
    speed *= e;
  }
  const double s = t - bounces[k];
  h = speed * s - 0.5 * g * s * s;
  v = speed - g * s;
}

TEST(Fmi3Importer, ResolvesEveryFunctionOfEachTestUnit) {
  for (const UnitFiles& files : {ballUnit, counterUnit}) {
    LoadedLibrary loaded(libraryPath(files.folder, fmi3PlatformFolder, files.identifier));
    ASSERT_NE(loaded.library, nullptr) << loaded.error;
    EXPECT_EQ(loaded.missing, "") << files.identifier;
    EXPECT_STREQ(loaded.fmi.getVersion(), "3.0");
  }
}

TEST(Fmi3Importer, NamesEveryFunctionAnFmi2UnitLacks) {
  LoadedLibrary loaded(libraryPath("bouncing_ball", fmi2PlatformFolder, "BouncingBall"));
  ASSERT_NE(loaded.library, nullptr) << loaded.error;
  // A search with rfind from position 0 can match only at the start, so this is a prefix test: the
  // missing names come in a fixed order, joined by a comma and a space.
  EXPECT_EQ(loaded.missing.rfind("fmi3GetVersion, fmi3SetDebugLogging, ", 0), 0u) << loaded.missing;
  // The separators on both sides make each search match a whole name in the middle of the list,
  // not a part of a longer one.
  for (const char* name :
       {", fmi3GetFloat64, ", ", fmi3DoStep, ", ", fmi3UpdateDiscreteStates, "}) {
    EXPECT_NE(loaded.missing.find(name), std::string::npos) << name;
  }
  const std::string last = ", fmi3ActivateModelPartition";
  EXPECT_EQ(loaded.missing.substr(loaded.missing.size() - last.size()), last);
  // A name that was not found leaves its table entry null, which is why Session does not
  // instantiate when missing is not empty.
  EXPECT_EQ(loaded.fmi.doStep, nullptr);
  EXPECT_EQ(loaded.fmi.instantiateCoSimulation, nullptr);
}

// A master's event loop: Heun's method, exact for constant acceleration,
// and bisection of the step in which the indicator h changes sign.
TEST(Fmi3BouncingBall, BouncesAtItsExactTimesInModelExchange) {
  Session s(ballUnit, Interface::modelExchange);
  ASSERT_NE(s.instance, nullptr) << s.unit.error << s.unit.missing;
  auto& f = s.fmi;
  size_t n = 0, nz = 0;
  ASSERT_EQ(f.getNumberOfContinuousStates(s.instance, &n), fmi3OK);
  ASSERT_EQ(f.getNumberOfEventIndicators(s.instance, &nz), fmi3OK);
  ASSERT_EQ(n, 2u);
  ASSERT_EQ(nz, 1u);
  ASSERT_EQ(s.setFloat64(eRef, 0.7), fmi3OK);
  ASSERT_EQ(s.initialize(), fmi3OK);
  ASSERT_EQ(s.update(), fmi3OK);
  ASSERT_EQ(f.enterContinuousTimeMode(s.instance), fmi3OK);

  double t = 0.0;
  double x[2];
  ASSERT_EQ(f.getContinuousStates(s.instance, x, 2), fmi3OK);
  // From (t, x) over dt; leaves the unit at the end and returns h there.
  auto heun = [&](double dt, double out[2]) {
    double d1[2], d2[2], xp[2];
    EXPECT_EQ(f.setTime(s.instance, t), fmi3OK);
    EXPECT_EQ(f.setContinuousStates(s.instance, x, 2), fmi3OK);
    EXPECT_EQ(f.getContinuousStateDerivatives(s.instance, d1, 2), fmi3OK);
    for (int i = 0; i < 2; ++i) xp[i] = x[i] + dt * d1[i];
    EXPECT_EQ(f.setTime(s.instance, t + dt), fmi3OK);
    EXPECT_EQ(f.setContinuousStates(s.instance, xp, 2), fmi3OK);
    EXPECT_EQ(f.getContinuousStateDerivatives(s.instance, d2, 2), fmi3OK);
    for (int i = 0; i < 2; ++i) out[i] = x[i] + 0.5 * dt * (d1[i] + d2[i]);
    EXPECT_EQ(f.setContinuousStates(s.instance, out, 2), fmi3OK);
    double z = NAN;
    EXPECT_EQ(f.getEventIndicators(s.instance, &z, 1), fmi3OK);
    return z;
  };
  std::vector<double> bounces;
  bool terminate = false;
  // The step has to be shorter than the shortest flight, or a bounce could be jumped over. With e
  // = 0.7 the slowest bounce that is followed by another leaves at about 0.125, a flight of about
  // 25 ms against steps of 1 ms.
  const double dt = 1e-3;
  // The last bounce falls near 2.499, so the limit of 3.0 is reached only if the unit does not ask
  // to end; the check on terminate after the loop then fails.
  for (int k = 0; k < 10000 && !terminate && t < 3.0; ++k) {
    double next[2];
    double step = dt;
    // Still above the ground at the end of the trial step: the step is accepted as it is. After a
    // bounce the start height is exactly 0 with an upward speed, so the next step ends above 0 and
    // does not count the same bounce again.
    if (!(heun(step, next) <= 0.0)) {
      fmi3Boolean enter = true, end = true;
      ASSERT_EQ(f.completedIntegratorStep(s.instance, true, &enter, &end), fmi3OK);
      t += step;
      x[0] = next[0];
      x[1] = next[1];
      continue;
    }
    // The bisection keeps the height at or below 0 at below and above 0 at the tried values of
    // above. The first bounce, near 0.451524, lies in the step that starts at about 0.451, so
    // below closes in on about 0.000524. Eighty halvings of 1 ms go past the precision of a
    // double.
    double below = step, above = 0.0;
    for (int i = 0; i < 80; ++i) {
      const double mid = 0.5 * (above + below);
      (heun(mid, next) <= 0.0 ? below : above) = mid;
    }
    // The last trial may have left the unit at a point above the ground. Running once more to
    // below puts it at the crossing, with h at or below 0, before Event Mode is entered.
    heun(below, next);
    t += below;
    fmi3Boolean enter = true, end = true;
    ASSERT_EQ(f.completedIntegratorStep(s.instance, true, &enter, &end), fmi3OK);
    ASSERT_EQ(f.enterEventMode(s.instance), fmi3OK);
    ASSERT_EQ(s.update(nullptr, &terminate), fmi3OK);
    bounces.push_back(t);
    // The update has changed the states, so the loop must take the new ones; going on with the old
    // x would repeat the fall.
    ASSERT_EQ(f.getContinuousStates(s.instance, x, 2), fmi3OK);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_GT(x[1], 0.0);
    ASSERT_EQ(f.enterContinuousTimeMode(s.instance), fmi3OK);
  }
  EXPECT_TRUE(terminate);
  const std::vector<double> exact = exactBounceTimes(1.0, 9.81, 0.7, 0.1);
  ASSERT_EQ(bounces.size(), exact.size());
  for (std::size_t i = 0; i < exact.size(); ++i) EXPECT_NEAR(bounces[i], exact[i], 1e-9) << i;
  EXPECT_EQ(f.terminate(s.instance), fmi3OK);
  EXPECT_TRUE(s.messages.empty());
}

// Event Mode and early return: each step ends at the bounce, the master
// handles it and goes on from there on its grid.
TEST(Fmi3BouncingBall, ReturnsEarlyAtEachBounceInCoSimulation) {
  Session s(ballUnit, Interface::coSimulationWithEvents);
  ASSERT_NE(s.instance, nullptr) << s.unit.error << s.unit.missing;
  auto& f = s.fmi;
  ASSERT_EQ(s.setFloat64(eRef, 0.7), fmi3OK);
  ASSERT_EQ(s.initialize(), fmi3OK);
  ASSERT_EQ(s.update(), fmi3OK);
  ASSERT_EQ(f.enterStepMode(s.instance), fmi3OK);
  const double H = 0.1;
  double t = 0.0;
  int k = 0;
  std::vector<double> bounces;
  bool terminate = false;
  for (int calls = 0; calls < 1000 && !terminate && t < 3.0; ++calls) {
    fmi3Boolean event = false, end = false, early = false;
    double reached = NAN;
    // k counts the grid points reached, and the step size is what remains to the next one. After
    // the bounce near 0.4515 k stays 4, so the next call goes from there to 0.5 and the grid does
    // not shift.
    const double point = (k + 1) * H;
    ASSERT_EQ(f.doStep(s.instance, t, point - t, true, &event, &end, &early, &reached), fmi3OK);
    // With Event Mode the request to end comes from the update after the last bounce, not from the
    // step that stops there.
    ASSERT_FALSE(end);
    EXPECT_EQ(early, reached < point);
    t = reached;
    if (!early) ++k;
    if (!event) continue;
    EXPECT_EQ(s.float64(hRef), 0.0);
    // The step stops at the moment of contact with the downward velocity still in place; the
    // bounce itself takes place in the update, after which the velocity points up.
    EXPECT_LT(s.float64(vRef), 0.0);
    ASSERT_EQ(f.enterEventMode(s.instance), fmi3OK);
    ASSERT_EQ(s.update(nullptr, &terminate), fmi3OK);
    EXPECT_GT(s.float64(vRef), 0.0);
    bounces.push_back(t);
    if (!terminate) {
      ASSERT_EQ(f.enterStepMode(s.instance), fmi3OK);
    }
  }
  EXPECT_TRUE(terminate);
  const std::vector<double> exact = exactBounceTimes(1.0, 9.81, 0.7, 0.1);
  ASSERT_EQ(bounces.size(), exact.size());
  for (std::size_t i = 0; i < exact.size(); ++i) EXPECT_NEAR(bounces[i], exact[i], 1e-12) << i;
  EXPECT_EQ(f.terminate(s.instance), fmi3OK);
  EXPECT_TRUE(s.messages.empty());
}

// Without Event Mode the ball bounces within the steps; the master sees it
// on its grid, and the step of the last bounce ends the simulation.
TEST(Fmi3BouncingBall, BouncesWithinTheStepsWithoutEventMode) {
  Session s(ballUnit, Interface::coSimulation);
  ASSERT_NE(s.instance, nullptr) << s.unit.error << s.unit.missing;
  auto& f = s.fmi;
  ASSERT_EQ(s.initialize(), fmi3OK);
  const std::vector<double> bounces = exactBounceTimes(1.0, 9.81, 0.5, 0.1);
  const double H = 0.01;
  bool terminate = false;
  int k = 0;
  for (; k < 1000 && !terminate; ++k) {
    // The outputs start with the opposite of what is expected, so the checks also show that the
    // unit wrote them.
    fmi3Boolean event = true, end = false, early = true;
    double reached = NAN;
    ASSERT_EQ(f.doStep(s.instance, k * H, H, false, &event, &end, &early, &reached), fmi3OK);
    EXPECT_FALSE(event);
    EXPECT_FALSE(early);
    terminate = end;
    if (terminate) {
      // The ending step reaches the last bounce and not its own end point, so reached lies inside
      // the step.
      EXPECT_NEAR(reached, bounces.back(), 1e-12);
      break;
    }
    // The comparison is exact and repeats the sum of start and step size, which can differ in its
    // last bits from (k + 1) * H, the start of the next call. The unit has to accept a start that
    // is off by such rounding.
    EXPECT_EQ(reached, k * H + H);
    double h = NAN, v = NAN;
    exactBall((k + 1) * H, 1.0, 9.81, 0.5, bounces, h, v);
    ASSERT_NEAR(s.float64(hRef), h, 1e-9) << "at " << (k + 1) * H;
    ASSERT_NEAR(s.float64(vRef), v, 1e-9) << "at " << (k + 1) * H;
  }
  ASSERT_TRUE(terminate);
  // With the default e of 0.5 the last bounce is near 1.3264, inside the step from 1.32 to 1.33,
  // so k stops at 132.
  EXPECT_EQ(k, static_cast<int>(bounces.back() / H));
  EXPECT_TRUE(s.messages.empty());
  fmi3Boolean event, end, early;
  double reached;
  EXPECT_EQ(f.doStep(s.instance, (k + 1) * H, H, false, &event, &end, &early, &reached), fmi3Error);
  ASSERT_EQ(s.messages.size(), 1u);
  EXPECT_EQ(s.messages[0].text, "fmi3DoStep: the unit has ended the simulation");
}

// Time events as a Model Exchange master handles them: to the announced
// time, into Event Mode, and the next time from the update.
TEST(Fmi3Counter, CountsEachTimeEventInModelExchange) {
  Session s(counterUnit, Interface::modelExchange);
  ASSERT_NE(s.instance, nullptr) << s.unit.error << s.unit.missing;
  auto& f = s.fmi;
  size_t n = 1, nz = 1;
  ASSERT_EQ(f.getNumberOfContinuousStates(s.instance, &n), fmi3OK);
  ASSERT_EQ(f.getNumberOfEventIndicators(s.instance, &nz), fmi3OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(nz, 0u);
  const double weights[3] = {0.5, -1.0, 4.0};
  ASSERT_EQ(f.setFloat64(s.instance, &weightsRef, 1, weights, 3), fmi3OK);
  ASSERT_EQ(s.setFloat64(periodRef, 0.3), fmi3OK);
  ASSERT_EQ(s.initialize(), fmi3OK);
  double next = NAN;
  ASSERT_EQ(s.update(&next), fmi3OK);
  std::vector<double> times;
  // The time can be set in Continuous-Time Mode but is refused in Event Mode, so each round passes
  // through the former to move to the announced time.
  for (int events = 0; events < 100 && next <= 2.0; ++events) {
    times.push_back(next);
    ASSERT_EQ(f.enterContinuousTimeMode(s.instance), fmi3OK);
    ASSERT_EQ(f.setTime(s.instance, next), fmi3OK);
    ASSERT_EQ(f.enterEventMode(s.instance), fmi3OK);
    ASSERT_EQ(s.update(&next), fmi3OK);
    const int count = s.count();
    EXPECT_EQ(count, events + 1);
    double scaled[3];
    ASSERT_EQ(f.getFloat64(s.instance, &scaledRef, 1, scaled, 3), fmi3OK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scaled[i], count * weights[i]);
  }
  // The times are compared exactly, so they are written as products: in doubles 0.3 * 3 is not the
  // same number as 0.9. The event after 0.3 * 6 would be at 2.1, past the limit of the loop, which
  // leaves six.
  const std::vector<double> expected{0.3, 0.6, 0.3 * 3, 0.3 * 4, 0.3 * 5, 0.3 * 6};
  EXPECT_EQ(times, expected);
  EXPECT_TRUE(s.messages.empty());
}

// With early return a long step stops at each event; an event at the end of
// a step is reported without an early return.
TEST(Fmi3Counter, ReturnsEarlyAtEachTimeEventInCoSimulation) {
  Session s(counterUnit, Interface::coSimulationWithEvents);
  ASSERT_NE(s.instance, nullptr) << s.unit.error << s.unit.missing;
  auto& f = s.fmi;
  ASSERT_EQ(s.initialize(), fmi3OK);
  ASSERT_EQ(s.update(), fmi3OK);
  ASSERT_EQ(f.enterStepMode(s.instance), fmi3OK);
  double t = 0.0;
  std::vector<double> reachedTimes;
  std::vector<bool> earlyReturns;
  for (int calls = 0; calls < 10 && t < 1.0; ++calls) {
    fmi3Boolean event = false, end = true, early = false;
    double reached = NAN;
    ASSERT_EQ(f.doStep(s.instance, t, 1.0 - t, true, &event, &end, &early, &reached), fmi3OK);
    EXPECT_TRUE(event);
    EXPECT_FALSE(end);
    reachedTimes.push_back(reached);
    earlyReturns.push_back(early);
    t = reached;
    ASSERT_EQ(f.enterEventMode(s.instance), fmi3OK);
    ASSERT_EQ(s.update(), fmi3OK);
    EXPECT_EQ(s.count(), calls + 1);
    ASSERT_EQ(f.enterStepMode(s.instance), fmi3OK);
  }
  // With the default period of 0.25 these times are exact in binary and can be compared for
  // equality. The event at 1.0 coincides with the end of the requested step, so it is reported
  // with early false.
  EXPECT_EQ(reachedTimes, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
  EXPECT_EQ(earlyReturns, (std::vector<bool>{true, true, true, false}));
  EXPECT_TRUE(s.messages.empty());
}

// Without Event Mode the counter counts within the steps of a grid at
// start + k * H; the weights are tunable between steps.
TEST(Fmi3Counter, CountsWithinTheStepsAndTakesNewWeights) {
  Session s(counterUnit, Interface::coSimulation);
  ASSERT_NE(s.instance, nullptr) << s.unit.error << s.unit.missing;
  auto& f = s.fmi;
  ASSERT_EQ(s.initialize(), fmi3OK);
  const double H = 0.1;
  // Each row gives the count after that many steps of 0.1. At 0.2 the first event at 0.25 is still
  // ahead, at 0.3 it has been counted, and at 0.5 the event that falls on the end of the step is
  // already included.
  const struct {
    int step;
    int count;
  } expected[] = {{2, 0}, {3, 1}, {5, 2}, {10, 4}, {20, 8}};
  // k lives outside both loops, so each row continues from where the previous one stopped rather
  // than from time 0.
  int k = 0;
  for (const auto& point : expected) {
    for (; k < point.step; ++k) {
      fmi3Boolean event, end, early;
      double reached;
      ASSERT_EQ(f.doStep(s.instance, k * H, H, false, &event, &end, &early, &reached), fmi3OK);
      EXPECT_FALSE(event);
    }
    EXPECT_EQ(s.count(), point.count) << "at step " << point.step;
  }
  const double weights[3] = {-2.0, 0.0, 1e300};
  ASSERT_EQ(f.setFloat64(s.instance, &weightsRef, 1, weights, 3), fmi3OK);
  // One call for arrays and scalars: the values follow the references.
  const fmi3ValueReference refs[] = {scaledRef, periodRef, weightsRef};
  double values[7];
  ASSERT_EQ(f.getFloat64(s.instance, refs, 3, values, 7), fmi3OK);
  // Three scaled values, one period and three weights make seven. The count is 8 here, so the new
  // weights give -16, 0 and 8e300 at once, without a step in between.
  const double expectedValues[7] = {-16.0, 0.0, 8e300, 0.25, -2.0, 0.0, 1e300};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(values[i], expectedValues[i]) << i;
  EXPECT_TRUE(s.messages.empty());
}

TEST(Fmi3Units, RefuseAWrongTokenAndScheduledExecution) {
  LoadedLibrary loaded(libraryPath(ballUnit.folder, fmi3PlatformFolder, ballUnit.identifier));
  ASSERT_NE(loaded.library, nullptr) << loaded.error;
  std::vector<Message> messages;
  // No instance comes back, so the vector is passed directly and the refusal can be seen only in
  // the null result and the message. The first call uses the other unit's token; the second uses
  // the right one, so that only the interface is a reason to refuse it.
  EXPECT_EQ(
      loaded.fmi.instantiateCoSimulation("unit", counterUnit.token, nullptr, false, false, false,
                                         false, nullptr, 0, &messages, recordMessage, nullptr),
      nullptr);
  EXPECT_EQ(
      loaded.fmi.instantiateScheduledExecution("unit", ballUnit.token, nullptr, false, false,
                                               &messages, recordMessage, nullptr, nullptr, nullptr),
      nullptr);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text,
            "fmi3InstantiateCoSimulation: the instantiation token is not this unit's");
  EXPECT_EQ(messages[1].text,
            "fmi3InstantiateScheduledExecution: the unit has no clocks to schedule");
  for (const Message& m : messages) EXPECT_EQ(m.status, fmi3Error);
}

// One row of the refusal test. The function is the name the message must begin with, and files
// refers to one of the constants above, which live as long as the program.
struct ForbiddenCall {
  const char* what;
  const UnitFiles& files;
  Interface interface;
  // Brings the instance where the call is forbidden; every call must pass.
  std::function<bool(Session&)> before;
  const char* function;
  std::function<fmi3Status(Session&)> call;
};

bool none(Session&) { return true; }
// The state this leads to depends on the interface: Event Mode for Model Exchange and for
// co-simulation with events, Step Mode for co-simulation without them. Rows that use it rely on
// that difference.
bool initialized(Session& s) { return s.initialize() == fmi3OK; }
bool inContinuousTime(Session& s) {
  return initialized(s) && s.update() == fmi3OK &&
         s.fmi.enterContinuousTimeMode(s.instance) == fmi3OK;
}
// A co-simulation instance without Event Mode goes from initialization to
// Step Mode.
bool inStepMode(Session& s) { return initialized(s); }
// Leaves the unit at time 0.1 in Step Mode, for rows that need a step already taken.
bool stepped(Session& s) {
  fmi3Boolean event, end, early;
  double reached;
  return inStepMode(s) &&
         s.fmi.doStep(s.instance, 0.0, 0.1, false, &event, &end, &early, &reached) == fmi3OK;
}
bool terminated(Session& s) { return stepped(s) && s.fmi.terminate(s.instance) == fmi3OK; }

// Steps from 0 to 0.1, so it can succeed only while the unit's time is still 0. The outputs are
// not read, since callers look only at the status.
fmi3Status doStep(Session& s) {
  fmi3Boolean event, end, early;
  double reached;
  return s.fmi.doStep(s.instance, 0.0, 0.1, false, &event, &end, &early, &reached);
}

const ForbiddenCall forbiddenCalls[] = {
    {"a step before initialization", ballUnit, Interface::coSimulation, none, "fmi3DoStep", doStep},
    {"leaving Initialization Mode before entering it", ballUnit, Interface::coSimulation, none,
     "fmi3ExitInitializationMode",
     [](Session& s) { return s.fmi.exitInitializationMode(s.instance); }},
    {"entering Initialization Mode twice", counterUnit, Interface::modelExchange,
     [](Session& s) {
       return s.fmi.enterInitializationMode(s.instance, false, 0.0, 0.0, false, 0.0) == fmi3OK;
     },
     "fmi3EnterInitializationMode",
     [](Session& s) {
       return s.fmi.enterInitializationMode(s.instance, false, 0.0, 0.0, false, 0.0);
     }},
    {"a stop time before the start time", ballUnit, Interface::coSimulation, none,
     "fmi3EnterInitializationMode",
     [](Session& s) {
       // The start time is 1.0 and the defined stop time 0.5.
       return s.fmi.enterInitializationMode(s.instance, false, 0.0, 1.0, true, 0.5);
     }},
    {"a step of a Model Exchange instance", ballUnit, Interface::modelExchange, initialized,
     "fmi3DoStep", doStep},
    {"Event Mode of an instance made without it", counterUnit, Interface::coSimulation, inStepMode,
     "fmi3EnterEventMode", [](Session& s) { return s.fmi.enterEventMode(s.instance); }},
    {"Step Mode in Step Mode", counterUnit, Interface::coSimulation, inStepMode,
     "fmi3EnterStepMode", [](Session& s) { return s.fmi.enterStepMode(s.instance); }},
    {"a step still in Event Mode", ballUnit, Interface::coSimulationWithEvents, initialized,
     "fmi3DoStep", doStep},
    {"states set in Event Mode", ballUnit, Interface::modelExchange, initialized,
     "fmi3SetContinuousStates",
     [](Session& s) {
       const double x[2] = {1.0, 0.0};
       return s.fmi.setContinuousStates(s.instance, x, 2);
     }},
    {"the time set in Event Mode", ballUnit, Interface::modelExchange, initialized, "fmi3SetTime",
     [](Session& s) { return s.fmi.setTime(s.instance, 0.5); }},
    {"derivatives of a co-simulation instance", ballUnit, Interface::coSimulation, inStepMode,
     "fmi3GetContinuousStateDerivatives",
     [](Session& s) {
       double dx[2];
       return s.fmi.getContinuousStateDerivatives(s.instance, dx, 2);
     }},
    {"a vector of the wrong size", ballUnit, Interface::modelExchange, inContinuousTime,
     "fmi3GetContinuousStates",
     [](Session& s) {
       // The ball has two states; the array has room for the three asked for, so only the size is
       // wrong.
       double x[3];
       return s.fmi.getContinuousStates(s.instance, x, 3);
     }},
    {"Continuous-Time Mode in co-simulation", ballUnit, Interface::coSimulationWithEvents,
     initialized, "fmi3EnterContinuousTimeMode",
     [](Session& s) { return s.fmi.enterContinuousTimeMode(s.instance); }},
    {"a completed integrator step in Event Mode", ballUnit, Interface::modelExchange, initialized,
     "fmi3CompletedIntegratorStep",
     [](Session& s) {
       fmi3Boolean enter, end;
       return s.fmi.completedIntegratorStep(s.instance, true, &enter, &end);
     }},
    {"an update in Continuous-Time Mode", counterUnit, Interface::modelExchange, inContinuousTime,
     "fmi3UpdateDiscreteStates", [](Session& s) { return s.update(); }},
    {"a fixed parameter set in Continuous-Time Mode", ballUnit, Interface::modelExchange,
     inContinuousTime, "fmi3SetFloat64", [](Session& s) { return s.setFloat64(gRef, 1.0); }},
    {"a fixed parameter set in Step Mode", counterUnit, Interface::coSimulation, stepped,
     "fmi3SetFloat64", [](Session& s) { return s.setFloat64(periodRef, 1.0); }},
    {"an output set", counterUnit, Interface::coSimulation, none, "fmi3SetInt32",
     [](Session& s) {
       const fmi3Int32 one = 1;
       return s.fmi.setInt32(s.instance, &countRef, 1, &one, 1);
     }},
    {"an array with too few values", counterUnit, Interface::coSimulation, none, "fmi3SetFloat64",
     [](Session& s) {
       // The weights have three elements, and a set must supply them all.
       const double two[2] = {1.0, 2.0};
       return s.fmi.setFloat64(s.instance, &weightsRef, 1, two, 2);
     }},
    {"the Int32 count read as Float64", counterUnit, Interface::modelExchange, none,
     "fmi3GetFloat64",
     [](Session& s) {
       double value;
       return s.fmi.getFloat64(s.instance, &countRef, 1, &value, 1);
     }},
    {"a parameter set after Terminate", ballUnit, Interface::coSimulation, terminated,
     "fmi3SetFloat64", [](Session& s) { return s.setFloat64(eRef, 0.9); }},
    {"Terminate before initialization", counterUnit, Interface::coSimulation, none, "fmi3Terminate",
     [](Session& s) { return s.fmi.terminate(s.instance); }},
    {"a step from another time than the unit's", counterUnit, Interface::coSimulation, stepped,
     "fmi3DoStep",
     [](Session& s) {
       // The unit stands at 0.1 after the step in stepped, so a start at 0.5 does not match its
       // time, although the call is allowed in this state.
       fmi3Boolean event, end, early;
       double reached;
       return s.fmi.doStep(s.instance, 0.5, 0.1, false, &event, &end, &early, &reached);
     }},
    {"a clock set", counterUnit, Interface::coSimulationWithEvents, initialized, "fmi3SetClock",
     [](Session& s) {
       const fmi3Clock active = true;
       return s.fmi.setClock(s.instance, &countRef, 1, &active);
     }},
    {"a saved state", ballUnit, Interface::modelExchange, none, "fmi3GetFMUState",
     [](Session& s) {
       fmi3FMUState state = nullptr;
       return s.fmi.getFMUState(s.instance, &state);
     }},
};

TEST(Fmi3Units, RefuseEachForbiddenCallWithOneMessage) {
  for (const ForbiddenCall& c : forbiddenCalls) {
    SCOPED_TRACE(c.what);
    // Each row gets a fresh instance, because a refused call leaves its instance Terminated and
    // would spoil the next row.
    Session s(c.files, c.interface);
    ASSERT_NE(s.instance, nullptr) << s.unit.error << s.unit.missing;
    ASSERT_TRUE(c.before(s));
    // The setup must be silent, otherwise the count of one message below would not belong to the
    // forbidden call alone. The text after the macro is evaluated only on failure, when
    // messages[0] exists.
    ASSERT_TRUE(s.messages.empty()) << s.messages[0].text;
    EXPECT_EQ(c.call(s), fmi3Error);
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.messages[0].status, fmi3Error);
    // Including the colon makes the whole function name match, not just the beginning of a longer
    // one.
    EXPECT_EQ(s.messages[0].text.rfind(std::string(c.function) + ": ", 0), 0u)
        << s.messages[0].text;
  }
}

// A refused call leaves the instance Terminated: its values can still be
// read, nothing else, until a reset makes it new.
TEST(Fmi3Units, ARefusedCallTerminatesUntilReset) {
  Session s(ballUnit, Interface::coSimulation);
  ASSERT_NE(s.instance, nullptr) << s.unit.error << s.unit.missing;
  auto& f = s.fmi;
  ASSERT_EQ(s.setFloat64(eRef, 0.9), fmi3OK);
  ASSERT_EQ(s.initialize(), fmi3OK);
  // Initialization without Event Mode has already led to Step Mode, so entering it again is the
  // refused call that terminates the instance.
  ASSERT_EQ(f.enterStepMode(s.instance), fmi3Error);
  EXPECT_EQ(s.messages.back().text, "fmi3EnterStepMode: not allowed in Step Mode");
  EXPECT_EQ(doStep(s), fmi3Error);
  EXPECT_EQ(s.messages.back().text, "fmi3DoStep: not allowed in Terminated");
  // Reading still works in Terminated and returns the value set before; the unchanged message
  // count on the next line shows that the read was not refused.
  EXPECT_EQ(s.float64(eRef), 0.9);
  EXPECT_EQ(s.messages.size(), 2u);

  ASSERT_EQ(f.reset(s.instance), fmi3OK);
  // The reset brings back the start value 0.5 in place of the 0.9 set above, and the time starts
  // over too, so the step from 0 further down is accepted.
  EXPECT_EQ(s.float64(eRef), 0.5);
  ASSERT_EQ(s.initialize(), fmi3OK);
  EXPECT_EQ(doStep(s), fmi3OK);
  EXPECT_EQ(s.messages.size(), 2u);
}

}  // namespace
