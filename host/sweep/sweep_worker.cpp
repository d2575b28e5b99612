#include "sweep/sweep_worker.h"

#include <stdio.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "files/csv_field.h"
#include "files/numbers.h"
#include "run/cosimulation.h"
#include "run/session.h"
#include "sweep/long_rows.h"
#include "unit/unit_library.h"
#include "unit/unit_process.h"

namespace {

// A worker's one stream for every run's CSV: its rows go straight to the
// descriptor of the run's file, so that a run opens no stream of its own
// (with its buffer and its look at the descriptor).
struct RunStream {
  std::FILE* out = nullptr;
  int fd = -1;               // the current run's file
  LongRows* rows = nullptr;  // or the worker's rows file, in the long layout
  std::string held;          // the run's first bytes while few, its header among them
};

// Up to this much of a run is held and goes out with what follows or at
// its end: a short run's header and rows take one write, not two.
constexpr std::size_t heldBytes = 4096;

// The held bytes and then bytes, whole; false when they cannot be written.
bool writeHeldAnd(RunStream& stream, const char* bytes, std::size_t size) {
  iovec parts[2] = {{stream.held.data(), stream.held.size()}, {const_cast<char*>(bytes), size}};
  iovec* part = parts;
  int count = 2;
  while (count > 0) {
    const ssize_t n = writev(stream.fd, part, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::size_t done = static_cast<std::size_t>(n);
    for (; count > 0 && done >= part->iov_len; ++part, --count) done -= part->iov_len;
    if (count > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + done;
      part->iov_len -= done;
    }
  }
  stream.held.clear();
  return count == 0;
}

ssize_t writeToRun(void* cookie, const char* bytes, std::size_t size) {
  RunStream& stream = *static_cast<RunStream*>(cookie);
  if (stream.rows != nullptr) return writeLongRows(*stream.rows, bytes, size);
  if (stream.held.size() + size <= heldBytes) {
    stream.held.append(bytes, size);
    return static_cast<ssize_t>(size);
  }
  return writeHeldAnd(stream, bytes, size) ? static_cast<ssize_t>(size) : -1;
}

// The run's held bytes out, at its end.
bool flushHeld(RunStream& stream) {
  return stream.held.empty() || writeHeldAnd(stream, nullptr, 0);
}

// What a worker holds for its runs: its rows' file and its one stream, made
// in the worker's process, so that no descriptor of one process is taken
// for another's across a fork.
struct Worker {
  ResultsFile results;
  RunStream stream;
  LongRows rows;
};

// The rows already buffered by the run go out unbuffered a block at a time.
std::FILE* streamTo(RunStream& stream, int fd) {
  if (stream.out == nullptr) {
    stream.out =
        fopencookie(&stream, "w", cookie_io_functions_t{nullptr, writeToRun, nullptr, nullptr});
    if (stream.out == nullptr) return nullptr;
    setvbuf(stream.out, nullptr, _IONBF, 0);
  }
  stream.fd = fd;
  stream.held.clear();
  clearerr(stream.out);
  return stream.out;
}

// The run's CSV, or in the long layout its rows in the worker's file.
std::FILE* beginRunFile(const Sweep& sweep, Worker& worker, FolderFile& file,
                        const std::string& run) {
  if (!sweep.folder.longRows) {
    return beginFolderFile(sweep.folder, file) ? streamTo(worker.stream, file.fd) : nullptr;
  }
  if (worker.rows.fd < 0) return nullptr;
  beginLongRun(worker.rows, run);
  return streamTo(worker.stream, -1);
}

bool commitRunFile(const Sweep& sweep, Worker& worker, FolderFile& file, const std::string& run) {
  if (!sweep.folder.longRows) {
    return commitFolderFile(sweep.folder, file, runFolder(sweep.folder, run), run + ".csv");
  }
  keepLongRun(worker.rows);
  return true;
}

void discardRunFile(const Sweep& sweep, Worker& worker, FolderFile& file) {
  if (sweep.folder.longRows) {
    dropLongRun(worker.rows);
  } else {
    discardFolderFile(sweep.folder, file);
  }
}

std::string cannotWrite(const Sweep& sweep, const Worker& worker, const std::string& run) {
  if (!sweep.folder.longRows) return "cannot write " + runFilePath(sweep.folder, run);
  if (worker.rows.name.empty()) return "cannot make a rows file in " + sweep.folder.path;
  return "cannot write " + folderPath(sweep.folder, sweep.folder.dir, worker.rows.name);
}

// One run on the worker's instance and its plan, the shared one with the
// run's start values; its CSV takes its name only when the run has
// succeeded and its summary row is written.
bool sweepOne(const Sweep& sweep, Worker& worker, UnitSession& session, RunPlan& plan,
              std::size_t index) {
  const SweepRun& run = sweep.runs[index];
  const auto began = std::chrono::steady_clock::now();
  plan.startValues.resize(sweep.base.startValues.size());
  plan.startValues.insert(plan.startValues.end(), run.startValues.begin(), run.startValues.end());
  std::string error;
  RunResult result;
  RunEnd end = RunEnd::failed;
  FolderFile file;
  std::FILE* out = beginRunFile(sweep, worker, file, run.name);
  if (out == nullptr) {
    error = cannotWrite(sweep, worker, run.name);
  } else {
    volatile double reached = plan.startTime;
    const RunOutput output{out, SharedRows{}, &reached, &result};
    end = sweep.modelExchange != nullptr
              ? runModelExchangeInSession(session, plan, *sweep.modelExchange, output, error)
              : runInSession(session, plan, output, error);
    if ((std::fflush(out) != 0 || !flushHeld(worker.stream) || std::ferror(out) != 0) &&
        end != RunEnd::failed) {
      end = RunEnd::failed;
      error = cannotWrite(sweep, worker, run.name);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // The summary row goes first: a run whose CSV exists always has one, and
  // a run stopped between the two is run again by --resume.
  if (end != RunEnd::failed) {
    const std::string row = resultRow(sweep, run, end == RunEnd::completed ? "ok" : "ended by unit",
                                      &result, seconds, error);
    if (!appendResultRow(sweep.folder, worker.results, row)) {
      error = rowsError(sweep);
    } else if (commitRunFile(sweep, worker, file, run.name)) {
      sendRow(sweep.collector, index, false, row, false);
      return true;
    } else {
      error = cannotWrite(sweep, worker, run.name);
    }
  }
  discardRunFile(sweep, worker, file);
  std::fprintf(stderr, "ostrel-host: run %s: %s\n", run.name.c_str(), error.c_str());
  const std::string row = resultRow(sweep, run, "failed", nullptr, seconds, error);
  appendResultRow(sweep.folder, worker.results, row);
  sendRow(sweep.collector, index, false, row, false);
  return false;
}

}  // namespace

std::string resultRow(const Sweep& sweep, const SweepRun& run, const char* status,
                      const RunResult* result, double seconds, const std::string& reason) {
  std::string line = csvField(run.name) + "," + status + ",";
  if (result != nullptr) line += shortestText(result->time);
  for (std::size_t i = 0; i < sweep.base.columns.size(); ++i) {
    line += ",";
    if (result == nullptr) continue;
    const VariableType type = sweep.base.columns[i]->type;
    line += type == VariableType::Float32
                ? shortestFloat32Text(static_cast<float>(result->values[i]))
            : isFloat(type) ? shortestText(result->values[i])
                            : std::to_string(static_cast<long long>(result->values[i]));
  }
  line += "," + shortestText(seconds) + "," + csvField(reason) + "\n";
  return line;
}

std::string rowsError(const Sweep& sweep) {
  return "cannot write its summary row into " + folderPath(sweep.folder, sweep.folder.state, "");
}

[[noreturn]] void work(const Sweep& sweep, SweepBoard& board, std::size_t slot,
                       const std::string& root, const ModelDescription& description,
                       pid_t sweepProcess) {
  becomeUnitProcess(sweepProcess);
  closeResultsFile(sweep.sweepResults);  // the sweep's own, if it has one
  // A lock is held while any process has it open: a worker that outlives a
  // killed sweep for a moment must not keep the share claimed from the next.
  if (sweep.claim >= 0) close(sweep.claim);
  Worker worker;
  UnitLibrary unit{};
  std::string error;
  const bool modelExchange = sweep.modelExchange != nullptr;
  const UnitCapabilities capabilities{description.fmiVersion, description.canGetAndSetFMUstate,
                                      description.canSerializeFMUstate, modelExchange};
  const std::string& identifier =
      modelExchange ? description.modelExchangeIdentifier : description.modelIdentifier;
  if (!loadUnit(root, unitLibraryFile(identifier, description.fmiVersion), capabilities, unit,
                error)) {
    if (!board.loadFailed.exchange(true)) {
      std::snprintf(board.loadError, sizeof board.loadError, "%s", error.c_str());
    }
    _exit(1);
  }
  if (sweep.folder.longRows) {
    if (openLongRows(sweep.folder, sweep.base.columns, worker.rows, worker.results)) {
      worker.stream.rows = &worker.rows;
    }
  }
  board.slots[slot].current = betweenRuns;
  UnitSession session = openSession(unit);
  RunPlan plan = sweep.base;
  for (;;) {
    const std::size_t k = board.next.fetch_add(1);
    if (k >= sweep.pending.size()) break;
    board.slots[slot].current = static_cast<long>(k);
    const bool ok = sweepOne(sweep, worker, session, plan, sweep.pending[k]);
    board.slots[slot].current = betweenRuns;
    (ok ? board.slots[slot].done : board.failed).fetch_add(1);
  }
  closeSession(session, sweep.base.logFmiCalls ? stderr : nullptr);
  unloadUnit(unit);
  closeResultsFile(worker.results);
  closeLongRows(worker.rows);
  flushRows(sweep.collector);
  std::fflush(stderr);
  _exit(0);
}
