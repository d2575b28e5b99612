// The general rules for integer, boolean and string tables. The unit has
// none of these variables, so the rules are exercised on tables made here.
#include <gtest/gtest.h>

#include "fmi/variable_access.h"
#include "log_records.h"
#include "recording_callbacks.h"

namespace {

// Runs `getVariables` and `setVariables` with the integer, boolean and string access types on an
// instance put together by hand, without `instantiate`. Its tables hold pointers to the fixture's
// own arrays, so a test can look at the stored value directly after a call. A value reference is
// the index into the table of its type. Logging is on, and the recorder shows what was logged
// beside what was stored.
class VariableTables : public ::testing::Test {
 protected:
  void SetUp() override {
    instance.instanceName = name;
    instance.functions = recordingCallbacks(recorder);
    instance.loggingOn = fmi2True;
    instance.intVars = intRefs;
    instance.boolVars = boolRefs;
    instance.stringVars = stringRefs;
    instance.stringCapacities = capacities;
  }
  LogRecord info(const std::string& format, const std::string& message) {
    return infoRecord(recorder, "tables", format, message);
  }

  char name[7] = "tables";
  Recorder recorder;
  FmuInstance instance{};
  int32_t ints[2] = {10, 20};
  int32_t* intRefs[2] = {&ints[0], &ints[1]};
  uint8_t bools[2] = {0, 2};
  uint8_t* boolRefs[2] = {&bools[0], &bools[1]};
  char text[4] = "abc";
  char* stringRefs[1] = {text};
  // The capacity includes the terminator, so 4 leaves room for three characters.
  int32_t capacities[1] = {4};
};

TEST_F(VariableTables, Integers) {
  // The crossed order shows that values follow their position in the request: the first value
  // belongs to reference 1.
  const fmi2ValueReference vr[] = {1, 0};
  fmi2Integer values[2] = {};
  ASSERT_EQ(getVariables<IntegerAccess>(instance, vr, 2, values, 2), fmi2OK);
  EXPECT_EQ(values[0], 20);
  EXPECT_EQ(values[1], 10);
  // The 10 equals what is stored already; the last record below shows that such a write is logged
  // all the same.
  const fmi2Integer written[] = {-7, 10};
  ASSERT_EQ(setVariables<IntegerAccess>(instance, vr, 2, written, 2), fmi2OK);
  EXPECT_EQ(ints[1], -7);
  EXPECT_EQ(recorder.logs.back(), info("setInteger vr:%d, value:%d", "setInteger vr:0, value:10"));
  EXPECT_EQ(recorder.logs.front(), info("getInteger vr:%d, value:%d", "getInteger vr:1, value:20"));
}

TEST_F(VariableTables, BooleansAreNormalisedButLoggedRaw) {
  // Starts from 7 so that an element left unwritten could not pass for true or false.
  const fmi2ValueReference vr[] = {0, 1};
  fmi2Boolean values[2] = {7, 7};
  ASSERT_EQ(getVariables<BooleanAccess>(instance, vr, 2, values, 2), fmi2OK);
  EXPECT_EQ(values[0], fmi2False);
  EXPECT_EQ(values[1], fmi2True);  // a stored 2 reads as true
  const fmi2Boolean written[] = {5, 0};
  // Drops the records of the reading, as the whole list is compared below.
  recorder.clear();
  ASSERT_EQ(setVariables<BooleanAccess>(instance, vr, 2, written, 2), fmi2OK);
  EXPECT_EQ(bools[0], 1);
  EXPECT_EQ(bools[1], 0);
  EXPECT_EQ(recorder.logs, (std::vector<LogRecord>{
                               info("setBoolean vr:%d, value:%u", "setBoolean vr:0, value:5"),
                               info("setBoolean vr:%d, value:%u", "setBoolean vr:1, value:0")}));
}

TEST_F(VariableTables, StringsAreCutToTheirBufferAndReadInPlace) {
  const fmi2ValueReference vr[] = {0};
  fmi2String read = nullptr;
  ASSERT_EQ(getVariables<StringAccess>(instance, vr, 1, &read, 1), fmi2OK);
  EXPECT_EQ(read, text);  // the buffer itself, not a copy
  const fmi2String longer[] = {"wxyz"};
  ASSERT_EQ(setVariables<StringAccess>(instance, vr, 1, longer, 1), fmi2OK);
  // Of "wxyz" three characters and the terminator fit, while the log shows the text as it was
  // passed.
  EXPECT_STREQ(read, "wxy");  // the caller's pointer sees the new text
  EXPECT_EQ(recorder.logs.back(), info("setString vr:%d, value:%s", "setString vr:0, value:wxyz"));
  // An equal text leaves the buffer alone, bytes after the terminator too.
  text[0] = 'a';
  // Makes the buffer "a", a terminator and then 'Q'. Copying or padding the equal text again could
  // wipe the 'Q', which is how the test would notice.
  text[1] = '\0';
  text[2] = 'Q';
  const fmi2String same[] = {"a"};
  ASSERT_EQ(setVariables<StringAccess>(instance, vr, 1, same, 1), fmi2OK);
  EXPECT_EQ(text[2], 'Q');
}

TEST_F(VariableTables, ATextFromTheBufferItselfIsStored) {
  // What fmi2GetString handed out, shifted by one: source and target overlap.
  const fmi2ValueReference vr[] = {0};
  // Points at "bc" inside the target. Clearing the buffer before copying, or a copy that cannot
  // handle overlap, could destroy the source.
  const fmi2String tail[] = {text + 1};
  ASSERT_EQ(setVariables<StringAccess>(instance, vr, 1, tail, 1), fmi2OK);
  EXPECT_STREQ(text, "bc");
}

TEST_F(VariableTables, ANullTextIsRefusedAtItsElement) {
  const fmi2ValueReference vr[] = {0};
  const fmi2String values[] = {nullptr};
  // Null is an error and not an empty text, and the buffer keeps what it held.
  EXPECT_EQ(setVariables<StringAccess>(instance, vr, 1, values, 1), fmi2Error);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(recorder.logs,
            (std::vector<LogRecord>{errorRecord(recorder, "tables", "invalid memory access",
                                                "invalid memory access")}));
}

}  // namespace
