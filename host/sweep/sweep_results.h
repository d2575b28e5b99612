// A sweep's summary rows: each process appends its runs' rows to a file of
// its own in .sweep as they finish, and summary.csv is assembled from them
// in the table's order.
#ifndef OSTREL_HOST_SWEEP_RESULTS_H
#define OSTREL_HOST_SWEEP_RESULTS_H

#include <pthread.h>
#include <semaphore.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "sweep/runs_table.h"
#include "sweep/sweep_folder.h"

struct SweepResult {
  bool succeeded;   // ok or ended by the unit
  std::string row;  // with its newline
};

// A process's file of rows, made at its first row.
struct ResultsFile {
  int fd = -1;
  off_t size = 0;
};

// Appends row, whole or not at all (a write cut short, as on a full disk,
// is taken back). False when it cannot be written.
bool appendResultRow(const SweepFolder& folder, ResultsFile& file, const std::string& row);

void closeResultsFile(ResultsFile& file);

// The rows of every process that worked on the folder, by run: within one
// file the later row of a run holds, of two files a success over a
// failure; a row cut short is none. False with a one-line error when a
// file of rows is no regular file or cannot be read.
bool readSweepResults(const SweepFolder& folder, std::map<std::string, SweepResult>& results,
                      std::string& error);

// The rows of the sweep's own runs as its workers finish them, gathered by
// a thread of the sweep's process from one socket that every worker
// shares, so that the summary is ready when the last run ends.
// A row kept by the collector: its bytes in the collector's text, one
// block for all rows rather than an allocation each.
struct CollectedRow {
  std::size_t at = 0;
  std::size_t length = 0;  // 0: none came
  bool succeeded = false;
};

struct RowCollector {
  int reads = -1;
  int sends = -1;
  pthread_t thread{};
  bool started = false;
  sem_t running;  // posted by the thread once it runs
  sem_t gate;     // posted once the first workers are forked
  bool gateOpen = false;
  std::vector<CollectedRow> rows;  // by the run's number in the table
  std::string text;                // the rows' bytes, in the order they came
  std::vector<char> message;       // the thread's, allocated before any worker is forked
};

// Before the workers start. False when no socket or thread can be made.
// The thread waits to take rows until its gate is opened, with room for
// the rows of runs: a thread at work while the sweep forks makes each fork
// wait for it and stop its core, the rows meanwhile wait in the socket,
// and room made after the forks is no worker's to be copied.
bool startCollector(RowCollector& collector);
void openCollectorGate(RowCollector& collector, std::size_t runs);

// Sends run's row (its CSV, for a success, already in place), with others
// of this process in one message unless now is set. A failure reported by
// the sweep for a worker that died does not replace a success the worker
// sent. A row that does not reach the collector (the worker died first, or
// it could not be sent) is taken from the files.
void sendRow(const RowCollector& collector, std::size_t run, bool bySweep, const std::string& row,
             bool now);

// Sends the rows held back.
void flushRows(const RowCollector& collector);

// Once every worker has ended: waits for the rows sent so far.
void stopCollector(RowCollector& collector);

// Whether the run's CSV is in the folder.
bool hasRunFile(const SweepFolder& folder, const std::string& run);

// Writes DIR/summary.csv from .sweep's header, runs and rows; a run without
// a row, or whose row tells a success but has no CSV, is "missing". allOk
// tells whether every run succeeded. False with a one-line error when the
// summary cannot be written.
bool writeSummaryFile(const SweepFolder& folder, bool& allOk, std::string& error);

// The summary of the sweep whose own rows collector holds, once every run
// of the table has a row: the folder's files are read only for the runs
// the collector lacks (another share's, those --resume skipped) or where
// its row is a failure. complete tells whether it was written.
bool writeCollectedSummary(const SweepFolder& folder, const std::string& header,
                           const std::vector<SweepRun>& runs, const RowCollector& collector,
                           bool& complete, std::string& error);

#endif
