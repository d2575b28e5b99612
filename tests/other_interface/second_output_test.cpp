// A unit whose interface adds a second Real output z = k * x, a fixed
// Integer parameter k and a tunable Real parameter gain of the input
// (x' = -x + gain * u), loaded as an importer loads it and run through
// ostrel-host. check_second_output.cmake builds the unit, runs the host on
// every way of the step and passes: --library=PATH --guid=GUID --step=H
// --z=VR --k=VR --gain=VR (the generated references) and --runs=CSV,...,
// each run with u = 1, k = 5 and gain = 0.5 set before initialization.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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
fmi2ValueReference kRef = 0;
fmi2ValueReference gainRef = 0;
std::vector<std::string> runs;

constexpr int runK = 5;
constexpr double runGain = 0.5;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The state after one more local step of x' = -x + gain * u, in the order
// of the equations.
double eulerStep(double x, double gain, double u) {
  double derivative = -1.0 * x;
  derivative = derivative + gain * u;
  return x + stepSize * derivative;
}

TEST(SecondOutput, EveryRowOfEveryWayOfTheStepFollowsTheEquations) {
  ASSERT_FALSE(runs.empty());
  for (const std::string& path : runs) {
    SCOPED_TRACE(path);
    std::ifstream csv(path);
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line, "time,y,z");
    long steps = 0;
    double x = 0.0;
    int rows = 0;
    while (std::getline(csv, line)) {
      std::istringstream fields(line);
      std::string t;
      std::string y;
      std::string z;
      ASSERT_TRUE(std::getline(fields, t, ',') && std::getline(fields, y, ',') &&
                  std::getline(fields, z));
      // The output at t is the state of t / h local steps.
      const long due = std::lround(std::strtod(t.c_str(), nullptr) / stepSize);
      for (; steps < due; ++steps) x = eulerStep(x, runGain, 1.0);
      SCOPED_TRACE(line);
      EXPECT_TRUE(sameBits(std::strtod(y.c_str(), nullptr), x));
      EXPECT_TRUE(sameBits(std::strtod(z.c_str(), nullptr), static_cast<double>(runK) * x));
      ++rows;
    }
    EXPECT_GT(rows, 2);
  }
}

class SecondOutputUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(unit.loaded()) << unit.error;
    ASSERT_NO_FATAL_FAILURE(unit.instantiate(guid));
  }
  void begin() {
    const fmi2Integer k = runK;
    ASSERT_EQ(unit.fmi.setInteger(unit.c, &kRef, 1, &k), fmi2OK);
    ASSERT_EQ(unit.fmi.setupExperiment(unit.c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
    ASSERT_EQ(unit.fmi.enterInitializationMode(unit.c), fmi2OK);
    const double one = 1.0;
    ASSERT_EQ(unit.fmi.setReal(unit.c, &uReference, 1, &one), fmi2OK);
    ASSERT_EQ(unit.fmi.exitInitializationMode(unit.c), fmi2OK);
  }
  fmi2Integer k() {
    fmi2Integer value = -1;
    EXPECT_EQ(unit.fmi.getInteger(unit.c, &kRef, 1, &value), fmi2OK);
    return value;
  }

  LoadedUnit unit{libraryPath};
};

TEST_F(SecondOutputUnit, TheFixedParameterIsKeptOnceTheRunHasBegunAndTheTunableOneIsTaken) {
  EXPECT_EQ(k(), 2);  // its start value
  ASSERT_NO_FATAL_FAILURE(begin());
  EXPECT_EQ(k(), runK);
  const fmi2Integer other = 7;
  EXPECT_EQ(unit.fmi.setInteger(unit.c, &kRef, 1, &other), fmi2Error);
  EXPECT_EQ(k(), runK);
  const double gain = 0.25;
  EXPECT_EQ(unit.fmi.setReal(unit.c, &gainRef, 1, &gain), fmi2OK);
  // The state is a step ahead of the output: the new gain shows one step later.
  double x = eulerStep(0.0, 1.0, 1.0);
  double t = 0.0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(unit.fmi.doStep(unit.c, t, stepSize, fmi2True), fmi2OK);
    t = t + stepSize;
    EXPECT_TRUE(sameBits(unit.real(yReference), x));
    EXPECT_TRUE(sameBits(unit.real(zRef), runK * x));
    x = eulerStep(x, gain, 1.0);
  }
  // A reset starts a new run: the fixed parameter may be set again, and
  // starts from its start value.
  ASSERT_EQ(unit.fmi.reset(unit.c), fmi2OK);
  EXPECT_EQ(k(), 2);
  EXPECT_EQ(unit.fmi.setInteger(unit.c, &kRef, 1, &other), fmi2OK);
  EXPECT_EQ(k(), other);
}

TEST_F(SecondOutputUnit, ASerializedStateGoesOnAsTheRunDidWithEveryOutputAndHold) {
  ASSERT_NO_FATAL_FAILURE(begin());
  ASSERT_EQ(unit.fmi.doStep(unit.c, 0.0, 10 * stepSize, fmi2True), fmi2OK);
  fmi2FMUstate state = nullptr;
  ASSERT_EQ(unit.fmi.getFMUstate(unit.c, &state), fmi2OK);
  size_t size = 0;
  ASSERT_EQ(unit.fmi.serializedFMUstateSize(unit.c, state, &size), fmi2OK);
  std::vector<fmi2Byte> bytes(size);
  ASSERT_EQ(unit.fmi.serializeFMUstate(unit.c, state, bytes.data(), size), fmi2OK);
  ASSERT_EQ(unit.fmi.freeFMUstate(unit.c, &state), fmi2OK);
  // Both ways of the step from there: one local step at a time, then many.
  const double t = unit.real(timeReference);
  std::vector<double> after;
  for (const int count : {1, 1, 7}) {
    ASSERT_EQ(unit.fmi.doStep(unit.c, unit.real(timeReference), count * stepSize, fmi2True),
              fmi2OK);
    after.push_back(unit.real(yReference));
    after.push_back(unit.real(zRef));
  }
  // The same steps from the state read back in a new instance.
  unit.fmi.freeInstance(unit.c);
  unit.c = nullptr;
  ASSERT_NO_FATAL_FAILURE(unit.instantiate(guid));
  ASSERT_EQ(unit.fmi.deSerializeFMUstate(unit.c, bytes.data(), size, &state), fmi2OK);
  ASSERT_EQ(unit.fmi.setFMUstate(unit.c, state), fmi2OK);
  EXPECT_EQ(this->k(), runK);
  EXPECT_TRUE(sameBits(unit.real(timeReference), t));
  std::vector<double> again;
  for (const int count : {1, 1, 7}) {
    ASSERT_EQ(unit.fmi.doStep(unit.c, unit.real(timeReference), count * stepSize, fmi2True),
              fmi2OK);
    again.push_back(unit.real(yReference));
    again.push_back(unit.real(zRef));
  }
  ASSERT_EQ(after.size(), again.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(sameBits(after[i], again[i])) << i;
  EXPECT_EQ(unit.fmi.freeFMUstate(unit.c, &state), fmi2OK);
}

fmi2ValueReference referenceOf(const std::string& text) {
  return static_cast<fmi2ValueReference>(std::strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string step;
  std::string z;
  std::string k;
  std::string gain;
  std::string csvs;
  if (!takeArguments(argc, argv,
                     {{"--library=", &libraryPath},
                      {"--guid=", &guid},
                      {"--step=", &step},
                      {"--z=", &z},
                      {"--k=", &k},
                      {"--gain=", &gain},
                      {"--runs=", &csvs}})) {
    return 2;
  }
  stepSize = std::strtod(step.c_str(), nullptr);
  zRef = referenceOf(z);
  kRef = referenceOf(k);
  gainRef = referenceOf(gain);
  std::istringstream list(csvs);
  for (std::string path; std::getline(list, path, ',');) runs.push_back(path);
  return RUN_ALL_TESTS();
}
