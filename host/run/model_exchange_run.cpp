/*
 * Places the unit at a time and states, evaluates it there and takes it through its events, on
 * behalf of either solver. startRun brings the unit to its first point; after each step afterStep
 * asks the unit about it and, on an event, writes a row, lets iterateEvent settle the unit and
 * writes another. They share run.time, run.x and run.info, whose terminateSimulation flag travels
 * beside the return values: a call can succeed and still have ended the simulation.
 */
#include "run/model_exchange_run.h"

#include <algorithm>
#include <cmath>

#include "files/csv_rows.h"
#include "files/numbers.h"
#include "run/state_files.h"

namespace {

// A unit without continuous states is not asked for them, here and in the calls below.
bool getContinuousStates(ModelExchangeRun& run) {
  return run.x.empty() ||
         run.s.calls.getContinuousStates(run.s, run.x.data(), run.x.size(), run.time);
}

}  // namespace

// Absolute up to |t| = 1 and relative beyond: 1e-11 at t = 0.5, but 1e-8 at t = 1000.
double sameInstant(double time) { return 1e-11 * std::max(1.0, std::fabs(time)); }

bool fail(ModelExchangeRun& run, const std::string& error) { return fail(run.s, error); }

bool writeRow(ModelExchangeRun& run) { return writeRow(run.s, run.time, nullptr); }

// Moves only the unit: run.time and run.x stay as they are, so a solver can try out points and
// states it may not keep.
bool setPoint(ModelExchangeRun& run, double time, const double* x) {
  SessionRun& s = run.s;
  return s.calls.setTime(s, time, run.time) &&
         (run.x.empty() || s.calls.setContinuousStates(s, x, run.x.size(), run.time));
}

bool derivatives(ModelExchangeRun& run, double time, const double* x, double* dx) {
  ++run.evaluations;
  SessionRun& s = run.s;
  return setPoint(run, time, x) &&
         (run.x.empty() || s.calls.getDerivatives(s, dx, run.x.size(), run.time));
}

bool indicators(ModelExchangeRun& run, double* z) {
  return run.z.empty() || run.s.calls.getEventIndicators(run.s, z, run.z.size(), run.time);
}

// values must hold as many entries as run.x, in the order of integration.states, which supplies
// the name for the message.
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
  // Compared exactly, without a tolerance. Equal values are not sent to the unit again, so
  // lastInputs must match what it was last given.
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

// With 5 steps per row, points 0, 5 and 10 get one. The shortened step at the end is off that
// pattern and has its own flag.
bool rowDue(const ModelExchangeRun& run, long long k) {
  const RunPlan& p = run.s.plan;
  return k > run.s.steps.fullSteps ? p.rowAtLastStep : k % p.stepsPerRow == 0;
}

// From 0 to 1 by 0.4 there are 2 full steps and a last one of 0.2, so the last point is 3 and
// outputPoint(3) is the stop time.
long long lastPoint(const ModelExchangeRun& run) {
  return run.s.steps.fullSteps + (run.s.steps.lastStep > 0.0 ? 1 : 0);
}

// A unit that never settles, or asks for a time event that is not ahead of
// it (the host would take it again and again), ends the run.
bool iterateEvent(ModelExchangeRun& run) {
  if (!settleDiscreteStates(run.s, run.info, run.time)) return false;
  const bool statesChanged = run.info.valuesOfContinuousStatesChanged;
  // An ended simulation is a success here, with the unit not put back into continuous time and
  // run.x not refreshed. Callers have to ask unitEnded.
  if (run.info.terminateSimulation) return true;
  // Written as a negated comparison so that a next event time of NaN is refused too.
  if (run.info.nextEventTimeDefined &&
      !(run.info.nextEventTime - run.time > sameInstant(run.time))) {
    return fail(run, std::string(run.s.calls.discreteStatesName) +
                         " gives a next time event at t = " + shortestText(run.info.nextEventTime) +
                         ", not after t = " + shortestText(run.time));
  }
  if (!run.s.calls.enterContinuousTimeMode(run.s, run.time)) return false;
  if (statesChanged && !getContinuousStates(run)) return false;
  // The indicators are read afresh because the event may have changed them; run.z then describes
  // the unit after it.
  return finiteStates(run, run.s.calls.continuousStatesName) && indicators(run, run.z.data());
}

bool unitEnded(ModelExchangeRun& run) {
  if (!run.info.terminateSimulation) return false;
  tellUnitEnded(run.s, run.time);
  return true;
}

// The unit must already stand at run.time with the states run.x. On completed, event tells whether
// one was handled; after that the states, inputs to the solver and next event time may all be
// different.
RunEnd afterStep(ModelExchangeRun& run, bool stateEvent, bool& event) {
  SessionRun& s = run.s;
  fmi2Boolean stepEvent = fmi2False;
  // The unit's wish to end lands in run.info, where unitEnded looks for it, and is heeded before
  // any event.
  if (!s.calls.completedIntegratorStep(s, stepEvent, run.info.terminateSimulation, run.time)) {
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
    // The states are kept, as the time moves by no more than sameInstant allows.
    run.time = run.info.nextEventTime;
    if (!setPoint(run, run.time, run.x.data())) return RunEnd::failed;
  }
  // Counted before the rows are written, so the event that exceeds the bound adds none.
  if (++run.events > maxEventsPerInterval) {
    fail(run, "the unit gives more than " + std::to_string(maxEventsPerInterval) +
                  " events between two output points, the last at t = " + shortestText(run.time));
    return RunEnd::failed;
  }
  // Both rows carry the same time: the first shows the values before the event, the second those
  // after it. The second is written even if the event ended the simulation.
  if (!writeRow(run) || !s.calls.enterEventMode(s, run.time) || !iterateEvent(run) ||
      !writeRow(run)) {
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
  // Noted so that the first setInputs compares with what initialization has set.
  run.lastInputs = s.inputValues;
  // Initialization leaves a Model Exchange unit in event mode, so nothing enters it here; after
  // restoring a state it is entered explicitly.
  if (!iterateEvent(run)) return RunEnd::failed;
  if (s.plan.independent != nullptr) {
    if (!restoreInitialState(s, run.time)) return RunEnd::failed;
    run.lastInputs = s.inputValues;
    if (!s.calls.enterEventMode(s, run.time) || !iterateEvent(run)) {
      return RunEnd::failed;
    }
  }
  writeCsvHeader(s.plan.columns, s.rows.out);
  if (rowDue(run, s.steps.first) && !writeRow(run)) return RunEnd::failed;
  if (unitEnded(run)) return RunEnd::endedByUnit;
  // Read even if no event reported changed states, since run.x still holds its initial zeros then.
  if (!getContinuousStates(run) || !finiteStates(run, s.calls.continuousStatesName)) {
    return RunEnd::failed;
  }
  return RunEnd::completed;
}
