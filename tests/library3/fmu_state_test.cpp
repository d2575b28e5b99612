// FMU states of the FMI 3.0 unit: a saved state brings a run back, in
// memory and serialized; a state of the FMI 2.0 unit is refused here, and
// this unit's there, each with one message.
#include <cstring>
#include <vector>

#include "fmi3_unit.h"
#include "importer.h"
#include "ostrel_interface.h"

namespace {

// The outputs of count steps of 0.001 from t with input u.
std::vector<double> outputsOf(Fmi3Unit& unit, double t, int count, double u) {
  std::vector<double> outputs;
  for (int k = 0; k < count; ++k) {
    // The input is set again before each step, so a run does not depend on the input an earlier
    // run left.
    unit.setFloat64(u3, u);
    // The time is computed from k, not summed up, so rounding does not build up: from t = 0.01, k
    // = 3 gives 0.013.
    EXPECT_EQ(unit.doStep(t + k * 0.001, 0.001), fmi3OK);
    outputs.push_back(unit.getFloat64(y3));
  }
  return outputs;
}

// Each test starts from a co-simulation instance that has taken ten steps of 0.001 with u = 1. It
// stands at time 0.01, which is the time the tests go on from, and its state is that of a run
// under way.
class Fmi3States : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(unit.loaded()) << unit.loadError << unit.missing;
    ASSERT_NE(unit.coSimulation(), nullptr);
    unit.initialize(1.0);
    outputsOf(unit, 0.0, 10, 1.0);
  }
  Fmi3Unit unit;
};

TEST_F(Fmi3States, ASavedStateBringsTheRunBack) {
  fmi3FMUState state = nullptr;
  ASSERT_EQ(unit.fmi.getFMUState(unit.instance, &state), fmi3OK);
  // Moves the instance on to 0.02 with another input, so the saved state is no longer the current
  // one when it is set.
  const std::vector<double> first = outputsOf(unit, 0.01, 10, -2.0);
  ASSERT_EQ(unit.fmi.setFMUState(unit.instance, state), fmi3OK);
  // The second run names 0.01 as its start again, so the time has to come back along with the
  // state. The outputs are compared exactly.
  EXPECT_EQ(outputsOf(unit, 0.01, 10, -2.0), first);
  // Takes the address of the handle, as the call also sets the handle to null.
  ASSERT_EQ(unit.fmi.freeFMUState(unit.instance, &state), fmi3OK);
  EXPECT_EQ(state, nullptr);
  EXPECT_TRUE(unit.messages.empty());
}

TEST_F(Fmi3States, ASerializedStateBringsTheRunBack) {
  fmi3FMUState state = nullptr;
  ASSERT_EQ(unit.fmi.getFMUState(unit.instance, &state), fmi3OK);
  size_t size = 0;
  // The size is asked for first, because the buffer is the caller's to provide.
  ASSERT_EQ(unit.fmi.serializedFMUStateSize(unit.instance, state, &size), fmi3OK);
  std::vector<fmi3Byte> bytes(size);
  ASSERT_EQ(unit.fmi.serializeFMUState(unit.instance, state, bytes.data(), size), fmi3OK);
  // Freed before the bytes are used, so what is restored below comes from the bytes and not from
  // the saved state.
  ASSERT_EQ(unit.fmi.freeFMUState(unit.instance, &state), fmi3OK);
  const std::vector<double> first = outputsOf(unit, 0.01, 10, -2.0);
  fmi3FMUState restored = nullptr;
  ASSERT_EQ(unit.fmi.deserializeFMUState(unit.instance, bytes.data(), size, &restored), fmi3OK);
  ASSERT_EQ(unit.fmi.setFMUState(unit.instance, restored), fmi3OK);
  EXPECT_EQ(outputsOf(unit, 0.01, 10, -2.0), first);
  ASSERT_EQ(unit.fmi.freeFMUState(unit.instance, &restored), fmi3OK);
  EXPECT_TRUE(unit.messages.empty());
}

// What the instance itself finds wrong it reports under the name of the
// FMI 3.0 function the master called, not under an FMI 2.0 one.
TEST_F(Fmi3States, ADamagedStateIsRefusedUnderTheFmi3Name) {
  fmi3FMUState state = nullptr;
  ASSERT_EQ(unit.fmi.getFMUState(unit.instance, &state), fmi3OK);
  size_t size = 0;
  ASSERT_EQ(unit.fmi.serializedFMUStateSize(unit.instance, state, &size), fmi3OK);
  std::vector<fmi3Byte> bytes(size);
  ASSERT_EQ(unit.fmi.serializeFMUState(unit.instance, state, bytes.data(), size), fmi3OK);
  // Flips one bit of the last byte and keeps the length, so the size cannot give the damage away.
  bytes.back() ^= 0x01;
  fmi3FMUState restored = nullptr;
  EXPECT_EQ(unit.fmi.deserializeFMUState(unit.instance, bytes.data(), size, &restored), fmi3Error);
  // A refused call must not hand out a state: the handle keeps its null.
  EXPECT_EQ(restored, nullptr);
  ASSERT_EQ(unit.messages.size(), 1u);
  EXPECT_EQ(unit.messages[0].status, fmi3Error);
  EXPECT_EQ(unit.messages[0].text,
            "fmi3DeserializeFMUState: The serialized state is damaged: its checksum does not "
            "match.");
}

TEST_F(Fmi3States, AStateOfTheFmi2UnitIsRefused) {
  Importer unit2;
  ASSERT_NE(unit2.library, nullptr) << unit2.loadError;
  // Both libraries are now loaded in one process, each with an instance of its own.
  fmi2Component c = unit2.instantiate();
  ASSERT_NE(c, nullptr);
  fmi2FMUstate state2 = nullptr;
  ASSERT_EQ(unit2.fmi.getFMUstate(c, &state2), fmi2OK);
  size_t size = 0;
  ASSERT_EQ(unit2.fmi.serializedFMUstateSize(c, state2, &size), fmi2OK);
  std::vector<fmi2Byte> bytes(size);
  ASSERT_EQ(unit2.fmi.serializeFMUstate(c, state2, bytes.data(), size), fmi2OK);

  fmi3FMUState state3 = nullptr;
  // The bytes are whole and undamaged. The cast is needed because FMI 2.0 bytes are char and FMI
  // 3.0 bytes are unsigned 8-bit integers; the contents stay the same.
  EXPECT_EQ(unit.fmi.deserializeFMUState(
                unit.instance, reinterpret_cast<const fmi3Byte*>(bytes.data()), size, &state3),
            fmi3Error);
  EXPECT_EQ(state3, nullptr);
  ASSERT_EQ(unit.messages.size(), 1u);
  // The message names where the state comes from, so it is told apart from a damaged one.
  EXPECT_EQ(unit.messages[0].text,
            "fmi3DeserializeFMUState: The state was serialized by the FMI 2.0 unit; this unit "
            "reads only its own.");
  // The test made this state and this instance through the function table, so it frees them
  // itself, the state first.
  unit2.fmi.freeFMUstate(c, &state2);
  unit2.fmi.freeInstance(c);
}

// A handle of the other library's is none this instance issued.
TEST_F(Fmi3States, AnFmi2HandleIsRefused) {
  Importer unit2;
  ASSERT_NE(unit2.library, nullptr) << unit2.loadError;
  fmi2Component c = unit2.instantiate();
  ASSERT_NE(c, nullptr);
  fmi2FMUstate state2 = nullptr;
  ASSERT_EQ(unit2.fmi.getFMUstate(c, &state2), fmi2OK);
  // Both standards declare the state handle as a void pointer, so this compiles without a cast and
  // only the unit's own check can refuse it. The handle is live, but in the other library.
  EXPECT_EQ(unit.fmi.setFMUState(unit.instance, state2), fmi3Error);
  ASSERT_EQ(unit.messages.size(), 1u);
  EXPECT_EQ(unit.messages[0].text,
            "fmi3SetFMUState: The FMU state was not issued by this instance, or was freed.");
  unit2.fmi.freeFMUstate(c, &state2);
  unit2.fmi.freeInstance(c);
}

TEST_F(Fmi3States, ThisUnitsStateIsRefusedByTheFmi2Unit) {
  fmi3FMUState state = nullptr;
  ASSERT_EQ(unit.fmi.getFMUState(unit.instance, &state), fmi3OK);
  size_t size = 0;
  ASSERT_EQ(unit.fmi.serializedFMUStateSize(unit.instance, state, &size), fmi3OK);
  std::vector<fmi3Byte> bytes(size);
  ASSERT_EQ(unit.fmi.serializeFMUState(unit.instance, state, bytes.data(), size), fmi3OK);
  // The serialized bytes do not need the saved state any more, so it can go before they are read.
  ASSERT_EQ(unit.fmi.freeFMUState(unit.instance, &state), fmi3OK);

  Importer unit2;
  ASSERT_NE(unit2.library, nullptr) << unit2.loadError;
  fmi2Component c = unit2.instantiate();
  ASSERT_NE(c, nullptr);
  fmi2FMUstate state2 = nullptr;
  EXPECT_EQ(unit2.fmi.deSerializeFMUstate(c, reinterpret_cast<const fmi2Byte*>(bytes.data()), size,
                                          &state2),
            fmi2Error);
  EXPECT_EQ(state2, nullptr);
  // Only the number of messages and the status are checked here, not the text.
  ASSERT_EQ(unit2.recorder.logs.size(), 1u);
  EXPECT_EQ(unit2.recorder.logs[0].status, fmi2Error);
  unit2.fmi.freeInstance(c);
}

}  // namespace
