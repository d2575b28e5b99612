// ostrel-host running the second unit of the tests: every type it reads and
// writes, an input file, start values, an output interval and selection,
// a unit that ends the simulation itself, the call trace and the progress
// line.
#include <gtest/gtest.h>
#include <pty.h>

#include <charconv>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "host_process.h"

namespace {

// The default form of to_chars gives the fewest digits that read back as the same double. It
// writes no terminating zero, so the string is built from the start of the buffer and the end
// pointer returned.
std::string shortest(double value) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The unit's equation for a step of h from the inputs set at its start.
double stepped(double y, double h, bool doubled, double a, double b, bool minus = false) {
  const double magnitude = doubled ? 2.0 : 1.0;
  const double gain = minus ? -magnitude : magnitude;
  // The grouping is the unit's own, h * (gain * (a + b)). The tests compare y as text, so another
  // order of the same operations could round differently and change the last digit.
  return y + h * (gain * (a + b));
}

// y starts here before any step, so the row at t = 0 shows it unchanged.
constexpr double offset = 0.25;  // resources/offset.txt

TEST_F(Host, InputFileStartValuesIntervalAndSelectionGiveTheUnitsEquations) {
  // a rises from 0 to 1, jumps to 3 at 0.5 and rises to 5 by 1; b holds 1
  // and jumps to 0 at 0.5.
  const fs::path input = scratch / "input.csv";
  // The two rows at 0.5 are the jump: the first ends the rise before it, the second starts the
  // piece after it. This file has CRLF line ends, while the other input files here use a bare LF.
  writeFile(input, "time,a,b\r\n0,0,1\r\n0.5,1,1\r\n0.5,3,0\r\n1,5,0\r\n");
  for (const std::string& source :
       {std::string(secondUnitFolder), std::string(secondUnitArchive)}) {
    SCOPED_TRACE(source);
    // The word run is given here; the other tests leave it out and begin with the unit.
    const HostResult r = run({"run", source, "--input-file", input.string(), "--start-value",
                              "doubled=true", "--stop-time", "1", "--step-size", "0.1",
                              "--output-interval", "0.2", "--output-variables", "y,steps,a,b"});
    ASSERT_TRUE(r.exited);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // The columns follow the order given to --output-variables, with time in front, and inputs may
    // be among them.
    std::vector<std::string> expected = {"time,y,steps,a,b"};
    double y = offset;
    for (int k = 0; k <= 10; ++k) {
      // The point nearest k tenths in decimal.
      const double t = static_cast<double>(k) / 10;
      double a = 0.0;
      double b = 0.0;
      // The comparison is strict, so at exactly 0.5 the values after the jump hold: a = 3 and b =
      // 0. That row is not written, but the step from 0.5 to 0.6 uses them and so shows in y at
      // 0.6.
      if (t < 0.5) {
        // The interpolation is spelled out with its zeros to keep the order of rounding. At t =
        // 0.2 the fraction is 0.4, so a is 0.4 while b stays 1.
        a = 0.0 + ((t - 0.0) / (0.5 - 0.0)) * (1.0 - 0.0);
        b = 1.0 + ((t - 0.0) / (0.5 - 0.0)) * (1.0 - 1.0);
      } else {
        a = 3.0 + ((t - 0.5) / (1.0 - 0.5)) * (5.0 - 3.0);
        b = 0.0 + ((t - 0.5) / (1.0 - 0.5)) * (0.0 - 0.0);
      }
      // An interval of 0.2 over steps of 0.1 keeps every second point, six rows in all. The steps
      // column still reads k, since the steps between rows are taken and counted too.
      if (k % 2 == 0) {
        expected.push_back(shortest(t) + "," + shortest(y) + "," + std::to_string(k) + "," +
                           shortest(a) + "," + shortest(b));
      }
      // The step runs from t with the inputs of t, after the row of t is recorded. The first gives
      // 0.25 + 0.1 * (2 * (0 + 1)) = 0.45.
      y = stepped(y, 0.1, true, a, b);
    }
    EXPECT_EQ(lines(r.out), expected);
  }
}

// No step size is given, so the rows also check the default of 0.1. With sign=2 the gain is -1,
// and the first step takes y from 0.25 to 0.25 - 0.1 * 1.5 = 0.1.
TEST_F(Host, EveryOutputByDefaultAndStartValuesOfEachType) {
  const HostResult r =
      run({secondUnitFolder, "--start-value", "a=0.5", "--start-value", "b=1", "--start-value",
           "doubled=0", "--start-value", "sign=2", "--stop-time", "0.3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> expected = {"time,y,steps"};
  double y = offset;
  for (int k = 0; k <= 3; ++k) {
    expected.push_back(shortest(static_cast<double>(k) / 10) + "," + shortest(y) + "," +
                       std::to_string(k));
    y = stepped(y, 0.1, false, 0.5, 1.0, true);
  }
  EXPECT_EQ(lines(r.out), expected);
}

TEST_F(Host, AUnitThatEndsTheSimulationEndsTheRunAtItsLastPoint) {
  const HostResult r = run({secondUnitFolder, "--start-value", "endTime=0.35", "--stop-time", "1"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "ostrel-host: the unit ended the simulation at t = 0.3\n");
  const std::vector<std::string> rows = lines(r.out);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(fields(rows.back())[0], "0.3");
  // The refused step is not counted, because the unit returns before it adds to steps.
  EXPECT_EQ(fields(rows.back())[2], "3");
}

// A step of 0.6 is over the unit's limit of 0.5, which is checked before endTime, so terminated
// stays false. The same fmi2Discard as in the test above therefore gives exit code 1.
TEST_F(Host, ADiscardWithoutTheUnitEndingIsAnError) {
  const HostResult r = run({secondUnitFolder, "--step-size", "0.6", "--stop-time", "1.2"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "ostrel-host: fmi2DoStep returned fmi2Discard at t = 0: the step is longer than "
            "0.5\n");
  EXPECT_EQ(lines(r.out).size(), 2u);  // the header and the start
}

TEST_F(Host, LogFmiCallsShowsEveryCallWithItsArgumentsAndStatus) {
  const fs::path input = scratch / "input.csv";
  // The single row's values hold for the whole run, so each later call sets the same 1 and 2.
  writeFile(input, "time,a,b\n0,1,2\n");
  const HostResult r = run({secondUnitFolder, "--log-fmi-calls", "--input-file", input.string(),
                            "--start-value", "doubled=true", "--stop-time", "0.2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Addresses differ from run to run.
  const std::regex address("0x[0-9a-f]+");
  std::vector<std::string> traced;
  for (const std::string& line : lines(r.err))
    traced.push_back(std::regex_replace(line, address, "0x@"));
  // About 0.25 + 0.1 * (2 * 3) = 0.85, then 1.45.
  const double y1 = stepped(offset, 0.1, true, 1.0, 2.0);
  const double y2 = stepped(y1, 0.1, true, 1.0, 2.0);
  const std::string c = "component=0x@";
  const std::string setInputs = "fmi2SetReal(" + c + ", vr={0, 1}, nvr=2, value={1, 2}) -> fmi2OK";
  // Outputs are read with one call per type, the Real y at reference 2 and the Integer steps at
  // reference 0.
  const auto outputs = [&](double y, int steps) {
    return std::vector<std::string>{
        "fmi2GetReal(" + c + ", vr={2}, nvr=1, value={" + shortest(y) + "}) -> fmi2OK",
        "fmi2GetInteger(" + c + ", vr={0}, nvr=1, value={" + std::to_string(steps) +
            "}) -> fmi2OK"};
  };
  const auto doStep = [&](const std::string& t) {
    return "fmi2DoStep(" + c + ", currentCommunicationPoint=" + t +
           ", communicationStepSize=0.1, noSetFMUStatePriorToCurrentPoint=fmi2True) -> fmi2OK";
  };
  // The whole trace is compared, so order matters: the start value is set before the experiment is
  // set up, and the inputs between entering and leaving initialization mode.
  std::vector<std::string> expected = {
      "fmi2Instantiate(instanceName=\"SecondUnit\", fmuType=fmi2CoSimulation, "
      "fmuGUID=\"{6a1f3c52-0d4e-4b8a-9e27-5c0b13f2a9d4}\", fmuResourceLocation=\"file://" +
          std::string(secondUnitFolder) +
          "/resources\", functions=0x@, visible=fmi2False, loggingOn=fmi2False) -> 0x@",
      "fmi2SetBoolean(" + c + ", vr={0}, nvr=1, value={fmi2True}) -> fmi2OK",
      "fmi2SetupExperiment(" + c +
          ", toleranceDefined=fmi2False, tolerance=0, startTime=0, stopTimeDefined=fmi2True, "
          "stopTime=0.2) -> fmi2OK",
      "fmi2EnterInitializationMode(" + c + ") -> fmi2OK",
      setInputs,
      "fmi2ExitInitializationMode(" + c + ") -> fmi2OK",
  };
  // The first group is empty and adds nothing; the second is the reading of the outputs at the
  // start, before any step.
  for (const auto& group : {std::vector<std::string>{}, outputs(offset, 0)}) {
    expected.insert(expected.end(), group.begin(), group.end());
  }
  expected.push_back(doStep("0"));
  // After a step the inputs of the point reached are set before its outputs are read, and they
  // then serve the next step.
  expected.push_back(setInputs);
  for (const std::string& line : outputs(y1, 1)) expected.push_back(line);
  expected.push_back(doStep("0.1"));
  expected.push_back(setInputs);
  for (const std::string& line : outputs(y2, 2)) expected.push_back(line);
  expected.push_back("fmi2Terminate(" + c + ") -> fmi2OK");
  expected.push_back("fmi2FreeInstance(" + c + ") -> void");
  EXPECT_EQ(traced, expected);
}

// A run of about 1.5 s of wall time: 15 steps that take 0.1 s each.
const std::vector<std::string> slowRun = {secondUnitFolder, "--start-value",
                                          "wallSecondsPerStep=0.1", "--stop-time", "1.5"};

TEST_F(Host, ProgressShowsOnATerminalAndNotInAPipe) {
  int terminal = -1;
  int side = -1;
  ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
  const pid_t child = start(slowRun, side);
  // The test's own copy must be closed, or the read below would wait forever after the host has
  // ended.
  close(side);
  ASSERT_GT(child, 0);
  std::string shown;
  char buffer[256];
  // Everything is read before waitpid, since a host blocked on a full terminal buffer would never
  // exit.
  for (;;) {
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the host has closed its end
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  close(terminal);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The carriage return goes back to the start of the line and the escape sequence erases it, so
  // each text replaces the one before.
  EXPECT_NE(shown.find("\r\033[Kostrel-host: "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" %, t = "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" of 1.5"), std::string::npos) << shown;
  // Cleared at the end, so that nothing is left on the line.
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;
  // The header and the 16 points from 0 to 1.5. The rows go to a file, apart from the progress
  // text.
  EXPECT_EQ(lines(readFile((scratch / "stdout").string())).size(), 17u);

  const HostResult piped = run(slowRun);
  ASSERT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.err, "");
}

TEST_F(Host, BadRunInputGivesOneLineAndWritesNothing) {
  const std::string unit = secondUnitFolder;
  const std::string out = (scratch / "out.csv").string();
  const struct {
    const char* label;
    std::string inputFile;  // written to input.csv when not empty
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {"header without time", "t,a\n0,1\n", {}, "line 1: its header must begin with time"},
      {"unknown input",
       "time,a,c\n0,1,2\n",
       {},
       "line 1: its header names 'c', which is not an input"},
      {"output as input", "time,y\n0,1\n", {}, "its header names 'y', which is not an input"},
      {"input twice", "time,a,a\n0,1,2\n", {}, "its header names a twice"},
      {"not a number", "time,a\n0,1\n1,x\n", {}, "line 3: 'x' is not a value of a (Real)"},
      {"time not a number", "time,a\n0,1\n1s,1\n", {}, "line 3: its time '1s' is not a number"},
      {"decreasing times",
       "time,a\n0,1\n1,1\n0.5,1\n",
       {},
       "line 4: its time 0.5 lies before the time of the row above"},
      {"short row", "time,a,b\n0,1\n", {}, "line 2: it has 2 fields, the header 3"},
      {"header only", "time,a\n", {}, "has no rows after its header"},
      {"missing input file",
       "",
       {"--input-file", (scratch / "none.csv").string()},
       "cannot read the input file"},
      {"boolean start value",
       "",
       {"--start-value", "doubled=yes"},
       "--start-value doubled=yes: doubled is a Boolean: true, false, 1 or 0"},
      {"real start value", "", {"--start-value", "a=one"}, "a is a Real: a finite number"},
      {"start value of an output",
       "",
       {"--start-value", "y=1"},
       "y may not be set before initialization"},
      {"start value of a String", "", {"--start-value", "label=x"}, "label is a String"},
      {"start value of nothing", "", {"--start-value", "z=1"}, "the unit has no variable z"},
      {"start value without =", "", {"--start-value", "a"}, "--start-value needs NAME=VALUE"},
      {"enumeration start value",
       "",
       {"--start-value", "sign=minus"},
       "sign is an integer (Enumeration)"},
      {"unknown output variable",
       "",
       {"--output-variables", "y,q"},
       "--output-variables: the unit has no variable q"},
      {"output interval off the steps",
       "",
       {"--output-interval", "0.15"},
       "the output interval 0.15 is not a whole number of communication steps of 0.1"},
      {"input shorthand for two inputs",
       "",
       {"--input", "1"},
       "--input sets the unit's single input; this one has 2 inputs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {unit, "--output", out};
    // Without a text, neither the file nor its option is given; the missing file case brings its
    // own --input-file.
    if (!c.inputFile.empty()) {
      writeFile(scratch / "input.csv", c.inputFile);
      args.push_back("--input-file");
      args.push_back((scratch / "input.csv").string());
    }
    args.insert(args.end(), c.options.begin(), c.options.end());
    expectOneLineFailure(args, c.message);
    EXPECT_FALSE(fs::exists(out));
    // One case's file must not remain for the next. Removing a file that was never written is no
    // error.
    fs::remove(scratch / "input.csv");
  }
}

}  // namespace
