// A unit whose interface source has three rows more, an Integer `count`, a
// Boolean `flag` and a String `label`, all inputs that its equations do not
// read, loaded as an importer loads it beside the unit of this build: the
// variables must be there as declared, in the saved states too, and
// everything else as it was. check_added_variables.cmake builds it and
// passes --library=PATH --guid=GUID --main-library=PATH --main-guid=GUID.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crc32.h"
#include "loaded_unit.h"
#include "ostrel_interface.h"

namespace {

// These four are filled by main before the tests run; the fixture's members read the two paths
// when a test's fixture is constructed, so the paths must be set by then.
std::string libraryPath;
std::string descriptionGuid;
std::string mainLibraryPath;
std::string mainGuid;

// Each is the one variable of its type, so its first reference.
constexpr fmi2ValueReference countReference = 0;
constexpr fmi2ValueReference flagReference = 0;
constexpr fmi2ValueReference labelReference = 0;

// Where the added variables lie in a serialized state: after the record's
// four doubles and the doubles of u and y (offsets 73 to 120), in the order
// of their rows, before the state x. The label takes its 256 bytes.
constexpr std::size_t countOffset = 121;
// The Integer is saved in four bytes, so 121 + 4 = 125; the Boolean takes one, so the label fills
// bytes 126 to 381.
constexpr std::size_t flagOffset = 125;
constexpr std::size_t labelOffset = 126;
constexpr std::size_t labelBytes = 256;

// Gtest constructs a new fixture for each test, so both libraries are opened afresh and
// LoadedUnit's destructor frees the instance and closes the library. SetUp checks only the
// loading; each test instantiates the units it needs.
class AddedVariables : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(unit.loaded()) << unit.error;
    ASSERT_TRUE(mainUnit.loaded()) << mainUnit.error;
  }
  int count() {
    fmi2Integer value = -1;
    EXPECT_EQ(unit.fmi.getInteger(unit.c, &countReference, 1, &value), fmi2OK);
    return value;
  }
  fmi2Boolean flag() {
    // 7 is neither fmi2True nor fmi2False, so a call that reports success without writing the
    // value fails either comparison.
    fmi2Boolean value = 7;
    EXPECT_EQ(unit.fmi.getBoolean(unit.c, &flagReference, 1, &value), fmi2OK);
    return value;
  }
  std::string label() {
    fmi2String value = nullptr;
    EXPECT_EQ(unit.fmi.getString(unit.c, &labelReference, 1, &value), fmi2OK);
    return value == nullptr ? "<null>" : value;
  }
  // Returns void because gtest's ASSERT macros return from the function they stand in; a failure
  // here ends this helper, not the test that called it.
  void set(fmi2Integer newCount, fmi2Boolean newFlag, const char* newLabel) {
    ASSERT_EQ(unit.fmi.setInteger(unit.c, &countReference, 1, &newCount), fmi2OK);
    ASSERT_EQ(unit.fmi.setBoolean(unit.c, &flagReference, 1, &newFlag), fmi2OK);
    ASSERT_EQ(unit.fmi.setString(unit.c, &labelReference, 1, &newLabel), fmi2OK);
  }
  // The state is taken and freed within the call, so only the bytes outlive it. The size is asked
  // for first because the buffer must already have it when the state is written.
  static std::vector<fmi2Byte> serialized(LoadedUnit& loaded) {
    fmi2FMUstate state = nullptr;
    EXPECT_EQ(loaded.fmi.getFMUstate(loaded.c, &state), fmi2OK);
    size_t size = 0;
    EXPECT_EQ(loaded.fmi.serializedFMUstateSize(loaded.c, state, &size), fmi2OK);
    std::vector<fmi2Byte> bytes(size);
    EXPECT_EQ(loaded.fmi.serializeFMUstate(loaded.c, state, bytes.data(), size), fmi2OK);
    EXPECT_EQ(loaded.fmi.freeFMUstate(loaded.c, &state), fmi2OK);
    return bytes;
  }
  // The message of deserializing bytes into reader, or "" when accepted.
  static std::string refusal(LoadedUnit& reader, const std::vector<fmi2Byte>& bytes) {
    // Earlier messages are dropped so that the count and the text checked below belong to this
    // call alone.
    reader.recorder.clear();
    fmi2FMUstate state = nullptr;
    if (reader.fmi.deSerializeFMUstate(reader.c, bytes.data(), bytes.size(), &state) == fmi2OK) {
      reader.fmi.freeFMUstate(reader.c, &state);
      return "";
    }
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(reader.recorder.logs.size(), 1u);
    // The EXPECT above does not stop the function, so an empty log has to be caught before its
    // first entry is read.
    return reader.recorder.logs.empty() ? "no message" : reader.recorder.logs[0].message;
  }

  LoadedUnit unit{libraryPath};
  LoadedUnit mainUnit{mainLibraryPath};
};

TEST_F(AddedVariables, TheyStartAtTheirStartsAndTakeWhatIsSet) {
  EXPECT_NE(descriptionGuid, mainGuid);
  ASSERT_NO_FATAL_FAILURE(unit.instantiate(descriptionGuid));
  EXPECT_EQ(count(), 7);
  EXPECT_EQ(flag(), fmi2True);
  EXPECT_EQ(label(), "ostrel");
  ASSERT_EQ(unit.fmi.setupExperiment(unit.c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
  ASSERT_EQ(unit.fmi.enterInitializationMode(unit.c), fmi2OK);
  set(-42, fmi2False, "a label longer than the start");
  EXPECT_EQ(count(), -42);
  EXPECT_EQ(flag(), fmi2False);
  EXPECT_EQ(label(), "a label longer than the start");
  // Each is the only variable of its type.
  const fmi2ValueReference next = 1;
  fmi2Integer integer = 0;
  fmi2Boolean boolean = 0;
  fmi2String text = nullptr;
  EXPECT_EQ(unit.fmi.getInteger(unit.c, &next, 1, &integer), fmi2Error);
  EXPECT_EQ(unit.fmi.getBoolean(unit.c, &next, 1, &boolean), fmi2Error);
  EXPECT_EQ(unit.fmi.getString(unit.c, &next, 1, &text), fmi2Error);
}

TEST_F(AddedVariables, TheModelStepsAsTheUnitOfThisBuildBitForBit) {
  ASSERT_NO_FATAL_FAILURE(unit.start(descriptionGuid));
  ASSERT_NO_FATAL_FAILURE(mainUnit.start(mainGuid));
  set(3, fmi2False, "running");
  // Both units start with u = 1 and are given the same t and step size, while the added inputs
  // were set away from their starts in one of them only. Any influence they had on the equations
  // would show in y.
  for (int k = 0; k < 100; ++k) {
    const double t = k * 0.01;
    ASSERT_EQ(unit.fmi.doStep(unit.c, t, 0.01, fmi2True), fmi2OK);
    ASSERT_EQ(mainUnit.fmi.doStep(mainUnit.c, t, 0.01, fmi2True), fmi2OK);
    const double y = unit.real(yReference);
    const double expected = mainUnit.real(yReference);
    // Comparing bytes allows no rounding difference and even tells 0.0 from -0.0; the ASSERT stops
    // at the first step that differs.
    ASSERT_EQ(std::memcmp(&y, &expected, sizeof y), 0) << "at " << t;
  }
}

TEST_F(AddedVariables, ASavedStateHoldsThemAfterTheModelsOtherSignals) {
  ASSERT_NO_FATAL_FAILURE(unit.start(descriptionGuid));
  ASSERT_NO_FATAL_FAILURE(mainUnit.start(mainGuid));
  // A long text first, so that the saved short one shows its padding.
  set(0, fmi2False, "a text that leaves bytes behind it in the storage");
  set(0x01020304, fmi2True, "saved");
  ASSERT_EQ(unit.fmi.doStep(unit.c, 0.0, 0.1, fmi2True), fmi2OK);
  fmi2FMUstate saved = nullptr;
  ASSERT_EQ(unit.fmi.getFMUstate(unit.c, &saved), fmi2OK);
  const double savedOutput = unit.real(yReference);

  const std::vector<fmi2Byte> bytes = serialized(unit);
  ASSERT_EQ(bytes.size(), serialized(mainUnit).size() + 4 + 1 + labelBytes);
  // Four different bytes in the count make their order visible: 0x01020304 is saved low byte
  // first.
  const unsigned char countBytes[] = {0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(std::memcmp(bytes.data() + countOffset, countBytes, 4), 0);
  EXPECT_EQ(bytes[flagOffset], 1);
  // The expected field is "saved" followed by 251 zero bytes, so anything left of the longer text
  // set before would fail the comparison.
  std::vector<fmi2Byte> labelSaved(labelBytes, '\0');
  std::memcpy(labelSaved.data(), "saved", 5);
  EXPECT_EQ(
      std::vector<fmi2Byte>(bytes.begin() + labelOffset, bytes.begin() + labelOffset + labelBytes),
      labelSaved);

  set(5, fmi2False, "changed");
  // The values, the time and the output all move on from the saved point, so the checks below pass
  // only if the state is really restored.
  ASSERT_EQ(unit.fmi.doStep(unit.c, 0.1, 0.1, fmi2True), fmi2OK);
  ASSERT_EQ(unit.fmi.setFMUstate(unit.c, saved), fmi2OK);
  EXPECT_EQ(count(), 0x01020304);
  EXPECT_EQ(flag(), fmi2True);
  EXPECT_EQ(label(), "saved");
  EXPECT_EQ(unit.real(yReference), savedOutput);

  set(5, fmi2False, "changed");
  fmi2FMUstate read = nullptr;
  ASSERT_EQ(unit.fmi.deSerializeFMUstate(unit.c, bytes.data(), bytes.size(), &read), fmi2OK);
  ASSERT_EQ(unit.fmi.setFMUstate(unit.c, read), fmi2OK);
  EXPECT_EQ(count(), 0x01020304);
  EXPECT_EQ(label(), "saved");
  // Serializing again compares the whole state at once, including the flag, which is not read back
  // separately here.
  EXPECT_EQ(serialized(unit), bytes);
}

TEST_F(AddedVariables, SavedValuesThatNoRunStoresAreRefusedByName) {
  ASSERT_NO_FATAL_FAILURE(unit.start(descriptionGuid));
  const std::vector<fmi2Byte> bytes = serialized(unit);
  const auto impossible = [](const char* what) {
    return std::string("fmi2DeSerializeFMUstate: The serialized state holds a value of ") + what +
           " that no run can produce.";
  };
  // Each case sets length bytes from offset to value and seals the state.
  struct Case {
    const char* name;
    std::size_t offset;
    std::size_t length;
    int value;
    std::string message;
  };
  // The label still holds its start "ostrel", whose terminator is at index 6, so index 7 is the
  // first byte that must be zero. Setting the count's high byte to 0x80 turns 7 into 0x80000007,
  // or -2147483641, an ordinary Integer, so the empty message expects acceptance.
  const Case cases[] = {
      {"flag 2", flagOffset, 1, 2, impossible("flag")},
      {"a label with no end", labelOffset, labelBytes, 'x', impossible("label")},
      {"bytes after the label's end", labelOffset + 7, 1, 'x', impossible("label")},
      {"a negative count", countOffset + 3, 1, 0x80, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<fmi2Byte> changed = bytes;
    std::memset(changed.data() + k.offset, k.value, k.length);
    // The last four bytes hold the CRC of all before them, low byte first: 0x11223344 would be
    // stored as 44 33 22 11. It is recomputed so that the refusal concerns the changed value and
    // not the checksum.
    const std::size_t sealed = changed.size() - 4;
    const unsigned long crc = crc32Of(std::string(changed.begin(), changed.begin() + sealed));
    for (int i = 0; i < 4; ++i) changed[sealed + i] = static_cast<fmi2Byte>(crc >> (8 * i));
    EXPECT_EQ(refusal(unit, changed), k.message);
  }
}

TEST_F(AddedVariables, EachUnitRefusesTheOthersStateAsAnotherUnits) {
  ASSERT_NO_FATAL_FAILURE(unit.start(descriptionGuid));
  ASSERT_NO_FATAL_FAILURE(mainUnit.start(mainGuid));
  struct Case {
    const char* name;
    LoadedUnit& writer;
    LoadedUnit& reader;
    const std::string& readerGuid;
  };
  const Case cases[] = {
      {"this build's state read by the other", mainUnit, unit, descriptionGuid},
      {"the other's state read by this build", unit, mainUnit, mainGuid},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The two states also differ in length by 261 bytes, yet the one message expected is about the
    // GUID, and it names the reader's, not the writer's.
    EXPECT_EQ(refusal(k.reader, serialized(k.writer)),
              "fmi2DeSerializeFMUstate: The serialized state is of another unit: its GUID is not " +
                  k.readerGuid + ".");
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed gtest's own flags from argv; takeArguments would otherwise
  // reject them as unknown.
  if (!takeArguments(argc, argv,
                     {{"--library=", &libraryPath},
                      {"--guid=", &descriptionGuid},
                      {"--main-library=", &mainLibraryPath},
                      {"--main-guid=", &mainGuid}})) {
    // RUN_ALL_TESTS returns 0 or 1, so 2 tells a wrong command line from a failed test.
    return 2;
  }
  return RUN_ALL_TESTS();
}
