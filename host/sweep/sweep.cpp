#include "sweep/sweep.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "files/csv_field.h"
#include "files/numbers.h"
#include "run/cosimulation.h"
#include "run/model_exchange.h"
#include "run/run_plan.h"
#include "sweep/runs_table.h"
#include "sweep/shard.h"
#include "sweep/sweep_folder.h"
#include "sweep/sweep_lock.h"
#include "sweep/sweep_record.h"
#include "sweep/sweep_results.h"
#include "sweep/sweep_setup.h"
#include "unit/unit_library.h"
#include "unit/unit_process.h"

namespace {

// What the workers share with the sweep: the next run to take, the counts,
// the run each worker is on, so that a worker that dies loses only that,
// and why the first worker that could not load the unit failed, so that the
// sweep tells it once rather than once a worker.
struct SweepBoard {
  std::atomic<std::size_t> next;
  std::atomic<std::size_t> done;
  std::atomic<std::size_t> failed;
  std::atomic<long> current[1024];
  std::atomic<bool> loadFailed;
  char loadError[512];
};
constexpr std::size_t maxJobs = 1024;
// A worker's current run before it has loaded the unit, and between runs.
constexpr long loadingTheUnit = -2;
constexpr long betweenRuns = -1;

int refuse(const std::string& error) {
  std::fprintf(stderr, "ostrel-host: %s\n", error.c_str());
  return 1;
}

struct Sweep {
  const RunPlan& base;
  const std::vector<SweepRun>& runs;
  const std::vector<std::size_t>& pending;
  const Integration* modelExchange;  // null: co-simulation
  const SweepFolder& folder;
  const RowCollector& collector;
};

// This process's rows; a worker makes its own.
ResultsFile results;

std::string resultRow(const Sweep& sweep, const SweepRun& run, const char* status,
                      const RunResult* result, double seconds, const std::string& reason) {
  std::string line = csvField(run.name) + "," + status + ",";
  if (result != nullptr) line += shortestText(result->time);
  for (std::size_t i = 0; i < sweep.base.columns.size(); ++i) {
    line += ",";
    if (result == nullptr) continue;
    const bool real = sweep.base.columns[i]->type == VariableType::Real;
    line += real ? shortestText(result->values[i])
                 : std::to_string(static_cast<int>(result->values[i]));
  }
  line += "," + shortestText(seconds) + "," + csvField(reason) + "\n";
  return line;
}

std::string rowsError(const Sweep& sweep) {
  return "cannot write its summary row into " + folderPath(sweep.folder, sweep.folder.state, "");
}

// A worker's one stream for every run's CSV: its rows go straight to the
// descriptor of the run's file, so that a run opens no stream of its own
// (with its buffer and its look at the descriptor).
struct RunStream {
  std::FILE* out = nullptr;
  int fd = -1;  // the current run's file
};

ssize_t writeToRun(void* cookie, const char* bytes, std::size_t size) {
  const int fd = static_cast<RunStream*>(cookie)->fd;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return written > 0 ? static_cast<ssize_t>(written) : -1;
    written += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(written);
}

RunStream runStream;

// The rows already buffered by the run go out unbuffered a block at a time.
std::FILE* streamTo(int fd) {
  if (runStream.out == nullptr) {
    runStream.out =
        fopencookie(&runStream, "w", cookie_io_functions_t{nullptr, writeToRun, nullptr, nullptr});
    if (runStream.out == nullptr) return nullptr;
    setvbuf(runStream.out, nullptr, _IONBF, 0);
  }
  runStream.fd = fd;
  clearerr(runStream.out);
  return runStream.out;
}

// One run on the worker's instance and its plan, the shared one with the
// run's start values; its CSV takes its name only when the run has
// succeeded and its summary row is written.
bool sweepOne(const Sweep& sweep, UnitSession& session, RunPlan& plan, std::size_t index) {
  const SweepRun& run = sweep.runs[index];
  const auto began = std::chrono::steady_clock::now();
  plan.startValues.resize(sweep.base.startValues.size());
  plan.startValues.insert(plan.startValues.end(), run.startValues.begin(), run.startValues.end());
  const std::string name = run.name + ".csv";
  std::string error;
  RunResult result;
  RunEnd end = RunEnd::failed;
  FolderFile file;
  std::FILE* out = beginFolderFile(sweep.folder, file) ? streamTo(file.fd) : nullptr;
  if (out == nullptr) {
    error = "cannot write " + runFilePath(sweep.folder, run.name);
  } else {
    volatile double reached = plan.startTime;
    const RunOutput output{out, SharedRows{}, &reached, &result};
    end = sweep.modelExchange != nullptr
              ? runModelExchangeInSession(session, plan, *sweep.modelExchange, output, error)
              : runInSession(session, plan, output, error);
    if ((std::fflush(out) != 0 || std::ferror(out) != 0) && end != RunEnd::failed) {
      end = RunEnd::failed;
      error = "cannot write " + runFilePath(sweep.folder, run.name);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // The summary row goes first: a run whose CSV exists always has one, and
  // a run stopped between the two is run again by --resume.
  if (end != RunEnd::failed) {
    const std::string row = resultRow(sweep, run, end == RunEnd::completed ? "ok" : "ended by unit",
                                      &result, seconds, error);
    if (!appendResultRow(sweep.folder, results, row)) {
      error = rowsError(sweep);
    } else if (commitFolderFile(sweep.folder, file, runFolder(sweep.folder, run.name), name)) {
      sendRow(sweep.collector, index, false, row, false);
      return true;
    } else {
      error = "cannot write " + runFilePath(sweep.folder, run.name);
    }
  }
  discardFolderFile(sweep.folder, file);
  std::fprintf(stderr, "ostrel-host: run %s: %s\n", run.name.c_str(), error.c_str());
  const std::string row = resultRow(sweep, run, "failed", nullptr, seconds, error);
  appendResultRow(sweep.folder, results, row);
  sendRow(sweep.collector, index, false, row, false);
  return false;
}

[[noreturn]] void work(const Sweep& sweep, SweepBoard& board, std::size_t slot,
                       const std::string& root, const ModelDescription& description,
                       pid_t sweepProcess) {
  becomeUnitProcess(sweepProcess);
  closeResultsFile(results);  // the sweep's own, if it has one
  UnitLibrary unit{};
  std::string error;
  const bool modelExchange = sweep.modelExchange != nullptr;
  const UnitCapabilities capabilities{description.canGetAndSetFMUstate,
                                      description.canSerializeFMUstate, modelExchange};
  const std::string& identifier =
      modelExchange ? description.modelExchangeIdentifier : description.modelIdentifier;
  if (!loadUnit(root, unitLibraryFile(identifier), capabilities, unit, error)) {
    if (!board.loadFailed.exchange(true)) {
      std::snprintf(board.loadError, sizeof board.loadError, "%s", error.c_str());
    }
    _exit(1);
  }
  board.current[slot] = betweenRuns;
  UnitSession session = openSession(unit.fmi);
  RunPlan plan = sweep.base;
  for (;;) {
    const std::size_t k = board.next.fetch_add(1);
    if (k >= sweep.pending.size()) break;
    board.current[slot] = static_cast<long>(k);
    const bool ok = sweepOne(sweep, session, plan, sweep.pending[k]);
    board.current[slot] = betweenRuns;
    (ok ? board.done : board.failed).fetch_add(1);
  }
  closeSession(session, sweep.base.logFmiCalls ? stderr : nullptr);
  unloadUnit(unit);
  closeResultsFile(results);
  flushRows(sweep.collector);
  std::fflush(stderr);
  _exit(0);
}

std::string lostWorker(int status) {
  if (WIFSIGNALED(status)) {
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
  const double left = finished == 0 ? 0.0 : seconds / finished * (total - finished);
  if (seconds < 1.0) return;
  std::fprintf(stderr, "\r\033[Kostrel-host: %zu of %zu runs done, %zu failed, %.0f s left",
               finished, total, static_cast<std::size_t>(board.failed), left);
  std::fflush(stderr);
}

std::string runNames(const std::vector<SweepRun>& runs) {
  std::string names;
  for (const SweepRun& run : runs) names += csvField(run.name) + "\n";
  return names;
}

}  // namespace

int runSweep(const HostOptions& options, const std::string& root,
             const ModelDescription& description, const Integration* modelExchange) {
  const SweepOptions& o = options.sweep;
  std::string error;
  RunPlan base;
  std::vector<SweepRun> runs;
  Shard shard = wholeSweep;
  if (!planRun(options.run, description, root, base, error) ||
      !readRunsTable(o.runsPath, description, runs, error) ||
      (o.shard.empty()
           ? !shardFromEnvironment(
                 [](const char* name) -> const char* { return std::getenv(name); }, shard, error)
           : !parseShard(o.shard, shard, error))) {
    return refuse(error);
  }
  SweepFolder folder;
  if (!openSweepFolder(o.outputDir, true, folder, error)) return refuse(error);
  SweepClaim claim;
  std::vector<std::size_t> pending;
  if (!claimSweepFolder(folder, shard, claim, error) ||
      !setUpFolder(folder, claim, o, sweepRecord(base, modelExchange, runs, o.layout), error) ||
      (o.layout == bucketsLayout && !openBuckets(folder, true, error)) ||
      !writeFolderFile(folder, folder.state, "header", summaryHeader(base)) ||
      !writeFolderFile(folder, folder.state, "runs", runNames(runs)) ||
      !pendingRuns(folder, runs, shard, o.resume, pending, error)) {
    if (error.empty()) error = "cannot write into " + folderPath(folder, folder.state, "");
    releaseSweepClaim(folder, claim);
    closeSweepFolder(folder);
    return refuse(error);
  }
  endSweepSetup(claim);
  std::size_t jobs = o.jobs > 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = std::max<std::size_t>(1, jobs);
  jobs = std::min<std::size_t>({jobs, pending.size(), maxJobs});
  void* shared =
      mmap(nullptr, sizeof(SweepBoard), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    releaseSweepClaim(folder, claim);
    closeSweepFolder(folder);
    return refuse("cannot share memory with the workers");
  }
  SweepBoard& board = *new (shared) SweepBoard{};
  for (auto& c : board.current) c = loadingTheUnit;
  RowCollector collector;
  if (!startCollector(collector, runs.size())) {
    // A process limit refuses the thread as it would refuse the workers.
    const std::string reason = std::strerror(errno);
    munmap(shared, sizeof(SweepBoard));
    releaseSweepClaim(folder, claim);
    closeSweepFolder(folder);
    return refuse("cannot start gathering the summary rows: " + reason + "; " +
                  std::to_string(pending.size()) + " of " + std::to_string(pending.size()) +
                  " runs not run");
  }
  const Sweep sweep{.base = base,
                    .runs = runs,
                    .pending = pending,
                    .modelExchange = modelExchange,
                    .folder = folder,
                    .collector = collector};
  std::vector<pid_t> workers;
  const pid_t self = getpid();
  // Why a worker could not be started, told when runs were left for it,
  // and why one died before its runs (or after them), told in any case;
  // each once, the first.
  std::string cannotFork;
  std::string diedOutsideARun;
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
    const pid_t ended = waitpid(-1, &status, terminal ? WNOHANG : 0);
    if (ended > 0) {
      --running;
      const bool died = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
      if (died) {
        workerLost = true;
        removeStateFiles(folder, "part-" + std::to_string(ended) + "-");
      }
      for (std::size_t slot = 0; slot < workers.size(); ++slot) {
        const long k = board.current[slot];
        if (workers[slot] != ended) continue;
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
        const std::string row = resultRow(sweep, lost, "failed", nullptr, 0.0, reason);
        if (!appendResultRow(folder, results, row)) {
          std::fprintf(stderr, "ostrel-host: run %s: %s\n", lost.name.c_str(),
                       rowsError(sweep).c_str());
        }
        sendRow(collector, pending[static_cast<std::size_t>(k)], true, row, true);
        board.failed.fetch_add(1);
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
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (terminal && std::chrono::steady_clock::now() - began >= std::chrono::seconds(1)) {
    std::fputs("\r\033[K", stderr);
  }
  // Runs that no worker took, or a unit that a worker could not load, make
  // the sweep fail in one line.
  const bool leftRuns = board.next.load() < pending.size();
  const std::string& reason = diedOutsideARun.empty() ? cannotFork : diedOutsideARun;
  if (leftRuns) {
    refuse((reason.empty() ? std::string("no worker was left to take them") : reason) + "; " +
           std::to_string(pending.size() - board.next.load()) + " of " +
           std::to_string(pending.size()) + " runs not run");
  } else if (!diedOutsideARun.empty()) {
    refuse(diedOutsideARun);
  }
  const bool anyFailed = board.failed > 0 || workerLost || leftRuns;
  munmap(shared, sizeof(SweepBoard));
  closeResultsFile(results);
  stopCollector(collector);
  std::vector<std::string> names;
  for (const SweepRun& run : runs) names.push_back(run.name);
  bool complete = false;
  const int code =
      writeCollectedSummary(folder, summaryHeader(base), names, collector, complete, error)
          ? (anyFailed ? 1 : 0)
          : refuse(error);
  releaseSweepClaim(folder, claim);
  closeSweepFolder(folder);
  return code;
}

int writeSweepSummary(const std::string& path) {
  SweepFolder folder;
  std::string error;
  bool allOk = false;
  if (!openSweepFolder(path, false, folder, error)) return refuse(error);
  std::string record;
  std::string ignored;
  if (readFolderFile(folder, folder.state, "record", record, ignored) &&
      record.find(std::string("\nlayout: ") + bucketsLayout + "\n") != std::string::npos &&
      !openBuckets(folder, false, error)) {
    closeSweepFolder(folder);
    return refuse(error);
  }
  const bool written = writeSummaryFile(folder, allOk, error);
  closeSweepFolder(folder);
  if (!written) return refuse(error);
  return allOk ? 0 : 1;
}
