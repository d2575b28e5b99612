// A state that cannot be had from the heap is reported, leaves the out
// argument alone, and leaves nothing behind.
#include <gtest/gtest.h>

#include <vector>

#include "failing_heap.h"
#include "fmi/fmu_state.h"
#include "fmi/instance.h"
#include "log_records.h"
#include "model/model_data.h"
#include "ostrel_interface.h"
#include "recording_callbacks.h"

namespace {

TEST(FmuStateHeap, ExhaustedHeapIsReportedByGetAndDeSerialize) {
  modelRecord = ModelRecord{};
  failAllocation(0);
  Recorder recorder;
  const fmi2CallbackFunctions callbacks = recordingCallbacks(recorder);
  FmuInstance* instance = instantiate("fmi2Instantiate", "unit", fmi2CoSimulation, modelGuid,
                                      nullptr, &callbacks, fmi2False, fmi2False);
  ASSERT_NE(instance, nullptr);
  modelInitialize();
  fmi2FMUstate held = nullptr;
  // This state is issued while the heap still works, because the end of the test needs one to
  // overwrite.
  ASSERT_EQ(getFmuState("fmi2GetFMUstate", *instance, held), fmi2OK);
  std::vector<fmi2Byte> bytes(serializedStateSize);
  ASSERT_EQ(serializeFmuState("fmi2SerializeFMUstate", *instance, held, bytes.data(), bytes.size()),
            fmi2OK);

  failAllocation(1);
  fmi2FMUstate state = nullptr;
  EXPECT_EQ(getFmuState("fmi2GetFMUstate", *instance, state), fmi2Error);
  EXPECT_EQ(state, nullptr);
  // Armed again because the failed request above already used up number 1; without this the next
  // request would be number 2 and succeed.
  failAllocation(1);
  EXPECT_EQ(
      deSerializeFmuState("fmi2DeSerializeFMUstate", *instance, bytes.data(), bytes.size(), state),
      fmi2Error);
  EXPECT_EQ(state, nullptr);
  const auto error = [&](const char* function) {
    return errorRecord(recorder, "unit", "%s: Memory allocation error.",
                       std::string(function) + ": Memory allocation error.");
  };
  EXPECT_EQ(recorder.logs,
            (std::vector<LogRecord>{error("fmi2GetFMUstate"), error("fmi2DeSerializeFMUstate")}));
  // Overwriting an issued state takes nothing from the heap.
  failAllocation(1);
  // The heap is still armed here, so fmi2OK proves that the block of held was reused: a fresh
  // request would have been number 1 and failed.
  EXPECT_EQ(getFmuState("fmi2GetFMUstate", *instance, held), fmi2OK);
  EXPECT_EQ(
      deSerializeFmuState("fmi2DeSerializeFMUstate", *instance, bytes.data(), bytes.size(), held),
      fmi2OK);

  failAllocation(0);
  // The test never frees held itself. The count of zero below therefore holds only if freeing the
  // instance also releases the states it issued and that are still outstanding.
  freeInstance(instance);
  EXPECT_EQ(blocksLive(), 0);
}

}  // namespace
