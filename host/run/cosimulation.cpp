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

// How far a unit that ended the simulation in the step from time got, as it
// tells it: fmi2LastSuccessfulTime when it answers one within the step, else
// time.
double timeReached(SessionRun& run, double time, double size) {
  const auto& f = run.fmi;
  if (f.getRealStatus == nullptr) return time;
  fmi2Real last = time;
  const fmi2Status status = call(
      run, "fmi2GetRealStatus",
      [&] { return f.getRealStatus(run.c, fmi2LastSuccessfulTime, &last); },
      [&] {
        return component(run) + ", s=fmi2LastSuccessfulTime, value={" + shortestText(last) + "}";
      });
  const bool within = last > time && (last <= time + size || samePoint(last, time + size));
  return status == fmi2OK && within ? last : time;
}

// A step that the unit ends the simulation in moves time to where it got.
StepEnd doStep(SessionRun& run, double& time, double size) {
  const auto& f = run.fmi;
  const fmi2Status status = call(
      run, "fmi2DoStep", [&] { return f.doStep(run.c, time, size, fmi2True); },
      [&] {
        return component(run) + ", currentCommunicationPoint=" + shortestText(time) +
               ", communicationStepSize=" + shortestText(size) +
               ", noSetFMUStatePriorToCurrentPoint=fmi2True";
      });
  if (status == fmi2Discard) {
    fmi2Boolean terminated = fmi2False;
    const fmi2Status asked = call(
        run, "fmi2GetBooleanStatus",
        [&] { return f.getBooleanStatus(run.c, fmi2Terminated, &terminated); },
        [&] {
          return component(run) + ", s=fmi2Terminated, value={" + traceBoolean(terminated) + "}";
        });
    if (asked == fmi2OK && terminated) {
      time = timeReached(run, time, size);
      tellUnitEnded(run, time);
      return StepEnd::endedByUnit;
    }
  }
  return accept(run, "fmi2DoStep", status, time) ? StepEnd::done : StepEnd::failed;
}

// One step of size to the point after; a unit that ends the simulation in
// it gets the row at the time it reached, whatever the output interval: it
// is the run's last.
RunEnd stepTo(SessionRun& run, double& time, double size, double point, bool rowDue) {
  const double before = time;
  const StepEnd step = doStep(run, time, size);
  if (step == StepEnd::failed) return RunEnd::failed;
  if (step == StepEnd::endedByUnit) {
    if (time == before) return RunEnd::endedByUnit;
    if (!writePointRow(run, time)) return RunEnd::failed;
    *run.reached = time;
    return RunEnd::endedByUnit;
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
  if (!initialize(run, 0.0) || !restoreInitialState(run, time)) return RunEnd::failed;
  const Steps& steps = run.steps;
  writeCsvHeader(p.columns, out);
  // The inputs of the first point were set in initialization mode, or after
  // the initial state.
  long long sinceRow = steps.first % p.stepsPerRow;  // k % stepsPerRow, without a division
  if (sinceRow == 0 && !writePointRow(run, time)) return RunEnd::failed;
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
  if (!readyRun(session, run, fmi2CoSimulation, error)) return RunEnd::failed;
  double time = plan.startTime;
  const RunEnd end = simulate(run, output.out, time);
  return finishRun(session, run, end, time, output, error);
}

RunEnd runCoSimulation(const FmiFunctions& fmi, const RunPlan& plan, const RunOutput& output,
                       std::string& error) {
  UnitSession session = openSession(fmi);
  const RunEnd end = runInSession(session, plan, output, error);
  closeSession(session, plan.logFmiCalls ? stderr : nullptr);
  return end;
}
