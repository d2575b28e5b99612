// A sweep's worker processes: each loads the unit once, takes the next run
// from the board the sweep shares with them, runs it on its one instance
// and writes its CSV and summary row.
#ifndef OSTREL_HOST_SWEEP_WORKER_H
#define OSTREL_HOST_SWEEP_WORKER_H

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "run/model_exchange.h"
#include "run/run_plan.h"
#include "sweep/runs_table.h"
#include "sweep/sweep_folder.h"
#include "sweep/sweep_results.h"
#include "unit/model_description.h"

constexpr std::size_t maxJobs = 1024;
// A worker's current run before it has loaded the unit, and between runs.
constexpr long loadingTheUnit = -2;
constexpr long betweenRuns = -1;

// What the workers share with the sweep: the next run to take, the counts,
// the run each worker is on, so that a worker that dies loses only that,
// and why the first worker that could not load the unit failed, so that the
// sweep tells it once rather than once a worker.
// A worker writes its own slot twice a run: on a cache line of its own, or
// the workers' cores would pass one line between them at every run.
struct alignas(64) WorkerSlot {
  std::atomic<long> current;
  std::atomic<std::size_t> done;
};

struct SweepBoard {
  alignas(64) std::atomic<std::size_t> next;
  alignas(64) std::atomic<std::size_t> failed;
  WorkerSlot slots[maxJobs];
  std::atomic<bool> loadFailed;
  char loadError[512];
};

// The runs the workers have done so far.
inline std::size_t runsDone(const SweepBoard& board) {
  std::size_t done = 0;
  for (const WorkerSlot& slot : board.slots) done += slot.done.load();
  return done;
}

struct Sweep {
  const RunPlan& base;
  const std::vector<SweepRun>& runs;
  const std::vector<std::size_t>& pending;
  const Integration* modelExchange;  // null: co-simulation
  const SweepFolder& folder;
  const RowCollector& collector;
  ResultsFile& sweepResults;  // the sweep process's own rows, which a worker leaves
  int claim;                  // the sweep's claim on its share, which a worker leaves
};

// The run's summary row: its end and columns when result is not null.
std::string resultRow(const Sweep& sweep, const SweepRun& run, const char* status,
                      const RunResult* result, double seconds, const std::string& reason);

// Why a summary row was not written.
std::string rowsError(const Sweep& sweep);

// The worker in slot, in the process just forked: its runs until the board
// has none left; it ends the process.
[[noreturn]] void work(const Sweep& sweep, SweepBoard& board, std::size_t slot,
                       const std::string& root, const ModelDescription& description,
                       pid_t sweepProcess);

#endif
