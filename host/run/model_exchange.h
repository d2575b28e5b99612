// One Model Exchange run of a unit: the host integrates the unit's
// derivatives itself, with explicit Euler or SUNDIALS' CVODE, and handles
// its time, state and step events, writing the result as CSV.
#ifndef OSTREL_HOST_MODEL_EXCHANGE_H
#define OSTREL_HOST_MODEL_EXCHANGE_H

#include <cstdio>
#include <string>
#include <vector>

#include "files/row_buffer.h"
#include "fmi_functions.h"
#include "run/cosimulation.h"
#include "run/run_plan.h"
#include "unit/model_description.h"

enum class Solver { euler, cvode };

struct Integration {
  Solver solver;
  double relativeTolerance;             // cvode's; its absolute one is this times 1
  double maxStep;                       // cvode's largest step, or 0 for none
  std::vector<StateDerivative> states;  // the unit's continuous states
  std::size_t eventIndicators;
  bool directionalDerivatives;  // cvode's Jacobian from the unit, else by differences
  bool statistics;              // the counts of the run on standard error at its end
};

// Instantiates the unit for Model Exchange, sets the start values,
// initializes it with the inputs of the start time and integrates it to the
// stop time. The inputs are set at every communication point and hold
// between them; euler takes steps of the step size, cvode steps freely past
// the output points and stops only where the solution may not be smooth.
// Writes "time,<columns>" and a row at every output point as
// runCoSimulation does, and one row before and one after every event (time
// events at the unit's nextEventTime, state events where an event indicator
// changes its sign, step events that fmi2CompletedIntegratorStep asks for).
// A terminateSimulation from the unit ends the run there (endedByUnit);
// failures are reported as runCoSimulation reports them. The time of each
// output point reached is noted in reached.
RunEnd runModelExchange(const FmiFunctions& fmi, const RunPlan& plan,
                        const Integration& integration, std::FILE* out, SharedRows shared,
                        volatile double* reached, std::string& error);

// One run as runModelExchange does it, on the session's instance, which it
// keeps afterwards as runInSession does; the end of a run that did not fail
// goes into result, unless it is null.
RunEnd runModelExchangeInSession(UnitSession& session, const RunPlan& plan,
                                 const Integration& integration, std::FILE* out, SharedRows shared,
                                 volatile double* reached, RunResult* result, std::string& error);

#endif
