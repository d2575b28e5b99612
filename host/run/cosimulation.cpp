#include "run/cosimulation.h"

#include "files/csv_rows.h"
#include "files/numbers.h"
#include "run/state_files.h"

namespace {

// The row at a point of the steps' grid, its time in the grid's text.
bool writePointRow(SessionRun& run, double time) { return writeRow(run, time, &run.steps.grid); }

// Sets the inputs for the communication point and writes its row when due.
bool communicate(SessionRun& run, double time, bool rowDue) {
  return setVaryingInputs(run, time) && (!rowDue || writePointRow(run, time));
}

enum class StepEnd { done, endedByUnit, failed };

// Where a step from time of size got, as the unit tells it: a time within
// the step, else time.
double within(double reached, double time, double size) {
  return reached > time && (reached <= time + size || samePoint(reached, time + size)) ? reached
                                                                                       : time;
}

// A step that the unit ends the simulation in moves time to where it got.
StepEnd doStep(SessionRun& run, double& time, double size, StepReport& report) {
  const fmi2Status status = run.calls.doStep(run, time, size, report);
  if (report.terminate) {
    time = within(report.reached, time, size);
    tellUnitEnded(run, time);
    return StepEnd::endedByUnit;
  }
  return accept(run, run.calls.doStepName, status, time) ? StepEnd::done : StepEnd::failed;
}

// Event Mode at time, its discrete states settled, and back to Step Mode;
// false with ended set when the unit ended the simulation there.
bool handleEvent(SessionRun& run, double time, bool& ended) {
  fmi2EventInfo info{};
  if (!run.calls.enterEventMode(run, time) || !settleDiscreteStates(run, info, time)) {
    return false;
  }
  ended = info.terminateSimulation;
  return ended || run.calls.enterStepMode(run, time);
}

// The rows of a run the unit ended at time: the row there, unless it is
// the point already written.
RunEnd endedAt(SessionRun& run, double time, double before) {
  if (time == before) return RunEnd::endedByUnit;
  if (!writePointRow(run, time)) return RunEnd::failed;
  *run.reached = time;
  return RunEnd::endedByUnit;
}

// One step of size to the point after; a unit that ends the simulation in
// it gets the row at the time it reached, whatever the output interval: it
// is the run's last. A unit that returns early goes on from where it got
// to the same point, with an event there handled first when it asks for
// one; the rows stay at the points.
RunEnd stepTo(SessionRun& run, double& time, double size, double point, bool rowDue) {
  const double before = time;
  for (long long round = 0;; ++round) {
    if (round == maxEarlyReturns) {
      fail(run, std::string(run.calls.doStepName) + " returns early more than " +
                    std::to_string(maxEarlyReturns) + " times in the step to t = " +
                    shortestText(point) + ", the last at t = " + shortestText(time));
      return RunEnd::failed;
    }
    StepReport report{};
    const double from = time;
    const StepEnd step = doStep(run, time, size, report);
    if (step == StepEnd::failed) return RunEnd::failed;
    if (step == StepEnd::endedByUnit) return endedAt(run, time, before);
    const double reached = within(report.reached, from, size);
    // An early return that got nowhere is taken again, within the bound.
    const bool early = report.earlyReturn && reached < point && !samePoint(reached, point);
    time = early ? reached : point;
    bool ended = false;
    if (report.eventHandlingNeeded && !handleEvent(run, time, ended)) return RunEnd::failed;
    if (ended) {
      tellUnitEnded(run, time);
      return endedAt(run, time, before);
    }
    if (!early) break;
    size = point - time;
  }
  time = point;
  if (!communicate(run, time, rowDue)) return RunEnd::failed;
  *run.reached = time;
  return RunEnd::completed;
}

// The steps from the first point to the stop time; time is where they got.
RunEnd simulate(SessionRun& run, std::FILE* out, double& time) {
  const RunPlan& p = run.plan;
  time = p.startTime;
  if (!initialize(run, 0.0)) return RunEnd::failed;
  // With Event Mode the unit leaves initialization in it.
  bool ended = false;
  if (p.eventModeUsed) {
    fmi2EventInfo info{};
    if (!settleDiscreteStates(run, info, time)) return RunEnd::failed;
    ended = info.terminateSimulation;
    if (!ended && !run.calls.enterStepMode(run, time)) return RunEnd::failed;
  }
  if (!ended && !restoreInitialState(run, time)) return RunEnd::failed;
  const Steps& steps = run.steps;
  writeCsvHeader(p.columns, out);
  // The inputs of the first point were set in initialization mode, or after
  // the initial state.
  long long sinceRow = steps.first % p.stepsPerRow;  // k % stepsPerRow, without a division
  if (sinceRow == 0 && !writePointRow(run, time)) return RunEnd::failed;
  if (ended) {
    tellUnitEnded(run, time);
    return RunEnd::endedByUnit;
  }
  for (long long k = steps.first + 1; k <= steps.fullSteps; ++k) {
    if (++sinceRow == p.stepsPerRow) sinceRow = 0;
    const RunEnd end = stepTo(run, time, p.stepSize, gridPoint(steps.grid, k), sinceRow == 0);
    if (end != RunEnd::completed) return end;
    if (run.progress.out != nullptr) updateProgress(run.progress, time);
  }
  if (steps.lastStep > 0.0) return stepTo(run, time, steps.lastStep, p.stopTime, p.rowAtLastStep);
  return RunEnd::completed;
}

}  // namespace

RunEnd runInSession(UnitSession& session, const RunPlan& plan, const RunOutput& output,
                    std::string& error) {
  SessionRun run = sessionRun(session, plan, output);
  if (!readyRun(session, run, false, error)) return RunEnd::failed;
  double time = plan.startTime;
  const RunEnd end = simulate(run, output.out, time);
  return finishRun(session, run, end, time, output, error);
}

RunEnd runCoSimulation(const UnitLibrary& unit, const RunPlan& plan, const RunOutput& output,
                       std::string& error) {
  UnitSession session = openSession(unit);
  const RunEnd end = runInSession(session, plan, output, error);
  closeSession(session, plan.logFmiCalls ? stderr : nullptr);
  return end;
}
