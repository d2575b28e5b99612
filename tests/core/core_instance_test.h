// One live instance made on the core, with a recording logger, on a cleared
// model record. The record is cleared again before the instance is freed, so
// a model error that a test left behind is not reported on the way out.
#ifndef OSTREL_TESTS_CORE_INSTANCE_TEST_H
#define OSTREL_TESTS_CORE_INSTANCE_TEST_H

#include <gtest/gtest.h>

#include "fmi/instance.h"
#include "model/model_data.h"
#include "ostrel_interface.h"
#include "recording_callbacks.h"

class CoreInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    modelRecord = ModelRecord{};
    instance = instantiate("fmi2Instantiate", "unit", fmi2CoSimulation, modelGuid, nullptr,
                           &callbacks, fmi2False, fmi2False);
    ASSERT_NE(instance, nullptr);
  }
  void TearDown() override {
    modelRecord = ModelRecord{};
    freeInstance(instance);
  }

  Recorder recorder;
  fmi2CallbackFunctions callbacks = recordingCallbacks(recorder);
  FmuInstance* instance = nullptr;
};

#endif
