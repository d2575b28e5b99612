// ostrel-host run as a user runs it, on the built archive and folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "host_under_test.h"

namespace fs = std::filesystem;

namespace {

struct HostResult {
  bool exited;   // false when a signal ended it
  int exitCode;  // when it exited
  std::string out;
  std::string err;
};

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::vector<std::string> fields(const std::string& row) {
  std::vector<std::string> result;
  std::istringstream in(row);
  for (std::string field; std::getline(in, field, ',');) result.push_back(field);
  return result;
}

// A zip archive made by hand, for archives the build would never make: each
// entry with its Unix mode, stored or in one deflate block of stored data,
// and with a declared size that may lie.
struct ZipEntry {
  std::string name;
  std::string data;
  unsigned mode;  // type and permission bits, as in st_mode
  bool deflated = false;
  long long declaredSize = -1;  // -1: the true size
};

void put16(std::string& out, unsigned value) {
  for (int i = 0; i < 2; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put32(std::string& out, unsigned long value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

unsigned long crc32Of(const std::string& data) {
  unsigned long crc = 0xFFFFFFFFul;
  for (const char c : data) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1ul)));
  }
  return crc ^ 0xFFFFFFFFul;
}

// A final deflate block that holds data as it is (at most 65535 bytes).
std::string deflateStored(const std::string& data) {
  std::string out(1, '\x01');
  put16(out, data.size());
  put16(out, ~data.size() & 0xFFFFu);
  out.append(data);
  return out;
}

std::string handMadeZip(const std::vector<ZipEntry>& entries) {
  std::string local;
  std::string central;
  for (const ZipEntry& e : entries) {
    const unsigned long offset = local.size();
    const unsigned long crc = crc32Of(e.data);
    const std::string packed = e.deflated ? deflateStored(e.data) : e.data;
    const unsigned long size = e.declaredSize < 0 ? e.data.size() : e.declaredSize;
    std::string common;
    put16(common, 20);  // version needed
    put16(common, 0);   // flags
    put16(common, e.deflated ? 8 : 0);
    put16(common, 0);     // time
    put16(common, 0x21);  // 1 January 1980
    put32(common, crc);
    put32(common, packed.size());
    put32(common, size);
    put16(common, e.name.size());
    put16(common, 0);  // extra field
    put32(local, 0x04034b50ul);
    local += common + e.name + packed;
    put32(central, 0x02014b50ul);
    put16(central, (3u << 8) | 20u);  // made on Unix
    central += common;
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, static_cast<unsigned long>(e.mode) << 16);
    put32(central, offset);
    central += e.name;
  }
  std::string zip = local + central;
  put32(zip, 0x06054b50ul);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, entries.size());
  put16(zip, entries.size());
  put32(zip, central.size());
  put32(zip, local.size());
  put16(zip, 0);
  return zip;
}

// One run in a fresh scratch folder, which is removed afterwards.
class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ostrel-host-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    temporary = scratch / "tmp";
    fs::create_directory(temporary);
  }
  void TearDown() override { fs::remove_all(scratch); }

  // Starts the host with standard output and error going to files in the
  // scratch folder; returns its process id, or 0.
  pid_t start(const std::vector<std::string>& args) {
    const std::string outPath = (scratch / "stdout").string();
    const std::string errPath = (scratch / "stderr").string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(hostExecutable));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The host unpacks archives under TMPDIR; this test's own folder shows
    // what it leaves there.
    std::vector<std::string> environment = {"TMPDIR=" + temporary.string()};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("TMPDIR=", 0) != 0) environment.push_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, hostExecutable, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot start " << hostExecutable;
    return spawned == 0 ? child : 0;
  }

  HostResult run(const std::vector<std::string>& args) {
    const std::string outPath = (scratch / "stdout").string();
    const std::string errPath = (scratch / "stderr").string();
    HostResult result{false, -1, "", ""};
    const pid_t child = start(args);
    if (child == 0) return result;
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    EXPECT_TRUE(fs::is_empty(temporary)) << "the host left files in TMPDIR";
    return result;
  }

  // What the scratch folder holds besides the host's standard output and
  // error, the temporary folder and the test's own copies of the unit.
  std::set<fs::path> scratchFiles() {
    std::set<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
      const fs::path name = entry.path().filename();
      if (name != "stdout" && name != "stderr") found.insert(entry.path());
    }
    return found;
  }

  // A failure reported as the single line "ostrel-host: ...\n" holding
  // message, with nothing written beside the files the test made.
  void expectOneLineFailure(const std::vector<std::string>& args, const std::string& message) {
    const std::set<fs::path> before = scratchFiles();
    const HostResult r = run(args);
    EXPECT_EQ(scratchFiles(), before) << "the host wrote into the scratch folder";
    ASSERT_TRUE(r.exited) << "ended by a signal";
    EXPECT_NE(r.exitCode, 0);
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.rfind("ostrel-host: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }

  // A copy of the built folder to spoil.
  fs::path copyOfFolder() {
    const fs::path copy = scratch / "unit";
    fs::copy(fmuFolder, copy, fs::copy_options::recursive);
    return copy;
  }

  fs::path scratch;
  fs::path temporary;
};

TEST_F(Host, UnitInputFromTheArchiveMatchesTheEulerSolution) {
  const HostResult r =
      run({fmuArchive, "--input", "1", "--stop-time", "1", "--step-size", "0.001"});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> rows = lines(r.out);
  ASSERT_EQ(rows.size(), 1002u);
  // Every output, by default.
  EXPECT_EQ(rows[0], "time,y");
  EXPECT_EQ(rows[1], "0,0");
  // The output for t = 0.001 after 100 local steps, to 17 significant digits.
  EXPECT_EQ(rows[2], "0.001,0.00099950516166079514");
  EXPECT_EQ(std::strtod(fields(rows[2])[1].c_str(), nullptr), 0.0009995051616607951);
  const std::vector<std::string> last = fields(rows.back());
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0], "1");
  // Euler with 1e-5 stays within h * t * e^-t / 2 of the continuous response.
  EXPECT_NEAR(std::strtod(last[1].c_str(), nullptr), 1.0 - std::exp(-1.0), 2e-6);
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
    const bool stepped = i - 1 >= 5;
    EXPECT_EQ(f[1], stepped ? "1" : "0");
    if (i - 1 <= 5) {
      EXPECT_EQ(f[2], "0");
    }
  }
  // The input set at 0.5 enters from the update of the local step after
  // 0.5: by 0.6 the output has had 9999 steps of it.
  double x = 0.0;
  for (int k = 0; k < 9999; ++k) {
    double d = -1.0 * x;
    d = d + 1.0;
    x = x + 1e-5 * d;
  }
  EXPECT_EQ(std::strtod(fields(rows[7])[2].c_str(), nullptr), x);
}

TEST_F(Host, StopTimeBetweenCommunicationPointsEndsWithAShorterStep) {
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
  ASSERT_EQ(rows.size(), 10002u);
  EXPECT_EQ(rows[1], "0,0");
  EXPECT_EQ(rows.back(), "10,0");
}

TEST_F(Host, LogShowsTheUnitsMessagesOnStandardError) {
  const HostResult r = run({fmuArchive, "--log", "--stop-time", "0.001", "--step-size", "0.001"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Ostrel [fmi2OK] info: Local solver will do 100 steps from t = 0.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(lines(r.out).size(), 3u);
}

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
  writeFile(cut, packed.substr(0, 200));
  // The compressed library, spoiled a little after its entry's name.
  std::string spoiled = packed;
  const std::size_t library = spoiled.find(".so") + 500;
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
  const fs::path noLibrary = scratch / "no-library";
  fs::copy(unit, noLibrary, fs::copy_options::recursive);
  fs::remove_all(noLibrary / "binaries");
  const fs::path noStates = scratch / "no-states";
  fs::copy(unit, noStates, fs::copy_options::recursive);
  std::string withoutStates = description;
  const std::size_t flag = withoutStates.find("canSerializeFMUstate=\"true\"");
  ASSERT_NE(flag, std::string::npos);
  withoutStates.replace(flag, 28, "canSerializeFMUstate=\"false\"");
  writeFile(noStates / "modelDescription.xml", withoutStates);
  const fs::path emptyState = scratch / "empty.state";
  writeFile(emptyState, "");

  const std::string archive = fmuArchive;
  const std::vector<BadInput> cases = {
      {"missing file", {(scratch / "none.fmu").string()}, "no such file or folder: "},
      {"not a zip", {text.string()}, "is not a zip archive"},
      {"cut-off zip", {cut.string()}, "is a damaged zip archive"},
      {"damaged zip", {damaged.string()}, "cannot unpack"},
      {"folder without a unit", {empty.string()}, "has no modelDescription.xml"},
      {"malformed description", {malformed.string()}, ": modelDescription.xml line "},
      {"no library", {noLibrary.string()}, "no library for linux64"},
      {"negative stop time", {archive, "--stop-time", "-1"}, "--stop-time must not be negative"},
      {"zero step size", {archive, "--step-size", "0"}, "--step-size must be positive"},
      {"too many steps",
       {archive, "--stop-time", "1e10", "--step-size", "1e-5"},
       "the run would take more than 2147483647 communication steps"},
      {"stop time not a number", {archive, "--stop-time", "1s"}, "--stop-time needs a number"},
      {"input step without a value", {archive, "--input-step", "1"}, "--input-step needs"},
      {"option without its value", {archive, "--input"}, "--input: 1 required U missing"},
      {"unknown option", {archive, "--stop", "1"}, "not expected: 1 --stop"},
      {"no unit", {"--log"}, "FMU is required"},
      {"two units", {archive, archive}, "not expected: " + archive},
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
  for (int i = 0; i <= 10000; ++i) manyEntries.push_back({std::to_string(i), "", file});
  const long long mib600 = 600ll << 20;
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
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::string outPath = (scratch / "stdout").string();
    const pid_t child = start({fmuArchive, "--stop-time", "100000"});
    ASSERT_GT(child, 0);
    // Rows on standard output mean the unit is unpacked and running.
    for (int i = 0; i < 1000 && fs::file_size(outPath) == 0; ++i) usleep(10000);
    ASSERT_GT(fs::file_size(outPath), 0u);
    ASSERT_FALSE(fs::is_empty(temporary));
    ASSERT_EQ(kill(child, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(fs::is_empty(temporary));
  }
}

TEST_F(Host, UnitRefusalsGiveOneLineWithTheUnitsMessage) {
  const fs::path unit = copyOfFolder();
  std::string description = readFile(unit / "modelDescription.xml");
  const std::size_t guid = description.find("guid=\"{") + 7;
  description[guid] = description[guid] == '0' ? '1' : '0';
  writeFile(unit / "modelDescription.xml", description);
  {
    SCOPED_TRACE("wrong GUID");
    expectOneLineFailure({unit.string()}, "fmi2Instantiate failed: fmi2Instantiate: Wrong GUID {");
  }
  {
    SCOPED_TRACE("not a state");
    const fs::path text = scratch / "text.state";
    writeFile(text, std::string(149, 's'));
    expectOneLineFailure({fmuArchive, "--initial-state", text.string()},
                         "fmi2DeSerializeFMUstate returned fmi2Error at t = 0: "
                         "fmi2DeSerializeFMUstate: The bytes are not a serialized Ostrel state.");
  }
  {
    SCOPED_TRACE("step not a multiple of 1e-5");
    expectOneLineFailure({fmuArchive, "--step-size", "0.000015"},
                         "fmi2DoStep returned fmi2Error at t = 0: Stepsize must be non-negative "
                         "and divisible by 1e-05");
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
  const Case cases[] = {
      {"every point", {"--step-size", "0.001"}},
      {"rows every quarter second", {"--step-size", "0.001", "--output-interval", "0.25"}},
      {"coarse steps", {"--step-size", "0.05"}},
  };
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
    EXPECT_EQ(firstRows.size() - 1 + secondRows.size() - 2, all.size() - 1);
  }
}

TEST_F(Host, InitialStateAfterTheStopTimeIsRefused) {
  const std::string state = (scratch / "late.state").string();
  const HostResult first = run({fmuArchive, "--stop-time", "2", "--final-state", state});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  expectOneLineFailure({fmuArchive, "--stop-time", "1", "--initial-state", state},
                       "the initial state's time 2 lies outside the run from 0 to 1");
}

}  // namespace
