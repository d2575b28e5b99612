// What made a sweep's folder: the unit, the options every run shares and
// the table of runs, written to .sweep/record, so that a later sweep into
// the folder adds only to results of the same kind.
#ifndef OSTREL_HOST_SWEEP_RECORD_H
#define OSTREL_HOST_SWEEP_RECORD_H

#include <string>
#include <vector>

#include "run/model_exchange.h"
#include "run/run_plan.h"
#include "sweep/runs_table.h"

// The record: a line "what: value" for the unit's GUID, each shared option
// that shapes the results, the layout of the runs' files, and a digest of the runs table's names
// and values.
std::string sweepRecord(const RunPlan& base, const Integration* modelExchange,
                        const std::vector<SweepRun>& runs, const std::string& layout);

// How now differs from was, as "stop time: was 1, now 2" for the first
// line that differs; empty when they are the same.
std::string recordDifference(const std::string& was, const std::string& now);

#endif
