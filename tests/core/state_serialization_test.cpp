// The serialized form of an FMU state: its fixed layout, its checksum, and
// the refusal of values that no run can produce. Blobs are made here with
// the core's own writer and checksum, so a damaged field can be re-sealed.
#include "fmi/state_serialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core_instance_test.h"
#include "fmi/fmu_state.h"
#include "fmi/instance.h"
#include "log_records.h"
#include "model/model_data.h"
#include "model/model_step.h"
#include "ostrel_interface.h"
#include "recording_callbacks.h"

namespace {

// Checks that `StateValues` come back from their bytes unchanged and that a blob with a wrong
// field is refused with a message naming it. `runValues` gives an accepted baseline, and most
// refusal cases change little in it before `bytesOf` turns it into a blob. A blob patched by hand
// goes through `reseal`, so that the field under test is refused and not the checksum. The
// `StateRefusal` tests work on a live instance and the global `modelRecord`, so a test that sets
// its error status must reset it.
constexpr std::size_t checksumOffset = stateChecksumOffset;

std::vector<unsigned char> bytesOf(const StateValues& values) {
  std::vector<unsigned char> bytes(serializedStateSize);
  serializeState(values, bytes.data());
  return bytes;
}

// Writes the checksum again after a field was changed.
void reseal(std::vector<unsigned char>& bytes) {
  // The checksum covers the bytes before it and not itself, so it can be computed over a blob that
  // still holds the old one.
  const uint32_t crc = crc32(bytes.data(), checksumOffset);
  // Low byte first, whatever the machine's own order: 0xCBF43926 is stored as 26 39 F4 CB.
  for (int i = 0; i < 4; ++i)
    bytes[checksumOffset + i] = static_cast<unsigned char>(crc >> (8 * i));
}

// The values of a model that has run: bound, derivatives bound, counts set.
StateValues runValues() {
  StateValues v{};
  v.modelBound = true;
  v.derivativesBound = true;
  v.simTimeStep = majorTimeStep;
  // Eight different bytes over the low and high word, so that swapped bytes or swapped words show
  // up in the layout test.
  v.clockTick0 = 0x01020304u;
  v.clockTickHigh0 = 0x0A0B0C0Du;
  v.clockTick1 = 0x01020304u;
  v.clockTickHigh1 = 0x0A0B0C0Du;
  v.targetTime = 1.25;
  v.derivativeWork.fill(-0.5);
  // The reader accepts no other step size for a bound record, so this has to be the model's
  // constant.
  v.stepSize = localStepSize;
  v.modelTime = 1.25;
  // NaN and -0.0 test bit-exact storage: NaN is unequal to itself and -0.0 equals 0.0, so an
  // ordinary comparison would judge both wrongly.
  v.variables.u = std::numeric_limits<double>::quiet_NaN();
  v.variables.y = -0.0;
  v.modelState.fill(0.75);
  v.variables.time = 1.0;
  v.outputHolds[0] = 0.625;
  return v;
}

TEST(StateSerialization, ChecksumIsCrc32) {
  // The usual check input for CRC-32. The length 9 leaves out the terminator, which would change
  // the sum.
  const char check[] = "123456789";
  EXPECT_EQ(crc32(reinterpret_cast<const unsigned char*>(check), 9), 0xCBF43926u);
  EXPECT_EQ(crc32(nullptr, 0), 0u);
}

TEST(StateSerialization, LayoutIsFixedLittleEndian) {
  const std::vector<unsigned char> bytes = bytesOf(runValues());
  // Stops the test on a wrong size, because the checks below index the bytes directly.
  ASSERT_EQ(bytes.size(), builtSerializedStateSize);
  EXPECT_EQ(std::memcmp(bytes.data(), "OSTRELST", 8), 0);
  EXPECT_EQ(bytes[8], 1);  // format version 1, low byte first
  // The combined value is zero only if the three upper version bytes are.
  EXPECT_EQ(bytes[9] | bytes[10] | bytes[11], 0);
  // The GUID takes bytes 12 to 49 and is stored without a terminator.
  EXPECT_EQ(std::memcmp(bytes.data() + 12, modelGuid, 38), 0);
  EXPECT_EQ(bytes[stateFlagsOffset], 3);        // model and derivatives bound
  EXPECT_EQ(bytes[stateErrorStatusOffset], 0);  // no error status
  EXPECT_EQ(bytes[savedRecordOffsets.stopRequested], 0);
  const unsigned char mode[] = {1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data() + savedRecordOffsets.simTimeStep, mode, 4), 0);
  // The low word comes first and the high word follows directly, so the pair reads as one 64-bit
  // little-endian count, 0x0A0B0C0D01020304.
  const unsigned char tick[] = {0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A};
  EXPECT_EQ(std::memcmp(bytes.data() + savedRecordOffsets.clockTick0, tick, 8), 0);
  // 1.25 is 0x3FF4000000000000.
  const unsigned char targetTime[] = {0, 0, 0, 0, 0, 0, 0xF4, 0x3F};
  EXPECT_EQ(std::memcmp(bytes.data() + savedRecordOffsets.targetTime, targetTime, 8), 0);
  // The output holds are the last doubles, before the checksum.
  const unsigned char hold[] = {0, 0, 0, 0, 0, 0, 0xE4, 0x3F};
  // The hold of 0.625 is 0x3FE4000000000000, so its last two bytes are E4 and 3F.
  EXPECT_EQ(std::memcmp(bytes.data() + stateOutputHoldsOffset, hold, 8), 0);
  const uint32_t crc = crc32(bytes.data(), stateChecksumOffset);
  const unsigned char* sum = bytes.data() + stateChecksumOffset;
  // The top byte is widened to unsigned before the shift; as a plain int, a byte of 0x80 or more
  // would be shifted into the sign bit.
  EXPECT_EQ(sum[0] | sum[1] << 8 | sum[2] << 16 | uint32_t{sum[3]} << 24, crc);
}

TEST(StateSerialization, ValuesReadBackBitForBit) {
  // The default values stand for a record that was never initialised, which is a valid state to
  // save too.
  for (const StateValues& written : {runValues(), StateValues{}}) {
    const std::vector<unsigned char> bytes = bytesOf(written);
    StateValues read{};
    const char* what = nullptr;
    ASSERT_EQ(deserializeState(bytes.data(), bytes.size(), read, &what), StateReading::read);
    // Compares the bytes written from both values, since comparing the fields would fail on NaN
    // and miss a lost sign of zero.
    EXPECT_EQ(bytesOf(read), bytes);
  }
}

class StateRefusal : public CoreInstanceTest {
 protected:
  // The message of a refused blob, or "" when it was accepted.
  std::string refusal(const std::vector<unsigned char>& bytes) {
    // Empties the log so that the count of one below covers this call alone, even when a test asks
    // for several refusals.
    recorder.clear();
    fmi2FMUstate state = nullptr;
    const fmi2Status status =
        deSerializeFmuState("fmi2DeSerializeFMUstate", *instance,
                            reinterpret_cast<const fmi2Byte*>(bytes.data()), bytes.size(), state);
    if (status == fmi2OK) return "";
    // The caller must not receive a handle when the blob is refused.
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(recorder.logs.size(), 1u);
    return recorder.logs.empty() ? "no message" : recorder.logs[0].message;
  }
};

TEST_F(StateRefusal, ImpossibleValuesAreRefusedByName) {
  const auto impossible = [](const char* what) {
    return std::string("fmi2DeSerializeFMUstate: The serialized state holds a ") + what +
           " that no run can produce.";
  };
  struct Case {
    const char* what;
    StateValues values;
    std::size_t offset;  // the byte set to value, or 0 for none
    unsigned char value;
    std::string message;
  };
  StateValues minorMode = runValues();
  minorMode.simTimeStep = minorTimeStep;
  StateValues otherMode = runValues();
  otherMode.simTimeStep = 2;
  StateValues negativeMode = runValues();
  negativeMode.simTimeStep = -1;
  StateValues otherStep = runValues();
  otherStep.stepSize = 2 * localStepSize;
  StateValues nanStep = runValues();
  nanStep.stepSize = std::numeric_limits<double>::quiet_NaN();
  StateValues unboundWithCounts{};
  unboundWithCounts.clockTick1 = 1;
  StateValues unboundWithTime{};
  // -0.0 compares equal to 0.0 but has its sign bit set, so it is refused only if the reader looks
  // at the bits.
  unboundWithTime.modelTime = -0.0;
  StateValues unboundMajor{};
  unboundMajor.simTimeStep = majorTimeStep;
  StateValues stepsWithoutDerivatives = runValues();
  // The step counts stay non-zero here, which contradicts a record whose derivatives were never
  // bound.
  stepsWithoutDerivatives.derivativesBound = false;
  StateValues wrappedCount = runValues();
  // Both words are zero while the derivatives are still bound. This has to be accepted, so a zero
  // count must not be taken as proof that no step was made.
  wrappedCount.clockTick0 = 0;
  wrappedCount.clockTickHigh0 = 0;
  StateValues stop = runValues();
  stop.stopRequested = 2;
  StateValues stopRequested = runValues();
  stopRequested.stopRequested = 1;
  StateValues finished = runValues();
  finished.simulationFinished = true;
  // Signals and continuous states may hold whatever a diverging model computes, so NaN and
  // infinity pass.
  StateValues nanTimes = runValues();
  nanTimes.variables.time = std::numeric_limits<double>::quiet_NaN();
  nanTimes.modelState.fill(std::numeric_limits<double>::infinity());
  // Only the model record has to be untouched before initialization; the signals are separate and
  // may already have values.
  StateValues unboundSignals{};
  unboundSignals.variables.u = 3.0;
  unboundSignals.variables.time = 2.0;
  // The first rows go through `StateValues`, the last four patch a raw byte. Patching reaches
  // values the struct cannot hold, such as error status 2, where `simulationFinished` knows only
  // true and false.
  const Case cases[] = {
      {"minor mode", minorMode, 0, 0, impossible("minor mode in an initialized record")},
      {"mode 2", otherMode, 0, 0, impossible("mode")},
      {"mode -1", negativeMode, 0, 0, impossible("mode")},
      {"step size of two local steps", otherStep, 0, 0, impossible("step size")},
      {"step size NaN", nanStep, 0, 0, impossible("step size")},
      {"unprepared record with counts", unboundWithCounts, 0, 0,
       impossible("uninitialized model record")},
      {"unprepared record with -0.0", unboundWithTime, 0, 0,
       impossible("uninitialized model record")},
      {"unprepared record in major mode", unboundMajor, 0, 0,
       impossible("uninitialized model record")},
      {"steps without derivatives", stepsWithoutDerivatives, 0, 0,
       impossible("derivatives binding")},
      {"a step count wrapped to zero", wrappedCount, 0, 0, ""},
      {"stop flag 2", stop, 0, 0, impossible("stop flag")},
      {"a stop requested", stopRequested, 0, 0, impossible("stop flag")},
      {"finished", finished, 0, 0, impossible("\"Simulation finished\" error status")},
      {"NaN time and infinite state", nanTimes, 0, 0, ""},
      {"unprepared record, signals set", unboundSignals, 0, 0, ""},
      {"flags 8", runValues(), stateFlagsOffset, 15, impossible("binding flags")},
      {"derivatives without the model", StateValues{}, stateFlagsOffset, 2,
       impossible("binding flags")},
      {"error status 1", runValues(), stateErrorStatusOffset, 1,
       impossible("\"Simulation finished\" error status")},
      {"error status 2", runValues(), stateErrorStatusOffset, 2, impossible("error status")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<unsigned char> bytes = bytesOf(k.values);
    // Offset 0 can mean "no patch" because byte 0 belongs to the leading "OSTRELST", which no case
    // changes. The checksum must be renewed after the patch.
    if (k.offset != 0) {
      bytes[k.offset] = k.value;
      reseal(bytes);
    }
    EXPECT_EQ(refusal(bytes), k.message);
  }
}

TEST_F(StateRefusal, StateOfAnotherUnitIsRefused) {
  std::vector<unsigned char> bytes = bytesOf(runValues());
  // The swap changes the character whatever it was: 'a' becomes 'b', anything else becomes 'a'.
  bytes[13] = bytes[13] == 'a' ? 'b' : 'a';  // a valid checksum over another GUID
  reseal(bytes);
  EXPECT_EQ(refusal(bytes), std::string("fmi2DeSerializeFMUstate: The serialized state is of "
                                        "another unit: its GUID is not ") +
                                modelGuid + ".");
}

TEST_F(StateRefusal, OtherVersionIsRefusedBeforeItsSize) {
  // A later format may be longer; the version is what to tell.
  std::vector<unsigned char> bytes = bytesOf(runValues());
  // Turns the version into 0x0101, which is 257. The blob is not resealed and also changes its
  // length, so the expected message appears only if the version is judged before both.
  bytes[9] = 1;
  bytes.resize(400);
  EXPECT_EQ(refusal(bytes),
            "fmi2DeSerializeFMUstate: The serialized state has another format version; "
            "expected 1.");
}

TEST_F(StateRefusal, ModelErrorStatusOtherThanFinishedCannotBeSaved) {
  modelRecord.errorStatus = "solver diverged";
  fmi2FMUstate state = nullptr;
  EXPECT_EQ(getFmuState("fmi2GetFMUstate", *instance, state), fmi2Error);
  EXPECT_EQ(state, nullptr);
  // A record holds the format as well as the finished message, so the status text must be passed
  // as an argument and not be built into the format.
  EXPECT_EQ(recorder.logs,
            (std::vector<LogRecord>{errorRecord(
                recorder, "unit", "fmi2GetFMUstate: The model's error status cannot be saved: %s",
                "fmi2GetFMUstate: The model's error status cannot be saved: solver diverged")}));
  // The record is global and outlives this test.
  modelRecord.errorStatus = nullptr;
}

TEST_F(StateRefusal, RestoreBindsTheRecordAsInitializationDoes) {
  // The finished text and the references come back bound, not from bytes:
  // the restored record steps exactly like the one that was saved.
  modelInitialize();
  modelInput = 1.0;
  for (int i = 0; i < 3; ++i) advanceOneStep(&modelRecord, outputHoldOf(*instance));
  modelRecord.errorStatus = simulationFinishedText;
  StateValues saved{};
  ASSERT_TRUE(captureState(*instance, saved));
  // A plain copy whose inner pointers still refer to `modelRecord`, so it serves below only for
  // values and for the solver name.
  const ModelRecord before = modelRecord;
  // A fourth step, made after the capture, supplies the result that the restored record has to
  // reproduce.
  advanceOneStep(&modelRecord, outputHoldOf(*instance));
  const StateVector next = modelState;

  // Wipes the record so that the pointers and values checked below can only come from
  // `restoreState`.
  modelRecord = ModelRecord{};
  restoreState(*instance, saved);
  const SolverInfo& solver = modelRecord.solverInfo;
  EXPECT_EQ(modelRecord.errorStatus, simulationFinishedText);
  // The references point into the record itself, so they have to be set anew; no saved byte could
  // supply them.
  EXPECT_EQ(solver.simTimeStepRef, &modelRecord.simTimeStep);
  EXPECT_EQ(solver.workVectorsRef, modelRecord.workVectors);
  EXPECT_EQ(solver.solverName, before.solverInfo.solverName);
  EXPECT_EQ(solver.stepSizeRef, &modelRecord.stepSize);
  EXPECT_EQ(solver.derivativesRef, &modelRecord.derivatives);
  EXPECT_EQ(solver.timeRef, &modelRecord.modelTimeRef);
  EXPECT_EQ(solver.contStatesRef, &modelRecord.contStates);
  EXPECT_EQ(modelRecord.contStates, modelState.data());
  EXPECT_EQ(modelRecord.derivatives, modelRecord.derivativeWork.data());
  EXPECT_EQ(modelRecord.workVectors[0], modelRecord.derivativeWork.data());
  EXPECT_EQ(modelRecord.modelTimeRef, &modelRecord.timeArray[0]);
  EXPECT_EQ(solver.targetTime, before.solverInfo.targetTime);
  EXPECT_EQ(modelRecord.derivativeWork, before.derivativeWork);
  // Three and not four, because the state was captured before the extra step.
  EXPECT_EQ(modelRecord.clockTick0, 3u);
  EXPECT_EQ(modelRecord.clockTick1, 3u);
  EXPECT_EQ(modelRecord.timeArray[0], before.timeArray[0]);
  EXPECT_EQ(modelRecord.simTimeStep, majorTimeStep);
  // Repeats the fourth step. Exact equality holds only if the states, input, holds and counts that
  // the step uses were all restored.
  advanceOneStep(&modelRecord, outputHoldOf(*instance));
  EXPECT_EQ(modelState, next);
  modelRecord.errorStatus = nullptr;
}

}  // namespace
