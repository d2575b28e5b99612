// ostrel-host sweep as a user runs it: its per-run files against separate
// runs, a run that fails among good ones, a sweep stopped and resumed, two
// shards, and tables refused before any run.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host_process.h"
#include "sweep_files.h"

namespace {

// Starts the host program as its own process and judges it by what it leaves behind: the exit
// code, the text on stderr and the files in the output folder. Each test writes a table of runs to
// the scratch folder, sweeps over it and compares the outcome with a reference made another way:
// single runs of the same rows, a second sweep, a rebuilt summary or an exact message. The units()
// cases drive only the first test; the others use one unit each and vary the sharing, the layout
// or the moment the sweep is stopped. Steps that later ones build on use ASSERT, so that a failure
// ends the test there.
struct UnitCase {
  const char* name;
  std::string fmu;
  std::string table;
  std::vector<std::string> shared;  // options of every run
};

// The tables differ in shape on purpose: with and without a run column, with empty cells, with
// Boolean and array element columns. An empty cell, as in "none,", leaves that variable at the
// unit's own start value. A table without a run column must stay below ten rows here, because the
// test names such runs by the plain row number, while the sweep pads numbers to one width (01 to
// 10 for ten runs).
std::vector<UnitCase> units() {
  return {
      {"Ostrel",
       fmuArchive,
       "run,u\nlow,0.25\nhigh,4\nnone,\n",
       {"--stop-time", "0.01", "--step-size", "0.001"}},
      {"Ostrel by cvode",
       fmuArchive,
       "run,u\nlow,0.25\nhigh,4\n",
       {"--interface-type", "me", "--stop-time", "0.01", "--step-size", "0.001",
        "--relative-tolerance", "1e-8"}},
      {"Ostrel by euler",
       fmuArchive,
       "u\n0.25\n4\n",
       {"--interface-type", "me", "--solver", "euler", "--stop-time", "0.01", "--step-size",
        "0.001"}},
      {"second unit",
       secondUnitArchive,
       "doubled,sign,endTime,a\ntrue,1,1e9,1\nfalse,2,0.35,2\nfalse,1,,-3\n",
       {"--stop-time", "1", "--step-size", "0.1", "--start-value", "b=0.5"}},
      // Model Exchange only, without fmi2Reset: a new instance a run.
      {"bouncing ball", bouncingBallArchive, "run,e\nsoft,0.5\nhard,0.8\n", {}},
      {"staircase",
       staircaseArchive,
       "run,period,lastLevel\nquick,0.1,8\nslow,0.5,\n",
       {"--solver", "euler"}},
      // FMI 3.0, reset with fmi3Reset between runs.
      {"FMI 3.0 Ostrel",
       fmi3FmuArchive,
       "run,u\nlow,0.25\nhigh,4\nnone,\n",
       {"--stop-time", "0.01", "--step-size", "0.001"}},
      {"FMI 3.0 Ostrel by cvode",
       fmi3FmuArchive,
       "run,u\nlow,0.25\nhigh,4\n",
       {"--interface-type", "me", "--stop-time", "0.01", "--step-size", "0.001"}},
      {"FMI 3.0 bouncing ball",
       fmi3BouncingBallArchive,
       "run,e\nsoft,0.5\nhard,0.8\n",
       {"--event-mode-used", "--early-return-allowed", "--stop-time", "1"}},
      {"FMI 3.0 counter",
       fmi3CounterArchive,
       "run,period,weights[2]\nquick,0.1,8\nslow,0.5,\n",
       {"--interface-type", "me", "--solver", "euler"}},
  };
}

// The first list is taken by value, so a caller's shared options stay as they are and a braced
// list can be passed directly.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Sweeps each unit's table twice, once per layout, then replays each row as a single run with its
// cells turned into --start-value options. The outputs must match byte for byte, so a value left
// over in a worker from an earlier run would show up as a difference.
TEST_F(Host, SweepFilesAreThoseOfSeparateRunsWithTheirStartValues) {
  for (const UnitCase& c : units()) {
    SCOPED_TRACE(c.name);
    const fs::path table = scratch / "runs.csv";
    writeFile(table, c.table);
    const fs::path out = scratch / c.name;
    const HostResult r = run(concat(
        {"sweep", c.fmu, "--runs", table.string(), "--output-dir", out.string(), "--jobs", "2"},
        c.shared));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The long layout holds the same rows, in a file per worker.
    const fs::path outLong = scratch / (std::string(c.name) + " long");
    const HostResult l = run(concat({"sweep", c.fmu, "--runs", table.string(), "--output-dir",
                                     outLong.string(), "--jobs", "2", "--layout", "long"},
                                    c.shared));
    EXPECT_EQ(l.exitCode, 0) << l.err;
    const LongRows longOnes = longRows(outLong);
    // The layout changes where the rows go, not what the summary says, so the two files must be
    // identical.
    EXPECT_EQ(folderFiles(outLong).at("summary.csv"), folderFiles(out).at("summary.csv"));
    const std::vector<std::string> rows = lines(c.table);
    const std::vector<std::string> header = fields(rows[0]);
    // Without a run column the first column is already a variable, so the cells are read from
    // index 0 and the run is called by its number.
    const bool named = header[0] == "run";
    for (std::size_t k = 1; k < rows.size(); ++k) {
      std::vector<std::string> args = concat({"run", c.fmu}, c.shared);
      std::vector<std::string> values = fields(rows[k]);
      // Makes the row as long as the header, so that indexing by header column stays in range even
      // if an empty last cell yields no field.
      values.resize(header.size());
      for (std::size_t i = named ? 1 : 0; i < header.size(); ++i) {
        // An empty cell adds no option: the row "false,1,,-3" gives doubled=false, sign=1 and
        // a=-3, and endTime is left to the unit.
        if (!values[i].empty()) args = concat(args, {"--start-value", header[i] + "=" + values[i]});
      }
      const std::string name = named ? values[0] : std::to_string(k);
      const HostResult alone = run(args);
      EXPECT_EQ(readFile(out / (name + ".csv")), alone.out) << name;
      // A run missing from the long files compares as empty text and fails with its name, where
      // at() alone would throw and end the test.
      EXPECT_EQ(longOnes.csv.count(name) ? longOnes.csv.at(name) : "", alone.out) << name;
      // The summary's time and values are those of the run's last row.
      const std::vector<std::string> summary = lines(readFile(out / "summary.csv"));
      // Both have a header and then one line per run in table order, so line k of the summary
      // belongs to row k of the table.
      ASSERT_EQ(summary.size(), rows.size());
      const std::vector<std::string> last = fields(lines(alone.out).back());
      const std::vector<std::string> row = fields(summary[k]);
      // The slice below starts after the run and status fields and takes last.size() more, so the
      // row needs at least last.size() + 2 fields.
      ASSERT_GT(row.size(), last.size() + 1) << summary[k];
      EXPECT_EQ(std::vector<std::string>(row.begin() + 2, row.begin() + 2 + last.size()), last)
          << summary[k];
    }
    EXPECT_EQ(readFile(out / "summary.csv").rfind("run,status,time,", 0), 0u);
  }
}

// The refused run stands between two good ones and there is a single job, so "last" has to be run
// after the failure. One failed run makes the exit code 1 although the sweep goes through the
// whole table.
TEST_F(Host, ARunTheUnitRefusesIsRecordedAndTheOthersComplete) {
  const fs::path table = scratch / "runs.csv";
  writeFile(table, "run,endTime\nfirst,1e9\nbad,-1\nlast,1e9\n");
  const fs::path out = scratch / "out";
  const HostResult r =
      run({"sweep", secondUnitArchive, "--runs", table.string(), "--output-dir", out.string(),
           "--stop-time", "0.5", "--step-size", "0.1", "--jobs", "1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("ostrel-host: run bad: fmi2EnterInitializationMode returned fmi2Error at "
                       "t = 0: endTime must not be negative\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(out / "first.csv"));
  // A refused run leaves no output file of its own; the summary and stderr are where it appears.
  EXPECT_FALSE(fs::exists(out / "bad.csv"));
  EXPECT_TRUE(fs::exists(out / "last.csv"));
  const std::vector<std::string> summary = lines(readFile(out / "summary.csv"));
  ASSERT_EQ(summary.size(), 4u);
  EXPECT_EQ(fields(summary[1])[1], "ok");
  // The time and value cells of a failed run stay empty, and its message follows them further
  // along the row.
  EXPECT_EQ(summary[2].rfind("bad,failed,,,,", 0), 0u) << summary[2];
  EXPECT_NE(summary[2].find(",fmi2EnterInitializationMode returned fmi2Error"), std::string::npos);
  EXPECT_EQ(fields(summary[3])[1], "ok");
  // --summary alone writes the same, and says that a run failed.
  const std::string written = readFile(out / "summary.csv");
  // Removed first, so that the comparison below sees a newly written file and not the old one.
  fs::remove(out / "summary.csv");
  EXPECT_EQ(run({"sweep", "--summary", out.string()}).exitCode, 1);
  EXPECT_EQ(readFile(out / "summary.csv"), written);
}

// A summary of many runs is written in parts side by side: it must be the
// one that --summary makes from the folder's files, row for row in the
// table's order, failed runs included.
TEST_F(Host, ALargeSweepsSummaryIsTheOneItsFilesGive) {
  // Multiples of 997 get a negative endTime, which the unit refuses. That makes 20 failures, from
  // r997 to r19940, spread over the whole table, so failed rows fall into different parts of the
  // summary.
  constexpr int runs = 20000;
  std::string text = "run,endTime\n";
  for (int k = 1; k <= runs; ++k) {
    text += "r" + std::to_string(k) + (k % 997 == 0 ? ",-1\n" : ",1e9\n");
  }
  const fs::path table = scratch / "runs.csv";
  writeFile(table, text);
  const fs::path out = scratch / "out";
  const HostResult r =
      run({"sweep", secondUnitArchive, "--runs", table.string(), "--output-dir", out.string(),
           "--stop-time", "0.2", "--step-size", "0.1", "--jobs", "4", "--layout", "long"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string written = readFile(out / "summary.csv");
  const std::vector<std::string> summary = lines(written);
  // An ASSERT, because the loop below indexes the summary by run number and would read past its
  // end if lines were missing.
  ASSERT_EQ(summary.size(), static_cast<std::size_t>(runs) + 1);
  for (int k = 1; k <= runs; ++k) {
    const std::vector<std::string> row = fields(summary[static_cast<std::size_t>(k)]);
    ASSERT_GT(row.size(), 1u);
    EXPECT_EQ(row[0], "r" + std::to_string(k));
    EXPECT_EQ(row[1], k % 997 == 0 ? "failed" : "ok") << summary[static_cast<std::size_t>(k)];
  }
  fs::remove(out / "summary.csv");
  EXPECT_EQ(run({"sweep", "--summary", out.string()}).exitCode, 1);
  EXPECT_EQ(readFile(out / "summary.csv"), written);
}

// A table with no run column, whose runs are therefore numbered. The steps of 0.125 are exact in
// the six decimals of std::to_string: 40 runs go from 0.000000 to 4.875000.
std::string ostrelTable(int runs) {
  std::string table = "u\n";
  for (int k = 0; k < runs; ++k) table += std::to_string(k * 0.125) + "\n";
  return table;
}

// Builds the same folder in several ways and compares it with that of one uninterrupted sweep: by
// two shards, by three array tasks, and by a sweep killed and resumed, the last in both layouts.
// The comparisons go by file content, so a run lost, doubled or cut short would show.
TEST_F(Host, SharesAndAResumedSweepGiveTheFolderOfOneSweep) {
  const fs::path table = scratch / "runs.csv";
  writeFile(table, ostrelTable(40));
  const std::vector<std::string> shared = {"--runs", table.string(), "--step-size",
                                           "0.001",  "--input",      "1"};
  // The options a sweep varies come last; table, step size and input are the same for each, as the
  // folders could not be equal otherwise.
  const auto sweep = [&](const fs::path& out, std::vector<std::string> more) {
    return run(concat(concat({"sweep", fmuArchive, "--output-dir", out.string()}, shared), more));
  };
  ASSERT_EQ(sweep(scratch / "one", {"--stop-time", "0.2"}).exitCode, 0);
  const auto one = folderFiles(scratch / "one");
  // 40 run files and summary.csv.
  ASSERT_EQ(one.size(), 41u);

  // Two shards into one folder; the second one writes the summary.
  EXPECT_EQ(sweep(scratch / "two", {"--stop-time", "0.2", "--shard", "0/2"}).exitCode, 0);
  // Half of the runs are still to come, so the first shard must leave the summary out: 20 run
  // files and nothing else.
  EXPECT_FALSE(fs::exists(scratch / "two" / "summary.csv"));
  EXPECT_EQ(folderFiles(scratch / "two").size(), 20u);
  EXPECT_EQ(sweep(scratch / "two", {"--stop-time", "0.2", "--shard", "1/2"}).exitCode, 0);
  EXPECT_EQ(folderFiles(scratch / "two"), one);

  // The same from a Slurm array's variables.
  for (const char* id : {"0", "1", "2"}) {
    // No --shard is given here, so each sweep has to take its share from these two variables. The
    // id counts from 0, as no first index is set.
    extraEnvironment = {std::string("SLURM_ARRAY_TASK_ID=") + id, "SLURM_ARRAY_TASK_COUNT=3"};
    EXPECT_EQ(sweep(scratch / "three", {"--stop-time", "0.2"}).exitCode, 0);
  }
  // Left in place, the variables would turn the later sweeps into shares of the table as well.
  extraEnvironment.clear();
  EXPECT_EQ(folderFiles(scratch / "three"), one);

  // A sweep stopped mid-way, then resumed.
  const fs::path stopped = scratch / "stopped";
  // A stop time of 20 is a hundred times that of the sweeps above at the same step size, and there
  // is one job, which gives the test time to stop the sweep before its 40 runs are through.
  const pid_t host = start(
      concat(concat({"sweep", fmuArchive, "--output-dir", stopped.string(), "--jobs", "1"}, shared),
             {"--stop-time", "20"}));
  ASSERT_NE(host, 0);
  // Looks about once a millisecond, for 10000 rounds at most, until the folder has five entries.
  // The folder is tested first because a directory_iterator on a missing path throws. If the
  // rounds run out, the checks on the number of files below decide.
  for (int waited = 0;
       waited < 10000 && (!fs::exists(stopped) || std::distance(fs::directory_iterator(stopped),
                                                                fs::directory_iterator()) < 5);
       ++waited) {
    usleep(1000);
  }
  // A lock lasts while any process holds it open: the sweep's workers,
  // which outlive its kill for a moment, must not hold its claim.
  std::size_t workers = 0;
  for (const auto& process : fs::directory_iterator("/proc")) {
    // Entries of /proc that are no process have no stat file to read and are skipped, as is a
    // process that ended meanwhile.
    std::ifstream stat(process.path() / "stat");
    std::string text;
    if (!std::getline(stat, text) || text.rfind(')') == std::string::npos) continue;
    // The second field is the command name in parentheses, which may itself hold spaces or
    // parentheses. Reading on from the last ')' makes the state and the parent's id the next two
    // words.
    std::istringstream after(text.substr(text.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0;
    if (!(after >> state >> parent) || parent != host) continue;
    ++workers;
    // The overloads with an error_code keep a worker that exits or closes a descriptor during the
    // scan from failing the test by an exception.
    std::error_code ec;
    for (auto fd = fs::directory_iterator(process.path() / "fd", ec);
         !ec && fd != fs::directory_iterator(); fd.increment(ec)) {
      const std::string target = fs::read_symlink(fd->path(), ec).string();
      EXPECT_EQ(target.find("/.sweep/claim-"), std::string::npos) << "a worker holds " << target;
    }
  }
  // Without a worker found, the check in the loop would have passed by looking at nothing.
  EXPECT_GT(workers, 0u);
  // SIGKILL cannot be caught, so the host gets no chance to finish a file or tidy up; waitpid then
  // makes sure it is gone before the folder is examined.
  kill(host, SIGKILL);
  int status = 0;
  waitpid(host, &status, 0);
  // The killed host could not clear up after itself, so the temporary folder is emptied here
  // before the next host starts.
  fs::remove_all(temporary);
  fs::create_directory(temporary);
  EXPECT_FALSE(fs::exists(stopped / "summary.csv"));
  std::size_t written = 0;
  // Counts finished and begun run files alike by their extension. Between 1 and 39 of them means
  // the sweep really was stopped part way, without which the resume below would prove little.
  for (const auto& entry : fs::directory_iterator(stopped)) {
    written += entry.path().extension() == ".csv";
  }
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, 40u) << "the sweep ended before it was stopped";
  const HostResult resumed = sweep(stopped, {"--resume", "--stop-time", "20"});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  // The folder "one" was made with a stop time of 0.2 and cannot serve here, so a whole sweep to
  // 20 is made for comparison.
  ASSERT_EQ(sweep(scratch / "whole", {"--stop-time", "20"}).exitCode, 0);
  EXPECT_EQ(folderFiles(stopped), folderFiles(scratch / "whole"));

  // The same in the long layout, stopped while its worker writes a run's
  // rows (more than a buffer of them): the resumed folder holds each run's
  // rows once, as the whole sweep does.
  const fs::path stoppedLong = scratch / "stopped long";
  const std::vector<std::string> asLong = {"--stop-time", "20", "--layout", "long"};
  // In the long layout runs share a file per worker, so the number of files says nothing about
  // progress. The lines of the results- files under .sweep are counted instead, and a folder not
  // yet there counts as 0.
  const auto summaryRows = [&] {
    std::size_t rows = 0;
    if (!fs::exists(stoppedLong / ".sweep")) return rows;
    for (const auto& entry : fs::directory_iterator(stoppedLong / ".sweep")) {
      if (entry.path().filename().string().rfind("results-", 0) == 0) {
        rows += lines(readFile(entry.path())).size();
      }
    }
    return rows;
  };
  const pid_t longHost = start(concat(
      concat({"sweep", fmuArchive, "--output-dir", stoppedLong.string(), "--jobs", "1"}, shared),
      asLong));
  ASSERT_NE(longHost, 0);
  for (int waited = 0; waited < 10000 && summaryRows() < 5; ++waited) usleep(1000);
  kill(longHost, SIGKILL);
  waitpid(longHost, &status, 0);
  fs::remove_all(temporary);
  fs::create_directory(temporary);
  // Counted afresh after the kill, since more rows may have been added between the last look and
  // the signal.
  EXPECT_GT(summaryRows(), 0u);
  EXPECT_LT(summaryRows(), 40u) << "the sweep ended before it was stopped";
  const HostResult resumedLong = sweep(stoppedLong, concat({"--resume"}, asLong));
  EXPECT_EQ(resumedLong.exitCode, 0) << resumedLong.err;
  ASSERT_EQ(sweep(scratch / "whole long", asLong).exitCode, 0);
  // Compared run by run and not file by file, so it does not matter which worker's file holds a
  // run.
  EXPECT_EQ(longRows(stoppedLong).csv, longRows(scratch / "whole long").csv);
  EXPECT_EQ(longRows(stoppedLong).csv.size(), 40u);
  EXPECT_EQ(folderFiles(stoppedLong).at("summary.csv"),
            folderFiles(scratch / "whole long").at("summary.csv"));
}

// The whole of stderr is compared, so a second line or a progress message would fail the test too.
// In the last case the name has 304 bytes, 308 with .csv, and the message must still quote it
// uncut.
TEST_F(Host, BadTablesAreRefusedBeforeAnyRunWithOneLine) {
  const struct {
    std::string table;
    std::string error;
  } cases[] = {
      {"run,v\na,1\n", "line 1: the unit has no variable v\n"},
      {"run,u\na,x\n", "line 2: u is a Real: a finite number, not 'x'\n"},
      {"run,u\na,1\na,2\n", "line 3: the run a is named twice\n"},
      {"run,u\na,1\nb\n", "line 3: has 1 fields, the header 2\n"},
      {"run,u\na,1\nb,2\nc,3\nd,4\nlong" + std::string(300, 'g') + ",1\n",
       "line 6: 'long" + std::string(300, 'g') +
           "' cannot name a run: its output is <run>.csv, a file name of at most 245 bytes beside "
           "summary.csv\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const fs::path table = scratch / "runs.csv";
    writeFile(table, c.table);
    const fs::path out = scratch / "out";
    const HostResult r =
        run({"sweep", fmuArchive, "--runs", table.string(), "--output-dir", out.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "ostrel-host: " + table.string() + " " + c.error);
    // The refusal has to come before the output folder is created; this also leaves the path free
    // for the next case.
    EXPECT_FALSE(fs::exists(out));
  }
}

// Gives the host one side of a pseudo-terminal and collects what it writes there, then repeats the
// sweep without a terminal, where stderr must stay empty.
TEST_F(Host, ASweepShowsItsProgressOnATerminalOnly) {
  const fs::path table = scratch / "runs.csv";
  writeFile(table, "wallSecondsPerStep\n0.1\n0.1\n0.1\n0.1\n0.1\n0.1\n");
  const std::vector<std::string> args = {"sweep",        secondUnitFolder,
                                         "--runs",       table.string(),
                                         "--output-dir", (scratch / "out").string(),
                                         "--jobs",       "1",
                                         "--stop-time",  "0.3",
                                         "--step-size",  "0.1"};
  int terminal = -1;
  int side = -1;
  ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
  const pid_t child = start(args, side);
  // The test's own copy has to be closed: while any descriptor of this side is open, the read loop
  // would wait for more and not see the end.
  close(side);
  ASSERT_GT(child, 0);
  std::string shown;
  char buffer[256];
  // Reads to the end before waiting for the child, as a host blocked on a full terminal buffer
  // would never exit.
  for (;;) {
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the host has closed its end
    shown.append(buffer, static_cast<std::size_t>(n));
  }
  close(terminal);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(shown.find(" of 6 runs done, 0 failed, "), std::string::npos) << shown;
  EXPECT_EQ(shown.find("%, t = "), std::string::npos) << "a run's own line: " << shown;
  // With fewer than four bytes, size() - 4 would wrap round and substr would throw.
  ASSERT_GE(shown.size(), 4u);
  // A carriage return and the sequence that erases to the end of the line: the last thing shown
  // must be the removal of the progress line.
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;

  // The same arguments, so this sweep goes into the folder that the first one has already filled.
  const HostResult piped = run(args);
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
