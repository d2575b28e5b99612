// A unit built with another local step, loaded as an importer loads it:
// its description, its GUID and its stepping must all follow that step.
// check_other_step_size.cmake builds the unit and passes what it read from
// the description: --library=PATH --guid=GUID --step=H --main-guid=GUID.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fmi_functions.h"
#include "library_loader.h"
#include "ostrel_interface.h"
#include "recording_callbacks.h"

namespace {

std::string libraryPath;
std::string descriptionGuid;
std::string mainGuid;
double stepSize = 0.0;

class OtherStepSize : public ::testing::Test {
 protected:
  void SetUp() override {
    library = openLibrary(libraryPath, loadError);
    ASSERT_NE(library, nullptr) << loadError;
    ASSERT_EQ(lookUpFunctions(library, fmi), "");
  }
  void TearDown() override {
    if (c != nullptr) fmi.freeInstance(c);
    if (library != nullptr) closeLibrary(library);
  }
  // Instantiated with the description's GUID, the input 1 set in
  // initialization mode and initialization left.
  void start() {
    c = fmi.instantiate("other", fmi2CoSimulation, descriptionGuid.c_str(), nullptr, &callbacks,
                        fmi2False, fmi2False);
    ASSERT_NE(c, nullptr);
    const double u = 1.0;
    ASSERT_EQ(fmi.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
    ASSERT_EQ(fmi.enterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmi.setReal(c, &uReference, 1, &u), fmi2OK);
    ASSERT_EQ(fmi.exitInitializationMode(c), fmi2OK);
  }
  double output() {
    double y = -1.0;
    EXPECT_EQ(fmi.getReal(c, &yReference, 1, &y), fmi2OK);
    return y;
  }

  void* library = nullptr;
  std::string loadError;
  FmiFunctions fmi{};
  Recorder recorder;
  fmi2CallbackFunctions callbacks = recordingCallbacks(recorder);
  fmi2Component c = nullptr;
};

TEST_F(OtherStepSize, TheLibraryTakesTheDescriptionsGuidOnly) {
  EXPECT_NE(descriptionGuid, mainGuid);
  fmi2Component other = fmi.instantiate("main", fmi2CoSimulation, mainGuid.c_str(), nullptr,
                                        &callbacks, fmi2False, fmi2False);
  EXPECT_EQ(other, nullptr);
  start();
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
  start();
  double t = 0.0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(fmi.doStep(c, t, k.size, fmi2True), k.status);
    if (k.status == fmi2OK) t = t + k.size;
  }
}

TEST_F(OtherStepSize, TheOutputIsEulerWithItsStepBitForBit) {
  start();
  constexpr int steps = 1000;
  ASSERT_EQ(fmi.doStep(c, 0.0, steps * stepSize, fmi2True), fmi2OK);
  // Leaving initialization took the first step ahead; the output after n
  // local steps is the state that n steps give.
  double x = 0.0;
  for (int i = 0; i < steps; ++i) x = x + stepSize * ((-1.0 * x) + 1.0);
  const double y = output();
  EXPECT_EQ(std::memcmp(&y, &x, sizeof y), 0) << y << " against " << x;
}

bool take(const char* argument, const char* name, std::string& value) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(argument, name, length) != 0) return false;
  value = argument + length;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string step;
  for (int i = 1; i < argc; ++i) {
    if (!take(argv[i], "--library=", libraryPath) && !take(argv[i], "--guid=", descriptionGuid) &&
        !take(argv[i], "--main-guid=", mainGuid) && !take(argv[i], "--step=", step)) {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  stepSize = std::strtod(step.c_str(), nullptr);
  if (libraryPath.empty() || descriptionGuid.empty() || mainGuid.empty() || !(stepSize > 0.0)) {
    std::fprintf(stderr, "usage: %s --library=PATH --guid=GUID --main-guid=GUID --step=H\n",
                 argv[0]);
    return 2;
  }
  return RUN_ALL_TESTS();
}
