// A sweep's folder against what users and other processes do to it: links
// planted at its names, a second sweep at once, a full disk, a second
// sweep with other options, and files of the wrong kind in its state.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_process.h"
#include "sweep_files.h"

namespace {

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SweepFolder : public Host {
 protected:
  HostResult sweep(const fs::path& out, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"sweep",        fmuFolder,    "--runs",      table.string(),
                                     "--output-dir", out.string(), "--step-size", "0.001"};
    if (std::find(more.begin(), more.end(), "--stop-time") == more.end()) {
      args = concat(args, {"--stop-time", "0.01"});
    }
    return run(concat(args, more));
  }
  void writeTable(int runs) {
    std::string text = "run,u\n";
    for (int k = 0; k < runs; ++k) text += "r" + std::to_string(k) + "," + std::to_string(k) + "\n";
    writeFile(table, text);
  }
  void SetUp() override {
    Host::SetUp();
    table = scratch / "runs.csv";
    writeTable(3);
  }
  fs::path table;
};

void expectOneLine(const HostResult& r, const std::string& message) {
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(r.err.rfind("ostrel-host: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
}

TEST_F(SweepFolder, LinksPlantedAtItsNamesAreNeverFollowed) {
  const struct {
    const char* name;     // in the output folder
    const char* refusal;  // the one line, or null when the sweep goes on
  } cases[] = {
      {".r0.csv.part", nullptr},
      {"r0.csv", nullptr},
      {"summary.csv", nullptr},
      {".sweep/header", nullptr},
      {".sweep/results-1", nullptr},
      {".sweep/record", "record is a symbolic link, not the sweep's own file"},
      {".sweep/lock", "lock is a symbolic link, not the sweep's own file"},
      {".sweep/claim-0-of-1", "cannot lock"},
      {".sweep", ".sweep is not a folder"},
  };
  // A link among the rows is refused when they are read.
  const fs::path state = scratch / "reference" / ".sweep";
  ASSERT_EQ(sweep(scratch / "reference").exitCode, 0);
  fs::create_symlink(scratch / "runs.csv", state / "results-1");
  expectOneLine(run({"sweep", "--summary", (scratch / "reference").string()}),
                "results-1 is a symbolic link, not the sweep's own file");
  fs::remove(state / "results-1");
  const HostResult reference = sweep(scratch / "reference");
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  const fs::path precious = scratch / "precious.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(precious, "kept\n");
    const fs::path out = scratch / "out";
    fs::remove_all(out);
    fs::create_directories(out / ".sweep");
    if (std::string(c.name) == ".sweep") fs::remove(out / ".sweep");
    fs::create_symlink(precious, out / c.name);
    const HostResult r = sweep(out);
    EXPECT_EQ(readFile(precious), "kept\n");
    if (c.refusal != nullptr) {
      expectOneLine(r, c.refusal);
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> files = folderFiles(out);
    files.erase(".r0.csv.part");
    EXPECT_EQ(files, folderFiles(scratch / "reference"));
  }
}

TEST_F(SweepFolder, ASecondSweepIntoItIsRefusedWhileTheFirstWritesItsRuns) {
  writeFile(table, "run,wallSecondsPerStep\nslow,0.05\nquick,0\n");
  const fs::path claim = scratch / "out" / ".sweep" / "claim-0-of-2";
  const auto sweepOf = [&](const char* stopTime, const std::vector<std::string>& more) {
    return concat(
        {"sweep", secondUnitFolder, "--runs", table.string(), "--output-dir",
         (scratch / "out").string(), "--stop-time", stopTime, "--step-size", "0.1", "--jobs", "1"},
        more);
  };
  const pid_t first = start(sweepOf("30", {"--shard", "0/2"}));
  ASSERT_GT(first, 0);
  bool claimed = false;
  for (int waited = 0; waited < 10000 && !claimed; ++waited) {
    std::error_code ec;
    // The claim's text, then the state written under it.
    claimed = fs::file_size(claim, ec) > 0 && !ec && fs::exists(claim.parent_path() / "runs", ec);
    if (!claimed) usleep(1000);
  }
  ASSERT_TRUE(claimed);
  const std::string holder = "(pid " + std::to_string(first) + " on ";
  const struct {
    std::vector<std::string> more;
    bool refused;  // it shares a run with the first
  } cases[] = {
      {{}, true},
      {{"--shard", "0/2"}, true},
      {{"--shard", "2/4"}, true},
      {{"--shard", "1/2"}, false},
      {{"--shard", "3/4"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.more));
    const auto before = everyFile(scratch / "out");
    const HostResult r = run(sweepOf("30", c.more));
    if (!c.refused) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      continue;
    }
    expectOneLine(r, "out is being written by another sweep " + holder);
    EXPECT_EQ(everyFile(scratch / "out"), before);
  }
  kill(first, SIGTERM);
  int status = 0;
  waitpid(first, &status, 0);
  // Its worker goes with it, and with the last the claim is free.
  const int fd = open(claim.c_str(), O_RDONLY);
  bool free = false;
  for (int waited = 0; waited < 10000 && !free; ++waited) {
    free = fd < 0 || flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!free) usleep(1000);
  }
  if (fd >= 0) close(fd);
  EXPECT_TRUE(free);
  expectOneLine(run(sweepOf("0.5", {"--shard", "0/2"})), "(stop time: was 30, now 0.5)");
}

// Every file the host writes is limited to limit bytes, as on a full disk.
HostResult withFileLimit(rlim_t limit, const std::function<HostResult()>& work) {
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  small.rlim_cur = limit;
  const auto disposition = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  HostResult r = work();
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, disposition);
  return r;
}

TEST_F(SweepFolder, ARunIsCompleteOnlyWithItsCsvAndItsSummaryRow) {
  writeTable(60);
  const fs::path out = scratch / "out";
  int errors[2];
  ASSERT_EQ(pipe(errors), 0);
  // Standard error goes to a pipe, which no file limit holds back.
  const HostResult full = withFileLimit(1500, [&] {
    const pid_t host =
        start({"sweep", fmuFolder, "--runs", table.string(), "--output-dir", out.string(),
               "--stop-time", "0.01", "--step-size", "0.001", "--jobs", "1"},
              errors[1]);
    close(errors[1]);
    int status = 0;
    waitpid(host, &status, 0);
    return HostResult{WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", ""};
  });
  std::string err;
  char buffer[4096];
  for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
  close(errors[0]);
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(err.find(": cannot write its summary row into "), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(out / "summary.csv"));
  std::size_t csvs = 0;
  for (const auto& entry : fs::directory_iterator(out)) csvs += entry.path().extension() == ".csv";
  EXPECT_GT(csvs, 0u);
  EXPECT_LT(csvs, 60u) << "the limit held back no row";

  // --resume runs what has no row and no CSV, and the folder is that of a
  // whole sweep.
  const HostResult resumed = sweep(out, {"--resume"});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  ASSERT_EQ(sweep(scratch / "whole").exitCode, 0);
  EXPECT_EQ(folderFiles(out), folderFiles(scratch / "whole"));

  // A summary that cannot be written is an error and leaves the one there.
  const std::string summary = readFile(out / "summary.csv");
  const HostResult refused = withFileLimit(summary.size() / 2, [&] {
    return run({"sweep", "--summary", out.string()});
  });
  expectOneLine(refused, "cannot write " + (out / "summary.csv").string());
  EXPECT_EQ(readFile(out / "summary.csv"), summary);
}

TEST_F(SweepFolder, ASweepWithOtherOptionsIsRefusedUnlessItStartsAfresh) {
  const fs::path out = scratch / "out";
  ASSERT_EQ(sweep(out).exitCode, 0);
  const struct {
    std::vector<std::string> more;
    std::string table;  // empty: the same
    const char* message;
  } cases[] = {
      {{"--stop-time", "0.02"}, "", "(stop time: was 0.01, now 0.02)"},
      {{"--stop-time", "0.02", "--resume"}, "", "--resume: "},
      {{"--input", "2"}, "", "(inputs: was none, now u = 2)"},
      {{"--interface-type", "me", "--solver", "euler"}, "", "(interface: was co-simulation"},
      // Every output by name, as the default writes them.
      {{"--output-variables", std::string(outputsHeader).substr(std::strlen("time,"))}, "", ""},
      {{}, "run,u\nr0,0\nr1,1\nr2,5\n", "(runs table: was 3 runs, digest "},
      {{"--resume"}, "run,u\nr0,0\n", "--resume: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.more) + c.table);
    writeTable(3);
    if (!c.table.empty()) writeFile(table, c.table);
    const auto before = everyFile(out);
    const HostResult r = sweep(out, c.more);
    if (std::string(c.message).empty()) {
      // The same columns: the same sweep.
      EXPECT_EQ(r.exitCode, 0) << r.err;
      continue;
    }
    expectOneLine(r, c.message);
    EXPECT_NE(r.err.find(out.string() + " holds the results of a sweep with other options"),
              std::string::npos);
    EXPECT_EQ(everyFile(out), before);
  }

  // --fresh discards the older results, the runs the new table lacks too.
  writeFile(table, "run,u\nr0,7\nother,8\n");
  const HostResult fresh = sweep(out, {"--stop-time", "0.02", "--fresh"});
  EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
  ASSERT_EQ(sweep(scratch / "new", {"--stop-time", "0.02"}).exitCode, 0);
  EXPECT_EQ(folderFiles(out), folderFiles(scratch / "new"));
  EXPECT_EQ(sweep(out, {"--stop-time", "0.02", "--resume"}).exitCode, 0);
}

// Each run's CSV in the buckets layout, by its name, with the folder it is in.
std::map<std::string, std::pair<std::string, std::string>> bucketFiles(const fs::path& folder) {
  std::map<std::string, std::pair<std::string, std::string>> files;
  for (const auto& bucket : fs::directory_iterator(folder)) {
    const std::string name = bucket.path().filename().string();
    if (!bucket.is_directory() || name == ".sweep") continue;
    for (const auto& entry : fs::directory_iterator(bucket.path())) {
      const std::string run = entry.path().filename().string();
      EXPECT_EQ(files.count(run), 0u) << run << " is in two folders";
      files[run] = {name, readFile(entry.path())};
    }
  }
  return files;
}

TEST_F(SweepFolder, TheBucketsLayoutHoldsTheFlatFilesInFoldersOfTheirOwn) {
  writeTable(40);
  ASSERT_EQ(sweep(scratch / "flat", {"--jobs", "4"}).exitCode, 0);
  const fs::path out = scratch / "buckets";
  ASSERT_EQ(sweep(out, {"--jobs", "4", "--layout", "buckets"}).exitCode, 0);
  auto flat = folderFiles(scratch / "flat");
  const std::string summary = flat.at("summary.csv");
  flat.erase("summary.csv");
  const auto check = [&] {
    const auto files = bucketFiles(out);
    ASSERT_EQ(files.size(), flat.size());
    std::set<std::string> buckets;
    for (const auto& [run, file] : files) {
      EXPECT_EQ(file.second, flat.at(run)) << run;
      EXPECT_EQ(file.first.find_first_not_of("0123456789abcdef"), std::string::npos);
      EXPECT_EQ(file.first.size(), 2u);
      buckets.insert(file.first);
    }
    EXPECT_GT(buckets.size(), 20u) << "the runs share few folders";
    const std::map<std::string, std::string> onlySummary = {{"summary.csv", summary}};
    EXPECT_EQ(folderFiles(out), onlySummary);
  };
  check();
  // A run whose CSV is gone is run again by --resume, into its own folder.
  const auto files = bucketFiles(out);
  for (const char* run : {"r3.csv", "r17.csv"}) fs::remove(out / files.at(run).first / run);
  fs::remove(out / "summary.csv");
  EXPECT_EQ(run({"sweep", "--summary", out.string()}).exitCode, 1);
  EXPECT_NE(readFile(out / "summary.csv").find("\nr3,missing\n"), std::string::npos);
  EXPECT_EQ(sweep(out, {"--resume", "--layout", "buckets"}).exitCode, 0);
  check();
  EXPECT_EQ(run({"sweep", "--summary", out.string()}).exitCode, 0);
  // The layout is what made the folder too; a bucket that is a link is
  // never written through.
  expectOneLine(sweep(out), "(layout: was buckets, now flat)");
  const std::string bucket = files.at("r3.csv").first;
  fs::remove_all(out / bucket);
  fs::create_directory(scratch / "elsewhere");
  fs::create_symlink(scratch / "elsewhere", out / bucket);
  expectOneLine(sweep(out, {"--layout", "buckets"}), (out / bucket).string() + " is not a folder");
  EXPECT_TRUE(fs::is_empty(scratch / "elsewhere"));
}

// The summary and every run's CSV, from either layout.
std::pair<std::string, std::map<std::string, std::string>> results(const fs::path& folder) {
  auto files = folderFiles(folder);
  const std::string summary = files["summary.csv"];
  LongRows rows = longRows(folder);
  if (!rows.csv.empty()) return {summary, rows.csv};
  files.erase("summary.csv");
  std::map<std::string, std::string> csv;
  for (const auto& [name, text] : files) csv[name.substr(0, name.size() - 4)] = text;
  return {summary, csv};
}

TEST_F(SweepFolder, TheLongLayoutHoldsEachRunsRowsOnceInAFileOfItsWorker) {
  writeTable(40);
  ASSERT_EQ(sweep(scratch / "flat", {"--jobs", "4"}).exitCode, 0);
  const auto flat = results(scratch / "flat");
  const fs::path out = scratch / "long";
  const std::vector<std::string> asLong = {"--layout", "long"};
  ASSERT_EQ(sweep(out, concat(asLong, {"--jobs", "4"})).exitCode, 0);
  EXPECT_EQ(results(out), flat);
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    if (name == ".sweep" || name == "summary.csv") continue;
    EXPECT_EQ(name.rfind("rows-0-of-1-", 0), 0u) << name;
    ++files;
  }
  EXPECT_GE(files, 1u);
  EXPECT_LE(files, 4u) << "more files than workers";

  // Run again, not resumed: each run's rows are still there once.
  ASSERT_EQ(sweep(out, concat(asLong, {"--jobs", "3"})).exitCode, 0);
  EXPECT_EQ(results(out), flat);
  EXPECT_EQ(run({"sweep", "--summary", out.string()}).exitCode, 0);
  EXPECT_EQ(results(out), flat);

  // Two shares side by side: each file holds runs of its own share only.
  const fs::path shared = scratch / "shared";
  for (const char* share : {"0/2", "1/2"}) {
    ASSERT_EQ(sweep(shared, concat(asLong, {"--shard", share})).exitCode, 0);
  }
  EXPECT_EQ(results(shared), flat);
  for (const auto& [run, file] : longRows(shared).file) {
    const int k = std::stoi(run.substr(1));
    EXPECT_EQ(file.rfind("rows-" + std::to_string(k % 2) + "-of-2-", 0), 0u) << run << " " << file;
  }
  // One share again takes back its runs' rows and leaves the other's.
  ASSERT_EQ(sweep(shared, concat(asLong, {"--shard", "1/2"})).exitCode, 0);
  EXPECT_EQ(results(shared), flat);

  // A file's last run without its summary row, and a row cut short after
  // it, as a sweep stopped while it wrote leaves them, are taken out
  // before --resume runs the run again.
  const std::string file = longRows(out).file.at("r7");
  const fs::path rowsFile = out / file;
  const std::vector<std::string> rows = lines(readFile(rowsFile));
  const std::string last = rows.back().substr(0, rows.back().find(','));
  writeFile(rowsFile, readFile(rowsFile) + last + ",0.00");
  const fs::path resultsFile = out / ".sweep" / ("results-" + file.substr(5, file.size() - 9));
  ASSERT_TRUE(fs::exists(resultsFile));
  std::string kept;
  for (const std::string& row : lines(readFile(resultsFile))) {
    if (row.rfind(last + ",", 0) != 0) kept += row + "\n";
  }
  writeFile(resultsFile, kept);
  fs::remove(out / "summary.csv");
  EXPECT_EQ(run({"sweep", "--summary", out.string()}).exitCode, 1);
  EXPECT_NE(readFile(out / "summary.csv").find("\n" + last + ",missing\n"), std::string::npos);
  EXPECT_EQ(sweep(out, concat(asLong, {"--resume"})).exitCode, 0);
  EXPECT_EQ(results(out), flat);

  // A rows file gone takes its runs' successes with it.
  const std::string lost = longRows(out).file.at("r3");
  fs::remove(out / lost);
  EXPECT_EQ(run({"sweep", "--summary", out.string()}).exitCode, 1);
  EXPECT_NE(readFile(out / "summary.csv").find("\nr3,missing\n"), std::string::npos);
  EXPECT_EQ(sweep(out, concat(asLong, {"--resume"})).exitCode, 0);
  EXPECT_EQ(results(out), flat);

  // --fresh into another layout leaves no rows file behind.
  EXPECT_EQ(sweep(out, {"--fresh", "--stop-time", "0.02"}).exitCode, 0);
  EXPECT_TRUE(longRows(out).csv.empty());
  ASSERT_EQ(sweep(scratch / "new", {"--stop-time", "0.02"}).exitCode, 0);
  EXPECT_EQ(folderFiles(out), folderFiles(scratch / "new"));
}

TEST_F(SweepFolder, StateFilesThatAreNoRegularFilesAreRefusedUnread) {
  const fs::path out = scratch / "out";
  ASSERT_EQ(sweep(out).exitCode, 0);
  for (const char* name : {"results-x", "runs", "header"}) {
    SCOPED_TRACE(name);
    const fs::path path = out / ".sweep" / name;
    const std::string kept = fs::exists(path) ? readFile(path) : "";
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const std::string summary = readFile(out / "summary.csv");
    expectOneLine(run({"sweep", "--summary", out.string()}),
                  path.string() + " is not a regular file");
    EXPECT_EQ(readFile(out / "summary.csv"), summary);
    fs::remove(path);
    if (!kept.empty()) writeFile(path, kept);
  }
}

}  // namespace
