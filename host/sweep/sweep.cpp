#include "sweep/sweep.h"

#include <signal.h>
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
#include "run/model_exchange.h"
#include "run/run_plan.h"
#include "sweep/long_rows.h"
#include "sweep/runs_table.h"
#include "sweep/shard.h"
#include "sweep/sweep_folder.h"
#include "sweep/sweep_lock.h"
#include "sweep/sweep_record.h"
#include "sweep/sweep_results.h"
#include "sweep/sweep_setup.h"
#include "sweep/sweep_worker.h"

namespace {

int refuse(const std::string& error) {
  std::fprintf(stderr, "ostrel-host: %s\n", error.c_str());
  return 1;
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
  const std::size_t finished = runsDone(board) + board.failed;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double left = finished == 0 ? 0.0 : seconds / finished * (total - finished);
  if (seconds < 1.0) return;
  std::fprintf(stderr, "\r\033[Kostrel-host: %zu of %zu runs done, %zu failed, %.0f s left",
               finished, total, static_cast<std::size_t>(board.failed), left);
  std::fflush(stderr);
}

std::string runNames(const std::vector<SweepRun>& runs) {
  std::size_t size = 0;
  for (const SweepRun& run : runs) size += run.name.size() + 1;
  std::string names;
  names.reserve(size);
  for (const SweepRun& run : runs) {
    // Most names need no quotes, and are not copied to be given them. A
    // run's name holds no quote or line break, so only a comma needs them.
    if (std::memchr(run.name.data(), ',', run.name.size()) == nullptr) {
      names += run.name;
    } else {
      names += csvField(run.name);
    }
    names += '\n';
  }
  return names;
}

// What a sweep is set up with before any worker starts: its plan, its
// table, its folder claimed for its shard, and the runs still to run.
struct SweepSetup {
  RunPlan base;
  SweepRuns table;
  Shard shard = wholeSweep;
  SweepFolder folder;
  SweepClaim claim;
  std::vector<std::size_t> pending;
};

void releaseSetup(SweepSetup& setup) {
  releaseSweepClaim(setup.folder, setup.claim);
  closeSweepFolder(setup.folder);
}

// The plan, the table and the shard, then the folder claimed and recorded;
// false with the error, the folder released, when any of it is refused.
bool setUpSweep(const HostOptions& options, const std::string& root,
                const ModelDescription& description, const Integration* modelExchange,
                SweepSetup& setup, std::string& error) {
  const SweepOptions& o = options.sweep;
  if (!planRun(options.run, description, root, setup.base, error) ||
      !readRunsTable(o.runsPath, description, setup.table, error) ||
      (o.shard.empty() ? !shardFromEnvironment(
                             [](const char* name) -> const char* { return std::getenv(name); },
                             setup.shard, error)
                       : !parseShard(o.shard, setup.shard, error)) ||
      !openSweepFolder(o.outputDir, true, setup.folder, error)) {
    return false;
  }
  SweepFolder& folder = setup.folder;
  folder.longRows = o.layout == longLayout;
  folder.share = std::to_string(setup.shard.index) + "-of-" + std::to_string(setup.shard.count);
  if (!claimSweepFolder(folder, setup.shard, setup.claim, error) ||
      !setUpFolder(folder, setup.claim, o,
                   sweepRecord(setup.base, modelExchange, setup.table.runs, o.layout), error) ||
      (o.layout == bucketsLayout && !openBuckets(folder, true, error)) ||
      (folder.longRows && !tidyLongRows(folder, setup.shard, setup.table.runs, o.resume, error)) ||
      !writeFolderFile(folder, folder.state, "header", summaryHeader(setup.base)) ||
      !writeFolderFile(folder, folder.state, "runs", runNames(setup.table.runs)) ||
      !pendingRuns(folder, setup.table.runs, setup.shard, o.resume, setup.pending, error)) {
    if (error.empty()) error = "cannot write into " + folderPath(folder, folder.state, "");
    releaseSetup(setup);
    return false;
  }
  endSweepSetup(setup.claim);
  return true;
}

// The board in memory the workers share; null when none can be had.
SweepBoard* shareBoard() {
  void* shared =
      mmap(nullptr, sizeof(SweepBoard), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return nullptr;
  SweepBoard* board = new (shared) SweepBoard{};
  for (WorkerSlot& slot : board->slots) slot.current = loadingTheUnit;
  return board;
}

// The worker processes, one a slot, and what the sweep learned of them.
struct Workers {
  const Sweep& sweep;
  SweepBoard& board;
  const std::string& root;
  const ModelDescription& description;
  pid_t self;
  std::vector<pid_t> pids;  // by slot
  std::size_t running = 0;
  bool lost = false;  // one died
  // Why a worker could not be started, told when runs were left for it,
  // and why one died before its runs (or after them), told in any case;
  // each once, the first.
  std::string cannotFork;
  std::string diedOutsideARun;
};

// A worker forked into slot; false, with the reason kept, when none can be.
bool startWorker(Workers& w, std::size_t slot) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) work(w.sweep, w.board, slot, w.root, w.description, w.self);
  if (pid < 0) {
    if (w.cannotFork.empty()) {
      w.cannotFork = std::string("cannot start a worker process: ") + std::strerror(errno);
    }
    return false;
  }
  if (slot < w.pids.size()) {
    w.pids[slot] = pid;
  } else {
    w.pids.push_back(pid);
  }
  ++w.running;
  return true;
}

// The run a worker died in fails with the reason; another worker takes the
// slot while runs are left.
void replaceLostWorker(Workers& w, std::size_t slot, long k, int status) {
  const Sweep& sweep = w.sweep;
  const SweepRun& lost = sweep.runs[sweep.pending[static_cast<std::size_t>(k)]];
  const std::string reason = lostWorker(status);
  std::fprintf(stderr, "ostrel-host: run %s: %s\n", lost.name.c_str(), reason.c_str());
  const std::string row = resultRow(sweep, lost, "failed", nullptr, 0.0, reason);
  if (!appendResultRow(sweep.folder, sweep.sweepResults, row)) {
    std::fprintf(stderr, "ostrel-host: run %s: %s\n", lost.name.c_str(), rowsError(sweep).c_str());
  }
  sendRow(sweep.collector, sweep.pending[static_cast<std::size_t>(k)], true, row, true);
  w.board.failed.fetch_add(1);
  w.board.slots[slot].current = loadingTheUnit;
  if (w.board.next.load() < sweep.pending.size()) startWorker(w, slot);
}

void workerEnded(Workers& w, pid_t ended, int status) {
  --w.running;
  const bool died = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  if (died) {
    w.lost = true;
    removeStateFiles(w.sweep.folder, "part-" + std::to_string(ended) + "-");
    if (w.sweep.folder.longRows) trimLostWorkerRows(w.sweep.folder, ended);
  }
  for (std::size_t slot = 0; slot < w.pids.size(); ++slot) {
    if (w.pids[slot] != ended) continue;
    const long k = w.board.slots[slot].current;
    if (k >= 0) {
      // The worker died in the middle of this run.
      replaceLostWorker(w, slot, k, status);
    } else if (died && w.diedOutsideARun.empty()) {
      w.diedOutsideARun =
          w.board.loadFailed ? std::string(w.board.loadError) : lostOutsideARun(status, k);
    }
  }
}

// Until every worker has ended, with the progress line on a terminal.
void watchWorkers(Workers& w) {
  const bool terminal = isatty(STDERR_FILENO) == 1;
  const auto began = std::chrono::steady_clock::now();
  while (w.running > 0) {
    int status = 0;
    const pid_t ended = waitpid(-1, &status, terminal ? WNOHANG : 0);
    if (ended < 0) break;
    if (ended > 0) workerEnded(w, ended, status);
    if (terminal) {
      showProgress(w.board, w.sweep.pending.size(), began);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (terminal && std::chrono::steady_clock::now() - began >= std::chrono::seconds(1)) {
    std::fputs("\r\033[K", stderr);
  }
}

// Runs that no worker took, or a unit that a worker could not load, make
// the sweep fail in one line. True when any run failed or was not run.
bool tellWorkersEnd(const Workers& w) {
  const std::size_t total = w.sweep.pending.size();
  const bool leftRuns = w.board.next.load() < total;
  const std::string& reason = w.diedOutsideARun.empty() ? w.cannotFork : w.diedOutsideARun;
  if (leftRuns) {
    refuse((reason.empty() ? std::string("no worker was left to take them") : reason) + "; " +
           std::to_string(total - w.board.next.load()) + " of " + std::to_string(total) +
           " runs not run");
  } else if (!w.diedOutsideARun.empty()) {
    refuse(w.diedOutsideARun);
  }
  return w.board.failed > 0 || w.lost || leftRuns;
}

// The workers over the pending runs, and whether any run failed.
bool runWorkers(const Sweep& sweep, SweepBoard& board, RowCollector& collector, std::size_t jobs,
                const std::string& root, const ModelDescription& description) {
  Workers w{.sweep = sweep,
            .board = board,
            .root = root,
            .description = description,
            .self = getpid(),
            .pids = {},
            .running = 0,
            .lost = false,
            .cannotFork = {},
            .diedOutsideARun = {}};
  // The slots stay those of the workers started.
  for (std::size_t slot = 0; slot < jobs && startWorker(w, slot); ++slot) {
  }
  openCollectorGate(collector, sweep.runs.size());
  watchWorkers(w);
  return tellWorkersEnd(w);
}

std::size_t jobsFor(const SweepOptions& o, std::size_t pending) {
  std::size_t jobs = o.jobs > 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
  jobs = std::max<std::size_t>(1, jobs);
  return std::min<std::size_t>({jobs, pending, maxJobs});
}

}  // namespace

int runSweep(const HostOptions& options, const std::string& root,
             const ModelDescription& description, const Integration* modelExchange) {
  std::string error;
  SweepSetup setup;
  if (!setUpSweep(options, root, description, modelExchange, setup, error)) return refuse(error);
  SweepBoard* board = shareBoard();
  if (board == nullptr) {
    releaseSetup(setup);
    return refuse("cannot share memory with the workers");
  }
  RowCollector collector;
  if (!startCollector(collector)) {
    // A process limit refuses the thread as it would refuse the workers.
    const std::string reason = std::strerror(errno);
    munmap(board, sizeof(SweepBoard));
    releaseSetup(setup);
    return refuse("cannot start gathering the summary rows: " + reason + "; " +
                  std::to_string(setup.pending.size()) + " of " +
                  std::to_string(setup.pending.size()) + " runs not run");
  }
  ResultsFile results;
  const Sweep sweep{.base = setup.base,
                    .runs = setup.table.runs,
                    .pending = setup.pending,
                    .modelExchange = modelExchange,
                    .folder = setup.folder,
                    .collector = collector,
                    .sweepResults = results,
                    .claim = setup.claim.claim};
  const bool anyFailed = runWorkers(
      sweep, *board, collector, jobsFor(options.sweep, setup.pending.size()), root, description);
  munmap(board, sizeof(SweepBoard));
  closeResultsFile(results);
  stopCollector(collector);
  bool complete = false;
  const int code = writeCollectedSummary(setup.folder, summaryHeader(setup.base), setup.table.runs,
                                         collector, complete, error)
                       ? (anyFailed ? 1 : 0)
                       : refuse(error);
  releaseSetup(setup);
  return code;
}

int writeSweepSummary(const std::string& path) {
  SweepFolder folder;
  std::string error;
  bool allOk = false;
  if (!openSweepFolder(path, false, folder, error)) return refuse(error);
  std::string record;
  std::string ignored;
  const bool read = readFolderFile(folder, folder.state, "record", record, ignored);
  folder.longRows =
      read && record.find(std::string("\nlayout: ") + longLayout + "\n") != std::string::npos;
  if (read && record.find(std::string("\nlayout: ") + bucketsLayout + "\n") != std::string::npos &&
      !openBuckets(folder, false, error)) {
    closeSweepFolder(folder);
    return refuse(error);
  }
  const bool written = writeSummaryFile(folder, allOk, error);
  closeSweepFolder(folder);
  if (!written) return refuse(error);
  return allOk ? 0 : 1;
}
