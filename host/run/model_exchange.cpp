/*
 * Runs a unit once with the host's own integrator. A SessionRun is wrapped in a ModelExchangeRun,
 * the state that the start, the solver and the event handling share. It has to be made ready
 * before startRun, and a solver runs only if the start completed. Once a start was tried, its end,
 * good or bad, goes through finishRun.
 */
#include "run/model_exchange.h"

#include "run/model_exchange_run.h"

namespace {

// The result refers to s and integration, so both must outlive it. Index i means the same state in
// x, dx and both reference lists, which all follow the order of integration.states.
ModelExchangeRun modelExchangeRun(SessionRun& s, const Integration& integration) {
  const std::size_t n = integration.states.size();
  ModelExchangeRun run{
      .s = s,
      .integration = integration,
      .time = s.plan.startTime,
      .x = std::vector<double>(n, 0.0),
      .dx = std::vector<double>(n, 0.0),
      .z = std::vector<double>(integration.eventIndicators, 0.0),
      .stateReferences = {},
      .derivativeReferences = {},
      .seed = std::vector<double>(n, 0.0),
      .info = fmi2EventInfo{},
      .evaluations = 0,
      .steps = 0,
      .events = 0,
      .intervalSteps = 0,
      .solverMessage = {},
      .refusedDerivative = {},
      .lastInputs = {},
      .cvode = nullptr,
  };
  for (const StateDerivative& state : integration.states) {
    run.stateReferences.push_back(state.state);
    run.derivativeReferences.push_back(state.derivative);
  }
  return run;
}

}  // namespace

RunEnd runModelExchangeInSession(UnitSession& session, const RunPlan& plan,
                                 const Integration& integration, const RunOutput& output,
                                 std::string& error) {
  SessionRun s = sessionRun(session, plan, output);
  ModelExchangeRun run = modelExchangeRun(s, integration);
  if (!readyRun(session, s, true, error)) return RunEnd::failed;
  RunEnd end = startRun(run);
  if (end == RunEnd::completed) {
    end = integration.solver == Solver::cvode ? simulateCvode(run) : simulateEuler(run);
  }
  if (integration.statistics) {
    // The counts go to the same stream as the progress line, which has to be cleared first.
    endProgress(s.progress);
    std::fprintf(stderr, "ostrel-host: %s: %lld steps, %lld evaluations of the derivatives\n",
                 integration.solver == Solver::cvode ? "cvode" : "euler", run.steps,
                 run.evaluations);
  }
  return finishRun(session, s, end, run.time, output, error);
}

RunEnd runModelExchange(const UnitLibrary& unit, const RunPlan& plan,
                        const Integration& integration, const RunOutput& output,
                        std::string& error) {
  UnitSession session = openSession(unit);
  const RunEnd end = runModelExchangeInSession(session, plan, integration, output, error);
  // Closed after a failed run as well, since runModelExchangeInSession leaves the session open.
  closeSession(session, plan.logFmiCalls ? stderr : nullptr);
  return end;
}
