// How a sweep reads its table of runs and shares them out: what it refuses
// before any run, and which runs each share of an array takes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "sweep/runs_table.h"
#include "sweep/shard.h"

namespace {

namespace fs = std::filesystem;

// Checks the reading of a table of runs and the sharing out of its rows without starting the host.
// The table tests build a small model description by hand, write a text to a temporary file and
// look at the runs or the error that readRunsTable gives back. The shard tests parse the --shard
// text or a made-up Slurm environment, held in a map that a lookup function reads in place of the
// real one, and then count how many shares take each run. A map set by one test stays until the
// next assignment, so each shard test that uses it sets it before the call.
ModelDescription settableOfEveryType() {
  ModelDescription d;
  // The tests use r, i, b and u as columns that are accepted; s and y are there to be refused, one
  // for its type String and the other as an output.
  const struct {
    const char* name;
    const char* causality;
    const char* variability;
    VariableType type;
  } rows[] = {
      {"r", "parameter", "fixed", VariableType::Real},
      {"i", "parameter", "fixed", VariableType::Integer},
      {"b", "input", "discrete", VariableType::Boolean},
      {"u", "input", "continuous", VariableType::Real},
      {"s", "parameter", "fixed", VariableType::String},
      {"y", "output", "continuous", VariableType::Real},
  };
  // References count up from 0 in the order of the rows, so each variable has one of its own.
  fmi2ValueReference reference = 0;
  for (const auto& row : rows) {
    d.variables.push_back(
        ScalarVariable{row.name, reference++, row.causality, row.variability, row.type, {}, ""});
  }
  // Comes after the loop, when the list of variables is complete.
  indexByName(d);
  return d;
}

// Gives each test a table file and a description to read it against. The process id in the file
// name keeps test programs running at the same time off each other's file.
class RunsTable : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove(path); }
  bool read(const std::string& text, std::string& error) {
    // The stream is a temporary that is destroyed at the end of this statement, so the text is
    // flushed and the file closed before it is read. Writing also replaces whatever an earlier
    // call in the same test left there.
    std::ofstream(path, std::ios::binary) << text;
    return readRunsTable(path.string(), description, table, error);
  }
  fs::path path = fs::temp_directory_path() / ("ostrel-runs-" + std::to_string(getpid()) + ".csv");
  ModelDescription description = settableOfEveryType();
  SweepRuns table;
  // Refers into table, so it shows the result of the latest read without being set again.
  std::vector<SweepRun>& runs = table.runs;
};

// The lines end in CRLF and a blank line follows the last run; neither may end up in a value or
// count as a run.
TEST_F(RunsTable, NamedRunsTakeTypedValuesAndEmptyCellsLeaveTheStartValue) {
  std::string error;
  ASSERT_TRUE(read("run,r,i,b\r\nfast,2.5,-3,true\r\nslow,,7,0\r\n\r\n", error)) << error;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].name, "fast");
  ASSERT_EQ(runs[0].startValues.size(), 3u);
  EXPECT_EQ(runs[0].startValues[0].value, 2.5);
  EXPECT_EQ(runs[0].startValues[1].value, -3.0);
  // Values of each type are held as numbers: true becomes 1 and the 0 of the second run stays 0.
  EXPECT_EQ(runs[0].startValues[2].value, 1.0);
  EXPECT_EQ(runs[1].name, "slow");
  // The empty r cell adds no entry, so the list is shorter than the header and its first entry is
  // i. An entry has to be matched by its variable, not by its column.
  ASSERT_EQ(runs[1].startValues.size(), 2u);
  EXPECT_EQ(runs[1].startValues[0].variable->name, "i");
  EXPECT_EQ(runs[1].startValues[1].value, 0.0);
}

// Header cells may be quoted as well, and a comma inside quotes belongs to the name and does not
// split the field.
TEST_F(RunsTable, QuotedFieldsAreReadAsTheyAreWritten) {
  std::string error;
  ASSERT_TRUE(read("\"run\",\"r\"\n\"one, two\",\"1.5\"\n", error)) << error;
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].name, "one, two");
  ASSERT_EQ(runs[0].startValues.size(), 1u);
  EXPECT_EQ(runs[0].startValues[0].value, 1.5);
}

// A table may come through a pipe, where the file's size cannot be taken.
TEST_F(RunsTable, ATableThroughAPipeIsReadAsFromAFile) {
  const std::string text = "run,u\nfirst,0.5\nsecond,-2\n";
  // mkfifo fails on a path that exists, so a leftover file is removed first.
  fs::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Opening a pipe blocks until its other end is opened too, so the writer has to be a process of
  // its own. That is also why the fixture's read() is not used here: it would wait at its own
  // write.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    std::ofstream(path, std::ios::binary) << text;
    // Leaves without the exit handlers and the flushing of buffers that the child copied from the
    // test program.
    _exit(0);
  }
  std::string error;
  const bool read = readRunsTable(path.string(), description, table, error);
  int status = 0;
  // Reaps the writer before the first ASSERT that could end the test early.
  waitpid(writer, &status, 0);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].name, "second");
  ASSERT_EQ(runs[1].startValues.size(), 1u);
  EXPECT_EQ(runs[1].startValues[0].value, -2.0);
}

// The width is that of the largest number: ten runs have two digits, so the first is 01, and the
// names sort as the runs do.
TEST_F(RunsTable, UnnamedRunsAreNumberedToOneWidth) {
  std::string text = "u\n";
  for (int k = 0; k < 10; ++k) text += std::to_string(k) + "\n";
  std::string error;
  ASSERT_TRUE(read(text, error)) << error;
  ASSERT_EQ(runs.size(), 10u);
  EXPECT_EQ(runs[0].name, "01");
  EXPECT_EQ(runs[9].name, "10");
  EXPECT_EQ(runs[9].startValues[0].value, 9.0);
}

TEST_F(RunsTable, RefusesBadTablesWithOneLineThatSaysWhere) {
  // The expected text is only a part of the message; the path before it and the absence of a line
  // break are checked in the loop. One literal is split after \x01 because the b that follows
  // would otherwise be read as a further hex digit.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "has no runs"},
      {"run,r\n", "has no runs"},
      {"q\n1\n", "line 1: the unit has no variable q"},
      {"y\n1\n", "line 1: y may not be set before initialization"},
      {"s\nx\n", "line 1: s is a String"},
      {"r,r\n1,2\n", "line 1: r is named twice"},
      {"r,i\n1,2\n1.5,2.5\n", "line 3: i is an integer (Integer), not '2.5'"},
      {"b\nyes\n", "line 2: b is a Boolean: true, false, 1 or 0, not 'yes'"},
      {"r\ninf\n", "line 2: r is a Real: a finite number, not 'inf'"},
      {"r,i\n1,2\n1\n", "line 3: has 1 fields, the header 2"},
      {"r,i\n1,2,3\n", "line 2: has 3 fields, the header 2"},
      {"run,r\na,1\nb,2\na,3\n", "line 4: the run a is named twice"},
      {"run,r\nsummary,1\n", "line 2: 'summary' cannot name a run"},
      {"run,r\n../up,1\n", "line 2: '../up' cannot name a run"},
      {"run,r\n,1\n", "line 2: '' cannot name a run"},
      {"run,r\n\"a,1\n", "line 2: a quoted field is not closed"},
      {"run,r\n\"a\"b,1\n", "line 2: text follows the closing quote of a field"},
      {"\xEF\xBB\xBFrun,r\na,1\n", "line 1: it begins with a byte order mark (UTF-8 BOM)"},
      {"run,r\na\x01"
       "b,1\n",
       "line 2: 'a\\x01b' cannot name a run"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(read(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // The message has to begin with the table's path.
    EXPECT_EQ(error.rfind(path.string(), 0), 0u) << error;
  }
}

TEST_F(RunsTable, NamesAreRefusedWhereTheirFileNameWouldBeTooLongAndShownWhole) {
  // <run>.csv of 245 bytes is the longest taken.
  std::string error;
  // 241 bytes and the four of .csv make 245, which is accepted; one byte more is refused.
  EXPECT_TRUE(read("run,r\n" + std::string(241, 'n') + ",1\n", error)) << error;
  EXPECT_FALSE(read("run,r\n" + std::string(242, 'n') + ",1\n", error));
  EXPECT_NE(error.find("a file name of at most 245 bytes"), std::string::npos) << error;
  // A NUL byte, in a name or a value, is shown and the line goes on past it.
  for (const std::string& text :
       {std::string("run,r\na\0b,1\n", 12), std::string("r\n1\0x\n", 7)}) {
    // Both texts are built with a length, as a string made from the bare literal would end at the
    // NUL.
    EXPECT_FALSE(read(text, error));
    EXPECT_NE(error.find("\\x00"), std::string::npos) << error;
    // The byte must appear in its written form only; a raw NUL would cut the message short
    // wherever it is handled as a C string.
    EXPECT_EQ(error.find('\0'), std::string::npos);
    // The text that starts with "run" has the NUL in a run's name, the other one in a value of r,
    // and the messages differ accordingly.
    EXPECT_NE(error.find(text.find("run") == 0 ? "cannot name a run" : "not '1\\x00x'"),
              std::string::npos)
        << error;
  }
}

// A table of many rows is read in parts side by side: it must read, and
// refuse, exactly as one read row by row, wherever its parts are cut.
TEST_F(RunsTable, ALargeTableReadsAndFailsAsRowByRow) {
  constexpr int rows = 40000;
  // Builds a table with up to two faults. badRow is replaced by the text bad, and repeatRow takes
  // the name r7 again. Rows count from 1, so 0 means no such fault, and row k stands on line k + 1
  // because of the header.
  const auto table = [&](int badRow, const std::string& bad, int repeatRow) {
    std::string text = "run,u,i\n";
    for (int k = 1; k <= rows; ++k) {
      if (k == badRow) {
        text += bad + "\n";
      } else {
        text += "r" + std::to_string(k == repeatRow ? 7 : k) + "," + std::to_string(k) + ".5," +
                std::to_string(-k) + "\n";
      }
    }
    // The blank lines at the end must not count as runs, also when the table is read in parts.
    return text + "\n\n";
  };
  std::string error;
  ASSERT_TRUE(read(table(0, "", 0), error)) << error;
  ASSERT_EQ(runs.size(), static_cast<std::size_t>(rows));
  // Samples from the start, middle and end, with two neighbours at 4096. Each value is derived
  // from its row number, so a part put in the wrong place would show: row 4097 must hold 4097.5
  // and -4097.
  for (const int k : {1, 2, 4096, 4097, 20000, 39999, rows}) {
    const SweepRun& run = runs[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(run.name, "r" + std::to_string(k));
    ASSERT_EQ(run.startValues.size(), 2u);
    EXPECT_EQ(run.startValues[0].value, k + 0.5);
    EXPECT_EQ(run.startValues[1].value, -k);
  }
  const struct {
    int badRow;
    const char* bad;
    int repeatRow;
    const char* error;
  } cases[] = {
      {0, "", 36001, "line 36002: the run r7 is named twice"},
      {36000, "r36000,x,1", 0, "line 36001: u is a Real: a finite number, not 'x'"},
      // The earlier fault is told, whichever part finds it first.
      {36000, "r36000,x,1", 12000, "line 12001: the run r7 is named twice"},
      {12000, "r12000,x,1", 36000, "line 12001: u is a Real"},
      {24000, "r24000,1", 0, "line 24001: has 2 fields, the header 3"},
      // A repeated name is told before its own row's values.
      {24000, "r7,x,1", 0, "line 24001: the run r7 is named twice"},
      {24000, "summary,1,1", 28000, "line 24001: 'summary' cannot name a run"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(read(table(c.badRow, c.bad, c.repeatRow), error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.error << " gave: " << error;
  }
  // A fault is told at its own line in every part of the table.
  for (int k = 1; k <= rows; k += 4999) {
    EXPECT_FALSE(read(table(k, "r" + std::to_string(k), 0), error));
    const std::string where = "line " + std::to_string(k + 1) + ": has 1 fields";
    EXPECT_NE(error.find(where), std::string::npos) << where << " gave: " << error;
  }
}

// The index counts from 0 and must be below the count, so 7/8 is the last share of eight and 8/8
// is refused. Signs, spaces and further parts are refused as well.
TEST(Shard, IsReadAsIOfK) {
  const struct {
    const char* text;
    bool valid;
    std::size_t index, count;
  } cases[] = {
      {"0/1", true, 0, 1},  {"3/8", true, 3, 8},   {"7/8", true, 7, 8},   {"8/8", false, 0, 0},
      {"1/0", false, 0, 0}, {"-1/2", false, 0, 0}, {"1", false, 0, 0},    {"1/2/3", false, 0, 0},
      {"/2", false, 0, 0},  {"a/2", false, 0, 0},  {" 1/2", false, 0, 0},
  };
  for (const auto& c : cases) {
    Shard shard = wholeSweep;
    std::string error;
    EXPECT_EQ(parseShard(c.text, shard, error), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(shard.index, c.index) << c.text;
      EXPECT_EQ(shard.count, c.count) << c.text;
    } else {
      // The message has to name the option, so that the user knows which argument to correct.
      EXPECT_NE(error.find("--shard"), std::string::npos) << error;
    }
  }
}

// Stands in for the process environment, so the tests neither depend on nor change the real
// variables.
std::map<std::string, std::string> environment;
// Returns a null pointer for a name that is not set, as getenv does. The pointer leads into the
// map and holds only until environment is assigned again.
const char* fromEnvironment(const char* name) {
  const auto found = environment.find(name);
  return found == environment.end() ? nullptr : found->second.c_str();
}

// An array's tasks, as Slurm describes each of them in its environment.
std::map<std::string, std::string> arrayTask(std::size_t id, std::size_t count, std::size_t min,
                                             std::size_t max, std::size_t step) {
  return {{"SLURM_ARRAY_TASK_ID", std::to_string(id)},
          {"SLURM_ARRAY_TASK_COUNT", std::to_string(count)},
          {"SLURM_ARRAY_TASK_MIN", std::to_string(min)},
          {"SLURM_ARRAY_TASK_MAX", std::to_string(max)},
          {"SLURM_ARRAY_TASK_STEP", std::to_string(step)}};
}

// The index is the task's distance from the first id divided by the step: id 13 of an array from 1
// by 4 gives (13 - 1) / 4 = 3. No variables at all mean the whole sweep, 0/1.
TEST(Shard, ComesFromTheSlurmArrayTaskCountedFromItsFirstIndex) {
  // Where no first id is given it counts as 0, so id 8 of 8 is refused alone but is index 7 with a
  // first id of 1. The list 0,1,5 has three tasks where its range by 1 would have six, and this
  // mismatch shows that it is no range.
  const struct {
    std::map<std::string, std::string> variables;
    bool valid;
    std::size_t index, count;
  } cases[] = {
      {{}, true, 0, 1},
      {{{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_COUNT", "8"}}, true, 0, 8},
      {{{"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_COUNT", "8"}}, true, 7, 8},
      {{{"SLURM_ARRAY_TASK_ID", "8"},
        {"SLURM_ARRAY_TASK_COUNT", "8"},
        {"SLURM_ARRAY_TASK_MIN", "1"}},
       true,
       7,
       8},
      {arrayTask(6, 8, 0, 14, 2), true, 3, 8},  // --array=0-14:2
      {arrayTask(14, 8, 0, 14, 2), true, 7, 8},
      {arrayTask(13, 4, 1, 13, 4), true, 3, 4},  // --array=1-15:4 ends at 13
      {{{"SLURM_ARRAY_TASK_ID", "8"}, {"SLURM_ARRAY_TASK_COUNT", "8"}}, false, 0, 0},
      // A step Slurm does not tell leaves the indices past the count.
      {{{"SLURM_ARRAY_TASK_ID", "6"},
        {"SLURM_ARRAY_TASK_COUNT", "4"},
        {"SLURM_ARRAY_TASK_MIN", "0"}},
       false,
       0,
       0},
      {arrayTask(3, 8, 0, 14, 2), false, 0, 0},   // off the step
      {arrayTask(16, 8, 0, 14, 2), false, 0, 0},  // past the last
      {arrayTask(0, 3, 0, 5, 1), false, 0, 0},    // --array=0,1,5: no range
      {arrayTask(0, 8, 0, 14, 0), false, 0, 0},
      {arrayTask(0, 0, 0, 0, 1), false, 0, 0},
      {arrayTask(0, 2, 0, 1, static_cast<std::size_t>(-1)), false, 0, 0},
      {{{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_COUNT", "8"}}, false, 0, 0},
      // Half of an array's description would give each task the whole table.
      {{{"SLURM_ARRAY_TASK_ID", "3"}}, false, 0, 0},
      {{{"SLURM_ARRAY_TASK_COUNT", "8"}}, false, 0, 0},
  };
  for (const auto& c : cases) {
    environment = c.variables;
    // Begins anew for each case, so no result is carried over from the one before.
    Shard shard = wholeSweep;
    std::string error;
    const bool valid = shardFromEnvironment(fromEnvironment, shard, error);
    EXPECT_EQ(valid, c.valid) << error;
    if (c.valid) {
      EXPECT_EQ(shard.index, c.index);
      EXPECT_EQ(shard.count, c.count);
    } else {
      EXPECT_NE(error.find("--shard"), std::string::npos) << error;
      // The error must fit on one line, like those of the table.
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
}

// Every task of a stepped array takes a share of its own, and the shares
// cover the table.
TEST(Shard, TheTasksOfASteppedArrayTakeEveryRunOnce) {
  // Ids 3, 6 and so on to 24 are eight tasks and must become the shares 0 to 7. Fifty runs do not
  // divide evenly by eight, so the shares differ in size.
  std::vector<int> takers(50, 0);
  for (std::size_t id = 3; id <= 24; id += 3) {
    environment = arrayTask(id, 8, 3, 24, 3);
    Shard shard = wholeSweep;
    std::string error;
    ASSERT_TRUE(shardFromEnvironment(fromEnvironment, shard, error)) << error;
    // inShard counts as 0 or 1, so the sum is the number of tasks that take the run: 0 would be a
    // run left out, 2 one done twice.
    for (std::size_t run = 0; run < takers.size(); ++run) takers[run] += inShard(shard, run);
  }
  for (const int t : takers) EXPECT_EQ(t, 1);
}

// The same count with shares made directly. One share must take the whole table, and 20 runs
// divide evenly by neither 3 nor 8.
TEST(Shard, SharesTakeEveryRunOnce) {
  for (const std::size_t count : {1u, 3u, 8u}) {
    std::vector<int> takers(20, 0);
    for (std::size_t index = 0; index < count; ++index) {
      for (std::size_t run = 0; run < takers.size(); ++run)
        takers[run] += inShard({index, count}, run);
    }
    for (const int t : takers) EXPECT_EQ(t, 1) << count << " shares";
  }
}

}  // namespace
