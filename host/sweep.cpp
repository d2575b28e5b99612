/*
 * Runs a table of runs of one unit in forked worker processes and gathers their outcomes into
 * summary.csv. runSweep checks the input, lists the pending runs, puts a SweepBoard in shared
 * memory and forks the workers, which load the unit once and take runs from the board until none
 * is left. In a worker, sweepOne writes the run's CSV and its summary row, the latter into a
 * results file under .sweep. Meanwhile the sweep waits for its workers, records a run whose worker
 * died in it as failed, and starts another worker if runs are left. writeSweepSummary joins the
 * results files and needs only the folder.
 */
#include "sweep.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

#include "cosimulation.h"
#include "csv_field.h"
#include "model_exchange.h"
#include "run_plan.h"
#include "runs_table.h"
#include "shard.h"
#include "unit_library.h"
#include "unit_process.h"

namespace fs = std::filesystem;

namespace {

// What the workers share with the sweep: the next run to take, the counts,
// the run each worker is on, so that a worker that dies loses only that,
// and why the first worker that could not load the unit failed, so that the
// sweep tells it once rather than once a worker.
struct SweepBoard {
  // Counts positions in the pending list, not in the table of runs. A worker that finds nothing
  // left has still added one, so with 3 pending runs and 2 workers that both finish, it ends at 5.
  std::atomic<std::size_t> next;
  std::atomic<std::size_t> done;
  std::atomic<std::size_t> failed;
  // One slot a worker: a position in the pending list while it is on a run, else one of the
  // negative marks below. The length must stay equal to maxJobs, which is all that limits the
  // slots in runSweep.
  std::atomic<long> current[1024];
  std::atomic<bool> loadFailed;
  // Plain bytes in the shared memory: a std::string would keep a long text on the worker's own
  // heap, where the sweep cannot read it. A text of more than 511 bytes is cut.
  char loadError[512];
};
constexpr std::size_t maxJobs = 1024;
// A worker's current run before it has loaded the unit, and between runs.
constexpr long loadingTheUnit = -2;
constexpr long betweenRuns = -1;

// Gives back the exit status, so that a caller can tell the error and return in one statement.
int refuse(const std::string& error) {
  std::fprintf(stderr, "ostrel-host: %s\n", error.c_str());
  return 1;
}

// std::to_chars without a precision gives the fewest digits that read back as the same double,
// whatever the locale. It writes no terminating null, so the string is made from the two ends.
std::string shortest(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Written under a name of this process's, then renamed: readers see the
// whole file or none.
bool writeWhole(const fs::path& path, const std::string& text) {
  // The temporary lies in the target's own folder, since a rename cannot cross file systems, and
  // the process number keeps two sweeps on one folder from writing into the same temporary.
  const fs::path temporary =
      path.parent_path() / ("." + path.filename().string() + "." + std::to_string(getpid()));
  {
    // The inner block closes the stream before the rename, and the flush brings out a failed write
    // while the old file still stands.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  return !ec;
}

// A file that cannot be opened reads as empty text.
std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Sweep {
  const RunPlan& base;
  const std::vector<SweepRun>& runs;
  const std::vector<std::size_t>& pending;
  // Also chooses, in work, which of the unit's identifiers names the library to load.
  const Integration* modelExchange;  // null: co-simulation
  fs::path folder;
  fs::path rows;  // folder/.sweep
};

// Each process appends its runs' summary rows to a file of its own, one
// write a row, so that a process that is killed loses no finished row.
int openResults(const Sweep& sweep) {
  // Without O_TRUNC, a file left by an earlier process of the same number is added to, not
  // emptied; O_APPEND puts every write at its end.
  const fs::path path = sweep.rows / ("results-" + std::to_string(getpid()));
  return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// Opened at the first row a process writes. A worker forked after the sweep has itself written a
// row inherits the open descriptor and appends to that same file.
int resultsFd = -1;

// The summary rows of every process that worked on the folder, by run; a
// run that failed and succeeded later keeps the success.
std::map<std::string, std::string> readResults(const fs::path& rows) {
  std::map<std::string, std::string> results;
  std::error_code ec;
  // If the folder cannot be read, ec makes the loop run over nothing and the result is empty.
  for (const auto& entry : fs::directory_iterator(rows, ec)) {
    if (entry.path().filename().string().rfind("results-", 0) != 0) continue;
    // Within one process's file the later row of a run is the one that
    // holds; of two processes', a success holds over a failure.
    std::map<std::string, std::pair<bool, std::string>> own;
    std::ifstream in(entry.path(), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      std::istringstream fieldsIn(line);
      std::vector<std::string> fields;
      int lines = 0;
      std::string error;
      // A line with fewer than two fields, such as an empty one, tells no status and is passed
      // over.
      if (!readCsvRecord(fieldsIn, fields, lines, error) || fields.size() < 2) continue;
      own[fields[0]] = {fields[1] == "failed", line + "\n"};
    }
    for (const auto& [name, row] : own) {
      // The order in which the files are met does not matter between a success and a failure. With
      // r1 failed in one file and ok in another, the ok row either replaces the failed one or is
      // already there and is not replaced by it.
      std::string& kept = results[name];
      if (kept.empty() || !row.first) kept = row.second;
    }
  }
  return results;
}

void writeResult(const Sweep& sweep, const SweepRun& run, const char* status,
                 const RunResult* result, double seconds, const std::string& reason) {
  // The fields must stay in the order of summaryHeader. Without a result the time and the columns
  // stay empty but keep their commas, so a failed run r1 of a unit with two columns gives
  // r1,failed,,,,0,reason when its seconds are 0.
  std::string line = csvField(run.name) + "," + status + ",";
  if (result != nullptr) line += shortest(result->time);
  for (std::size_t i = 0; i < sweep.base.columns.size(); ++i) {
    line += ",";
    if (result == nullptr) continue;
    const bool real = sweep.base.columns[i]->type == VariableType::Real;
    line +=
        real ? shortest(result->values[i]) : std::to_string(static_cast<int>(result->values[i]));
  }
  line += "," + shortest(seconds) + "," + csvField(reason) + "\n";
  if (resultsFd < 0) resultsFd = openResults(sweep);
  if (resultsFd < 0 ||
      write(resultsFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::fprintf(stderr, "ostrel-host: cannot write the summary row of %s\n", run.name.c_str());
  }
}

// One run on the worker's instance; its CSV takes its name only when the
// run has succeeded.
bool sweepOne(const Sweep& sweep, UnitSession& session, const SweepRun& run) {
  const auto began = std::chrono::steady_clock::now();
  // A copy for this run alone: its start values must not stay in the base plan for the worker's
  // next run.
  RunPlan plan = sweep.base;
  plan.startValues.insert(plan.startValues.end(), run.startValues.begin(), run.startValues.end());
  const fs::path target = sweep.folder / (run.name + ".csv");
  const fs::path temporary = sweep.folder / ("." + run.name + ".csv.part");
  std::string error;
  RunResult result;
  RunEnd end = RunEnd::failed;
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) {
    error = "cannot write " + temporary.string();
  } else {
    volatile double reached = plan.startTime;
    end = sweep.modelExchange != nullptr
              ? runModelExchangeInSession(session, plan, *sweep.modelExchange, out, SharedRows{},
                                          &reached, &result, error)
              : runInSession(session, plan, out, SharedRows{}, &reached, &result, error);
    // The last buffered rows may reach the disk only at the close, so a full disk can show first
    // here; a run that had already failed keeps its own error.
    if (std::fclose(out) != 0 && end != RunEnd::failed) {
      end = RunEnd::failed;
      error = "cannot write " + temporary.string();
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // The summary row goes first: a run whose CSV exists always has one, and
  // a run stopped between the two is run again by --resume.
  std::error_code ec;
  if (end != RunEnd::failed) {
    writeResult(sweep, run, end == RunEnd::completed ? "ok" : "ended by unit", &result, seconds,
                error);
    // If the rename fails, the code below writes a second row for the run, failed this time. Both
    // go to one results file, where readResults lets the later row hold.
    fs::rename(temporary, target, ec);
    if (!ec) return true;
    end = RunEnd::failed;
    error = "cannot write " + target.string();
  }
  fs::remove(temporary, ec);
  std::fprintf(stderr, "ostrel-host: run %s: %s\n", run.name.c_str(), error.c_str());
  writeResult(sweep, run, "failed", nullptr, seconds, error);
  return false;
}

[[noreturn]] void work(const Sweep& sweep, SweepBoard& board, std::size_t slot,
                       const std::string& root, const ModelDescription& description,
                       pid_t sweepProcess) {
  becomeUnitProcess(sweepProcess);
  UnitLibrary unit{};
  std::string error;
  const bool modelExchange = sweep.modelExchange != nullptr;
  const UnitCapabilities capabilities{description.canGetAndSetFMUstate,
                                      description.canSerializeFMUstate, modelExchange};
  const std::string& identifier =
      modelExchange ? description.modelExchangeIdentifier : description.modelIdentifier;
  if (!loadUnit(root, unitLibraryFile(identifier), capabilities, unit, error)) {
    // exchange gives back the old value, so only the first worker to fail writes the text. The
    // slot still says loadingTheUnit when the worker exits, which tells the sweep that no run was
    // lost.
    if (!board.loadFailed.exchange(true)) {
      std::snprintf(board.loadError, sizeof board.loadError, "%s", error.c_str());
    }
    _exit(1);
  }
  board.current[slot] = betweenRuns;
  UnitSession session{&unit.fmi, ImporterLog{nullptr, {}, 0}, {}, nullptr};
  for (;;) {
    // The atomic add hands every position out once, however many workers ask at the same time.
    const std::size_t k = board.next.fetch_add(1);
    if (k >= sweep.pending.size()) break;
    board.current[slot] = static_cast<long>(k);
    const bool ok = sweepOne(sweep, session, sweep.runs[sweep.pending[k]]);
    // Taken off the board before the next run is asked for, so that a crash while the session
    // closes or the unit unloads is not blamed on a run already recorded.
    board.current[slot] = betweenRuns;
    (ok ? board.done : board.failed).fetch_add(1);
  }
  closeSession(session);
  unloadUnit(unit);
  std::fflush(stderr);
  // _exit leaves out the exit handlers and static destructors that the worker has inherited from
  // the sweep by fork.
  _exit(0);
}

std::string lostWorker(int status) {
  if (WIFSIGNALED(status)) {
    // The abbreviation comes without its prefix, SEGV for SIGSEGV, and is null for a signal that
    // has none; the number then takes its place.
    const char* name = sigabbrev_np(WTERMSIG(status));
    return std::string("the unit's process was ended by signal SIG") +
           (name != nullptr ? name : std::to_string(WTERMSIG(status)).c_str()) + " during the run";
  }
  return "the unit ended its process with exit status " + std::to_string(WEXITSTATUS(status)) +
         " during the run";
}

// A worker that died outside a run: while it loaded the unit (a library
// whose constructor crashes) or after its runs (one whose unloading does).
std::string lostOutsideARun(int status, long where) {
  const std::string when =
      where == loadingTheUnit ? " while it loaded the unit" : " after its runs";
  if (WIFSIGNALED(status)) {
    const int number = WTERMSIG(status);
    const char* name = sigabbrev_np(number);
    return std::string("the unit's process was ended by signal SIG") +
           (name != nullptr ? name : std::to_string(number).c_str()) + " (" + strsignal(number) +
           ")" + when;
  }
  return "the unit ended its process with exit status " + std::to_string(WEXITSTATUS(status)) +
         when;
}

std::string summaryHeader(const RunPlan& plan) {
  std::string header = "run,status,time";
  for (const ScalarVariable* column : plan.columns) header += "," + csvField(column->name);
  return header + ",wall time,reason\n";
}

void showProgress(const SweepBoard& board, std::size_t total,
                  std::chrono::steady_clock::time_point began) {
  const std::size_t finished = board.done + board.failed;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // The mean time of a finished run so far, times the runs left: 10 of 50 runs finished after 20 s
  // leave 20 / 10 * 40 = 80 s. Failed runs count as finished.
  const double left = finished == 0 ? 0.0 : seconds / finished * (total - finished);
  if (seconds < 1.0) return;
  std::fprintf(stderr, "\r\033[Kostrel-host: %zu of %zu runs done, %zu failed, %.0f s left",
               finished, total, static_cast<std::size_t>(board.failed), left);
  std::fflush(stderr);
}

}  // namespace

int runSweep(const HostOptions& options, const std::string& root,
             const ModelDescription& description, const Integration* modelExchange) {
  const SweepOptions& o = options.sweep;
  std::string error;
  RunPlan base;
  std::vector<SweepRun> runs;
  Shard shard = wholeSweep;
  // The checks stop at the first that fails, whose error is told, and all come before the folder
  // is made. A shard given as an option keeps the environment from being looked at.
  if (!planRun(options.run, description, root, base, error) ||
      !readRunsTable(o.runsPath, description, runs, error) ||
      (o.shard.empty()
           ? !shardFromEnvironment(
                 [](const char* name) -> const char* { return std::getenv(name); }, shard, error)
           : !parseShard(o.shard, shard, error))) {
    return refuse(error);
  }
  const fs::path folder = o.outputDir;
  std::error_code ec;
  fs::create_directories(folder / ".sweep", ec);
  if (ec) return refuse("cannot make the folder " + (folder / ".sweep").string());
  std::string names;
  // The names of the whole table, not only of this shard: writeSweepSummary takes its order from
  // them and finds by them which runs have no row.
  for (const SweepRun& run : runs) names += csvField(run.name) + "\n";
  if (!writeWhole(folder / ".sweep" / "runs", names) ||
      !writeWhole(folder / ".sweep" / "header", summaryHeader(base))) {
    return refuse("cannot write into " + folder.string());
  }
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!inShard(shard, i)) continue;
    // A CSV gets its final name only after a success, so its presence means that the run is
    // finished; failed and interrupted runs go in again.
    if (o.resume && fs::exists(folder / (runs[i].name + ".csv"))) continue;
    pending.push_back(i);
  }
  // hardware_concurrency may give 0 when the number is not known.
  std::size_t jobs = o.jobs > 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = std::max<std::size_t>(1, jobs);
  // No more workers than runs: 8 jobs for 3 pending runs start 3. With nothing pending no worker
  // starts, the waiting loop is passed over, and the summary can still be written.
  jobs = std::min<std::size_t>({jobs, pending.size(), maxJobs});
  // Mapped before the first fork, so that the workers, replacements included, inherit the same
  // memory.
  void* shared =
      mmap(nullptr, sizeof(SweepBoard), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return refuse("cannot share memory with the workers");
  SweepBoard& board = *new (shared) SweepBoard{};
  for (auto& c : board.current) c = loadingTheUnit;
  const Sweep sweep{base, runs, pending, modelExchange, folder, folder / ".sweep"};
  std::vector<pid_t> workers;
  // Taken before the forks: in a worker getpid() would give the worker's own number.
  const pid_t self = getpid();
  // Why a worker could not be started, told when runs were left for it,
  // and why one died before its runs (or after them), told in any case;
  // each once, the first.
  std::string cannotFork;
  std::string diedOutsideARun;
  // Fork copies the stdio buffers too; emptied first, they leave a worker no text of the sweep's
  // to write a second time.
  std::fflush(nullptr);
  for (std::size_t slot = 0; slot < jobs; ++slot) {
    const pid_t pid = fork();
    if (pid == 0) work(sweep, board, slot, root, description, self);
    if (pid < 0) {
      // The slots stay those of the workers started.
      cannotFork = std::string("cannot start a worker process: ") + std::strerror(errno);
      break;
    }
    workers.push_back(pid);
  }
  const bool terminal = isatty(STDERR_FILENO) == 1;
  const auto began = std::chrono::steady_clock::now();
  bool workerLost = false;
  std::size_t running = workers.size();
  while (running > 0) {
    int status = 0;
    // On a terminal the wait returns at once with 0 when no worker has ended, so that the progress
    // line can be redrawn; otherwise it blocks until one ends.
    const pid_t ended = waitpid(-1, &status, terminal ? WNOHANG : 0);
    if (ended > 0) {
      --running;
      const bool died = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
      workerLost = workerLost || died;
      for (std::size_t slot = 0; slot < workers.size(); ++slot) {
        const long k = board.current[slot];
        if (workers[slot] != ended) continue;
        // A worker that finishes in order leaves betweenRuns here. A position of 0 or more
        // therefore means a lost run even with exit status 0, as when the unit itself calls
        // exit(0) in a step. A worker that died outside a run is not replaced, so a unit that
        // cannot be loaded does not make the sweep fork without end.
        if (k < 0) {
          if (died && diedOutsideARun.empty()) {
            diedOutsideARun =
                board.loadFailed ? std::string(board.loadError) : lostOutsideARun(status, k);
          }
          continue;
        }
        // The worker died in the middle of this run; another takes its place.
        const SweepRun& lost = runs[pending[static_cast<std::size_t>(k)]];
        const std::string reason = lostWorker(status);
        std::fprintf(stderr, "ostrel-host: run %s: %s\n", lost.name.c_str(), reason.c_str());
        writeResult(sweep, lost, "failed", nullptr, 0.0, reason);
        board.failed.fetch_add(1);
        // Reset before the fork: if the new worker died while loading, the old position would have
        // the lost run recorded as failed a second time.
        board.current[slot] = loadingTheUnit;
        if (board.next.load() >= pending.size()) continue;
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) work(sweep, board, slot, root, description, self);
        if (pid > 0) {
          workers[slot] = pid;
          ++running;
        } else if (cannotFork.empty()) {
          cannotFork = std::string("cannot start a worker process: ") + std::strerror(errno);
        }
      }
    } else if (ended < 0) {
      break;
    }
    if (terminal) {
      showProgress(board, pending.size(), began);
      // Sleeps only when no worker had ended, so that several that end together are collected
      // without a pause.
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // showProgress draws nothing in the first second, so a shorter sweep has no line to erase.
  if (terminal && std::chrono::steady_clock::now() - began >= std::chrono::seconds(1)) {
    std::fputs("\r\033[K", stderr);
  }
  // Runs that no worker took, or a unit that a worker could not load, make
  // the sweep fail in one line.
  const bool leftRuns = board.next.load() < pending.size();
  // A failed fork is told only when runs were left: if the workers that did start took them all,
  // it does not make the sweep fail. With 10 pending and 4 taken, the message ends in 6 of 10 runs
  // not run.
  const std::string& reason = diedOutsideARun.empty() ? cannotFork : diedOutsideARun;
  if (leftRuns) {
    refuse((reason.empty() ? std::string("no worker was left to take them") : reason) + "; " +
           std::to_string(pending.size() - board.next.load()) + " of " +
           std::to_string(pending.size()) + " runs not run");
  } else if (!diedOutsideARun.empty()) {
    refuse(diedOutsideARun);
  }
  // Read before munmap, after which board refers to nothing.
  const bool anyFailed = board.failed > 0 || workerLost || leftRuns;
  munmap(shared, sizeof(SweepBoard));
  if (resultsFd >= 0) close(resultsFd);
  resultsFd = -1;
  const std::map<std::string, std::string> results = readResults(sweep.rows);
  bool complete = true;
  // Asks for a row, failed or not, of every run in the table, other shards' included. A shard that
  // ends while others still lack rows therefore writes no summary, and one that finds them all
  // does.
  for (const SweepRun& run : runs) complete = complete && results.count(run.name) > 0;
  if (complete) writeSweepSummary(folder.string());
  // The status tells of this process's own share of the runs, not of what writeSweepSummary found
  // in the whole folder.
  return anyFailed ? 1 : 0;
}

int writeSweepSummary(const std::string& folder) {
  const fs::path rows = fs::path(folder) / ".sweep";
  std::ifstream names(rows / "runs", std::ios::binary);
  if (!names || !fs::exists(rows / "header")) {
    return refuse(folder + " holds no sweep: it has no .sweep/runs");
  }
  std::string summary = readWhole(rows / "header");
  const std::map<std::string, std::string> results = readResults(rows);
  bool allOk = true;
  std::vector<std::string> fields;
  int lines = 0;
  std::string error;
  // Goes by the list of names, so the rows come in the table's order, not in the order the runs
  // ended.
  while (readCsvRecord(names, fields, lines, error)) {
    const std::string name = fields.empty() ? std::string() : fields[0];
    const auto found = results.find(name);
    const std::string row = found == results.end() ? std::string() : found->second;
    if (row.empty()) {
      // Only two fields, and the status returned becomes 1, but the rest of the summary is still
      // written.
      summary += csvField(name) + ",missing\n";
      allOk = false;
      continue;
    }
    std::istringstream in(row);
    std::vector<std::string> result;
    int ignored = 0;
    readCsvRecord(in, result, ignored, error);
    // A run ended by the unit counts as a success here; only failed and missing runs make the
    // result 1.
    allOk = allOk && result.size() > 1 && result[1] != "failed";
    summary += row;
  }
  if (!writeWhole(fs::path(folder) / "summary.csv", summary)) {
    return refuse("cannot write " + folder + "/summary.csv");
  }
  return allOk ? 0 : 1;
}
