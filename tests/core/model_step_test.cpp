// The model's record, its initialization and the Euler step, on the static
// data directly.
#include "model/model_step.h"

#include <gtest/gtest.h>

#include <cstring>

#include "model/model_data.h"
#include "worked_example.h"

namespace {

class ModelStep : public ::testing::Test {
 protected:
  void SetUp() override {
    modelRecord = ModelRecord{};
    modelInput = modelOutput = 0.0;
    modelState.fill(0.0);
  }
  static double modelTime() { return modelRecord.timeArray[0]; }
};

TEST_F(ModelStep, InitializationPreparesTheRecord) {
  modelInput = modelOutput = 5.0;
  modelState.fill(5.0);
  modelInitialize();
  const SolverInfo& solver = modelRecord.solverInfo;
  EXPECT_EQ(modelRecord.errorStatus, nullptr);
  EXPECT_EQ(modelRecord.stopRequested, 0);
  EXPECT_EQ(modelRecord.simTimeStep, majorTimeStep);
  EXPECT_EQ(modelRecord.stepSize, localStepSize);
  EXPECT_EQ(modelRecord.contStates, modelState.data());
  EXPECT_EQ(modelRecord.derivatives, nullptr);
  EXPECT_EQ(modelRecord.workVectors[0], modelRecord.derivativeWork.data());
  EXPECT_EQ(modelRecord.modelTimeRef, &modelRecord.timeArray[0]);
  EXPECT_EQ(solver.simTimeStepRef, &modelRecord.simTimeStep);
  EXPECT_EQ(solver.workVectorsRef, modelRecord.workVectors);
  EXPECT_STREQ(solver.solverName, "ode1");
  EXPECT_EQ(solver.stepSizeRef, &modelRecord.stepSize);
  EXPECT_EQ(solver.derivativesRef, &modelRecord.derivatives);
  EXPECT_EQ(solver.timeRef, &modelRecord.modelTimeRef);
  EXPECT_EQ(solver.contStatesRef, &modelRecord.contStates);
  // What a master set before initialization, the state among it, is kept
  // for the run; what the model computes starts again.
  EXPECT_EQ(modelInput, 5.0);
  EXPECT_EQ(modelOutput, 0.0);
  EXPECT_EQ(modelState[0], 5.0);
}

TEST_F(ModelStep, EulerStepsMatchTheWorkedExampleBitForBit) {
  modelInitialize();
  modelInput = workedExampleInput;
  // The first row is the step taken on leaving initialization.
  for (const WorkedExampleRow& row : workedExample) {
    advanceOneStep(&modelRecord, OutputHold{});
    EXPECT_EQ(modelOutput, row.output);
    EXPECT_EQ(modelState[0], row.state);
    EXPECT_EQ(modelTime(), row.modelTime);
  }
  EXPECT_EQ(modelRecord.clockTick0, 4u);
  EXPECT_EQ(modelRecord.clockTick1, 4u);
  EXPECT_EQ(modelRecord.derivatives, modelRecord.derivativeWork.data());
  EXPECT_EQ(modelRecord.simTimeStep, majorTimeStep);
}

TEST_F(ModelStep, AHundredLocalStepsAfterInitialization) {
  modelInitialize();
  modelInput = workedExampleInput;
  for (int i = 0; i < 101; ++i) advanceOneStep(&modelRecord, OutputHold{});
  EXPECT_EQ(modelOutput, workedExampleHundred.output);
  EXPECT_EQ(modelState[0], workedExampleHundred.state);
  EXPECT_EQ(modelTime(), workedExampleHundred.modelTime);
}

TEST_F(ModelStep, StepCountsCarryIntoTheirHighHalves) {
  modelInitialize();
  modelRecord.clockTick0 = 4294967295u;
  modelRecord.clockTick1 = 4294967295u;
  modelStep(OutputHold{});
  // The count 2^32 times the step: 42949.67296 for the step of 1e-5.
  const double highTime = 4294967296.0 * localStepSize;
  EXPECT_EQ(modelRecord.solverInfo.targetTime, highTime);
  EXPECT_EQ(modelTime(), highTime);
  EXPECT_EQ(modelRecord.clockTick0, 0u);
  EXPECT_EQ(modelRecord.clockTickHigh0, 1u);
  EXPECT_EQ(modelRecord.clockTick1, 0u);
  EXPECT_EQ(modelRecord.clockTickHigh1, 1u);
  modelStep(OutputHold{});
  // The low half's time, then the high half's added: 42949.67297000001.
  EXPECT_EQ(modelRecord.solverInfo.targetTime, localStepSize + highTime);
  EXPECT_EQ(modelRecord.clockTick0, 1u);
  EXPECT_EQ(modelRecord.clockTickHigh0, 1u);
}

TEST_F(ModelStep, AnInputChangeReachesOnlyLaterUpdates) {
  modelInitialize();
  advanceOneStep(&modelRecord, OutputHold{});  // with input 0: the state stays 0
  modelInput = workedExampleInput;
  advanceOneStep(&modelRecord, OutputHold{});
  EXPECT_EQ(modelOutput, workedExampleLateInput.output);
  EXPECT_EQ(modelState[0], workedExampleLateInput.state);
  EXPECT_EQ(modelRecord.derivativeWork[0], 1.0);
}

TEST_F(ModelStep, AnUnpreparedRecordIsNeverFollowed) {
  // All zero: minor mode, null references. Only the output is computed.
  modelState[0] = 2.0;
  advanceOneStep(&modelRecord, OutputHold{});
  EXPECT_EQ(modelOutput, 2.0);
  EXPECT_EQ(modelState[0], 2.0);
  EXPECT_EQ(modelRecord.clockTick0, 0u);
  EXPECT_EQ(modelTime(), 0.0);
}

TEST_F(ModelStep, ReinitializationStartsAgainAndTerminateChangesNothing) {
  modelInitialize();
  modelInput = 1.0;
  for (int i = 0; i < 5; ++i) advanceOneStep(&modelRecord, OutputHold{});
  ModelRecord before = modelRecord;
  const StateVector state = modelState;
  modelTerminate();
  EXPECT_EQ(std::memcmp(&before, &modelRecord, sizeof before), 0);
  EXPECT_EQ(modelState, state);
  modelInitialize();
  EXPECT_EQ(modelRecord.clockTick0, 0u);
  EXPECT_EQ(modelRecord.clockTick1, 0u);
  EXPECT_EQ(modelTime(), 0.0);
  EXPECT_EQ(modelRecord.derivatives, nullptr);
  EXPECT_EQ(modelRecord.simTimeStep, majorTimeStep);
  // The state is the run's until an instantiation or reset starts it.
  EXPECT_EQ(modelState, state);
  startMasterSignals();
  EXPECT_EQ(modelState[0], 0.0);
  EXPECT_EQ(modelInput, 0.0);
}

}  // namespace
