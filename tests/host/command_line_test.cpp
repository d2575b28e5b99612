// What the host makes of its command line: the mistakes a person makes,
// each named for what it is, and the forms that must keep working.
#include "command_line/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds the argument array as main would receive it, with the program name first, so the cases
// list only what follows it. The pointers refer to the strings in args, which the caller keeps
// alive during the call. The result and the message are handed back untouched for the tests to
// judge.
bool parse(const std::vector<std::string>& args, HostOptions& options, std::string& error) {
  std::vector<const char*> argv = {"ostrel-host"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return parseCommandLine(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(CommandLine, MistakesAreNamedInOneLine) {
  const struct {
    std::vector<std::string> args;
    std::string error;  // the whole message
  } cases[] = {
      {{"frobnicate", "Ostrel.fmu"},
       "frobnicate is neither a subcommand nor a file or folder (the subcommands are run, "
       "info, sweep and help)"},
      {{"rnu", "Ostrel.fmu"},
       "rnu is neither a subcommand nor a file or folder; did you mean run?"},
      {{"inf"}, "inf is neither a subcommand nor a file or folder; did you mean info?"},
      {{"Ostrel.fmu", "--stop", "1"}, "--stop is not an option of run; did you mean --stop-time?"},
      {{"Ostrel.fmu", "--stoptime=1"},
       "--stoptime is not an option of run; did you mean --stop-time?"},
      {{"--ouptut", "y.csv", "Ostrel.fmu"},
       "--ouptut is not an option of run; did you mean --output?"},
      {{"Ostrel.fmu", "--out", "y.csv"}, "--out is not an option of run; did you mean --output?"},
      {{"Ostrel.fmu", "--frobnicate"}, "--frobnicate is not an option of run (see --help)"},
      {{"info", "Ostrel.fmu", "--stop-time", "1"},
       "--stop-time is not an option of info (see --help)"},
      // The unknown option, not the FMU it left missing.
      {{"--stop"}, "--stop is not an option of run; did you mean --stop-time?"},
      {{"Ostrel.fmu", "--start-value", "u"}, "--start-value needs NAME=VALUE, not 'u'"},
      {{"Ostrel.fmu", "--start-value", "=1"}, "--start-value needs NAME=VALUE, not '=1'"},
      {{"help", "frobnicate"}, "help takes at most one subcommand: run, info or sweep"},
      {{"help", "run", "info"}, "help takes at most one subcommand: run, info or sweep"},
      {{"sweep", "Ostrel.fmu", "--runs", "r.csv", "--output-dir", "out", "--jobs", "0"},
       "--jobs needs a whole number of worker processes, 1 or more, not '0'"},
      {{"sweep", "Ostrel.fmu", "--runs", "r.csv", "--output-dir", "out", "--jobs", "-2"},
       "--jobs needs a whole number of worker processes, 1 or more, not '-2'"},
      {{"sweep", "Ostrel.fmu", "--runs", "r.csv", "--output-dir", "out", "--jobs", "two"},
       "--jobs needs a whole number of worker processes, 1 or more, not 'two'"},
      {{"Ostrel.fmu", "Other.fmu"},
       "Other.fmu is one argument too many: run takes one FMU, here Ostrel.fmu"},
      {{"Ostrel.fmu", "--output-variables", ""}, "--output-variables needs at least one name"},
      {{"Ostrel.fmu", "--output-variables", "y,,u"},
       "--output-variables has an empty name in 'y,,u'"},
      {{"Ostrel.fmu", "--output-variables", ",y"}, "--output-variables has an empty name in ',y'"},
      {{"Ostrel.fmu", "--output-variables", "y,"}, "--output-variables has an empty name in 'y,'"},
      {{"Ostrel.fmu", "--output-variables", "y,y"}, "--output-variables names y twice"},
      {{"Ostrel.fmu", "--output-variables", "u,y,u"}, "--output-variables names u twice"},
      {{"Ostrel.fmu", "--output-variables", "time"},
       "--output-variables: time is always the first column; leave it out"},
      {{"Ostrel.fmu", "--output-variables", "y,time"},
       "--output-variables: time is always the first column; leave it out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Fresh for each case, so neither an option nor a message left by an earlier case can make a
    // later one pass.
    HostOptions options;
    std::string error;
    EXPECT_FALSE(parse(c.args, options, error));
    // Compares the whole text, so a change of wording in the parser has to be repeated in the
    // table above. The trace carries the expected message, which tells the cases apart when one
    // fails.
    EXPECT_EQ(error, c.error);
  }
}

// A plain word is taken for a mistyped subcommand only when nothing of
// that name is there; this folder is made in the working directory.
class CommandLineWord : public ::testing::Test {
 protected:
  // create_directory returns false when the folder is already there, so a leftover of the same
  // name stops the test instead of being used unnoticed.
  void SetUp() override { ASSERT_TRUE(fs::create_directory(word)); }
  // fs::remove deletes a folder only when it is empty, so a test that puts files into it has to
  // clear them first.
  void TearDown() override { fs::remove(word); }
  // The process id keeps test processes that share a working directory from using the same folder.
  // The name has no dot or slash, so it looks like a plain word and only the folder's existence
  // can make it an FMU path.
  const std::string word = "unit" + std::to_string(getpid());
};

// The last two cases mark the limits of the check for mistyped subcommands: a first word that
// exists as a folder is a path, and so is a word that comes after options, even though nothing
// named frobnicate is made here.
TEST_F(CommandLineWord, EveryFormOfARunStillReads) {
  const struct {
    const char* label;
    std::vector<std::string> args;
    std::string fmu;
  } cases[] = {
      {"run named", {"run", "Ostrel.fmu", "--stop-time", "5"}, "Ostrel.fmu"},
      {"run by default", {"Ostrel.fmu", "--stop-time", "5"}, "Ostrel.fmu"},
      {"options first", {"--stop-time", "5", "Ostrel.fmu"}, "Ostrel.fmu"},
      {"a folder named like a word", {word, "--stop-time", "5"}, word},
      {"a word after the options", {"--stop-time", "5", "frobnicate"}, "frobnicate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HostOptions options;
    std::string error;
    // An assertion rather than an expectation, because the options of a failed parse say nothing;
    // it also ends the loop, so later cases do not run.
    ASSERT_TRUE(parse(c.args, options, error)) << error;
    // Expected in every case, whether or not run was written out.
    EXPECT_EQ(options.command, HostCommand::run);
    EXPECT_EQ(options.fmuPath, c.fmu);
    EXPECT_EQ(options.run.stopTime, 5.0);
  }
}

// Covers three rules: the word after --input is its value even with a leading dash, a repeated
// --start-value adds to the list in the order given, here with both settings of u, and the names
// of --output-variables keep their order.
TEST(CommandLine, ValuesThatLookLikeOptionsOrRepeatAreKept) {
  HostOptions options;
  std::string error;
  ASSERT_TRUE(parse({"Ostrel.fmu", "--input", "-1", "--start-value", "u=1", "--start-value", "u=2",
                     "--output-variables", "u,y"},
                    options, error))
      << error;
  EXPECT_EQ(options.run.input, -1.0);
  EXPECT_EQ(options.run.startValues, (std::vector<std::string>{"u=1", "u=2"}));
  EXPECT_EQ(options.run.outputVariables, (std::vector<std::string>{"u", "y"}));
}

}  // namespace
