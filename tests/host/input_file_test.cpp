// How the host reads input files and what value each type takes between,
// at and beyond their rows.
#include "run/input_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Builds one continuous input per type, in the order r, i, b, e. The tests pick variables by that
// position, so reordering the arrays would change which type each check exercises.
ModelDescription inputsOfEveryType() {
  ModelDescription d;
  const VariableType types[] = {VariableType::Real, VariableType::Integer, VariableType::Boolean,
                                VariableType::Enumeration};
  const char* names[] = {"r", "i", "b", "e"};
  // The bound must match the length of both arrays; k also serves as the value reference, so r
  // gets 0 and e gets 3.
  for (int k = 0; k < 4; ++k) {
    d.variables.push_back(ScalarVariable{names[k], static_cast<fmi2ValueReference>(k), "input",
                                         "continuous", types[k], std::nullopt, ""});
  }
  // Runs once the list is complete, since it indexes the names as they stand at that moment.
  indexByName(d);
  return d;
}

// An input file in the test's temporary folder, removed afterwards.
class InputFile : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove(path); }
  bool read(const std::string& text, std::string& error) {
    // Binary mode keeps line endings and stray bytes exactly as the test spells them. The
    // temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(path, std::ios::binary) << text;
    return readInputFile(path.string(), description, table, error);
  }
  // ctest runs each test in a process of its own, several at once: the
  // process id keeps their files apart.
  fs::path path = fs::temp_directory_path() / ("ostrel-input-" + std::to_string(getpid()) + ".csv");
  // Columns of the table point at variables inside this description, so it must stay in place
  // while the table is in use.
  ModelDescription description = inputsOfEveryType();
  // Tests that loop over cases read into this same table and then look at column 0, so they rely
  // on each successful read replacing what the last one left.
  InputTable table;
};

TEST_F(InputFile, RealsInterpolateOtherTypesHoldAndEqualTimesJump) {
  std::string error;
  // Two rows share time 2: Reals climb towards 10 before it and start from 20 after it. The
  // Boolean column mixes 0, true, false and 1 to cover both spellings.
  ASSERT_TRUE(read("time,r,i,b,e\n1,0,1,0,1\n2,10,5,true,2\n2,20,7,false,3\n4,40,9,1,4\n", error))
      << error;
  ASSERT_EQ(table.columns.size(), 4u);
  const struct {
    double time;
    double r, i, b, e;
  } expected[] = {
      {0.0, 0, 1, 0, 1},     // before the first row, the first
      {1.0, 0, 1, 0, 1},     //
      {1.5, 5, 1, 0, 1},     // between rows: Reals linear, the rest held
      {1.9, 9, 1, 0, 1},     //
      {2.0, 20, 7, 0, 3},    // at a jump, the later row
      {3.0, 30, 7, 0, 3},    //
      {4.0, 40, 9, 1, 4},    //
      {100.0, 40, 9, 1, 4},  // after the last row, the last
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.time);
    // Interpolated Reals may be off by rounding, as at 1.9, so they get a tolerance of a few units
    // in the last place; held values are compared exactly.
    EXPECT_DOUBLE_EQ(inputValueAt(table, table.columns[0], e.time), e.r);
    EXPECT_EQ(inputValueAt(table, table.columns[1], e.time), e.i);
    EXPECT_EQ(inputValueAt(table, table.columns[2], e.time), e.b);
    EXPECT_EQ(inputValueAt(table, table.columns[3], e.time), e.e);
  }
  // A point that misses the jump's time by rounding has reached it.
  EXPECT_EQ(inputValueAt(table, table.columns[1], 2.0 - 1e-15), 7.0);
}

TEST_F(InputFile, QuotedFieldsReadAsTheyAreWrittenAndSubnormalsAreNumbers) {
  description.variables[0].name = "r[1,2]";
  description.variables[1].name = "say \"i\"";
  description.variables[2].name = "two\nlines";
  // The fixture indexed the old names, so the renamed variables need indexing again before the
  // header can be matched.
  indexByName(description);
  std::string error;
  // The second name holds doubled quotes and the third a line break, so the header spans two
  // physical lines. Input e has no column, which is accepted and leaves three.
  ASSERT_TRUE(
      read("time,\"r[1,2]\",\"say \"\"i\"\"\",\"two\nlines\"\r\n"
           "\"0\",1e-310,+2,\"1\"\r\n",
           error))
      << error;
  ASSERT_EQ(table.columns.size(), 3u);
  EXPECT_EQ(table.columns[0].variable, &description.variables[0]);
  EXPECT_EQ(table.columns[1].variable, &description.variables[1]);
  EXPECT_EQ(table.columns[2].variable, &description.variables[2]);
  EXPECT_EQ(table.times, std::vector<double>{0.0});
  // 1e-310 lies below the smallest normal double, about 2.2e-308, yet must survive as itself and
  // not turn into zero or an error.
  EXPECT_EQ(table.columns[0].values, std::vector<double>{1e-310});
  EXPECT_EQ(table.columns[1].values, std::vector<double>{2.0});
  EXPECT_EQ(table.columns[2].values, std::vector<double>{1.0});
}

TEST_F(InputFile, InterpolationBetweenTheLargestValuesStaysFinite) {
  // The difference between 1e308 and -1e308 overflows to infinity, so a plain "first plus fraction
  // times difference" would fail here. The last case puts the same overflow in the time span: 0 is
  // halfway, giving 1.
  const struct {
    const char* text;
    double time;
    double value;
  } cases[] = {
      {"time,r\n0,1e308\n1,-1e308\n", 0.5, 0.0},
      {"time,r\n0,1e308\n1,-1e308\n", 1.0, -1e308},
      {"time,r\n0,-1.7976931348623157e308\n1,1.7976931348623157e308\n", 0.0,
       -1.7976931348623157e308},
      {"time,r\n-1e308,0\n1e308,2\n", 0.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    ASSERT_TRUE(read(c.text, error)) << error;
    EXPECT_EQ(inputValueAt(table, table.columns[0], c.time), c.value);
  }
}

TEST_F(InputFile, RefusesWhatItsTypesCannotHold) {
  // 2147483648 is one more than a 32-bit signed integer holds, and 1e-400 is too small even for a
  // subnormal double.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"time,i\n0,1.5\n", "line 2: '1.5' is not a value of i (Integer)"},
      {"time,i\n0,2147483648\n", "line 2: '2147483648' is not a value of i (Integer)"},
      {"time,b\n0,2\n", "line 2: '2' is not a value of b (Boolean)"},
      {"time,r\n0,nan\n", "line 2: 'nan' is not a value of r (Real)"},
      {"time,r\n0,\n", "line 2: '' is not a value of r (Real)"},
      {"time,r\n0,0x10\n", "line 2: '0x10' is not a value of r (Real)"},
      {"time,r\n0x1,0\n", "line 2: its time '0x1' is not a number"},
      {"time,r\n0,1e-400\n", "line 2: '1e-400' is not a value of r (Real)"},
      {"\xEF\xBB\xBFtime,r\n0,1\n", "line 1: it begins with a byte order mark (UTF-8 BOM)"},
      {"time,\"r\n0,1\n", "line 1: a quoted field is not closed"},
      {"time,\"r\"x\n0,1\n", "line 1: text follows the closing quote of a field"},
      {"time,\"a\nb\"\n0,1\n", "line 1: its header names 'a\\x0Ab', which is not an input"},
      {"", "has no header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(read(c.text, error));
    // Searches for a part of the message, so text around the expected words is allowed.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // A message stays on one line even when it quotes a name containing a line break, which
    // appears as \x0A.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

}  // namespace
