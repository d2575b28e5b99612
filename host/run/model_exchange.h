// One Model Exchange run of a unit: the host integrates the unit's
// derivatives itself, with explicit Euler or SUNDIALS' CVODE, and handles
// its time, state and step events, writing the result as CSV.
#ifndef OSTREL_HOST_MODEL_EXCHANGE_H
#define OSTREL_HOST_MODEL_EXCHANGE_H

#include <string>
#include <vector>

#include "run/run_plan.h"
#include "run/session.h"
#include "unit/model_description.h"

struct Integration {
  Solver solver;
  double relativeTolerance;             // cvode's; a state's absolute one is this times its nominal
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
// output point reached is noted in output.reached. --initial-state sets the
// initialized unit to the state, asks it once more for its events and
// starts the solver afresh there.
RunEnd runModelExchange(const UnitLibrary& unit, const RunPlan& plan,
                        const Integration& integration, const RunOutput& output,
                        std::string& error);

// One run as runModelExchange does it, on the session's instance, which it
// keeps afterwards as runInSession does.
RunEnd runModelExchangeInSession(UnitSession& session, const RunPlan& plan,
                                 const Integration& integration, const RunOutput& output,
                                 std::string& error);

#endif
