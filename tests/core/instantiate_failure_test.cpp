// Failure paths of instantiation and release that an importer cannot
// provoke: exhausted heap, a model reporting an error or a stop. Every path
// must give back what it took.
#include <gtest/gtest.h>

#include "failing_heap.h"
#include "fmi/instance.h"
#include "location/platform.h"
#include "log_records.h"
#include "model/model_data.h"
#include "ostrel_interface.h"
#include "recording_callbacks.h"

namespace {

class InstantiateFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    modelRecord = ModelRecord{};
    failAllocation(0);
  }
  void TearDown() override {
    // Frees what a test left alive, such as the instance of the binding test; after a failed
    // instantiation or a free of the test's own, currentInstance is null and nothing is left to
    // release.
    freeInstance(currentInstance);
    modelRecord = ModelRecord{};
    failAllocation(0);
    // failAllocation restarts the request count but not the live count, so a block that leaks in
    // any test shows up here.
    EXPECT_EQ(blocksLive(), 0);
  }

  // A resource location is passed so that the copy of the resource path is among the allocations
  // that the failure test counts.
  FmuInstance* instantiateUnit() {
    return instantiate("fmi2Instantiate", "unit", fmi2CoSimulation, modelGuid,
                       "file:///tmp/unit/resources", &callbacks, fmi2False, fmi2False);
  }

  std::vector<LogRecord> error(const std::string& format, const std::string& message) {
    return {errorRecord(recorder, "unit", format, message)};
  }

  // Must stay declared before callbacks, whose initializer takes a reference to it: members are
  // constructed in the order of declaration.
  Recorder recorder;
  fmi2CallbackFunctions callbacks = recordingCallbacks(recorder);
};

TEST_F(InstantiateFailure, EachAllocationFailureIsReportedAndReleasesTheRest) {
  FmuInstance* instance = instantiateUnit();
  ASSERT_NE(instance, nullptr);
  freeInstance(instance);
  // SetUp started the count at zero and releasing does not change it, so this is the number of
  // requests of one successful instantiation, and the bound of the loop below.
  const int allocations = allocationsMade();
  // The record, the name and GUID copies, the resource path, realVars,
  // the table of each other type that has variables (two for Strings, their
  // texts and their capacities) and outputHold.
  const int tables =
      (integerVariableCount > 0) + (booleanVariableCount > 0) + 2 * (stringVariableCount > 0);
  // Each comparison adds 1 or 0. A model with Integers and Strings but no Booleans would give 1 +
  // 0 + 2 = 3 tables, hence 9 allocations.
  ASSERT_EQ(allocations, 6 + tables);
  // Fails each request in turn. With n = 1 nothing has been taken yet; with the last n every other
  // block is already held and has to be given back.
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE(n);
    recorder.clear();
    failAllocation(n);
    EXPECT_EQ(instantiateUnit(), nullptr);
    EXPECT_EQ(recorder.logs, error("fmi2Instantiate: Memory allocation error.",
                                   "fmi2Instantiate: Memory allocation error."));
    EXPECT_EQ(currentInstance, nullptr);
    EXPECT_EQ(blocksLive(), 0);
  }
}

// The text used is the one that freeInstance accepts as a normal end, so this also shows that
// registration makes no such exception.
TEST_F(InstantiateFailure, ModelErrorAtRegistrationIsReported) {
  modelRecord.errorStatus = "Simulation finished";  // any text fails registration
  EXPECT_EQ(instantiateUnit(), nullptr);
  EXPECT_EQ(recorder.logs, error("Error during model registration: %s\n",
                                 "Error during model registration: Simulation finished\n"));
  EXPECT_EQ(currentInstance, nullptr);
  EXPECT_EQ(blocksLive(), 0);
}

TEST_F(InstantiateFailure, StopRequestIsReported) {
  modelRecord.stopRequested = 1;
  EXPECT_EQ(instantiateUnit(), nullptr);
  EXPECT_EQ(recorder.logs,
            error("stop requested in fmi2Instantiate", "stop requested in fmi2Instantiate"));
  EXPECT_EQ(currentInstance, nullptr);
  EXPECT_EQ(blocksLive(), 0);
}

TEST_F(InstantiateFailure, FreeReportsAModelErrorAndStillReleases) {
  FmuInstance* instance = instantiateUnit();
  ASSERT_NE(instance, nullptr);
  // Set only after the instantiation succeeded, since any error text present earlier would have
  // failed the registration instead.
  modelRecord.errorStatus = "solver diverged";
  freeInstance(instance);
  EXPECT_EQ(recorder.logs, error("%s", "solver diverged"));
  EXPECT_EQ(currentInstance, nullptr);
  EXPECT_EQ(blocksLive(), 0);
}

TEST_F(InstantiateFailure, FreeAcceptsTheNormalEndSilently) {
  FmuInstance* instance = instantiateUnit();
  ASSERT_NE(instance, nullptr);
  modelRecord.errorStatus = "Simulation finished";
  freeInstance(instance);
  EXPECT_TRUE(recorder.logs.empty());
  EXPECT_EQ(blocksLive(), 0);
}

TEST_F(InstantiateFailure, KeepsItsOwnCopyOfTheCallbackRecord) {
  FmuInstance* instance;
  {
    fmi2CallbackFunctions shortLived = recordingCallbacks(recorder);
    instance = instantiate("fmi2Instantiate", "unit", fmi2CoSimulation, modelGuid, nullptr,
                           &shortLived, fmi2False, fmi2False);
    // Blanked before its scope ends, so that an instance which kept only the pointer would not
    // find the old logger still lying in memory and pass by luck.
    shortLived = fmi2CallbackFunctions{};
  }
  ASSERT_NE(instance, nullptr);
  // Gives freeInstance something to report, which makes it use the logger it copied.
  modelRecord.errorStatus = "late";
  freeInstance(instance);
  EXPECT_EQ(recorder.logs, error("%s", "late"));
}

TEST_F(InstantiateFailure, BindsRealVariablesToTheSignalsAndTime) {
  FmuInstance* instance = instantiateUnit();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(currentInstance, instance);
  EXPECT_EQ(instance->model, &modelRecord);
  EXPECT_STREQ(instance->instanceName, "unit");
  EXPECT_STREQ(instance->guid, modelGuid);
  // file:///tmp/unit/resources as this platform converts it.
  EXPECT_STREQ(instance->resourcePath,
               pathSeparator[0] == '/' ? "/tmp/unit/resources" : "tmp\\unit\\resources");
  EXPECT_EQ(instance->realVars[uReference], &modelInput);
  EXPECT_EQ(instance->realVars[yReference], &modelOutput);
  // Unlike the two signals, which are the model's static data, the time lives inside the instance,
  // so this entry points into the instance's own block.
  EXPECT_EQ(instance->realVars[timeReference], &instance->time);
  EXPECT_EQ(instance->time, 0.0);
  for (std::size_t k = 0; k < realOutputReferences.size(); ++k) {
    EXPECT_EQ(instance->outputHold[k], 0.0);
  }
  // A type without variables has no table.
  EXPECT_EQ(instance->intVars == nullptr, integerVariableCount == 0);
  EXPECT_EQ(instance->boolVars == nullptr, booleanVariableCount == 0);
  EXPECT_EQ(instance->stringVars == nullptr, stringVariableCount == 0);
  EXPECT_EQ(instance->stringCapacities == nullptr, stringVariableCount == 0);
}

}  // namespace
