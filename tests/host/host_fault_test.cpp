// ostrel-host against units, inputs and outputs that misbehave: a unit that
// crashes or exits, that lies about what it can do or logs without end,
// outputs that must not be destroyed, long runs, typed and quoted values.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "hand_made_zip.h"
#include "host_process.h"

namespace {

struct Variable {
  std::string name;  // as XML writes it
  const char* type;
  int valueReference;
  const char* causality;
};

// The faulty unit's variables, by type and value reference as its library
// has them.
const std::vector<Variable> faultyVariables = {
    {"r", "Real", 0, "input"},          {"y", "Real", 1, "output"},
    {"time", "Real", 2, "independent"}, {"k", "Integer", 0, "input"},
    {"kOut", "Integer", 1, "output"},   {"on", "Boolean", 0, "input"},
    {"onOut", "Boolean", 1, "output"},
};

std::string descriptionOf(const std::vector<Variable>& variables, const char* guid,
                          const char* identifier, const char* capabilities) {
  std::string text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
                     "<fmiModelDescription fmiVersion=\"2.0\" modelName=\"" + identifier +
                     "\" guid=\"" + guid + "\">\n<CoSimulation modelIdentifier=\"" + identifier +
                     "\" " + capabilities + "/>\n" +
                     "<DefaultExperiment startTime=\"0\" stopTime=\"1\" stepSize=\"0.1\"/>\n" +
                     "<ModelVariables>\n";
  for (const Variable& v : variables) {
    text += "<ScalarVariable name=\"" + v.name + "\" valueReference=\"" +
            std::to_string(v.valueReference) + "\" causality=\"" + v.causality + "\"" +
            (std::string(v.type) == "Real" ? "" : " variability=\"discrete\"") + "><" + v.type +
            "/></ScalarVariable>\n";
  }
  return text + "</ModelVariables>\n</fmiModelDescription>\n";
}

std::string faultyDescription(const std::vector<Variable>& variables = faultyVariables) {
  return descriptionOf(variables, "{0b7d6c1e-9a43-4f52-8e1d-3c6a2f9b7e10}", "FaultyUnit",
                       "canGetAndSetFMUstate=\"true\" canSerializeFMUstate=\"true\" "
                       "canHandleVariableCommunicationStepSize=\"true\"");
}

std::vector<Variable> withoutInputsBut(const std::string& input) {
  std::vector<Variable> kept;
  for (const Variable& v : faultyVariables) {
    if (std::string(v.causality) != "input" || v.name == input) kept.push_back(v);
  }
  return kept;
}

class FaultyUnit : public Host {
 protected:
  // The faulty unit in a folder of the scratch folder, told its fault.
  std::string unit(const std::string& fault, const std::string& description = faultyDescription()) {
    const fs::path folder = scratch / "faulty";
    fs::remove_all(folder);
    fs::create_directories(folder / "binaries" / platformFolder);
    fs::create_directories(folder / "resources");
    fs::copy_file(faultyUnitLibrary, folder / "binaries" / platformFolder / "FaultyUnit.so");
    writeFile(folder / "modelDescription.xml", description);
    writeFile(folder / "resources" / "fault.txt", fault);
    return folder.string();
  }

  // The same unit packed, so that a run has a temporary folder to remove.
  std::string archive(const std::string& fault) {
    const fs::path packed = scratch / "faulty.fmu";
    writeFile(packed, handMadeZip({{"modelDescription.xml", faultyDescription(), 0100644},
                                   {"binaries/" + std::string(platformFolder) + "/FaultyUnit.so",
                                    readFile(faultyUnitLibrary), 0100755},
                                   {"resources/fault.txt", fault, 0100644}}));
    return packed.string();
  }

  // Runs the host and checks a failure of one line holding message, with no
  // file of the scratch folder made or changed.
  HostResult expectRefusal(const std::vector<std::string>& args, const std::string& message,
                           int exitCode = 1) {
    std::map<fs::path, std::string> before;
    for (const fs::path& file : scratchFiles()) {
      before[file] = fs::is_regular_file(file) ? readFile(file.string()) : "";
    }
    const HostResult r = run(args);
    std::map<fs::path, std::string> after;
    for (const fs::path& file : scratchFiles()) {
      after[file] = fs::is_regular_file(file) ? readFile(file.string()) : "";
    }
    EXPECT_EQ(after, before) << "the host made or changed a file";
    EXPECT_TRUE(r.exited) << "ended by a signal";
    EXPECT_EQ(r.exitCode, exitCode) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("ostrel-host: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    return r;
  }
};

TEST_F(FaultyUnit, AUnitThatEndsTheProcessIsReportedWithTheRowsItReached) {
  const struct {
    const char* fault;
    const char* message;
  } cases[] = {
      {"segfault 0.3",
       "the unit's process was ended by signal SIGSEGV (Segmentation fault) after "
       "t = 0.2"},
      {"abort 0.3", "the unit's process was ended by signal SIGABRT (Aborted) after t = 0.2"},
      {"exit 0.3",
       "the unit ended its process with exit status 0 after t = 0.2, before the "
       "run's end"},
  };
  const std::string existing = (scratch / "kept.csv").string();
  writeFile(existing, "an earlier run\n");
#if defined(__SANITIZE_ADDRESS__)
  // An exit in the forked child runs the leak check over the host's
  // threads, which it does not have, and the check says so.
  const char* options = std::getenv("ASAN_OPTIONS");
  extraEnvironment = {"ASAN_OPTIONS=" + std::string(options ? options : "") + ":detect_leaks=0"};
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    for (const std::string& fmu : {unit(c.fault), archive(c.fault)}) {
      const HostResult r = expectRefusal({fmu, "--start-value", "r=1"}, c.message, 3);
      // The rows up to the last point reached are on standard output.
      const std::vector<std::string> expected = {"time,y,kOut,onOut", "0,0,0,0", "0.1,0.1,0,0",
                                                 "0.2,0.2,0,0"};
      EXPECT_EQ(lines(r.out), expected);
      // A file is written whole or not at all.
      expectRefusal({fmu, "--output", existing, "--final-state", (scratch / "s").string()},
                    c.message, 3);
    }
  }
  expectRefusal({unit("constructor")},
                "the unit's process was ended by signal SIGSEGV (Segmentation fault) after t = 0",
                3);
}

TEST_F(FaultyUnit, TheCapabilitiesOfTheDescriptionDecideTheFunctionsItNeeds) {
  const struct {
    const char* capabilities;
    const char* missing;
  } cases[] = {
      {"canGetAndSetFMUstate=\"true\"",
       "does not export fmi2GetFMUstate, fmi2SetFMUstate, fmi2FreeFMUstate"},
      {"canSerializeFMUstate=\"true\"",
       "does not export fmi2SerializedFMUstateSize, fmi2SerializeFMUstate, "
       "fmi2DeSerializeFMUstate"},
  };
  // The second unit exports no state functions.
  const std::string second = (scratch / "second").string();
  fs::copy(secondUnitFolder, second, fs::copy_options::recursive);
  const std::string text = readFile(std::string(secondUnitFolder) + "/modelDescription.xml");
  const std::string claim = "modelIdentifier=\"SecondUnit\"";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capabilities);
    std::string claimed = text;
    claimed.replace(claimed.find(claim), claim.size(), claim + " " + c.capabilities);
    writeFile(fs::path(second) / "modelDescription.xml", claimed);
    expectRefusal({second}, c.missing);
  }
}

TEST_F(FaultyUnit, WhatCannotBeHeldIsRefusedInOneLine) {
  const std::string fmu = unit("");
  const std::string folder = (scratch / "a folder").string();
  fs::create_directory(folder);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{fmu, "--initial-state", folder},
       "cannot read the initial state " + folder + ": it is not a file"},
      {{fmu, "--initial-state", "/dev/zero"},
       "cannot read the initial state /dev/zero: it is not a file"},
      {{fmu, "--initial-state", (scratch / "none.state").string()},
       "cannot read the initial state " + (scratch / "none.state").string() +
           ": there is no such file"},
      {{unit("huge-state"), "--final-state", (scratch / "s").string()},
       "fmi2SerializedFMUstateSize gives a state of 9223372036854775807 bytes, more than the host "
       "holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    expectRefusal(c.args, c.message);
  }
  // A unit that takes steps of one size only.
  expectRefusal({unit("", descriptionOf(faultyVariables, "{0b7d6c1e-9a43-4f52-8e1d-3c6a2f9b7e10}",
                                        "FaultyUnit", "")),
                 "--stop-time", "1e-7"},
                "the stop time 1e-07 is not reachable in the unit's steps: it is not a whole "
                "number of steps of 0.1 from 0, and the unit cannot vary its step size");
}

TEST_F(FaultyUnit, OutputsAreWrittenWholeOrNotAtAll) {
  const std::string fmu = unit("warn 0.3");
  const std::string csv = (scratch / "p.csv").string();
  const std::string state = (scratch / "p.state").string();
  const std::string badState = (scratch / "bad.state").string();
  writeFile(csv, "an earlier run\n");
  writeFile(state, "an earlier state");
  writeFile(badState, "not a state of this unit");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{fmu, "--output", csv, "--initial-state", badState}, "a state is 16 bytes"},
      {{fmu, "--output", csv, "--final-state", csv}, "--output and --final-state both name"},
      {{fmu, "--output", csv, "--final-state", (scratch / "." / "p.csv").string()},
       "--output and --final-state both name"},
      {{fmu, "--final-state", (scratch / "no folder" / "s").string()}, "cannot write"},
      {{fmu, "--output", scratch.string()}, "it is a folder"},
      {{fmu, "--output", csv, "--final-state", state, "--stop-time", "1"},
       "fmi2DoStep returned fmi2Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const HostResult r = expectRefusal(c.args, c.message);
    if (std::string(c.message) != "fmi2DoStep returned fmi2Error") {
      EXPECT_EQ(r.out, "") << "refused only after the run began";
    }
  }
  // A run that succeeds replaces both.
  const HostResult r =
      run({unit(""), "--output", csv, "--final-state", state, "--stop-time", "0.1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(readFile(csv)).size(), 3u);
  EXPECT_EQ(fs::file_size(state), 16u);
  for (const auto& entry : fs::directory_iterator(scratch)) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary file is left";
  }
}

// Only a regular file is replaced by a renamed one: a device, a FIFO or a
// terminal stays what it is and is written as it stands, and a link keeps
// pointing at its target, which takes the rows.
TEST_F(FaultyUnit, OutputsThatAreNoRegularFileStayWhatTheyAre) {
  const std::string fmu = unit("");
  const std::vector<std::string> rows = {"time,y,kOut,onOut", "0,0,0,0", "0.1,0.1,0,0"};
  const std::vector<std::string> runArgs = {fmu, "--start-value", "r=1", "--stop-time", "0.1"};
  const auto runInto = [&](const fs::path& output) {
    std::vector<std::string> args = runArgs;
    args.insert(args.end(), {"--output", output.string()});
    const HostResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
  };

  const fs::path fifo = scratch / "rows.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open before the run, so that the host's open does not wait for a
  // reader; the rows are far fewer than the pipe holds.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  runInto(fifo);
  std::string read;
  char buffer[4096];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) read.append(buffer, n);
  close(reader);
  EXPECT_EQ(lines(read), rows);
  EXPECT_TRUE(fs::is_fifo(fifo));

  struct {
    const char* link;
    const char* target;
    bool existing;
  } links[] = {{"link.csv", "target.csv", true},
               {"dangling.csv", "new.csv", false},
               {"twice.csv", "link.csv", true}};
  writeFile(scratch / "target.csv", "an earlier run\n");
  for (const auto& l : links) {
    SCOPED_TRACE(l.link);
    fs::create_symlink(l.target, scratch / l.link);
    runInto(scratch / l.link);
    EXPECT_TRUE(fs::is_symlink(scratch / l.link));
    EXPECT_EQ(fs::read_symlink(scratch / l.link), l.target);
    EXPECT_EQ(lines(readFile(scratch / l.link)), rows);
    writeFile(scratch / "target.csv", "an earlier run\n");
  }
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(scratch / "new.csv")));
  for (const auto& entry : fs::directory_iterator(scratch)) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary file is left";
  }

  const fs::path device = scratch / "null";
  if (geteuid() != 0 || mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "making a character device needs root";
  }
  runInto(device);
  EXPECT_TRUE(fs::is_character_file(device));
  EXPECT_EQ(readFile(device), "");
}

TEST_F(FaultyUnit, AnInterruptRemovesTheTemporaryOutputs) {
  const std::string csv = (scratch / "p.csv").string();
  const pid_t child =
      start({unit("none"), "--output", csv, "--stop-time", "1e6", "--step-size", "1e-3"});
  ASSERT_GT(child, 0);
  bool running = false;
  for (int i = 0; i < 1000 && !running; ++i) {
    usleep(10000);
    for (const auto& entry : fs::directory_iterator(scratch)) {
      running = running || entry.path().filename().string().rfind(".p.csv.", 0) == 0;
    }
  }
  ASSERT_TRUE(running);
  ASSERT_EQ(kill(child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  for (const auto& entry : fs::directory_iterator(scratch)) {
    EXPECT_EQ(entry.path().filename().string().rfind(".p.csv.", 0), std::string::npos)
        << entry.path();
  }
  EXPECT_FALSE(fs::exists(csv));
}

// Times of the order of 10^5 s are a few units in the last place off the
// grid start + k * H; the host's tests of its points scale with the time.
TEST_F(FaultyUnit, SplitAndLongRunsKeepTheirPointsAtLargeTimes) {
  const std::string fmu = unit("");
  const std::string state = (scratch / "middle.state").string();
  const std::vector<std::string> common = {fmu, "--start-value", "r=0.5", "--step-size", "0.1"};
  const auto hostRun = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = common;
    args.insert(args.end(), extra.begin(), extra.end());
    const HostResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return lines(r.out);
  };
  const std::vector<std::string> whole =
      hostRun({"--stop-time", "100001.2", "--output-interval", "0.2"});
  hostRun({"--stop-time", "100000", "--output-interval", "1000", "--final-state", state});
  const std::vector<std::string> second =
      hostRun({"--stop-time", "100001.2", "--output-interval", "0.2", "--initial-state", state});
  ASSERT_EQ(second.size(), 8u);  // the header and 100000 to 100001.2
  EXPECT_EQ(fields(second[1])[0], "1e+05");
  // The row at the stop time, a point of the grid as typed.
  EXPECT_EQ(fields(second.back())[0], "100001.2");
  EXPECT_EQ(std::vector<std::string>(second.begin() + 1, second.end()),
            std::vector<std::string>(whole.end() - 7, whole.end()));
}

TEST_F(FaultyUnit, InputsGivenOnTheCommandLineAreCheckedByTheirType) {
  const std::string integer = faultyDescription(withoutInputsBut("k"));
  const std::string boolean = faultyDescription(withoutInputsBut("on"));
  const struct {
    const std::string* description;
    std::vector<std::string> options;
    const char* message;
  } refused[] = {
      {&integer, {"--input", "1.7"}, "--input: k is an integer (Integer), not 1.7"},
      {&integer, {"--input", "1e10"}, "--input: k is an integer (Integer), not 1e+10"},
      {&integer, {"--input-step", "0.5:2.5"}, "--input-step: k is an integer (Integer), not 2.5"},
      {&boolean, {"--input", "2"}, "--input: on is a Boolean: true, false, 1 or 0, not 2"},
      {&integer, {"--start-value", "k=0x10"}, "k is an integer (Integer)"},
      {&integer, {"--stop-time", "0x10"}, "--stop-time needs a number, not '0x10'"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {unit("", *c.description)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    expectRefusal(args, c.message, std::string(c.message).rfind("--stop", 0) == 0 ? 2 : 1);
  }
  const HostResult r =
      run({unit("", integer), "--input-step", "0.1:-2147483648", "--stop-time", "0.2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out).back(), "0.2,0,-2147483648,0");
  // A subnormal is a number like any other.
  const HostResult subnormal = run({unit(""), "--start-value", "r=1e-310", "--stop-time", "0.1"});
  ASSERT_EQ(subnormal.exitCode, 0) << subnormal.err;
  EXPECT_NE(fields(lines(subnormal.out).back())[1], "0");
}

TEST_F(FaultyUnit, NamesAreQuotedInTheCsvAndReadBackQuotedFromTheInputFile) {
  std::vector<Variable> variables = faultyVariables;
  variables[0].name = "r[1,2]";
  variables[1].name = "y &quot;integral&quot;";
  variables[4].name = "k,out";
  variables[6].name = "on&#10;out";
  const fs::path input = scratch / "input.csv";
  writeFile(input, "time,\"r[1,2]\"\n0,2\n");
  const HostResult r = run({unit("", faultyDescription(variables)), "--input-file", input.string(),
                            "--stop-time", "0.1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "time,\"y \"\"integral\"\"\",\"k,out\",\"on\nout\"\n0,0,0,0\n"
            "0.1,0.2,0,0\n");
}

// A unit that ends the simulation inside a step tells the time it reached,
// and the run's last row is there, whatever the output interval.
TEST_F(FaultyUnit, AUnitThatEndsTheSimulationGivesTheRowOfTheTimeItReached) {
  const struct {
    const char* fault;
    std::vector<std::string> options;
    std::vector<std::string> rows;
    const char* note;
  } cases[] = {
      {"terminate 0.25", {}, {"0,0,0,0", "0.1,0.1,0,0", "0.2,0.2,0,0", "0.25,0.25,0,0"}, "0.25"},
      {"terminate 0.25",
       {"--output-interval", "0.2"},
       {"0,0,0,0", "0.2,0.2,0,0", "0.25,0.25,0,0"},
       "0.25"},
      {"terminate 0.35",
       {"--stop-time", "0.4", "--step-size", "0.25"},
       {"0,0,0,0", "0.25,0.25,0,0", "0.35,0.35,0,0"},
       "0.35"},
      {"terminate 0", {}, {"0,0,0,0"}, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    std::vector<std::string> args = {unit(c.fault), "--start-value", "r=1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const HostResult r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> expected = {"time,y,kOut,onOut"};
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(lines(r.out), expected);
    EXPECT_EQ(r.err,
              "ostrel-host: the unit ended the simulation at t = " + std::string(c.note) + "\n");
  }
  // A sweep's summary holds the same end.
  const fs::path table = scratch / "runs.csv";
  writeFile(table, "r\n1\n");
  const fs::path out = scratch / "out";
  const HostResult r = run({"sweep", unit("terminate 0.25"), "--runs", table.string(),
                            "--output-dir", out.string(), "--jobs", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(readFile(out / "summary.csv")).at(1).rfind("1,ended by unit,0.25,0.25,0,0,", 0),
            0u)
      << readFile(out / "summary.csv");
}

TEST_F(FaultyUnit, AFailureIsToldWithTheMessagesOfItsOwnCall) {
  expectRefusal({unit("warn 0.3")}, "fmi2DoStep returned fmi2Error at t = 0.2: the step failed\n");
}

// Whatever bytes a unit logs, what reaches the terminal is text: control
// characters are written as \xNN, on --log and in a failure's line alike.
TEST_F(FaultyUnit, TheUnitsControlCharactersReachTheTerminalEscaped) {
  const HostResult r = run({unit("escape 0.2"), "--log"});
  EXPECT_EQ(r.exitCode, 1);
  for (const char c : r.err) {
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
  }
  EXPECT_NE(r.err.find("FaultyUnit [fmi2OK] info: \\x1B]0;owned\\x07\\x1B[31mred\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("fmi2DoStep returned fmi2Error at t = 0.1: \\x1B[2Jfailed\\x07\n"),
            std::string::npos)
      << r.err;
}

// A planned output larger than any disk (430 TB: 2^31 rows of ten thousand columns,
// all aliases of y) is told before the run, which then goes on; here its
// first step fails.
TEST_F(FaultyUnit, ARunThatWillOverfillItsDiskSaysSoFirst) {
  std::vector<Variable> variables = faultyVariables;
  for (int i = 0; i < 10000; ++i)
    variables.push_back({"y" + std::to_string(i), "Real", 1, "output"});
  const std::string fmu = unit("warn 0", faultyDescription(variables));
  const std::string csv = (scratch / "big.csv").string();
  const std::vector<std::string> args = {fmu, "--stop-time", "214748364.7"};
  for (const std::string& output : {csv, std::string()}) {
    SCOPED_TRACE(output);
    std::vector<std::string> all = args;
    if (!output.empty()) all.insert(all.end(), {"--output", output});
    const HostResult r = run(all);
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> said = lines(r.err);
    ASSERT_EQ(said.size(), 2u) << r.err;
    const std::string warning = "ostrel-host: warning: the run will write about ";
    EXPECT_EQ(said[0].rfind(warning, 0), 0u) << said[0];
    EXPECT_NE(said[0].find(" TB (2147483648 rows) to " +
                           (output.empty() ? std::string("standard output") : output) +
                           ", more than the "),
              std::string::npos)
        << said[0];
    EXPECT_NE(said[1].find("fmi2DoStep returned fmi2Error"), std::string::npos) << said[1];
    EXPECT_FALSE(fs::exists(csv));
  }
  // Nothing is said of a run that fits, nor of one into a device.
  const HostResult small = run({unit(""), "--stop-time", "0.1", "--output", csv});
  EXPECT_EQ(small.err, "");
  const HostResult null = run({unit("warn 0", faultyDescription(variables)), "--stop-time",
                               "214748364.7", "--output", "/dev/null"});
  EXPECT_EQ(lines(null.err).size(), 1u) << null.err;
}

// A unit that warns on every step while the step succeeds: the host keeps
// none of it, so a million steps run in the memory of a few.
TEST_F(FaultyUnit, MemoryStaysFlatOverAMillionWarningSteps) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#else
  launcher = {"/usr/bin/prlimit", "--as=" + std::to_string(64 << 20), "--"};
  const HostResult r =
      run({unit("warn 1e9"), "--stop-time", "100000", "--output-interval", "10000"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lines(r.out).size(), 12u);
#endif
}

// The description's variables are found by name in log n, so a large one
// reads at once (the benchmark holds its time).
TEST_F(FaultyUnit, InfoReadsAHundredThousandVariables) {
  std::vector<Variable> variables;
  for (int i = 0; i < 100000; ++i) {
    variables.push_back(Variable{"v" + std::to_string(i), "Real", i, "local"});
  }
  const std::string fmu = unit("", faultyDescription(variables));
  const HostResult r = run({"info", fmu});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A row each, after the ten lines about the unit and the table's header.
  EXPECT_EQ(lines(r.out).size(), 100000u + 10u);
  variables.push_back(Variable{"v7", "Real", 100000, "local"});
  expectRefusal({"info", unit("", faultyDescription(variables))},
                "line 100006: variable v7 is declared twice");
}

TEST_F(FaultyUnit, SmallFaultsOfArchivesAndTemporaryFolders) {
  const std::string library = readFile(faultyUnitLibrary);
  const std::string binary = "binaries/" + std::string(platformFolder) + "/FaultyUnit.so";
  const auto pack = [&](std::vector<ZipEntry> extra) {
    std::vector<ZipEntry> entries = {{"modelDescription.xml", faultyDescription(), 0100644},
                                     {binary, library, 0100755}};
    entries.insert(entries.end(), extra.begin(), extra.end());
    const fs::path packed = scratch / "packed.fmu";
    writeFile(packed, handMadeZip(entries));
    return packed.string();
  };
  expectRefusal(
      {pack({{"resources/fault.txt", "", 0100644}, {"resources/fault.txt", "", 0100644}})},
      "its entry resources/fault.txt appears twice");
  const HostResult colon = run({pack({{"x:y", "", 0100644}}), "--stop-time", "0.1"});
  EXPECT_EQ(colon.exitCode, 0) << colon.err;

  // A relative TMPDIR still gives the unit a resource URI without a host.
  temporaryName = fs::relative(temporary, fs::current_path()).string();
  ASSERT_NE(temporaryName.front(), '/');
  const HostResult relative = run({pack({}), "--stop-time", "0.1", "--log-fmi-calls"});
  ASSERT_EQ(relative.exitCode, 0) << relative.err;
  EXPECT_NE(relative.err.find("fmuResourceLocation=\"file:///"), std::string::npos) << relative.err;
}

// An interrupt at any moment of the unpacking, and once the unit runs, ends
// the host by that signal with its folder gone, and no error about the files
// it removed. The interrupt is sent once the host has begun its folder (so
// that it is the host that takes it, not a loader or valgrind still
// starting it) and has written a given number of its entries.
TEST_F(FaultyUnit, AnInterruptWhileUnpackingShowsNoError) {
  constexpr int padding = 3000;
  std::vector<ZipEntry> entries = {{"modelDescription.xml", faultyDescription(), 0100644},
                                   {"binaries/" + std::string(platformFolder) + "/FaultyUnit.so",
                                    readFile(faultyUnitLibrary), 0100755}};
  for (int i = 0; i < padding; ++i) {
    entries.push_back({"resources/padding/" + std::to_string(i), std::string(256, 'p'), 0100644});
  }
  const fs::path packed = scratch / "padded.fmu";
  writeFile(packed, handMadeZip(entries));
  // The entries of resources/padding written so far, -1 before the folder.
  const auto written = [&]() {
    std::error_code ec;
    for (const auto& folder : fs::directory_iterator(temporary, ec)) {
      const fs::path padded = folder.path() / "resources" / "padding";
      std::ptrdiff_t count = 0;
      for (auto it = fs::directory_iterator(padded, ec); !ec && it != fs::directory_iterator();
           it.increment(ec)) {
        ++count;
      }
      return count;
    }
    return std::ptrdiff_t{-1};
  };
  for (const std::ptrdiff_t seen : {0, 1, 30, 300, 1500, 2900, padding}) {
    SCOPED_TRACE(seen);
    const pid_t child = start({packed.string(), "--stop-time", "1e6", "--step-size", "1e-3"});
    ASSERT_GT(child, 0);
    int status = 0;
    pid_t ended = 0;
    // Polled, so that a host that failed before its folder ends the wait.
    for (int i = 0; i < 60000 && ended == 0 && written() < seen; ++i) {
      ended = waitpid(child, &status, WNOHANG);
      usleep(1000);
    }
    ASSERT_EQ(ended, 0) << "the host ended before the interrupt, status " << status << ": "
                        << readFile((scratch / "stderr").string());
    ASSERT_EQ(kill(child, SIGINT), 0);
    for (int i = 0; i < 60000 && ended == 0; ++i) {
      ended = waitpid(child, &status, WNOHANG);
      if (ended == 0) usleep(1000);
    }
    if (ended == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "the host did not end within a minute of the interrupt";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_EQ(readFile((scratch / "stderr").string()), "");
    EXPECT_TRUE(fs::is_empty(temporary));
  }
}

TEST_F(FaultyUnit, ASweepRecordsEachRunWhoseProcessDiedAndGoesOnInANewOne) {
  const fs::path table = scratch / "runs.csv";
  writeFile(table, "k\n1\n2\n3\n4\n5\n");
  const fs::path out = scratch / "out";
  const HostResult r = run({"sweep", unit("segfault 0.3"), "--runs", table.string(), "--output-dir",
                            out.string(), "--jobs", "2"});
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> summary = lines(readFile(out / "summary.csv"));
  ASSERT_EQ(summary.size(), 6u) << r.err;
  for (std::size_t k = 1; k < summary.size(); ++k) {
    EXPECT_EQ(summary[k], std::to_string(k) +
                              ",failed,,,,,0,the unit's process was ended by signal SIGSEGV "
                              "during the run");
    EXPECT_FALSE(fs::exists(out / (std::to_string(k) + ".csv")));
  }
  // Nothing of the lost runs' files is left, in the folder or its state.
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "summary.csv" || name == ".sweep" ||
                entry.path().parent_path().filename() == ".sweep")
        << entry.path();
    EXPECT_EQ(name.rfind("part-", 0), std::string::npos) << entry.path();
  }
  // In the long layout the rows a lost run wrote before its process died
  // (more than a buffer of them) are taken out of its worker's file, and a
  // file left with nothing is removed.
  const fs::path outLong = scratch / "long";
  const HostResult l =
      run({"sweep", unit("segfault 0.3"), "--runs", table.string(), "--output-dir",
           outLong.string(), "--jobs", "2", "--layout", "long", "--step-size", "1e-5"});
  EXPECT_EQ(l.exitCode, 1);
  EXPECT_EQ(readFile(outLong / "summary.csv"), readFile(out / "summary.csv"));
  for (const auto& entry : fs::directory_iterator(outLong)) {
    if (entry.path().filename().string().rfind("rows-", 0) != 0) continue;
    EXPECT_LE(lines(readFile(entry.path())).size(), 1u) << entry.path() << " holds rows";
  }
}

// A sweep none of whose workers can start its runs tells why in one line
// and fails, having written no run.
TEST_F(FaultyUnit, ASweepWhoseWorkersCannotStartFailsInOneLine) {
  const fs::path table = scratch / "runs.csv";
  writeFile(table, "k\n1\n2\n3\n4\n5\n");
  const fs::path out = scratch / "out";
  const auto expectFailedSweep = [&](const std::string& fmu, const std::string& message) {
    fs::remove_all(out);
    fs::create_directory(out);
    fs::permissions(out, fs::perms::all);
    const HostResult r =
        run({"sweep", fmu, "--runs", table.string(), "--output-dir", out.string(), "--jobs", "2"});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ostrel-host: " + message + "; 5 of 5 runs not run\n");
    for (const auto& entry : fs::directory_iterator(out)) {
      EXPECT_EQ(entry.path().filename(), ".sweep") << "the sweep wrote " << entry.path();
    }
  };
  expectFailedSweep(unit("constructor"),
                    "the unit's process was ended by signal SIGSEGV (Segmentation fault) while it "
                    "loaded the unit");
  const std::string missing = unit("");
  fs::remove(fs::path(missing) / "binaries" / platformFolder / "FaultyUnit.so");
  expectFailedSweep(missing, "no library for " + std::string(platformFolder) + ": binaries/" +
                                 platformFolder + "/FaultyUnit.so is missing");

  // No process may be started: a limit of none, which binds root only once
  // it has become another user.
  const std::string fmu = unit("");
  fs::permissions(scratch, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  if (geteuid() == 0) {
    launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  launcher.insert(launcher.end(), {"/usr/bin/prlimit", "--nproc=0", "--"});
#if defined(__SANITIZE_ADDRESS__)
  // The leak check at the end starts a thread of its own, which the limit
  // refuses.
  const char* options = std::getenv("ASAN_OPTIONS");
  extraEnvironment = {"ASAN_OPTIONS=" + std::string(options ? options : "") + ":detect_leaks=0"};
#endif
  // The sweep's own thread, which gathers the summary, is refused first.
  expectFailedSweep(fmu,
                    "cannot start gathering the summary rows: Resource temporarily unavailable");
}

// A unit that crashes as the workers unload it, after runs that all
// succeeded: the runs are kept, and the sweep fails saying what happened.
TEST_F(FaultyUnit, ASweepWhoseUnitCrashesAsItUnloadsFailsInOneLine) {
  const fs::path table = scratch / "runs.csv";
  writeFile(table, "k\n1\n2\n3\n");
  const fs::path out = scratch / "out";
  const HostResult r = run({"sweep", unit("destructor"), "--runs", table.string(), "--output-dir",
                            out.string(), "--jobs", "2", "--stop-time", "0.2"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "ostrel-host: the unit's process was ended by signal SIGSEGV (Segmentation fault) "
            "after its runs\n");
  const std::vector<std::string> summary = lines(readFile(out / "summary.csv"));
  ASSERT_EQ(summary.size(), 4u);
  for (std::size_t k = 1; k < summary.size(); ++k) {
    EXPECT_EQ(fields(summary[k])[1], "ok") << summary[k];
    EXPECT_TRUE(fs::exists(out / (std::to_string(k) + ".csv")));
  }
}

}  // namespace
