// ostrel-host run as a user runs it, on the built archive and folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "hand_made_zip.h"
#include "host_process.h"
#include "local_step.h"
#include "ostrel_state_layout.h"
#include "worked_example.h"

namespace {

TEST_F(Host, UnitInputFromTheArchiveMatchesTheEulerSolution) {
  const HostResult r =
      run({fmuArchive, "--input", "1", "--stop-time", "1", "--step-size", "0.001"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> rows = lines(r.out);
  // Header plus 1001 points: 0 to 1 in steps of 0.001, both ends included.
  ASSERT_EQ(rows.size(), 1002u);
  // Every output, by default, the worked example's first.
  EXPECT_EQ(rows[0], outputsHeader);
  const std::size_t columns = fields(outputsHeader).size();
  const std::vector<std::string> start = fields(rows[1]);
  ASSERT_EQ(start.size(), columns);
  EXPECT_EQ(start[0], "0");
  EXPECT_EQ(start[1], "0");
  // The output for t = 0.001 after its local steps, in its shortest form.
  const std::vector<std::string> first = fields(rows[2]);
  ASSERT_EQ(first.size(), columns);
  EXPECT_EQ(first[0], "0.001");
  const double output = eulerStateAfter(localStepsIn(0.001), workedExampleInput);
  EXPECT_EQ(first[1], shortestText(output));
  const std::vector<std::string> last = fields(rows.back());
  ASSERT_EQ(last.size(), columns);
  EXPECT_EQ(last[0], "1");
  // Euler with the step h stays within h * t * e^-t / 2 of the continuous response.
  EXPECT_NEAR(std::strtod(last[1].c_str(), nullptr), 1.0 - std::exp(-1.0), eulerErrorBound);
}

// Copies the bytes, as C++ does not allow reading a double through an integer pointer. Comparing
// bits is stricter than ==: 0.0 and -0.0 are equal as doubles but differ here.
std::uint64_t bitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Each number is written as the shortest text that reads back as the very
// double the unit gave; the time column holds the points of the decimal
// grid, which the unit's own sums of steps lie within its time rule of.
TEST_F(Host, TheWorkedExampleReadsBackBitForBit) {
  // rows and times of a case are walked with one index, so they must be equally long. The first
  // case takes three steps of one local step and gives four rows; the second covers a hundred
  // local steps in a single step and gives two.
  const struct {
    std::string stepSize;
    std::string stopTime;
    std::vector<WorkedExampleRow> rows;
    std::vector<std::string> times;
  } cases[] = {
      {localSteps(1),
       localSteps(3),
       {std::begin(workedExample), std::end(workedExample)},
       {"0", localStepTime(1), localStepTime(2), localStepTime(3)}},
      {localSteps(100),
       localSteps(100),
       {workedExample[0], workedExampleHundred},
       {"0", localStepTime(100)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stepSize);
    const HostResult r = run({fmuArchive, "--input", std::to_string(workedExampleInput),
                              "--step-size", c.stepSize, "--stop-time", c.stopTime});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> rows = lines(r.out);
    ASSERT_EQ(rows.size(), c.rows.size() + 1);
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
      SCOPED_TRACE(rows[k + 1]);
      const std::vector<std::string> f = fields(rows[k + 1]);
      ASSERT_EQ(f.size(), fields(outputsHeader).size());
      EXPECT_EQ(f[0], c.times[k]);
      EXPECT_NEAR(std::strtod(f[0].c_str(), nullptr), c.rows[k].communicationTime, 1e-18);
      const double output = c.rows[k].output;
      EXPECT_EQ(bitsOf(std::strtod(f[1].c_str(), nullptr)), bitsOf(output));
      // The shortest text of a double takes at most 24 characters, so 32 suffice. to_chars writes
      // no closing null, which is why the string is built from the length end - shortest.
      char shortest[32];
      char* end = std::to_chars(shortest, shortest + sizeof shortest, output).ptr;
      EXPECT_EQ(f[1], std::string(shortest, end - shortest));
    }
  }
}

// With a trace of the calls, each row follows the fmi2Get... it was read by,
// before the next step, when both streams go to one file or terminal.
TEST_F(Host, RowsAndTheTraceOfCallsReadInOrder) {
  const fs::path both = scratch / "both";
  // One open file serves as both streams, so its bytes lie in the order in which the host wrote
  // them. run cannot be used for this, as it reads the two streams from separate files.
  const int fd = open(both.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(fd, 0);
  const pid_t child = start(
      {fmuArchive, "--stop-time", "0.003", "--step-size", "0.001", "--log-fmi-calls"}, fd, fd);
  close(fd);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(both);
  const std::vector<std::string> all = lines(readFile(both));
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].rfind("fmi2", 0) == 0) continue;
    rows.push_back(all[i]);
    if (all[i] == outputsHeader) continue;
    // Asserted before all[i - 1] is read: i is unsigned, and at 0 the index would wrap round. The
    // check of i + 1 below guards the other end in the same way.
    ASSERT_GT(i, 0u);
    EXPECT_EQ(all[i - 1].rfind("fmi2Get", 0), 0u) << all[i - 1];
    ASSERT_LT(i + 1, all.size());
    EXPECT_TRUE(all[i + 1].rfind("fmi2DoStep(", 0) == 0 ||
                all[i + 1].rfind("fmi2Terminate(", 0) == 0)
        << all[i + 1];
  }
  // The header and the points 0, 0.001, 0.002 and 0.003. This also catches a run that wrote no
  // rows, which the loop above would let pass.
  EXPECT_EQ(rows.size(), 5u) << readFile(both);
}

// An input of one value is set once, in initialization mode; one that
// steps or comes from a file is set at every point.
TEST_F(Host, AConstantInputIsSetOnceAndAVaryingOneAtEveryPoint) {
  const fs::path ramp = scratch / "ramp.csv";
  writeFile(ramp, "time,u\n0,0\n1,1\n");
  // The run goes to 0.005 in steps of 0.001, which makes six points and so six calls for an input
  // set at each of them. The step at 0.002 changes the value just once, yet it has to count six as
  // well.
  const struct {
    std::vector<std::string> input;
    long sets;
  } cases[] = {
      {{"--input", "1"}, 1},
      {{"--input-step", "0.002:1"}, 6},
      {{"--input-file", ramp.string()}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input[0]);
    std::vector<std::string> args = {fmuArchive,    "--stop-time", "0.005",
                                     "--step-size", "0.001",       "--log-fmi-calls"};
    args.insert(args.end(), c.input.begin(), c.input.end());
    const HostResult r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    long sets = 0;
    // A line adds 1 or 0, the value of the comparison. The bracket in the prefix marks the end of
    // the function's name. Setting some other Real in these runs would throw the count off.
    for (const std::string& line : lines(r.err)) sets += line.rfind("fmi2SetReal(", 0) == 0;
    EXPECT_EQ(sets, c.sets) << r.err;
  }
}

// The points are those of the decimal grid the user typed, in both
// interfaces: 0.1 * 3 reads 0.3, and 1.5 in steps of one local step reads 1.5.
TEST_F(Host, TheTimeColumnHoldsTheDecimalGridAsTyped) {
  // In doubles 3 * 0.1 is 0.30000000000000004 and 3 * 0.7 is 2.0999999999999996, so a time column
  // made by multiplying steps would show such digits. The times are compared as text to catch
  // that. The last case takes three steps to a row, and the second repeats the first through model
  // exchange.
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> times;
  } cases[] = {
      {{"--step-size", "0.1", "--stop-time", "0.3"}, {"0", "0.1", "0.2", "0.3"}},
      {{"--step-size", "0.1", "--stop-time", "0.3", "--interface-type", "me", "--solver", "euler"},
       {"0", "0.1", "0.2", "0.3"}},
      {{"--step-size", localSteps(1), "--output-interval", "0.5", "--stop-time", "1.5"},
       {"0", "0.5", "1", "1.5"}},
      {{"--step-size", "0.7", "--output-interval", "2.1", "--stop-time", "6.3"},
       {"0", "2.1", "4.2", "6.3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[1]);
    std::vector<std::string> args = {"run", fmuArchive, "--input", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const HostResult r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> times;
    const std::vector<std::string> rows = lines(r.out);
    for (std::size_t k = 1; k < rows.size(); ++k) times.push_back(fields(rows[k])[0]);
    EXPECT_EQ(times, c.times);
  }
  // Time events at the unit's own multiples of 0.1 (3 * 0.1 is a rounding
  // past the point 0.3) are taken at their time, each once, and time never
  // goes back.
  for (const char* solver : {"euler", "cvode"}) {
    SCOPED_TRACE(solver);
    // With a period of 0.1 the events fall at 0.1, 0.2, 0.3 and 0.4. The stop time of 1 is not
    // reached, and the host still has to end with exit code 0.
    const HostResult r = run({"run", staircaseArchive, "--start-value", "period=0.1", "--solver",
                              solver, "--stop-time", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<double> times;
    const std::vector<std::string> rows = lines(r.out);
    for (std::size_t k = 1; k < rows.size(); ++k) {
      times.push_back(std::strtod(fields(rows[k])[0].c_str(), nullptr));
    }
    // is_sorted accepts equal neighbours, so two rows at one time pass, while a step back in time
    // fails.
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << r.out;
    // x' = 0, 1, 2, 3 over the four tenths; the event raising it to 4 ends it.
    const std::vector<std::string> last = fields(rows.back());
    EXPECT_EQ(last[0], "0.4");
    // Each slope holds for a tenth: 0.1 * (0 + 1 + 2 + 3) = 0.6. The tolerance serves both
    // solvers, which need not agree in the last digits.
    EXPECT_NEAR(std::strtod(last[1].c_str(), nullptr), 0.6, 1e-9);
    EXPECT_EQ(last[2], "4");
  }
}

// A start value is set before initialization, where every master sets it:
// the run is the one of the input set in initialization mode.
TEST_F(Host, StartValueOfTheInputGivesTheEulerResponseFromTheStart) {
  const std::vector<std::string> common = {"--stop-time", "1", "--step-size", "0.001"};
  std::vector<std::string> started = {"run", fmuArchive, "--start-value", "u=1"};
  started.insert(started.end(), common.begin(), common.end());
  std::vector<std::string> input = {fmuArchive, "--input", "1"};
  input.insert(input.end(), common.begin(), common.end());
  const HostResult r = run(started);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> rows = lines(r.out);
  ASSERT_GT(rows.size(), 2u);
  // rows[2] is the point 0.001, after the header and the row at 0. A start value that took effect
  // one local step late would already give a different output here.
  EXPECT_EQ(std::strtod(fields(rows[2])[1].c_str(), nullptr),
            eulerStateAfter(localStepsIn(0.001), workedExampleInput));
  EXPECT_EQ(r.out, run(input).out);
}

TEST_F(Host, FolderAndArchiveGiveTheSameRowsAndOutputGoesToTheFile) {
  const std::vector<std::string> common = {"--input", "0.5",         "--stop-time",
                                           "0.2",     "--step-size", "0.01"};
  std::vector<std::string> fromArchive = {fmuArchive};
  fromArchive.insert(fromArchive.end(), common.begin(), common.end());
  const HostResult archive = run(fromArchive);
  ASSERT_EQ(archive.exitCode, 0) << archive.err;

  const std::string csv = (scratch / "result.csv").string();
  std::vector<std::string> fromFolder = {fmuFolder, "--output", csv};
  fromFolder.insert(fromFolder.end(), common.begin(), common.end());
  const HostResult folder = run(fromFolder);
  ASSERT_EQ(folder.exitCode, 0) << folder.err;
  EXPECT_EQ(folder.out, "");
  EXPECT_EQ(folder.err, "");
  EXPECT_EQ(readFile(csv), archive.out);
  // 0.2 / 0.01 = 20 steps, so 21 points and the header. This makes sure that the comparison above
  // was not between two empty results.
  EXPECT_EQ(lines(archive.out).size(), 22u);
}

TEST_F(Host, InputStepReachesTheOutputOneLocalStepLate) {
  const HostResult r = run({fmuArchive, "--input", "0", "--input-step", "0.5:1", "--stop-time", "1",
                            "--step-size", "0.1", "--output-variables", "u,y"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> rows = lines(r.out);
  ASSERT_EQ(rows.size(), 12u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    const std::vector<std::string> f = fields(rows[i]);
    ASSERT_EQ(f.size(), 3u);
    // Row i is the point (i - 1) * 0.1, so u reads 1 from i = 6 on, which is t = 0.5. y is still 0
    // in that very row, which is why its check below includes 5.
    const bool stepped = i - 1 >= 5;
    EXPECT_EQ(f[1], stepped ? "1" : "0");
    if (i - 1 <= 5) {
      EXPECT_EQ(f[2], "0");
    }
  }
  // The input set at 0.5 enters from the update of the local step after
  // 0.5: by 0.6 the output has had all but one of the step's local steps of it.
  EXPECT_EQ(std::strtod(fields(rows[7])[2].c_str(), nullptr),
            eulerStateAfter(localStepsIn(0.1) - 1, 1.0));
}

TEST_F(Host, StopTimeBetweenCommunicationPointsEndsWithAShorterStep) {
  // One full step leads to 0.001 and leaves 0.0005 for the last one. That rest must still be a
  // multiple of the unit's local step, as fmi2DoStep refuses a step size that is not.
  const HostResult r =
      run({fmuArchive, "--input", "1", "--stop-time", "0.0015", "--step-size", "0.001"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> rows = lines(r.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(fields(rows[1])[0], "0");
  EXPECT_EQ(fields(rows[2])[0], "0.001");
  EXPECT_EQ(fields(rows[3])[0], "0.0015");
}

TEST_F(Host, DefaultExperimentAndStartValueApplyWithoutOptions) {
  const HostResult r = run({fmuFolder});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> rows = lines(r.out);
  // The unit's own experiment runs from 0 to 10 in steps of 0.001: 10001 points and the header.
  ASSERT_EQ(rows.size(), 10002u);
  for (const auto& [row, time] : {std::pair{rows[1], "0"}, std::pair{rows.back(), "10"}}) {
    SCOPED_TRACE(row);
    const std::vector<std::string> f = fields(row);
    ASSERT_EQ(f.size(), fields(outputsHeader).size());
    EXPECT_EQ(f[0], time);
    EXPECT_EQ(f[1], "0");
  }
}

TEST_F(Host, LogShowsTheUnitsMessagesOnStandardError) {
  const HostResult r = run({fmuArchive, "--log", "--stop-time", "0.001", "--step-size", "0.001"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Ostrel [fmi2OK] info: Local solver will do " +
                       std::to_string(localStepsIn(0.001)) + " steps from t = 0.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(lines(r.out).size(), 3u);
}

// One way to go wrong. label names the case when a check fails. message is searched for within the
// error line, so a case can leave out what varies, such as a path or a line number.
struct BadInput {
  const char* label;
  std::vector<std::string> args;  // "@" is replaced by the spoiled unit's path
  std::string message;            // part of the one line on standard error
};

TEST_F(Host, BadInputGivesOneLineAndFailure) {
  // Units spoiled in different ways, one per case that needs one.
  const fs::path text = scratch / "text.fmu";
  writeFile(text, "not an archive\n");
  const std::string packed = readFile(fmuArchive);
  const fs::path cut = scratch / "cut.fmu";
  // A zip archive has its list of entries at the end, so the first 200 bytes still begin like an
  // archive but lack the list. That sets this case apart from the text file, and the two messages
  // differ accordingly.
  writeFile(cut, packed.substr(0, 200));
  // This platform's compressed library, which a run unpacks, spoiled a
  // little after its entry's name.
  std::string spoiled = packed;
  const std::size_t library = spoiled.find("binaries/" + std::string(platformFolder) + "/") + 500;
  // XOR with 0x55 is sure to change a byte, whatever it was. The list of entries at the end stays
  // whole, so the archive opens and the damage shows when the library is unpacked.
  for (std::size_t i = library; i < library + 64 && i < spoiled.size(); ++i) spoiled[i] ^= 0x55;
  const fs::path damaged = scratch / "damaged.fmu";
  writeFile(damaged, spoiled);
  const fs::path empty = scratch / "empty";
  fs::create_directory(empty);
  const fs::path unit = copyOfFolder();
  const std::string description = readFile(unit / "modelDescription.xml");
  const fs::path malformed = scratch / "malformed";
  fs::copy(unit, malformed, fs::copy_options::recursive);
  writeFile(malformed / "modelDescription.xml", description.substr(0, description.size() / 2));
  // Well-formed, but not what the schema allows.
  const fs::path unusable = scratch / "unusable";
  fs::copy(unit, unusable, fs::copy_options::recursive);
  std::string wrongCausality = description;
  const std::size_t causality = wrongCausality.find("causality=\"input\"");
  // Stops the test if the description no longer has this text: replace would throw on a position
  // of npos.
  ASSERT_NE(causality, std::string::npos);
  wrongCausality.replace(causality, 17, "causality=\"inputs\"");
  writeFile(unusable / "modelDescription.xml", wrongCausality);
  const fs::path noLibrary = scratch / "no-library";
  fs::copy(unit, noLibrary, fs::copy_options::recursive);
  fs::remove_all(noLibrary / "binaries");
  const fs::path noStates = scratch / "no-states";
  fs::copy(unit, noStates, fs::copy_options::recursive);
  // Each interface says so.
  std::string withoutStates = description;
  std::size_t flag = withoutStates.find("canSerializeFMUstate=\"true\"");
  ASSERT_NE(flag, std::string::npos);
  for (; flag != std::string::npos; flag = withoutStates.find("canSerializeFMUstate=\"true\"")) {
    withoutStates.replace(flag, 28, "canSerializeFMUstate=\"false\"");
  }
  writeFile(noStates / "modelDescription.xml", withoutStates);
  const fs::path emptyState = scratch / "empty.state";
  writeFile(emptyState, "");

  const std::string archive = fmuArchive;
  // 1e10 in steps of 1e-5 makes 1e15 steps, far above 2147483647, the largest signed 32-bit
  // integer. The unit without states is given the empty state file, which is refused as empty in
  // the case before; the message expected is the one about the unit, so that check has to come
  // first.
  const std::vector<BadInput> cases = {
      {"missing file", {(scratch / "none.fmu").string()}, "no such file or folder: "},
      {"not a zip", {text.string()}, "is not a zip archive"},
      {"cut-off zip", {cut.string()}, "is a damaged zip archive"},
      {"damaged zip", {damaged.string()}, "cannot unpack"},
      {"folder without a unit", {empty.string()}, "has no modelDescription.xml"},
      {"malformed description", {malformed.string()}, ": modelDescription.xml line "},
      {"no library", {noLibrary.string()}, "no library for " + std::string(platformFolder)},
      {"description the schema refuses", {unusable.string()}, "has the unknown causality inputs"},
      {"negative stop time", {archive, "--stop-time", "-1"}, "--stop-time must not be negative"},
      {"zero step size", {archive, "--step-size", "0"}, "--step-size must be positive"},
      {"too many steps",
       {archive, "--stop-time", "1e10", "--step-size", "1e-5"},
       "the run would take more than 2147483647 communication steps"},
      {"stop time not a number", {archive, "--stop-time", "1s"}, "--stop-time needs a number"},
      {"input step without a value", {archive, "--input-step", "1"}, "--input-step needs"},
      {"option without its value", {archive, "--input"}, "--input: 1 required U missing"},
      {"unknown option", {archive, "--stop", "1"}, "--stop is not an option of run; did you mean"},
      {"unknown subcommand", {"frobnicate", archive}, "frobnicate is neither a subcommand"},
      {"no unit", {"--log"}, "FMU is required"},
      {"two units", {archive, archive}, archive + " is one argument too many"},
      {"missing initial state",
       {archive, "--initial-state", (scratch / "none.state").string()},
       "cannot read the initial state "},
      {"empty initial state",
       {archive, "--initial-state", emptyState.string()},
       "the initial state " + emptyState.string() + " is empty"},
      {"initial state of a unit without states",
       {noStates.string(), "--initial-state", emptyState.string()},
       "--initial-state needs a unit that can get, set and serialize its state"},
      {"final state of a unit without states",
       {noStates.string(), "--final-state", (scratch / "final.state").string()},
       "--final-state needs a unit that can get, set and serialize its state"},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.label);
    expectOneLineFailure(c.args, c.message);
  }
}

TEST_F(Host, MaliciousArchivesAreRefusedBeforeTheyWriteOutside) {
  // The fixture checks that TMPDIR ends empty and that nothing appears
  // beside the archives.
  const unsigned file = 0100644;
  const fs::path absoluteTarget = scratch / "absolute-target.txt";
  std::vector<ZipEntry> manyEntries;
  // Counting up to and including 10000 makes 10001 entries, one over the limit.
  for (int i = 0; i <= 10000; ++i) manyEntries.push_back({std::to_string(i), "", file});
  // 600 MiB is 629145600 bytes. One such entry stays below 1 GiB and two make 1200 MiB, so the
  // host has to add the sizes up. The entries really hold one byte.
  const long long mib600 = 600ll << 20;
  // 0120777 is the mode of a symbolic link and 0020644 that of a character device. The link leads
  // to the scratch folder and the next entry goes through it, so the link itself has to be
  // refused. A line break in a name appears as ? in the message, which keeps the error to one
  // line. The last number of an entry is the size it claims: 35000 bytes claim 10, and 4 bytes
  // claim 100.
  const struct {
    const char* label;
    std::vector<ZipEntry> entries;
    const char* message;
  } cases[] = {
      {"entry climbing out",
       {{"modelDescription.xml", "<x/>", file}, {"../escaped.txt", "x", file}},
       "its entry ../escaped.txt would be unpacked outside the unit's folder"},
      {"climbing with backslashes",
       {{"a\\..\\..\\escaped.txt", "x", file}},
       "would be unpacked outside the unit's folder"},
      {"line break in a name",
       {{"../escaped\nline.txt", "x", file}},
       "its entry ../escaped?line.txt would be unpacked outside the unit's folder"},
      {"absolute entry",
       {{absoluteTarget.string(), "x", file}},
       "would be unpacked outside the unit's folder"},
      {"link entry",
       {{"out", scratch.string(), 0120777}, {"out/through-link.txt", "x", file}},
       "its entry out is neither a file nor a folder"},
      {"device entry", {{"dev", "", 0020644}}, "is neither a file nor a folder"},
      {"entry larger than declared",
       {{"modelDescription.xml", std::string(70000 / 2, 'x'), file, true, 10}},
       "its entry modelDescription.xml is larger than its declared size"},
      {"entry smaller than declared",
       {{"modelDescription.xml", "<x/>", file, false, 100}},
       "its entry modelDescription.xml is smaller than its declared size"},
      {"more than 10000 entries", manyEntries, "it has more than 10000 entries"},
      {"more than 1 GiB declared",
       {{"a", "x", file, true, mib600}, {"b", "x", file, true, mib600}},
       "it would unpack to more than 1 GiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path archive = scratch / "malicious.fmu";
    writeFile(archive, handMadeZip(c.entries));
    expectOneLineFailure({archive.string()}, c.message);
    fs::remove(archive);
  }
  EXPECT_FALSE(fs::exists(absoluteTarget));
}

TEST_F(Host, AnInterruptRemovesTheUnpackedUnit) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string outPath = (scratch / "stdout").string();
    // start returns while the host is still running, which run does not. In steps of 0.001 a stop
    // time of 100000 means 1e8 steps, so the signal arrives long before the run would end.
    const pid_t child = start({fmuArchive, "--stop-time", "100000"});
    ASSERT_GT(child, 0);
    // Rows on standard output mean the unit is unpacked and running.
    for (int i = 0; i < 1000 && fs::file_size(outPath) == 0; ++i) usleep(10000);
    ASSERT_GT(fs::file_size(outPath), 0u);
    // Without this the last check would prove nothing, as a folder that was not filled is empty
    // too.
    ASSERT_FALSE(fs::is_empty(temporary));
    ASSERT_EQ(kill(child, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The host has to end by the signal itself, and not with an exit code of its own, once its
    // folder is removed. That way a shell or other parent sees what ended it.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(fs::is_empty(temporary));
  }
}

// A run unpacks the description, this platform's library folder and the
// resources, and nothing of the rest.
TEST_F(Host, ARunUnpacksOnlyWhatItNeeds) {
  const fs::path libraries = fs::path(fmuFolder) / "binaries" / platformFolder;
  ASSERT_FALSE(fs::is_empty(libraries));
  const fs::path library = fs::directory_iterator(libraries)->path();
  const std::string own = "binaries/" + std::string(platformFolder) + "/";
  const unsigned file = 0100644;
  const fs::path archive = scratch / "full.fmu";
  // The description and the library are the built unit's own, since the host must be able to run
  // this archive; the rest are small made-up files. helper.txt shows that the library's folder
  // comes whole, and win64 that another platform's folder stays packed.
  writeFile(archive, handMadeZip({{"modelDescription.xml",
                                   readFile(fs::path(fmuFolder) / "modelDescription.xml"), file},
                                  {"documentation/index.html", "<p>", file},
                                  {own + library.filename().string(), readFile(library), 0100755},
                                  {own + "helper.txt", "beside the library", file},
                                  {"binaries/win64/Ostrel.dll", "MZ", file},
                                  {"sources/model.c", "", file},
                                  {"resources/tables/", "", 040755},
                                  {"resources/tables/a.txt", "1", file},
                                  {"extra.txt", "", file}}));
  const std::string outPath = (scratch / "stdout").string();
  const pid_t child = start({archive.string(), "--stop-time", "100000"});
  ASSERT_GT(child, 0);
  for (int i = 0; i < 1000 && fs::file_size(outPath) == 0; ++i) usleep(10000);
  std::set<std::string> unpacked;
  // The host picks the name of its folder, so paths are taken relative to whatever lies in TMPDIR.
  // The look inside has to come before the signal, which makes the folder go.
  for (const fs::path& folder : fs::directory_iterator(temporary)) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      unpacked.insert(fs::relative(entry.path(), folder).generic_string());
    }
  }
  ASSERT_EQ(kill(child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The listing holds folders as well as files, hence binaries and resources. Its paths carry no
  // closing slash, so the one in own is cut off.
  const std::set<std::string> needed = {"modelDescription.xml",
                                        "binaries",
                                        own.substr(0, own.size() - 1),
                                        own + library.filename().string(),
                                        own + "helper.txt",
                                        "resources",
                                        "resources/tables",
                                        "resources/tables/a.txt"};
  EXPECT_EQ(unpacked, needed);
  EXPECT_TRUE(fs::is_empty(temporary));
}

// The loader's own account of what a run maps: a co-simulation run starts
// without CVODE and without a cryptography library; a run by CVODE loads
// it, one by Euler does not.
TEST_F(Host, OnlyARunByCvodeLoadsTheSolverLibrary) {
  // Makes glibc's loader write its search for libraries to standard error, including those opened
  // while the program runs, so err is not empty in these runs.
  extraEnvironment = {"LD_DEBUG=libs"};
  const struct {
    std::vector<std::string> args;
    bool loadsCvode;
  } cases[] = {
      {{fmuArchive, "--stop-time", "0.001"}, false},
      {{fmuArchive, "--stop-time", "0.001", "--interface-type", "me", "--solver", "euler"}, false},
      {{fmuArchive, "--stop-time", "0.001", "--interface-type", "me"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const HostResult r = run(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Shows that the loader's account is there at all. Without it, not finding a library's name
    // below would prove nothing.
    ASSERT_NE(r.err.find("find library=libc.so.6"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("libsundials_cvode") != std::string::npos, c.loadsCvode) << r.err;
    EXPECT_EQ(r.err.find("libcrypto"), std::string::npos) << r.err;
  }
}

TEST_F(Host, AReaderThatGoesAwayEndsTheRunAndTheFolderGoes) {
  int ends[2];
  // The reading end is closed before the host starts, so its first write already meets a pipe
  // without a reader and the test does not depend on timing.
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);  // as "ostrel-host ... | head" once head has quit
  const pid_t child = start({fmuArchive, "--stop-time", "100000"}, -1, ends[1]);
  close(ends[1]);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // By default SIGPIPE kills a process on such a write, which would leave it no chance to remove
  // its folder. So the test asks for a normal exit with code 1.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(readFile((scratch / "stderr").string()), "ostrel-host: cannot write the CSV\n");
  EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(Host, UnitRefusalsGiveOneLineWithTheUnitsMessage) {
  const fs::path unit = copyOfFolder();
  std::string description = readFile(unit / "modelDescription.xml");
  const std::size_t guid = description.find("guid=\"{") + 7;
  // guid="{ has 7 characters, so this is the first digit of the GUID. Swapping it for another
  // digit keeps the description well-formed, and it is the unit's own comparison in
  // fmi2Instantiate that fails.
  description[guid] = description[guid] == '0' ? '1' : '0';
  writeFile(unit / "modelDescription.xml", description);
  {
    SCOPED_TRACE("wrong GUID");
    expectOneLineFailure({unit.string()}, "fmi2Instantiate failed: fmi2Instantiate: Wrong GUID {");
  }
  {
    SCOPED_TRACE("not a state");
    const fs::path text = scratch / "text.state";
    // Of a state's size, so that it is its bytes that are refused.
    writeFile(text, std::string(builtSerializedStateSize, 's'));
    expectOneLineFailure({fmuArchive, "--initial-state", text.string()},
                         "fmi2DeSerializeFMUstate returned fmi2Error at t = 0: "
                         "fmi2DeSerializeFMUstate: The bytes are not a serialized Ostrel state.");
  }
  {
    SCOPED_TRACE("step not a multiple of the local step");
    // The host lets this step size pass. The refusal comes from the unit at the first fmi2DoStep,
    // hence t = 0, and the host puts the unit's message behind its own.
    expectOneLineFailure({fmuArchive, "--step-size", localSteps(15, -1)},
                         "fmi2DoStep returned fmi2Error at t = 0: Stepsize must be non-negative "
                         "and divisible by " +
                             shortestText(localStepSize));
  }
}

// A long run split in two: to the middle with --final-state, then from that
// file to the end with --initial-state. The second half writes exactly the
// rows that one whole run writes from the middle on.
TEST_F(Host, FinalStateThenInitialStateGiveTheRowsOfOneWholeRun) {
  struct Case {
    const char* label;
    std::vector<std::string> options;
  };
  // The split at 5 falls on a row in each case, as 5 is a multiple of 0.001, 0.25 and 0.05.
  // Otherwise the two halves could not share a row.
  const Case cases[] = {
      {"every point", {"--step-size", "0.001"}},
      {"rows every quarter second", {"--step-size", "0.001", "--output-interval", "0.25"}},
      {"coarse steps", {"--step-size", "0.05"}},
  };
  // The input jumps from 0.25 to -1 at 2.5, inside the first half, so the state at 5 is the
  // outcome of both values.
  const std::vector<std::string> inputs = {
      "--input", "0.25", "--input-step", "2.5:-1", "--output-variables", "u,y"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto hostRun = [&](std::vector<std::string> extra) {
      std::vector<std::string> args = {fmuArchive};
      args.insert(args.end(), inputs.begin(), inputs.end());
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), extra.begin(), extra.end());
      return run(args);
    };
    const HostResult whole = hostRun({"--stop-time", "10"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::string state = (scratch / "middle.state").string();
    const HostResult first = hostRun({"--stop-time", "5", "--final-state", state});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // The stop time is a point in time and not a length: the second half starts at the state's
    // time, 5, and runs to 10.
    const HostResult second = hostRun({"--stop-time", "10", "--initial-state", state});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.err, "");

    const std::vector<std::string> all = lines(whole.out);
    const std::vector<std::string> firstRows = lines(first.out);
    const std::vector<std::string> secondRows = lines(second.out);
    ASSERT_GT(firstRows.size(), 2u);
    ASSERT_GT(secondRows.size(), 2u);
    EXPECT_EQ(secondRows[0], all[0]);
    // The second run begins with the row at the first run's last point.
    EXPECT_EQ(fields(secondRows[1])[0], "5");
    EXPECT_EQ(secondRows[1], firstRows.back());
    const std::vector<std::string> fromMiddle(all.end() - (secondRows.size() - 1), all.end());
    EXPECT_EQ(std::vector<std::string>(secondRows.begin() + 1, secondRows.end()), fromMiddle);
    // The row at 5 is in both halves and counts once. In steps of 0.05 the halves have 101 points
    // each and the whole run has 201: 101 + 100 = 201.
    EXPECT_EQ(firstRows.size() - 1 + secondRows.size() - 2, all.size() - 1);
  }
}

TEST_F(Host, InitialStateAfterTheStopTimeIsRefused) {
  const std::string state = (scratch / "late.state").string();
  const HostResult first = run({fmuArchive, "--stop-time", "2", "--final-state", state});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // The first run succeeds and leaves a state of time 2, so the second would have to begin after
  // its own end. The 2 in the message is not among the second run's arguments; it comes from the
  // state.
  expectOneLineFailure({fmuArchive, "--stop-time", "1", "--initial-state", state},
                       "the initial state's time 2 lies outside the run from 0 to 1");
}

}  // namespace
