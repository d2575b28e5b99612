// Model Exchange by SUNDIALS' CVODE: free steps past the output points,
// whose rows come from its interpolation, and a restart wherever the
// solution may jump.
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "files/numbers.h"
#include "run/model_exchange_run.h"

struct CvodeSolver {
  SUNContext context = nullptr;
  void* memory = nullptr;
  N_Vector y = nullptr;
  N_Vector point = nullptr;     // the states interpolated at an output point
  N_Vector absolute = nullptr;  // the absolute tolerance of each state
  SUNMatrix jacobian = nullptr;
  SUNLinearSolver linear = nullptr;
};

namespace {

// CVODE's callbacks; a unit without states is integrated as one state that
// does not change.
int cvodeDerivatives(sunrealtype t, N_Vector y, N_Vector ydot, void* data) {
  ModelExchangeRun& run = *static_cast<ModelExchangeRun*>(data);
  if (run.x.empty()) {
    NV_Ith_S(ydot, 0) = 0.0;
    return 0;
  }
  double* dx = N_VGetArrayPointer(ydot);
  if (!derivatives(run, t, N_VGetArrayPointer(y), dx)) return -1;
  // Recoverable: CVODE tries a shorter step, and the fault is told only if
  // it cannot go on.
  std::string fault = nonFinite(run, dx, false, run.s.calls.derivativesName, t);
  if (fault.empty()) return 0;
  run.refusedDerivative = std::move(fault);  // until a step gets past it
  return 1;
}

// CVODE's messages would go to standard error as a block of lines; the
// last error goes into the host's one line instead, warnings nowhere.
void cvodeMessage(int code, const char*, const char*, char* message, void* data) {
  if (code >= 0) return;
  std::string& kept = static_cast<ModelExchangeRun*>(data)->solverMessage;
  kept = message;
  std::replace(kept.begin(), kept.end(), '\n', ' ');
}

int cvodeIndicators(sunrealtype t, N_Vector y, sunrealtype* gout, void* data) {
  ModelExchangeRun& run = *static_cast<ModelExchangeRun*>(data);
  return setPoint(run, t, N_VGetArrayPointer(y)) && indicators(run, gout) ? 0 : -1;
}

// Column j of d der(x) / d x is the directional derivative along state j.
int cvodeJacobian(sunrealtype t, N_Vector y, N_Vector, SUNMatrix jacobian, void* data, N_Vector,
                  N_Vector, N_Vector) {
  ModelExchangeRun& run = *static_cast<ModelExchangeRun*>(data);
  if (!setPoint(run, t, N_VGetArrayPointer(y))) return -1;
  SessionRun& s = run.s;
  const std::size_t n = run.x.size();
  std::vector<double>& seed = run.seed;
  for (std::size_t j = 0; j < n; ++j) {
    seed[j] = 1.0;
    double* column = SM_COLUMN_D(jacobian, static_cast<sunindextype>(j));
    const bool accepted = s.calls.getDirectionalDerivative(s, run.derivativeReferences.data(),
                                                           run.stateReferences.data(), n,
                                                           seed.data(), column, run.time);
    seed[j] = 0.0;
    if (!accepted) return -1;
  }
  return 0;
}

bool cvodeCheck(ModelExchangeRun& run, int flag, const char* what) {
  if (flag >= 0) return true;
  if (!run.refusedDerivative.empty()) return fail(run, run.refusedDerivative);
  return fail(run, std::string("CVODE ") + what + " failed with flag " + std::to_string(flag) +
                       (run.solverMessage.empty() ? "" : ": " + run.solverMessage));
}

void freeCvode(CvodeSolver& s) {
  if (s.memory != nullptr) CVodeFree(&s.memory);
  if (s.linear != nullptr) SUNLinSolFree(s.linear);
  if (s.jacobian != nullptr) SUNMatDestroy(s.jacobian);
  if (s.absolute != nullptr) N_VDestroy(s.absolute);
  if (s.point != nullptr) N_VDestroy(s.point);
  if (s.y != nullptr) N_VDestroy(s.y);
  if (s.context != nullptr) SUNContext_Free(&s.context);
  s = CvodeSolver{};
}

// Each state's absolute tolerance is the relative one at the state's
// nominal, so that a state far from 1 in size keeps as many digits as the
// others. A nominal that is not positive, or not given, counts as 1.
bool setTolerances(ModelExchangeRun& run, CvodeSolver& s) {
  const double tolerance = run.integration.relativeTolerance;
  double* absolute = N_VGetArrayPointer(s.absolute);
  const std::size_t n = run.x.size();
  N_VConst(1.0, s.absolute);
  if (n > 0 && !run.s.calls.getNominals(run.s, absolute, n, run.time)) {
    return false;
  }
  for (std::size_t i = 0; i < std::max<std::size_t>(n, 1); ++i) {
    const double nominal = absolute[i];
    absolute[i] = tolerance * (std::isfinite(nominal) && nominal > 0.0 ? nominal : 1.0);
  }
  return cvodeCheck(run, CVodeSVtolerances(s.memory, tolerance, s.absolute), "CVodeSVtolerances");
}

bool configureCvode(ModelExchangeRun& run, CvodeSolver& s) {
  if (!cvodeCheck(run, CVodeSetErrHandlerFn(s.memory, cvodeMessage, &run),
                  "CVodeSetErrHandlerFn") ||
      !cvodeCheck(run, CVodeInit(s.memory, cvodeDerivatives, run.time, s.y), "CVodeInit") ||
      !cvodeCheck(run, CVodeSetUserData(s.memory, &run), "CVodeSetUserData") ||
      !setTolerances(run, s) ||
      !cvodeCheck(run, CVodeSetMaxStep(s.memory, run.integration.maxStep), "CVodeSetMaxStep") ||
      !cvodeCheck(run, CVodeSetLinearSolver(s.memory, s.linear, s.jacobian),
                  "CVodeSetLinearSolver")) {
    return false;
  }
  if (run.integration.directionalDerivatives && !run.x.empty() &&
      run.s.calls.hasDirectionalDerivative(run.s) &&
      !cvodeCheck(run, CVodeSetJacFn(s.memory, cvodeJacobian), "CVodeSetJacFn")) {
    return false;
  }
  return run.z.empty() ||
         cvodeCheck(run, CVodeRootInit(s.memory, static_cast<int>(run.z.size()), cvodeIndicators),
                    "CVodeRootInit");
}

// The solver from the run's time and states: at the start, or at an
// initial state, which begins a solution of its own.
bool startCvode(ModelExchangeRun& run, CvodeSolver& s) {
  const auto n = static_cast<sunindextype>(std::max<std::size_t>(run.x.size(), 1));
  if (SUNContext_Create(nullptr, &s.context) != 0) return fail(run, "cannot start CVODE");
  s.y = N_VNew_Serial(n, s.context);
  s.point = N_VNew_Serial(n, s.context);
  s.absolute = N_VNew_Serial(n, s.context);
  s.memory = CVodeCreate(CV_BDF, s.context);
  s.jacobian = SUNDenseMatrix(n, n, s.context);
  if (s.y == nullptr || s.point == nullptr || s.absolute == nullptr || s.memory == nullptr ||
      s.jacobian == nullptr) {
    return fail(run, "cannot start CVODE");
  }
  N_VConst(0.0, s.y);
  std::copy(run.x.begin(), run.x.end(), N_VGetArrayPointer(s.y));
  s.linear = SUNLinSol_Dense(s.y, s.jacobian, s.context);
  return configureCvode(run, s);
}

// After an event or a changed input the solution may jump: CVODE starts
// afresh from the unit's states, and with new tolerances where the event
// changed the states' nominals.
bool restartCvode(ModelExchangeRun& run, bool event) {
  CvodeSolver& s = *run.cvode;
  run.steps = cvodeSteps(run);  // which the restart sets back to 0
  std::copy(run.x.begin(), run.x.end(), N_VGetArrayPointer(s.y));
  return cvodeCheck(run, CVodeReInit(s.memory, run.time, s.y), "CVodeReInit") &&
         (!event || !run.info.nominalsOfContinuousStatesChanged || setTolerances(run, s));
}

// The first communication point after the k-th at which an input changes
// (the solution may not be smooth there), or points + 1 for none.
long long nextInputChange(const ModelExchangeRun& run, long long k, long long points) {
  const RunPlan& plan = run.s.plan;
  if (plan.inputs.empty()) return points + 1;
  for (long long j = k + 1; j <= points; ++j) {
    const double t = outputPoint(run, j);
    for (std::size_t i = 0; i < plan.inputs.size(); ++i) {
      if (inputAt(plan, plan.inputs[i], t) != run.lastInputs[i]) return j;
    }
  }
  return points + 1;
}

// A row at the k-th point, which a step of CVODE has passed, from the
// solver's interpolating polynomial of that step.
bool interpolatedRow(ModelExchangeRun& run, double t) {
  CvodeSolver& s = *run.cvode;
  if (!cvodeCheck(run, CVodeGetDky(s.memory, t, 0, s.point), "CVodeGetDky")) return false;
  run.time = t;
  return setPoint(run, t, N_VGetArrayPointer(s.point)) && writeRow(run);
}

void pointDone(ModelExchangeRun& run, long long k) {
  if (rowDue(run, k)) run.events = 0;
  run.intervalSteps = 0;
  *run.s.reached = outputPoint(run, k);
  updateProgress(run.s.progress, *run.s.reached);
}

// One free step of CVODE towards to, the next point k bounding its first;
// false when it failed or did not move.
bool cvodeStep(ModelExchangeRun& run, double to, long long k, int& flag, double& reached) {
  CvodeSolver& s = *run.cvode;
  if (!cvodeCheck(run, CVodeSetStopTime(s.memory, to), "CVodeSetStopTime")) return false;
  const double from = run.time;
  sunrealtype got = from;
  // From a start or restart CVODE sizes its first step by tout: the next
  // point keeps that to the scale of the points.
  flag = CVode(s.memory, std::min(to, outputPoint(run, k)), s.y, &got, CV_ONE_STEP);
  if (!cvodeCheck(run, flag, "CVode")) return false;
  if (flag == CV_TSTOP_RETURN) got = to;
  reached = got;
  // A step that underflows to 0 returns without the solver having moved:
  // no row is written for a time it did not reach.
  if (!(reached > from)) {
    return fail(run, !run.refusedDerivative.empty()
                         ? run.refusedDerivative
                         : "CVODE cannot advance from t = " + shortestText(from) +
                               (run.solverMessage.empty() ? "" : ": " + run.solverMessage));
  }
  run.refusedDerivative.clear();
  if (++run.intervalSteps > maxStepsPerInterval) {
    return fail(run,
                "CVODE takes more than " + std::to_string(maxStepsPerInterval) +
                    " steps between two communication points, at t = " + shortestText(reached));
  }
  return true;
}

// The unit at the end of a step: the rows of the points it passed, its
// states, and the step's events.
RunEnd reachStep(ModelExchangeRun& run, long long& k, long long points, double reached, int flag,
                 bool& event) {
  for (; k <= points && outputPoint(run, k) < reached - sameInstant(reached); ++k) {
    if (rowDue(run, k) && !interpolatedRow(run, outputPoint(run, k))) return RunEnd::failed;
    pointDone(run, k);
  }
  run.time = reached;
  const CvodeSolver& s = *run.cvode;
  std::copy(N_VGetArrayPointer(s.y), N_VGetArrayPointer(s.y) + run.x.size(), run.x.begin());
  if (!finiteStates(run, "CVODE") || !setPoint(run, run.time, run.x.data())) {
    return RunEnd::failed;
  }
  return afterStep(run, flag == CV_ROOT_RETURN, event);
}

// CVODE steps as far as its error control lets it, past output points,
// whose rows come from its interpolation; it stops only where the solution
// may not be smooth: at a time event, an input's change and the stop time.
// A root of an event indicator ends a step too.
RunEnd stepFreely(ModelExchangeRun& run) {
  const long long points = lastPoint(run);
  long long k = run.s.steps.first + 1;
  long long change = nextInputChange(run, k - 1, points);
  while (k <= points) {
    double to = change <= points ? outputPoint(run, change) : run.s.plan.stopTime;
    if (run.info.nextEventTimeDefined) to = std::min(to, run.info.nextEventTime);
    int flag = 0;
    double reached = run.time;
    if (!cvodeStep(run, to, k, flag, reached)) return RunEnd::failed;
    bool event = false;
    const RunEnd end = reachStep(run, k, points, reached, flag, event);
    if (end != RunEnd::completed) return end;
    bool restart = event;
    if (k <= points && outputPoint(run, k) - run.time <= sameInstant(outputPoint(run, k))) {
      // At a point: its inputs, and its row unless the event's rows are at it.
      run.time = outputPoint(run, k);
      bool changed = false;
      if (!setPoint(run, run.time, run.x.data()) || !setInputs(run, run.time, changed)) {
        return RunEnd::failed;
      }
      if (rowDue(run, k) && !event && !writeRow(run)) return RunEnd::failed;
      pointDone(run, k);
      if (k >= change) change = nextInputChange(run, k, points);
      restart = restart || changed;
      ++k;
    }
    if (restart && k <= points && !restartCvode(run, event)) return RunEnd::failed;
  }
  return RunEnd::completed;
}

}  // namespace

long long cvodeSteps(const ModelExchangeRun& run) {
  long int steps = 0;
  if (run.cvode != nullptr && run.cvode->memory != nullptr) {
    CVodeGetNumSteps(run.cvode->memory, &steps);
  }
  return run.steps + steps;
}

RunEnd simulateCvode(ModelExchangeRun& run) {
  CvodeSolver solver;
  run.cvode = &solver;
  RunEnd end = startCvode(run, solver) ? stepFreely(run) : RunEnd::failed;
  // The counts are read before the solver goes.
  run.steps = cvodeSteps(run);
  freeCvode(solver);
  run.cvode = nullptr;
  return end;
}
