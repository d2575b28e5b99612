#include "run/model_exchange_run.h"

#include <algorithm>
#include <cmath>

#include "files/csv_rows.h"
#include "files/numbers.h"
#include "run/state_files.h"

namespace {

std::string traceInfo(const fmi2EventInfo& info) {
  return "fmi2eventInfo={newDiscreteStatesNeeded=" + traceBoolean(info.newDiscreteStatesNeeded) +
         ", terminateSimulation=" + traceBoolean(info.terminateSimulation) +
         ", nominalsOfContinuousStatesChanged=" +
         traceBoolean(info.nominalsOfContinuousStatesChanged) +
         ", valuesOfContinuousStatesChanged=" + traceBoolean(info.valuesOfContinuousStatesChanged) +
         ", nextEventTimeDefined=" + traceBoolean(info.nextEventTimeDefined) +
         ", nextEventTime=" + shortestText(info.nextEventTime) + "}";
}

bool newDiscreteStates(ModelExchangeRun& run) {
  return unitCall(
      run, "fmi2NewDiscreteStates", [&] { return run.s.fmi.newDiscreteStates(run.s.c, &run.info); },
      [&] { return component(run.s) + ", " + traceInfo(run.info); });
}

bool getContinuousStates(ModelExchangeRun& run) {
  if (run.x.empty()) return true;
  return unitCall(
      run, "fmi2GetContinuousStates",
      [&] { return run.s.fmi.getContinuousStates(run.s.c, run.x.data(), run.x.size()); },
      [&] {
        return component(run.s) + ", x=" + traceReals(run.x.data(), run.x.size()) +
               ", nx=" + std::to_string(run.x.size());
      });
}

bool withoutArguments(ModelExchangeRun& run, const char* function,
                      fmi2Status (*unitFunction)(fmi2Component)) {
  return unitCall(
      run, function, [&] { return unitFunction(run.s.c); }, [&] { return component(run.s); });
}

}  // namespace

double sameInstant(double time) { return 1e-11 * std::max(1.0, std::fabs(time)); }

bool fail(ModelExchangeRun& run, const std::string& error) { return fail(run.s, error); }

bool writeRow(ModelExchangeRun& run) { return writeRow(run.s, run.time, nullptr); }

bool setPoint(ModelExchangeRun& run, double time, const double* x) {
  SessionRun& s = run.s;
  if (!unitCall(
          run, "fmi2SetTime", [&] { return s.fmi.setTime(s.c, time); },
          [&] { return component(s) + ", time=" + shortestText(time); })) {
    return false;
  }
  return run.x.empty() || unitCall(
                              run, "fmi2SetContinuousStates",
                              [&] { return s.fmi.setContinuousStates(s.c, x, run.x.size()); },
                              [&] {
                                return component(s) + ", x=" + traceReals(x, run.x.size()) +
                                       ", nx=" + std::to_string(run.x.size());
                              });
}

bool derivatives(ModelExchangeRun& run, double time, const double* x, double* dx) {
  ++run.evaluations;
  SessionRun& s = run.s;
  return setPoint(run, time, x) &&
         (run.x.empty() || unitCall(
                               run, "fmi2GetDerivatives",
                               [&] { return s.fmi.getDerivatives(s.c, dx, run.x.size()); },
                               [&] {
                                 return component(s) +
                                        ", derivatives=" + traceReals(dx, run.x.size()) +
                                        ", nx=" + std::to_string(run.x.size());
                               }));
}

bool indicators(ModelExchangeRun& run, double* z) {
  SessionRun& s = run.s;
  return run.z.empty() || unitCall(
                              run, "fmi2GetEventIndicators",
                              [&] { return s.fmi.getEventIndicators(s.c, z, run.z.size()); },
                              [&] {
                                return component(s) +
                                       ", eventIndicators=" + traceReals(z, run.z.size()) +
                                       ", ni=" + std::to_string(run.z.size());
                              });
}

std::string nonFinite(const ModelExchangeRun& run, const double* values, bool states,
                      const char* source, double time) {
  for (std::size_t i = 0; i < run.x.size(); ++i) {
    if (std::isfinite(values[i])) continue;
    const StateDerivative& s = run.integration.states[i];
    return std::string(source) + " gives " + (states ? s.stateName : s.derivativeName) + " = " +
           shortestText(values[i]) + " at t = " + shortestText(time);
  }
  return "";
}

bool finiteStates(ModelExchangeRun& run, const char* source) {
  const std::string fault = nonFinite(run, run.x.data(), true, source, run.time);
  return fault.empty() || fail(run, fault);
}

bool setInputs(ModelExchangeRun& run, double time, bool& changed) {
  const RunPlan& plan = run.s.plan;
  std::vector<double>& values = run.s.inputValues;
  values.clear();
  for (const InputSource& input : plan.inputs) values.push_back(inputAt(plan, input, time));
  changed = values != run.lastInputs;
  if (!changed) return true;
  run.lastInputs = values;
  return setGroups(run.s, run.s.inputGroups, values, run.time);
}

double outputPoint(const ModelExchangeRun& run, long long k) {
  const Steps& steps = run.s.steps;
  if (k > steps.fullSteps) return run.s.plan.stopTime;
  return gridPoint(steps.grid, k);
}

bool rowDue(const ModelExchangeRun& run, long long k) {
  const RunPlan& p = run.s.plan;
  return k > run.s.steps.fullSteps ? p.rowAtLastStep : k % p.stepsPerRow == 0;
}

long long lastPoint(const ModelExchangeRun& run) {
  return run.s.steps.fullSteps + (run.s.steps.lastStep > 0.0 ? 1 : 0);
}

// A unit that never settles, or asks for a time event that is not ahead of
// it (the host would take it again and again), ends the run.
bool iterateEvent(ModelExchangeRun& run) {
  run.info = fmi2EventInfo{};
  run.info.newDiscreteStatesNeeded = fmi2True;
  bool statesChanged = false;
  bool nominalsChanged = false;  // in any round, as the solver's restart needs to know
  for (int round = 0; run.info.newDiscreteStatesNeeded && !run.info.terminateSimulation; ++round) {
    if (round == maxEventRounds) {
      return fail(run, "fmi2NewDiscreteStates still needs new discrete states after " +
                           std::to_string(maxEventRounds) +
                           " rounds at t = " + shortestText(run.time));
    }
    run.info.newDiscreteStatesNeeded = fmi2False;
    if (!newDiscreteStates(run)) return false;
    statesChanged = statesChanged || run.info.valuesOfContinuousStatesChanged;
    nominalsChanged = nominalsChanged || run.info.nominalsOfContinuousStatesChanged;
  }
  run.info.nominalsOfContinuousStatesChanged = nominalsChanged ? fmi2True : fmi2False;
  if (run.info.terminateSimulation) return true;
  if (run.info.nextEventTimeDefined &&
      !(run.info.nextEventTime - run.time > sameInstant(run.time))) {
    return fail(run, "fmi2NewDiscreteStates gives a next time event at t = " +
                         shortestText(run.info.nextEventTime) +
                         ", not after t = " + shortestText(run.time));
  }
  if (!withoutArguments(run, "fmi2EnterContinuousTimeMode", run.s.fmi.enterContinuousTimeMode)) {
    return false;
  }
  if (statesChanged && !getContinuousStates(run)) return false;
  return finiteStates(run, "fmi2GetContinuousStates") && indicators(run, run.z.data());
}

bool unitEnded(ModelExchangeRun& run) {
  if (!run.info.terminateSimulation) return false;
  tellUnitEnded(run.s, run.time);
  return true;
}

RunEnd afterStep(ModelExchangeRun& run, bool stateEvent, bool& event) {
  SessionRun& s = run.s;
  fmi2Boolean stepEvent = fmi2False;
  if (!unitCall(
          run, "fmi2CompletedIntegratorStep",
          [&] {
            return s.fmi.completedIntegratorStep(s.c, fmi2True, &stepEvent,
                                                 &run.info.terminateSimulation);
          },
          [&] {
            return component(s) + ", noSetFMUStatePriorToCurrentPoint=fmi2True, enterEventMode={" +
                   traceBoolean(stepEvent) + "}, terminateSimulation={" +
                   traceBoolean(run.info.terminateSimulation) + "}";
          })) {
    return RunEnd::failed;
  }
  if (unitEnded(run)) return writeRow(run) ? RunEnd::endedByUnit : RunEnd::failed;
  const bool timeEvent = run.info.nextEventTimeDefined &&
                         run.time >= run.info.nextEventTime - sameInstant(run.info.nextEventTime);
  event = timeEvent || stepEvent || stateEvent;
  if (!event) return RunEnd::completed;
  // An output point taken as the time event may lie a rounding before the
  // event's own time, which the unit then would not see as reached.
  if (timeEvent && run.info.nextEventTime > run.time) {
    run.time = run.info.nextEventTime;
    if (!setPoint(run, run.time, run.x.data())) return RunEnd::failed;
  }
  if (++run.events > maxEventsPerInterval) {
    fail(run, "the unit gives more than " + std::to_string(maxEventsPerInterval) +
                  " events between two output points, the last at t = " + shortestText(run.time));
    return RunEnd::failed;
  }
  if (!writeRow(run) || !withoutArguments(run, "fmi2EnterEventMode", s.fmi.enterEventMode) ||
      !iterateEvent(run) || !writeRow(run)) {
    return RunEnd::failed;
  }
  return unitEnded(run) ? RunEnd::endedByUnit : RunEnd::completed;
}

// Where the run begins: the unit initialized, or set to the initial state
// and asked once more for its events, which the state does not tell; then
// its continuous states, and the first row.
RunEnd startRun(ModelExchangeRun& run) {
  SessionRun& s = run.s;
  run.time = s.plan.startTime;
  if (!initialize(s, run.integration.relativeTolerance)) return RunEnd::failed;
  run.lastInputs = s.inputValues;
  if (!iterateEvent(run)) return RunEnd::failed;
  if (s.plan.independent != nullptr) {
    if (!restoreInitialState(s, run.time)) return RunEnd::failed;
    run.lastInputs = s.inputValues;
    if (!withoutArguments(run, "fmi2EnterEventMode", s.fmi.enterEventMode) || !iterateEvent(run)) {
      return RunEnd::failed;
    }
  }
  writeCsvHeader(s.plan.columns, s.rows.out);
  if (rowDue(run, s.steps.first) && !writeRow(run)) return RunEnd::failed;
  if (unitEnded(run)) return RunEnd::endedByUnit;
  if (!getContinuousStates(run) || !finiteStates(run, "fmi2GetContinuousStates")) {
    return RunEnd::failed;
  }
  return RunEnd::completed;
}
