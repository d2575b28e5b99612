// How the interface answers a model that reports an error or asks to stop.
// This model never does, so the record is set by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core_instance_test.h"
#include "fmi/communication_step.h"
#include "fmi/instance.h"
#include "fmi/modes.h"
#include "log_records.h"
#include "model/model_data.h"
#include "ostrel_interface.h"
#include "recording_callbacks.h"
#include "worked_example.h"

namespace {

class ModelRequests : public CoreInstanceTest {
 protected:
  void SetUp() override {
    CoreInstanceTest::SetUp();
    // Prepares the model directly, so that leaving initialization is the next thing to happen; the
    // step taken there gives the first row of the worked example.
    modelInitialize();
    modelInput = workedExampleInput;
  }
  std::vector<LogRecord> error(const std::string& format, const std::string& message) {
    return {errorRecord(recorder, "unit", format, message)};
  }
};

TEST_F(ModelRequests, StopAfterLeavingInitializationFailsAfterTheStep) {
  modelRecord.stopRequested = 1;
  EXPECT_EQ(exitInitializationMode("fmi2ExitInitializationMode", *instance), fmi2Error);
  // The state already has the value of the first row, so the step ran before the stop request was
  // answered.
  EXPECT_EQ(modelState[0], workedExample[0].state);
  EXPECT_EQ(recorder.logs, error("stop requested in fmi2ExitInitializationMode",
                                 "stop requested in fmi2ExitInitializationMode"));
}

TEST_F(ModelRequests, StopDuringACommunicationStepStillAdvancesTheTime) {
  ASSERT_EQ(exitInitializationMode("fmi2ExitInitializationMode", *instance), fmi2OK);
  modelRecord.stopRequested = 1;
  // A communication step of 1e-3 is 100 local steps of 1e-5. The pending stop lets none of them
  // run, yet the time still moves to the end of the step and stepFinished is called with the
  // error.
  EXPECT_EQ(doStep(*instance, 0.0, 1e-3, "fmi2DoStep"), fmi2Error);
  EXPECT_EQ(modelState[0], workedExample[0].state);  // no local step ran
  EXPECT_EQ(instance->time, 1e-3);
  EXPECT_EQ(recorder.logs, error("stop requested in fmi2DoStep", "stop requested in fmi2DoStep"));
  EXPECT_EQ(recorder.stepsFinished,
            (std::vector<StepFinishedRecord>{StepFinishedRecord{&recorder, fmi2Error}}));
}

TEST_F(ModelRequests, ResetReportsAModelErrorWithoutRebinding) {
  modelRecord.errorStatus = "solver diverged";
  // The null serves as a marker: a rebinding would put the address of modelOutput back, so finding
  // null afterwards shows that the reset ended before it.
  instance->realVars[yReference] = nullptr;
  // The way a step reaches its outputs is decided when they are bound, so it has to be decided
  // again after an entry is changed by hand.
  decideStepWay(outputHoldOf(*instance));
  EXPECT_EQ(resetInstance("fmi2Reset", *instance), fmi2Error);
  EXPECT_EQ(recorder.logs, error("%s", "solver diverged"));
  EXPECT_EQ(instance->realVars[yReference], nullptr);
}

// The reset looks at the error text twice. Its first check accepts this text as a normal end, but
// registration accepts none, so the only message comes from there.
TEST_F(ModelRequests, ResetPassesTheNormalEndThenFailsRegistration) {
  modelRecord.errorStatus = "Simulation finished";
  EXPECT_EQ(resetInstance("fmi2Reset", *instance), fmi2Error);
  EXPECT_EQ(recorder.logs, error("Error during model registration: %s\n",
                                 "Error during model registration: Simulation finished\n"));
}

TEST_F(ModelRequests, ResetReportsAStopAfterRebinding) {
  modelRecord.stopRequested = 1;
  instance->realVars[yReference] = nullptr;
  decideStepWay(outputHoldOf(*instance));
  EXPECT_EQ(resetInstance("fmi2Reset", *instance), fmi2Error);
  EXPECT_EQ(recorder.logs, error("stop requested in fmi2Reset", "stop requested in fmi2Reset"));
  // Here the marker is gone, so a stop request, unlike a model error, is answered only after the
  // variables were bound again.
  EXPECT_EQ(instance->realVars[yReference], &modelOutput);
}

// A master whose logger frees the instance on the first message it gets,
// and notes every callback by its format.
struct FreeingMaster {
  FmuInstance* instance = nullptr;
  std::vector<std::string> seen;
};

// The parameter named message receives the format, and the variable arguments are not read, so
// seen holds texts such as "%s" rather than the expanded message.
extern "C" void freeingLogger(fmi2ComponentEnvironment environment, fmi2String, fmi2Status,
                              fmi2String, fmi2String message, ...) {
  auto& master = *static_cast<FreeingMaster*>(environment);
  master.seen.push_back(message);
  // The pointer is taken and cleared before the free, because freeInstance may itself log and so
  // enter this function again while the first call is still running.
  FmuInstance* const instance = master.instance;
  master.instance = nullptr;  // the master's guard: one free, whatever follows
  if (instance != nullptr) freeInstance(instance);
}

// Recorded so that the test can show it is absent: once the logger has freed the instance, doStep
// must not go on to report the end of the step.
extern "C" void noteStepFinished(fmi2ComponentEnvironment environment, fmi2Status) {
  static_cast<FreeingMaster*>(environment)->seen.push_back("stepFinished");
}

TEST(ModelRequestReports, ALoggerThatFreesTheInstanceEndsTheCallWithOneRelease) {
  struct Place {
    const char* name;
    const char* errorStatus;
    bool stopRequested;
    fmi2Status (*call)(FmuInstance&);
    std::vector<std::string> seen;
  };
  // The expected messages follow from what the free inside the logger finds. It reports "solver
  // diverged" again, giving two entries; it accepts "Simulation finished" silently and does not
  // report a stop request, giving one.
  const Place places[] = {
      // The free inside the logger reports the error once more itself.
      {"fmi2FreeInstance",
       "solver diverged",
       false,
       [](FmuInstance& i) {
         // freeInstance returns no status, so the constant lets this place share the check made
         // for the others.
         freeInstance(&i);
         return fmi2Error;
       },
       {"%s", "%s"}},
      {"fmi2Reset, model error",
       "solver diverged",
       false,
       [](FmuInstance& i) { return resetInstance("fmi2Reset", i); },
       {"%s", "%s"}},
      {"fmi2Reset, registration",
       "Simulation finished",
       false,
       [](FmuInstance& i) { return resetInstance("fmi2Reset", i); },
       {"Error during model registration: %s\n"}},
      {"fmi2Reset, stop",
       nullptr,
       true,
       [](FmuInstance& i) { return resetInstance("fmi2Reset", i); },
       {"stop requested in fmi2Reset"}},
      {"fmi2ExitInitializationMode, stop",
       nullptr,
       true,
       [](FmuInstance& i) { return exitInitializationMode("fmi2ExitInitializationMode", i); },
       {"stop requested in fmi2ExitInitializationMode"}},
      {"fmi2DoStep, stop",
       nullptr,
       true,
       [](FmuInstance& i) { return doStep(i, 0.0, 1e-3, "fmi2DoStep"); },
       {"stop requested in fmi2DoStep"}},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    FreeingMaster master;
    // The master is passed as the environment, through which both callbacks find it.
    const fmi2CallbackFunctions callbacks{freeingLogger, nullptr, nullptr, noteStepFinished,
                                          &master};
    modelRecord = ModelRecord{};
    FmuInstance* instance = instantiate("fmi2Instantiate", "unit", fmi2CoSimulation, modelGuid,
                                        nullptr, &callbacks, fmi2False, fmi2False);
    ASSERT_NE(instance, nullptr);
    modelInitialize();
    // Both requests are set after instantiation, which would otherwise fail on them.
    modelRecord.errorStatus = place.errorStatus;
    modelRecord.stopRequested = place.stopRequested ? 1 : 0;
    // The logger can free the instance only from here on, so a message during the preparation
    // would not.
    master.instance = instance;
    // The counter runs on from place to place, so only its difference tells of a single release.
    const std::uint64_t released = releasedInstances;
    // The instance is gone when the call returns, so the checks that follow read only globals and
    // the master.
    EXPECT_EQ(place.call(*instance), fmi2Error);
    EXPECT_EQ(releasedInstances, released + 1);
    EXPECT_EQ(currentInstance, nullptr);
    EXPECT_EQ(master.seen, place.seen);
    modelRecord = ModelRecord{};
    freeInstance(instance);  // gone: ignored
  }
}

TEST(LocalStepCount, LargestCountsAndThoseThatDoNotFit) {
  // 21474.83647 and 21474.83648 for the step of 1e-5.
  const double largest = 2147483647.0 * localStepSize;
  // One step more than the largest 32-bit signed count, 2147483647. Such sizes, and NaN, give
  // INT32_MIN, which is then rejected as a count.
  const double tooLarge = 2147483648.0 * localStepSize;
  EXPECT_EQ(localStepCount(largest), 2147483647);
  EXPECT_TRUE(isWholeLocalSteps(largest, localStepCount(largest), timeTolerance));
  EXPECT_EQ(localStepCount(tooLarge), INT32_MIN);
  EXPECT_FALSE(isWholeLocalSteps(tooLarge, localStepCount(tooLarge), largestTimeTolerance));
  EXPECT_EQ(localStepCount(std::numeric_limits<double>::quiet_NaN()), INT32_MIN);
  // -0.5 truncates to 0; the sign test rejects it.
  EXPECT_EQ(localStepCount(-localStepSize), 0);
  EXPECT_FALSE(isWholeLocalSteps(-localStepSize, 0, largestTimeTolerance));
  // A size this close to zero would pass a comparison by distance alone, so its rejection rests on
  // the sign.
  EXPECT_FALSE(isWholeLocalSteps(-0.0 - 1e-300, 0, largestTimeTolerance));
  EXPECT_TRUE(isWholeLocalSteps(0.0, 0, timeTolerance));
}

}  // namespace
