// A unit built with another local step, loaded as an importer loads it:
// its description, its GUID and its stepping must all follow that step.
// check_other_step_size.cmake builds the unit and passes what it read from
// the description and the documentation page: --library=PATH --guid=GUID
// --step=H --main-guid=GUID --claimed-error=E, the distance from the exact
// response the page claims for the step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "loaded_unit.h"
#include "ostrel_interface.h"

namespace {

std::string libraryPath;
std::string descriptionGuid;
std::string mainGuid;
double stepSize = 0.0;
double claimedError = 0.0;

class OtherStepSize : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(unit.loaded()) << unit.error; }

  LoadedUnit unit{libraryPath};
};

TEST_F(OtherStepSize, TheLibraryTakesTheDescriptionsGuidOnly) {
  EXPECT_NE(descriptionGuid, mainGuid);
  fmi2Component other = unit.fmi.instantiate("main", fmi2CoSimulation, mainGuid.c_str(), nullptr,
                                             &unit.callbacks, fmi2False, fmi2False);
  EXPECT_EQ(other, nullptr);
  unit.start(descriptionGuid);
}

TEST_F(OtherStepSize, StepsMustBeWholeNumbersOfItsStep) {
  struct Case {
    const char* name;
    double size;
    fmi2Status status;
  };
  const Case cases[] = {
      {"one step", stepSize, fmi2OK},
      {"forty steps", 40.0 * stepSize, fmi2OK},
      {"half a step", 0.5 * stepSize, fmi2Error},
      {"one and a half steps", 1.5 * stepSize, fmi2Error},
  };
  unit.start(descriptionGuid);
  double t = 0.0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(unit.fmi.doStep(unit.c, t, k.size, fmi2True), k.status);
    if (k.status == fmi2OK) t = t + k.size;
  }
}

TEST_F(OtherStepSize, TheOutputIsEulerWithItsStepBitForBit) {
  unit.start(descriptionGuid);
  constexpr int steps = 1000;
  ASSERT_EQ(unit.fmi.doStep(unit.c, 0.0, steps * stepSize, fmi2True), fmi2OK);
  // Leaving initialization took the first step ahead; the output after n
  // local steps is the state that n steps give.
  double x = 0.0;
  for (int i = 0; i < steps; ++i) x = x + stepSize * ((-1.0 * x) + 1.0);
  const double y = unit.real(yReference);
  EXPECT_EQ(std::memcmp(&y, &x, sizeof y), 0) << y << " against " << x;
}

// The page's figure holds, and is no looser than ten times what it claims
// to bound: the largest distance of the output from 1 - e^-t over 2 s.
TEST_F(OtherStepSize, TheDocumentationsAccuracyIsTheStepsOwn) {
  unit.start(descriptionGuid);
  double largest = 0.0;
  double t = 0.0;
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(unit.fmi.doStep(unit.c, t, 1e-3, fmi2True), fmi2OK);
    t = unit.real(timeReference);
    largest = std::fmax(largest, std::fabs(unit.real(yReference) - (1.0 - std::exp(-t))));
  }
  EXPECT_LE(largest, claimedError);
  EXPECT_GT(largest, claimedError / 10.0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string step;
  std::string claimed;
  if (!takeArguments(argc, argv,
                     {{"--library=", &libraryPath},
                      {"--guid=", &descriptionGuid},
                      {"--main-guid=", &mainGuid},
                      {"--step=", &step},
                      {"--claimed-error=", &claimed}})) {
    return 2;
  }
  stepSize = std::strtod(step.c_str(), nullptr);
  claimedError = std::strtod(claimed.c_str(), nullptr);
  if (!(stepSize > 0.0)) {
    std::fprintf(stderr, "the step %s is not a positive number\n", step.c_str());
    return 2;
  }
  return RUN_ALL_TESTS();
}
