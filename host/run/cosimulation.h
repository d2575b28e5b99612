// One co-simulation run of a unit, as a simulation master drives it, with
// its result written as CSV.
#ifndef OSTREL_HOST_COSIMULATION_H
#define OSTREL_HOST_COSIMULATION_H

#include <string>

#include "run/run_plan.h"
#include "run/session.h"

// Instantiates the unit, sets the start values, initializes it with the
// inputs of the start time and runs it to the stop time, setting the inputs
// at every communication point. Writes "time,<columns>" and a row per output
// point to output.out, Reals in the shortest form that reads back as the
// same double, Booleans as 1 or 0, names quoted as RFC 4180 asks when they
// hold a comma, a quote or a line break.
// A step that returns fmi2Discard while the unit reports fmi2Terminated
// ends the run at the last completed point, with a note on standard error
// (endedByUnit). Any other call that returns neither fmi2OK nor fmi2Warning
// fails the run, with a one-line error that names the function, its status
// and the unit's messages; a warning goes to standard error and the run
// goes on. The time of each communication point reached is noted in
// output.reached.
RunEnd runCoSimulation(const UnitLibrary& unit, const RunPlan& plan, const RunOutput& output,
                       std::string& error);

// One run as runCoSimulation does it, on the session's instance, which it
// keeps afterwards.
RunEnd runInSession(UnitSession& session, const RunPlan& plan, const RunOutput& output,
                    std::string& error);

#endif
