// The long layout: in place of a CSV per run, each worker writes one file,
// DIR/rows-<I>-of-<K>-<unique>.csv, a run column first and then each row as
// run writes it, beside its summary rows in .sweep/results-<I>-of-<K>-<unique>.
// A run's rows go in before its summary row, and a run that fails takes its
// rows back, so a success there means its rows are whole in the file.
#ifndef OSTREL_HOST_SWEEP_LONG_ROWS_H
#define OSTREL_HOST_SWEEP_LONG_ROWS_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "sweep/runs_table.h"
#include "sweep/shard.h"
#include "sweep/sweep_folder.h"
#include "sweep/sweep_results.h"
#include "unit/model_description.h"

// A worker's rows file and the run being written into it.
struct LongRows {
  int fd = -1;
  std::string name;
  off_t kept = 0;         // the end of the last run kept
  off_t end = 0;          // the end of what is written
  std::string field;      // the current run's name as its rows begin, with the comma
  bool inHeader = false;  // the run's own header line, which the file has once
  bool lineStart = true;
  std::string chunk;  // the bytes to write, run column included
};

// Makes the worker's rows file with its header (run, time and columns) and
// its results file under the same unique part. False when either cannot be
// made; rows has no file then.
bool openLongRows(const SweepFolder& folder, const std::vector<const ScalarVariable*>& columns,
                  LongRows& rows, ResultsFile& results);
void closeLongRows(LongRows& rows);

// A run's rows follow: its header line is left out and each row begins
// with its name.
void beginLongRun(LongRows& rows, const std::string& run);

// Writes bytes of the run's CSV into the rows file; a stream's write.
ssize_t writeLongRows(LongRows& rows, const char* bytes, std::size_t size);

// The run's rows stay, once its summary row is written.
void keepLongRun(LongRows& rows);

// Takes the run's rows back; the file is given up when it cannot be.
void dropLongRun(LongRows& rows);

// Whether the results file of that name has its rows file.
bool hasRowsFile(const SweepFolder& folder, const std::string& resultsName);

// The rows files of earlier processes whose share has runs of shard (no
// such process can be writing them now): the rows of a run without a
// success in its results are cut, and unless resume is set, every row and
// summary row of shard's runs, which this sweep runs again. False with a
// one-line error when a file cannot be read or rewritten.
bool tidyLongRows(const SweepFolder& folder, const Shard& shard, const std::vector<SweepRun>& runs,
                  bool resume, std::string& error);

// After the worker pid of this sweep died: its run in progress cut.
void trimLostWorkerRows(const SweepFolder& folder, pid_t pid);

// Removes every rows file of the folder, with --fresh.
void removeLongRows(const SweepFolder& folder);

#endif
