// One co-simulation run of a unit, as a simulation master drives it, with
// its result written as CSV.
#ifndef OSTREL_HOST_COSIMULATION_H
#define OSTREL_HOST_COSIMULATION_H

#include <cstdio>
#include <string>
#include <vector>

#include "files/row_buffer.h"
#include "fmi_functions.h"
#include "run/importer_log.h"
#include "run/run_plan.h"

enum class RunEnd { completed, endedByUnit, failed };

// Instantiates the unit, sets the start values, initializes it with the
// inputs of the start time and runs it to the stop time, setting the inputs
// at every communication point. Writes "time,<columns>" and a row per output
// point to out, Reals in the shortest form that reads back as the same
// double, Booleans as 1 or 0, names quoted as RFC 4180 asks when they hold
// a comma, a quote or a line break.
// A step that returns fmi2Discard while the unit reports fmi2Terminated
// ends the run at the last completed point, with a note on standard error
// (endedByUnit). Any other call that returns neither fmi2OK nor fmi2Warning
// fails the run, with a one-line error that names the function, its status
// and the unit's messages; a warning goes to standard error and the run
// goes on. The time of each communication point reached is noted in
// reached.
RunEnd runCoSimulation(const FmiFunctions& fmi, const RunPlan& plan, std::FILE* out,
                       SharedRows shared, volatile double* reached, std::string& error);

// An instance kept from one run to the next, as a sweep keeps it: made by
// the first run, reset with fmi2Reset before each later one, and made anew
// when the unit has no fmi2Reset, the reset fails or a run ended in
// fmi2Fatal. Its log and callbacks stay where they are for as long as the
// instance lives.
struct UnitSession {
  const FmiFunctions* fmi;
  ImporterLog log;
  fmi2CallbackFunctions callbacks;
  fmi2Component c;  // null: none yet
};

// Where a run ended: its last time and the columns' values there.
struct RunResult {
  double time = 0.0;
  std::vector<double> values;
};

// Makes the session's instance ready for a run of the given type: resets
// the one kept, or instantiates one. With trace, the calls are written to
// it. Returns false, with the error, when no instance can be had.
bool readyInstance(UnitSession& session, const RunPlan& plan, fmi2Type type, std::FILE* trace,
                   std::string& error);

// One run as runCoSimulation does it, on the session's instance, which it
// keeps afterwards; the end of a run that did not fail goes into result,
// unless it is null.
RunEnd runInSession(UnitSession& session, const RunPlan& plan, std::FILE* out, SharedRows shared,
                    volatile double* reached, RunResult* result, std::string& error);

// Frees the session's instance, if any.
void closeSession(UnitSession& session);

#endif
