// Many runs of one unit: a table of start values, shared among worker
// processes that each load the unit once and reuse its instance, with a
// CSV per run and a summary of all in one folder.
#ifndef OSTREL_HOST_SWEEP_H
#define OSTREL_HOST_SWEEP_H

#include <string>

#include "command_line/command_line.h"
#include "run/model_exchange.h"
#include "unit/model_description.h"

// Runs the table's runs of this shard (--shard, or the Slurm array task's)
// with the unit unpacked at root: DIR/<run>.csv (or DIR/<bb>/<run>.csv in
// the buckets layout) as `run` writes it, whole or not at all, and each
// run's summary row in DIR/.sweep/. Writes DIR/summary.csv once every run
// of the table has its row. The folder is claimed for the shard and
// records what made it; a shard that shares runs with one being written,
// or a sweep with other options than the recorded ones (unless --fresh),
// is refused. The runs are Model Exchange runs integrated as modelExchange
// says, or co-simulation runs when it is null. Returns the exit status: 0
// when every run of the shard succeeded, 1 when one failed, the summary
// could not be written or the sweep was refused (with one line on standard
// error, before any run).
int runSweep(const HostOptions& options, const std::string& root,
             const ModelDescription& description, const Integration* modelExchange);

// Writes DIR/summary.csv from the rows there, a run without one (or whose
// row tells a success but has no CSV) marked "missing". Returns the exit
// status: 1 when one is missing or failed, or no summary could be written
// (with one line on standard error).
int writeSweepSummary(const std::string& folder);

#endif
