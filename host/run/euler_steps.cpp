// Model Exchange by explicit Euler: steps of the step size, with state
// events found over a step and time events stepped to.
#include <algorithm>

#include "run/model_exchange_run.h"

namespace {

// The sign change of an event indicator over one Euler step, from before to
// after it. One that starts at zero is leaving the event just handled, as
// CVODE's root finding takes it.
bool crossed(double before, double after) {
  return (before > 0.0 && after <= 0.0) || (before < 0.0 && after >= 0.0);
}

enum class Advance { reached, stateEvent, failed };

// One step of size step from the run's time to next.
bool eulerStep(ModelExchangeRun& run, double next, double step) {
  if (!derivatives(run, run.time, run.x.data(), run.dx.data())) return false;
  const std::string fault =
      nonFinite(run, run.dx.data(), false, run.s.calls.derivativesName, run.time);
  if (!fault.empty()) return fail(run, fault);
  for (std::size_t i = 0; i < run.x.size(); ++i) run.x[i] = run.x[i] + step * run.dx[i];
  ++run.steps;
  run.time = next;
  return finiteStates(run, "an Euler step") && setPoint(run, run.time, run.x.data()) &&
         indicators(run, run.z.data());
}

// Euler steps of the step size from run.time to target, the last one
// shorter when target is not a whole number of them away; a state event ends
// them at the step over which an indicator changed its sign.
Advance advanceEuler(ModelExchangeRun& run, double target) {
  const double h = run.s.plan.stepSize;
  const double from = run.time;
  std::vector<double> before = run.z;
  for (long long k = 1; target - run.time > sameInstant(target); ++k) {
    double next = from + static_cast<double>(k) * h;
    const bool last = next >= target - sameInstant(target);
    if (last) next = target;
    // A step that reaches the point within the tolerance is a whole step of
    // h, so that the same steps give the same bits wherever they are taken.
    const double step = last && target - run.time < h - sameInstant(target) ? target - run.time : h;
    if (!eulerStep(run, next, step)) return Advance::failed;
    for (std::size_t i = 0; i < run.z.size(); ++i) {
      if (crossed(before[i], run.z[i])) return Advance::stateEvent;
    }
    before = run.z;
  }
  return Advance::reached;
}

// From one output point to the next: events on the way get a row before and
// after them. eventRow tells whether the last of those rows is at target.
RunEnd integrateTo(ModelExchangeRun& run, double target, bool& eventRow) {
  eventRow = false;
  while (target - run.time > sameInstant(target)) {
    const bool timed =
        run.info.nextEventTimeDefined && run.info.nextEventTime < target - sameInstant(target);
    const double to = timed ? std::max(run.info.nextEventTime, run.time) : target;
    const Advance advance = advanceEuler(run, to);
    if (advance == Advance::failed) return RunEnd::failed;
    bool event = false;
    const RunEnd end = afterStep(run, advance == Advance::stateEvent, event);
    if (end != RunEnd::completed) return end;
    if (event) eventRow = target - run.time <= sameInstant(target);
  }
  // Time never goes back: an event taken a rounding after target keeps its
  // own time.
  if (run.time < target) run.time = target;
  return RunEnd::completed;
}

}  // namespace

RunEnd simulateEuler(ModelExchangeRun& run) {
  const long long points = lastPoint(run);
  for (long long k = run.s.steps.first + 1; k <= points; ++k) {
    bool eventRow = false;
    const RunEnd end = integrateTo(run, outputPoint(run, k), eventRow);
    if (end != RunEnd::completed) return end;
    bool changed = false;
    if (!setPoint(run, run.time, run.x.data()) || !setInputs(run, run.time, changed)) {
      return RunEnd::failed;
    }
    if (rowDue(run, k)) {
      if (!eventRow && !writeRow(run)) return RunEnd::failed;
      run.events = 0;
    }
    *run.s.reached = run.time;
    updateProgress(run.s.progress, run.time);
  }
  return RunEnd::completed;
}
