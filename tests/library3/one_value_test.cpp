// The one-value get and set of a Float64 take a short way to the instance;
// a call of two values goes the checked way. Both must agree on every
// reference, in every mode of both interfaces, with logging off and on:
// the same status, the same error messages and the same values after.
#include <cstring>
#include <string>
#include <vector>

#include "fmi3_unit.h"
#include "ostrel_fmi3_interface.h"

namespace {

enum class Mode { instantiated, initialization, event, continuousTime, step, terminated };

struct Place {
  const char* name;
  bool modelExchange;
  Mode mode;
};

const Place places[] = {
    {"co-simulation, Instantiated", false, Mode::instantiated},
    {"co-simulation, Initialization Mode", false, Mode::initialization},
    {"co-simulation, Step Mode", false, Mode::step},
    {"co-simulation, Terminated", false, Mode::terminated},
    {"Model Exchange, Instantiated", true, Mode::instantiated},
    {"Model Exchange, Initialization Mode", true, Mode::initialization},
    {"Model Exchange, Event Mode", true, Mode::event},
    {"Model Exchange, Continuous-Time Mode", true, Mode::continuousTime},
    {"Model Exchange, Terminated", true, Mode::terminated},
};

// Every reference the unit has and the first it has not.
constexpr fmi3ValueReference referencesTried = fmi3Variables.size() + eventIndicatorCount + 1;

void driveTo(Fmi3Unit& unit, const Place& place, bool logging) {
  ASSERT_NE(place.modelExchange ? unit.modelExchange() : unit.coSimulation(), nullptr);
  if (logging) {
    ASSERT_EQ(unit.fmi.setDebugLogging(unit.instance, true, 0, nullptr), fmi3OK);
  }
  if (place.mode == Mode::instantiated) return;
  ASSERT_EQ(unit.enterInitialization(), fmi3OK);
  if (place.mode == Mode::initialization) return;
  ASSERT_EQ(unit.fmi.exitInitializationMode(unit.instance), fmi3OK);
  if (place.mode == Mode::continuousTime) {
    ASSERT_EQ(unit.fmi.enterContinuousTimeMode(unit.instance), fmi3OK);
  }
  if (place.mode == Mode::terminated) {
    ASSERT_EQ(unit.fmi.terminate(unit.instance), fmi3OK);
  }
  unit.messages.clear();
}

std::vector<std::string> errors(const Fmi3Unit& unit) {
  std::vector<std::string> texts;
  for (const Fmi3Message& m : unit.messages) {
    if (m.status != fmi3OK) texts.push_back(m.text);
  }
  return texts;
}

// Every Float64 as the checked way reads it, bit for bit, with the status
// of each read.
std::vector<unsigned long long> everyValue(Fmi3Unit& unit) {
  std::vector<unsigned long long> seen;
  for (fmi3ValueReference vr = 0; vr < fmi3Variables.size(); ++vr) {
    const fmi3ValueReference twice[2] = {vr, vr};
    double values[2] = {0.0, 0.0};
    const fmi3Status status = unit.fmi.getFloat64(unit.instance, twice, 2, values, 2);
    unsigned long long bits = 0;
    std::memcpy(&bits, &values[0], sizeof bits);
    seen.push_back(static_cast<unsigned long long>(status));
    seen.push_back(bits);
  }
  return seen;
}

// What a call left: its status, the value it read (its bits), the error
// messages and every Float64 after it.
struct Outcome {
  fmi3Status status;
  unsigned long long read;
  std::vector<std::string> errors;
  std::vector<unsigned long long> values;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.status == b.status && a.read == b.read && a.errors == b.errors && a.values == b.values;
}

// The call on a unit of its own (one instance is live at a time), driven to
// the place first.
template <class Call>
Outcome outcomeOf(const Place& place, bool logging, Call call) {
  Fmi3Unit unit;
  EXPECT_TRUE(unit.loaded()) << unit.loadError << unit.missing;
  Outcome outcome{fmi3Fatal, 0, {}, {}};
  if (!unit.loaded()) return outcome;
  driveTo(unit, place, logging);
  double read = -1.0;
  outcome.status = call(unit, read);
  std::memcpy(&outcome.read, &read, sizeof read);
  outcome.errors = errors(unit);
  outcome.values = everyValue(unit);
  return outcome;
}

// Both calls on every reference in every place, logging off and on.
template <class OneCall, class CheckedCall>
void expectAgreement(OneCall one, CheckedCall checked) {
  for (const Place& place : places) {
    for (const bool logging : {false, true}) {
      for (fmi3ValueReference vr = 0; vr < referencesTried; ++vr) {
        SCOPED_TRACE(std::string(place.name) + (logging ? ", logging" : "") + ", reference " +
                     std::to_string(vr));
        const Outcome fast =
            outcomeOf(place, logging, [&](Fmi3Unit& u, double& read) { return one(u, vr, read); });
        const Outcome plain = outcomeOf(
            place, logging, [&](Fmi3Unit& u, double& read) { return checked(u, vr, read); });
        EXPECT_EQ(fast.status, plain.status);
        EXPECT_EQ(fast.errors, plain.errors);
        EXPECT_TRUE(fast == plain);
      }
    }
  }
}

TEST(Fmi3OneValue, AGetAgreesWithTheCheckedWay) {
  expectAgreement([](Fmi3Unit& u, fmi3ValueReference vr,
                     double& read) { return u.fmi.getFloat64(u.instance, &vr, 1, &read, 1); },
                  [](Fmi3Unit& u, fmi3ValueReference vr, double& read) {
                    const fmi3ValueReference twice[2] = {vr, vr};
                    double values[2] = {-1.0, -1.0};
                    const fmi3Status status = u.fmi.getFloat64(u.instance, twice, 2, values, 2);
                    read = values[0];
                    return status;
                  });
}

// A value no variable starts with.
constexpr double setValue = 0.75;

TEST(Fmi3OneValue, ASetAgreesWithTheCheckedWay) {
  expectAgreement([](Fmi3Unit& u, fmi3ValueReference vr,
                     double&) { return u.fmi.setFloat64(u.instance, &vr, 1, &setValue, 1); },
                  [](Fmi3Unit& u, fmi3ValueReference vr, double&) {
                    const fmi3ValueReference twice[2] = {vr, vr};
                    const double values[2] = {setValue, setValue};
                    return u.fmi.setFloat64(u.instance, twice, 2, values, 2);
                  });
}

}  // namespace
