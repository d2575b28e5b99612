// The local step allocates nothing, however long the communication step.
#include "counting_allocator.h"
#include "unit_fixture.h"

namespace {

using HeapUse = UnitTest;

TEST_F(HeapUse, TheCounterSeesTheUnitsOwnAllocations) {
  unit.fmi.freeInstance(c);
  startCountingAllocations();
  c = unit.instantiate("unit");
  const long made = stopCountingAllocations();
  ASSERT_NE(c, nullptr);
  EXPECT_GE(made, 6);
}

TEST_F(HeapUse, ALongCommunicationStepMakesNoAllocation) {
  initialize(1.0);
  unit.recorder.stepsFinished.reserve(1);  // the recorder's own allocation
  startCountingAllocations();
  const fmi2Status status = doStep(0.0, 1.0);
  const long made = stopCountingAllocations();
  EXPECT_EQ(status, fmi2OK);
  EXPECT_EQ(made, 0);
  EXPECT_EQ(getReal(timeReference), 1.0);
}

}  // namespace
