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

struct SweepRun {
  std::string name;                        // its output is <name>.csv
  std::vector<VariableValue> startValues;  // set after the command line's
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
bool readRunsTable(const std::string& path, const ModelDescription& description,
                   std::vector<SweepRun>& runs, std::string& error);

#endif
