// How a sweep takes its folder once it holds its claim: what made the
// folder against what this sweep is, older results discarded when asked,
// and the runs this sweep is to run.
#ifndef OSTREL_HOST_SWEEP_SETUP_H
#define OSTREL_HOST_SWEEP_SETUP_H

#include <cstddef>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "sweep/runs_table.h"
#include "sweep/shard.h"
#include "sweep/sweep_folder.h"
#include "sweep/sweep_lock.h"

// Checks the folder's record against record, under the claim's setup lock,
// and writes record when the folder takes this sweep. With --fresh the
// results of a sweep with other options are removed first (only while no
// other sweep writes into the folder). False with a one-line error when
// the folder holds results of a sweep with other options and --fresh is
// not given, or --resume is.
bool setUpFolder(const SweepFolder& folder, const SweepClaim& claim, const SweepOptions& o,
                 const std::string& record, std::string& error);

// The runs of the shard to run, by their number in the table: all of them,
// or with --resume those that have not both their CSV and a row telling
// their success. False with a one-line error when the rows cannot be read.
bool pendingRuns(const SweepFolder& folder, const std::vector<SweepRun>& runs, const Shard& shard,
                 bool resume, std::vector<std::size_t>& pending, std::string& error);

#endif
