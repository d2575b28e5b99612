// The table of a sweep's runs: a CSV file (fields quoted as RFC 4180 has
// them, where they need it) whose header names the variables
// to set, with an optional first column "run" naming each run, and one row
// per run of start values, read as --start-value reads them.
#ifndef OSTREL_HOST_RUNS_TABLE_H
#define OSTREL_HOST_RUNS_TABLE_H

#include <string>
#include <vector>

#include "run/run_plan.h"
#include "unit/model_description.h"

// A run's start values: a stretch of its table's block.
struct StartValues {
  const VariableValue* first = nullptr;
  std::size_t count = 0;
  const VariableValue* begin() const { return first; }
  const VariableValue* end() const { return first + count; }
  std::size_t size() const { return count; }
  const VariableValue& operator[](std::size_t i) const { return first[i]; }
};

struct SweepRun {
  std::string name;         // its output is <name>.csv
  StartValues startValues;  // set after the command line's
};

// The runs of a table and their start values, held in a few blocks rather
// than one a run: a table has millions of rows. The runs point into the
// blocks, so the whole is moved, never copied.
struct SweepRuns {
  std::vector<SweepRun> runs;
  std::vector<std::vector<VariableValue>> values;
  SweepRuns() = default;
  SweepRuns(SweepRuns&&) = default;
  SweepRuns& operator=(SweepRuns&&) = default;
  SweepRuns(const SweepRuns&) = delete;
  SweepRuns& operator=(const SweepRuns&) = delete;
};

// Reads the runs of path for the unit described. Without a "run" column the
// runs are named by their row number, padded to one width (01, 02, ... 10).
// An empty cell leaves that variable at the command line's or the unit's
// start value. Returns false with one line naming the file, and the line
// and column where it applies, for a header naming an unknown variable, one
// that may not be set or a variable twice, a value its type cannot hold, a
// row of another length than the header, a run name that is empty, a
// duplicate, "summary", or not usable as a file name (<run>.csv longer than
// 245 bytes included), a table that begins with a byte order mark, and one
// without runs. Control characters of the file are shown as \xNN.
bool readRunsTable(const std::string& path, const ModelDescription& description, SweepRuns& table,
                   std::string& error);

#endif
