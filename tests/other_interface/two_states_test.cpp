// A unit of a second model, two states (x1' = -x1 + u, x2' = x1 - k * x2),
// a tunable parameter k (start 2), outputs y = x1 and z = x2 and a Boolean
// output positive = x1 > 0 with its event indicator x1, checked against
// its equations: ostrel-host's co-simulation rows against an Euler loop of
// the test's own, bit for bit; its Model Exchange rows against the exact
// solution, the sign change of x1 located as an event; the indicator and
// the Boolean through the library. check_two_states.cmake builds the unit,
// makes the runs and passes: --library=PATH --guid=GUID --step=H and the
// generated references --z=VR --positive=VR, and --cosimulation=CSV (a run
// with u = 1 to 1 s) and --model-exchange=CSV (u = -1 to 0.5 s, then 1 to
// 2 s).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "loaded_unit.h"
#include "ostrel_interface.h"

namespace {

std::string libraryPath;
std::string guid;
double stepSize = 0.0;
fmi2ValueReference zRef = 0;
fmi2ValueReference positiveRef = 0;
std::string cosimulationRun;
std::string modelExchangeRun;

constexpr double k = 2.0;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The rows of a run's CSV: time, y, z, positive.
std::vector<std::vector<double>> rowsOf(const std::string& path) {
  std::ifstream csv(path);
  std::string line;
  EXPECT_TRUE(std::getline(csv, line));
  EXPECT_EQ(line, "time,y,z,positive");
  std::vector<std::vector<double>> rows;
  while (std::getline(csv, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (std::string field; std::getline(fields, field, ',');) {
      row.push_back(std::strtod(field.c_str(), nullptr));
    }
    EXPECT_EQ(row.size(), 4u) << line;
    rows.push_back(row);
  }
  return rows;
}

TEST(TwoStates, CoSimulationRowsAreAnEulerLoopBitForBit) {
  const std::vector<std::vector<double>> rows = rowsOf(cosimulationRun);
  ASSERT_GT(rows.size(), 2u);
  double x1 = 0.0;
  double x2 = 0.0;
  long steps = 0;
  for (const std::vector<double>& row : rows) {
    SCOPED_TRACE(row[0]);
    // The outputs at t are the states of t / h local steps.
    for (const long due = std::lround(row[0] / stepSize); steps < due; ++steps) {
      double derivative1 = -1.0 * x1;
      derivative1 = derivative1 + 1.0;
      double derivative2 = k * x2;
      derivative2 = x1 - derivative2;
      x1 = x1 + stepSize * derivative1;
      x2 = x2 + stepSize * derivative2;
    }
    EXPECT_TRUE(sameBits(row[1], x1)) << row[1] << " " << x1;
    EXPECT_TRUE(sameBits(row[2], x2)) << row[2] << " " << x2;
    EXPECT_EQ(row[3], x1 > 0.0 ? 1.0 : 0.0);
  }
}

// u = -1 up to 0.5 s, then 1: x1 = e^-t - 1, then 1 + a e^-(t - 0.5) with
// a = x1(0.5) - 1, which crosses zero at 0.5 + ln(-a); x2 solves
// x2' + k x2 = x1 on each piece (k = 2).
struct Exact {
  double x1;
  double x2;
};
Exact exactAt(double t) {
  if (t <= 0.5) return {std::exp(-t) - 1.0, std::exp(-t) - 0.5 - 0.5 * std::exp(-2.0 * t)};
  const Exact at = exactAt(0.5);
  const double a = at.x1 - 1.0;
  const double c = at.x2 - 0.5 - a;
  const double s = t - 0.5;
  return {1.0 + a * std::exp(-s), 0.5 + a * std::exp(-s) + c * std::exp(-2.0 * s)};
}

TEST(TwoStates, ModelExchangeFollowsTheExactSolutionAndLocatesTheSignChange) {
  const std::vector<std::vector<double>> rows = rowsOf(modelExchangeRun);
  ASSERT_GT(rows.size(), 2u);
  const double crossing = 0.5 + std::log(1.0 - exactAt(0.5).x1);
  int events = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::vector<double>& row = rows[i];
    SCOPED_TRACE(row[0]);
    const Exact exact = exactAt(row[0]);
    EXPECT_NEAR(row[1], exact.x1, 1e-6);
    EXPECT_NEAR(row[2], exact.x2, 1e-6);
    // An event's two rows share its time; positive changes between them,
    // and only there.
    if (i > 0 && row[0] == rows[i - 1][0] && row[3] != rows[i - 1][3]) {
      ++events;
      EXPECT_NEAR(row[0], crossing, 1e-6);
      EXPECT_EQ(rows[i - 1][3], 0.0);
      EXPECT_EQ(row[3], 1.0);
    } else {
      EXPECT_EQ(row[3], events);
    }
  }
  EXPECT_EQ(events, 1);
}

TEST(TwoStates, TheIndicatorAndTheBooleanFollowTheStatesInModelExchange) {
  LoadedUnit unit(libraryPath);
  ASSERT_TRUE(unit.loaded()) << unit.error;
  unit.c = unit.fmi.instantiate("other", fmi2ModelExchange, guid.c_str(), nullptr, &unit.callbacks,
                                fmi2False, fmi2False);
  ASSERT_NE(unit.c, nullptr);
  ASSERT_EQ(unit.fmi.enterInitializationMode(unit.c), fmi2OK);
  ASSERT_EQ(unit.fmi.exitInitializationMode(unit.c), fmi2OK);
  for (const double x1 : {0.25, -0.5, 0.0}) {
    SCOPED_TRACE(x1);
    const double x[2] = {x1, 3.0};
    ASSERT_EQ(unit.fmi.setContinuousStates(unit.c, x, 2), fmi2OK);
    double indicator = -1.0;
    ASSERT_EQ(unit.fmi.getEventIndicators(unit.c, &indicator, 1), fmi2OK);
    EXPECT_EQ(indicator, x1);
    fmi2Boolean positive = 7;
    ASSERT_EQ(unit.fmi.getBoolean(unit.c, &positiveRef, 1, &positive), fmi2OK);
    EXPECT_EQ(positive, x1 > 0.0 ? fmi2True : fmi2False);
    EXPECT_EQ(unit.real(zRef), 3.0);
  }
  EXPECT_TRUE(unit.recorder.logs.empty());
}

fmi2ValueReference referenceOf(const std::string& text) {
  return static_cast<fmi2ValueReference>(std::strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string step;
  std::string z;
  std::string positive;
  if (!takeArguments(argc, argv,
                     {{"--library=", &libraryPath},
                      {"--guid=", &guid},
                      {"--step=", &step},
                      {"--z=", &z},
                      {"--positive=", &positive},
                      {"--cosimulation=", &cosimulationRun},
                      {"--model-exchange=", &modelExchangeRun}})) {
    return 2;
  }
  stepSize = std::strtod(step.c_str(), nullptr);
  zRef = referenceOf(z);
  positiveRef = referenceOf(positive);
  return RUN_ALL_TESTS();
}
