// How the interface answers a model that reports an error or asks to stop.
// This model never does, so the record is set by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "fmi/communication_step.h"
#include "fmi/instance.h"
#include "fmi/modes.h"
#include "model/model_data.h"
#include "ostrel_interface.h"
#include "recording_callbacks.h"

namespace {

class ModelRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    modelRecord = ModelRecord{};
    instance =
        instantiate("unit", fmi2CoSimulation, modelGuid, nullptr, &callbacks, fmi2False, fmi2False);
    ASSERT_NE(instance, nullptr);
    modelInitialize();
    modelInput = 1.0;
  }
  void TearDown() override {
    modelRecord = ModelRecord{};
    freeInstance(instance);
  }
  std::vector<LogRecord> error(const std::string& format, const std::string& message) {
    return {LogRecord{&recorder, "unit", fmi2Error, "error", format, message}};
  }

  Recorder recorder;
  fmi2CallbackFunctions callbacks = recordingCallbacks(recorder);
  FmuInstance* instance = nullptr;
};

TEST_F(ModelRequests, StopAfterLeavingInitializationFailsAfterTheStep) {
  modelRecord.stopRequested = 1;
  EXPECT_EQ(exitInitializationMode(*instance), fmi2Error);
  EXPECT_EQ(modelState, 1e-05);
  EXPECT_EQ(recorder.logs, error("stop requested in fmi2ExitInitializationMode",
                                 "stop requested in fmi2ExitInitializationMode"));
}

TEST_F(ModelRequests, StopDuringACommunicationStepStillAdvancesTheTime) {
  ASSERT_EQ(exitInitializationMode(*instance), fmi2OK);
  modelRecord.stopRequested = 1;
  EXPECT_EQ(doStep(*instance, 0.0, 1e-3), fmi2Error);
  EXPECT_EQ(modelState, 1e-05);  // no local step ran
  EXPECT_EQ(instance->time, 1e-3);
  EXPECT_EQ(recorder.logs, error("stop requested in fmi2DoStep", "stop requested in fmi2DoStep"));
  EXPECT_EQ(recorder.stepsFinished,
            (std::vector<StepFinishedRecord>{StepFinishedRecord{&recorder, fmi2Error}}));
}

TEST_F(ModelRequests, ResetReportsAModelErrorWithoutRebinding) {
  modelRecord.errorStatus = "solver diverged";
  instance->realVars[yReference] = nullptr;
  EXPECT_EQ(resetInstance(*instance), fmi2Error);
  EXPECT_EQ(recorder.logs, error("%s", "solver diverged"));
  EXPECT_EQ(instance->realVars[yReference], nullptr);
}

TEST_F(ModelRequests, ResetPassesTheNormalEndThenFailsRegistration) {
  modelRecord.errorStatus = "Simulation finished";
  EXPECT_EQ(resetInstance(*instance), fmi2Error);
  EXPECT_EQ(recorder.logs, error("Error during model registration: %s\n",
                                 "Error during model registration: Simulation finished\n"));
}

TEST_F(ModelRequests, ResetReportsAStopAfterRebinding) {
  modelRecord.stopRequested = 1;
  instance->realVars[yReference] = nullptr;
  EXPECT_EQ(resetInstance(*instance), fmi2Error);
  EXPECT_EQ(recorder.logs, error("stop requested in fmi2Reset", "stop requested in fmi2Reset"));
  EXPECT_EQ(instance->realVars[yReference], &modelOutput);
}

TEST(LocalStepCount, LargestCountsAndThoseThatDoNotFit) {
  EXPECT_EQ(localStepCount(21474.83647), 2147483647);
  EXPECT_TRUE(isWholeLocalSteps(21474.83647, localStepCount(21474.83647), timeTolerance));
  EXPECT_EQ(localStepCount(21474.83648), INT32_MIN);
  EXPECT_FALSE(isWholeLocalSteps(21474.83648, localStepCount(21474.83648), largestTimeTolerance));
  EXPECT_EQ(localStepCount(std::numeric_limits<double>::quiet_NaN()), INT32_MIN);
  EXPECT_EQ(localStepCount(-1e-5), 0);  // -0.5 truncates to 0; the sign test rejects it
  EXPECT_FALSE(isWholeLocalSteps(-1e-5, 0, largestTimeTolerance));
  EXPECT_FALSE(isWholeLocalSteps(-0.0 - 1e-300, 0, largestTimeTolerance));
  EXPECT_TRUE(isWholeLocalSteps(0.0, 0, timeTolerance));
}

}  // namespace
