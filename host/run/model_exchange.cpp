#include "run/model_exchange.h"

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "files/csv_rows.h"
#include "files/numbers.h"
#include "run/importer_log.h"
#include "run/progress.h"

namespace {

// Two times this close are one instant, as samePoint has it for points: an
// event at an output point is at that point.
double sameInstant(double time) { return 1e-11 * std::max(1.0, std::fabs(time)); }

// Bounds that no sound model reaches and a faulty one reaches in moments,
// so that it cannot hang the host or fill its disk.
constexpr int maxEventRounds = 1000;               // of fmi2NewDiscreteStates at one event
constexpr long long maxEventsPerInterval = 10000;  // between two output points
constexpr long long maxStepsPerInterval = 100000;  // CVODE's, between two communication points

// Value references of one type and where their values go in a row.
struct Typed {
  std::vector<fmi2ValueReference> references;
  std::vector<std::size_t> slots;
};

struct ByType {
  Typed reals;
  Typed integers;  // Integers and Enumerations
  Typed booleans;
};

ByType byType(const std::vector<const ScalarVariable*>& variables) {
  ByType groups;
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const VariableType type = variables[i]->type;
    Typed& group = type == VariableType::Real      ? groups.reals
                   : type == VariableType::Boolean ? groups.booleans
                                                   : groups.integers;
    group.references.push_back(variables[i]->valueReference);
    group.slots.push_back(i);
  }
  return groups;
}

struct CvodeSolver {
  SUNContext context = nullptr;
  void* memory = nullptr;
  N_Vector y = nullptr;
  N_Vector point = nullptr;  // the states interpolated at an output point
  SUNMatrix jacobian = nullptr;
  SUNLinearSolver linear = nullptr;
};

struct Run {
  const FmiFunctions& f;
  const RunPlan& plan;
  const Integration& integration;
  std::FILE* out;
  RowBuffer rows;
  ImporterLog& log;
  Progress progress;
  fmi2Component c = nullptr;
  bool fatal = false;
  std::string error;
  double time = 0.0;
  std::vector<double> x;  // the continuous states
  std::vector<double> dx;
  std::vector<double> z;  // the event indicators
  std::vector<fmi2ValueReference> stateReferences;
  std::vector<fmi2ValueReference> derivativeReferences;
  fmi2EventInfo info{};
  long long evaluations = 0;    // of the derivatives
  long long steps = 0;          // Euler's, or CVODE's internal ones before its last restart
  long long events = 0;         // since the last output point
  long long intervalSteps = 0;  // CVODE's, since the last communication point
  // CVODE's last error message, and a derivative it was refused for, so
  // that a failure is told in one line of the host's.
  std::string solverMessage;
  std::string refusedDerivative;
  std::vector<double> inputValues;  // as last set
  ByType startGroups;
  ByType inputGroups;
  ByType columnGroups;
  CvodeSolver cvode;
  volatile double* reached = nullptr;
};

bool accept(Run& run, const char* function, fmi2Status status) {
  if (status == fmi2OK) return true;
  endProgress(run.progress);
  if (status == fmi2Warning) {
    std::fprintf(stderr, "ostrel-host: warning: %s at t = %s: %s\n", function,
                 shortestText(run.time).c_str(), takeProblems(run.log).c_str());
    return true;
  }
  run.fatal = run.fatal || status == fmi2Fatal;
  if (run.error.empty()) {
    run.error = std::string(function) + " returned " + statusName(status) +
                " at t = " + shortestText(run.time) + ": " + takeProblems(run.log);
  }
  return false;
}

bool fail(Run& run, const std::string& error) {
  endProgress(run.progress);
  if (run.error.empty()) run.error = error;
  return false;
}

bool setValues(Run& run, const ByType& groups, const std::vector<double>& values) {
  std::vector<fmi2Real> reals;
  std::vector<fmi2Integer> integers;
  std::vector<fmi2Boolean> booleans;
  for (const std::size_t slot : groups.reals.slots) reals.push_back(values[slot]);
  for (const std::size_t slot : groups.integers.slots) {
    integers.push_back(static_cast<fmi2Integer>(values[slot]));
  }
  for (const std::size_t slot : groups.booleans.slots) {
    booleans.push_back(values[slot] != 0.0 ? fmi2True : fmi2False);
  }
  const auto& g = groups;
  return (reals.empty() ||
          accept(run, "fmi2SetReal",
                 run.f.setReal(run.c, g.reals.references.data(), reals.size(), reals.data()))) &&
         (integers.empty() || accept(run, "fmi2SetInteger",
                                     run.f.setInteger(run.c, g.integers.references.data(),
                                                      integers.size(), integers.data()))) &&
         (booleans.empty() || accept(run, "fmi2SetBoolean",
                                     run.f.setBoolean(run.c, g.booleans.references.data(),
                                                      booleans.size(), booleans.data())));
}

bool getValues(Run& run, const ByType& g, std::vector<double>& values) {
  std::vector<fmi2Real> reals(g.reals.references.size());
  std::vector<fmi2Integer> integers(g.integers.references.size());
  std::vector<fmi2Boolean> booleans(g.booleans.references.size());
  if ((!reals.empty() &&
       !accept(run, "fmi2GetReal",
               run.f.getReal(run.c, g.reals.references.data(), reals.size(), reals.data()))) ||
      (!integers.empty() && !accept(run, "fmi2GetInteger",
                                    run.f.getInteger(run.c, g.integers.references.data(),
                                                     integers.size(), integers.data()))) ||
      (!booleans.empty() && !accept(run, "fmi2GetBoolean",
                                    run.f.getBoolean(run.c, g.booleans.references.data(),
                                                     booleans.size(), booleans.data())))) {
    return false;
  }
  for (std::size_t i = 0; i < reals.size(); ++i) values[g.reals.slots[i]] = reals[i];
  for (std::size_t i = 0; i < integers.size(); ++i) values[g.integers.slots[i]] = integers[i];
  for (std::size_t i = 0; i < booleans.size(); ++i) {
    values[g.booleans.slots[i]] = booleans[i] != fmi2False ? 1.0 : 0.0;
  }
  return true;
}

bool writeRow(Run& run) {
  std::vector<double> values(run.plan.columns.size(), 0.0);
  if (!getValues(run, run.columnGroups, values)) return false;
  return writeCsvRow(run.rows, run.time, run.plan.columns, values) ||
         fail(run, "cannot write the CSV");
}

// The inputs of the point at time; changed is whether any value differs from
// those set before, which a solver must not integrate across.
bool setInputs(Run& run, double time, bool& changed) {
  std::vector<double> values;
  for (const InputSource& input : run.plan.inputs) values.push_back(inputAt(run.plan, input, time));
  changed = values != run.inputValues;
  if (!changed) return true;
  run.inputValues = values;
  return setValues(run, run.inputGroups, values);
}

// The unit at (time, x), as every evaluation of the model sees it.
bool setPoint(Run& run, double time, const double* x) {
  if (!accept(run, "fmi2SetTime", run.f.setTime(run.c, time))) return false;
  return run.x.empty() ||
         accept(run, "fmi2SetContinuousStates", run.f.setContinuousStates(run.c, x, run.x.size()));
}

bool derivatives(Run& run, double time, const double* x, double* dx) {
  ++run.evaluations;
  return setPoint(run, time, x) &&
         (run.x.empty() ||
          accept(run, "fmi2GetDerivatives", run.f.getDerivatives(run.c, dx, run.x.size())));
}

// "<source> gives <name> = nan at t = T" for the first value that is not
// finite, or empty: no solver can go on from one.
std::string nonFinite(const Run& run, const double* values, bool states, const char* source,
                      double time) {
  for (std::size_t i = 0; i < run.x.size(); ++i) {
    if (std::isfinite(values[i])) continue;
    const StateDerivative& s = run.integration.states[i];
    return std::string(source) + " gives " + (states ? s.stateName : s.derivativeName) + " = " +
           shortestText(values[i]) + " at t = " + shortestText(time);
  }
  return "";
}

bool finiteStates(Run& run, const char* source) {
  const std::string fault = nonFinite(run, run.x.data(), true, source, run.time);
  return fault.empty() || fail(run, fault);
}

bool indicators(Run& run, double* z) {
  return run.z.empty() ||
         accept(run, "fmi2GetEventIndicators", run.f.getEventIndicators(run.c, z, run.z.size()));
}

// CVODE's callbacks; a unit without states is integrated as one state that
// does not change.
int cvodeDerivatives(sunrealtype t, N_Vector y, N_Vector ydot, void* data) {
  Run& run = *static_cast<Run*>(data);
  if (run.x.empty()) {
    NV_Ith_S(ydot, 0) = 0.0;
    return 0;
  }
  double* dx = N_VGetArrayPointer(ydot);
  if (!derivatives(run, t, N_VGetArrayPointer(y), dx)) return -1;
  // Recoverable: CVODE tries a shorter step, and the fault is told only if
  // it cannot go on.
  std::string fault = nonFinite(run, dx, false, "fmi2GetDerivatives", t);
  if (fault.empty()) return 0;
  run.refusedDerivative = std::move(fault);  // until a step gets past it
  return 1;
}

// CVODE's messages would go to standard error as a block of lines; the
// last error goes into the host's one line instead, warnings nowhere.
void cvodeMessage(int code, const char*, const char*, char* message, void* data) {
  if (code >= 0) return;
  std::string& kept = static_cast<Run*>(data)->solverMessage;
  kept = message;
  std::replace(kept.begin(), kept.end(), '\n', ' ');
}

int cvodeIndicators(sunrealtype t, N_Vector y, sunrealtype* gout, void* data) {
  Run& run = *static_cast<Run*>(data);
  return setPoint(run, t, N_VGetArrayPointer(y)) && indicators(run, gout) ? 0 : -1;
}

// Column j of d der(x) / d x is the directional derivative along state j.
int cvodeJacobian(sunrealtype t, N_Vector y, N_Vector, SUNMatrix jacobian, void* data, N_Vector,
                  N_Vector, N_Vector) {
  Run& run = *static_cast<Run*>(data);
  if (!setPoint(run, t, N_VGetArrayPointer(y))) return -1;
  const std::size_t n = run.x.size();
  std::vector<double> seed(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    seed[j] = 1.0;
    const fmi2Status status = run.f.getDirectionalDerivative(
        run.c, run.derivativeReferences.data(), n, run.stateReferences.data(), n, seed.data(),
        SM_COLUMN_D(jacobian, static_cast<sunindextype>(j)));
    seed[j] = 0.0;
    if (!accept(run, "fmi2GetDirectionalDerivative", status)) return -1;
  }
  return 0;
}

bool cvodeCheck(Run& run, int flag, const char* what) {
  if (flag >= 0) return true;
  if (!run.refusedDerivative.empty()) return fail(run, run.refusedDerivative);
  return fail(run, std::string("CVODE ") + what + " failed with flag " + std::to_string(flag) +
                       (run.solverMessage.empty() ? "" : ": " + run.solverMessage));
}

long long cvodeSteps(const Run& run) {
  long int steps = 0;
  if (run.cvode.memory != nullptr) CVodeGetNumSteps(run.cvode.memory, &steps);
  return run.steps + steps;
}

void freeCvode(CvodeSolver& s) {
  if (s.memory != nullptr) CVodeFree(&s.memory);
  if (s.linear != nullptr) SUNLinSolFree(s.linear);
  if (s.jacobian != nullptr) SUNMatDestroy(s.jacobian);
  if (s.point != nullptr) N_VDestroy(s.point);
  if (s.y != nullptr) N_VDestroy(s.y);
  if (s.context != nullptr) SUNContext_Free(&s.context);
  s = CvodeSolver{};
}

bool startCvode(Run& run) {
  CvodeSolver& s = run.cvode;
  const auto n = static_cast<sunindextype>(std::max<std::size_t>(run.x.size(), 1));
  if (SUNContext_Create(nullptr, &s.context) != 0) return fail(run, "cannot start CVODE");
  s.y = N_VNew_Serial(n, s.context);
  s.point = N_VNew_Serial(n, s.context);
  s.memory = CVodeCreate(CV_BDF, s.context);
  s.jacobian = SUNDenseMatrix(n, n, s.context);
  if (s.y == nullptr || s.point == nullptr || s.memory == nullptr || s.jacobian == nullptr) {
    return fail(run, "cannot start CVODE");
  }
  N_VConst(0.0, s.y);
  std::copy(run.x.begin(), run.x.end(), N_VGetArrayPointer(s.y));
  s.linear = SUNLinSol_Dense(s.y, s.jacobian, s.context);
  const double tolerance = run.integration.relativeTolerance;
  if (!cvodeCheck(run, CVodeSetErrHandlerFn(s.memory, cvodeMessage, &run),
                  "CVodeSetErrHandlerFn") ||
      !cvodeCheck(run, CVodeInit(s.memory, cvodeDerivatives, run.time, s.y), "CVodeInit") ||
      !cvodeCheck(run, CVodeSetUserData(s.memory, &run), "CVodeSetUserData") ||
      !cvodeCheck(run, CVodeSStolerances(s.memory, tolerance, tolerance), "CVodeSStolerances") ||
      !cvodeCheck(run, CVodeSetMaxStep(s.memory, run.integration.maxStep), "CVodeSetMaxStep") ||
      !cvodeCheck(run, CVodeSetLinearSolver(s.memory, s.linear, s.jacobian),
                  "CVodeSetLinearSolver")) {
    return false;
  }
  if (run.integration.directionalDerivatives && !run.x.empty() &&
      run.f.getDirectionalDerivative != nullptr &&
      !cvodeCheck(run, CVodeSetJacFn(s.memory, cvodeJacobian), "CVodeSetJacFn")) {
    return false;
  }
  return run.z.empty() ||
         cvodeCheck(run, CVodeRootInit(s.memory, static_cast<int>(run.z.size()), cvodeIndicators),
                    "CVodeRootInit");
}

// After an event or a changed input the solution may jump: CVODE starts
// afresh from the unit's states.
bool restartCvode(Run& run) {
  CvodeSolver& s = run.cvode;
  run.steps = cvodeSteps(run);  // which the restart sets back to 0
  std::copy(run.x.begin(), run.x.end(), N_VGetArrayPointer(s.y));
  return cvodeCheck(run, CVodeReInit(s.memory, run.time, s.y), "CVodeReInit");
}

// The sign change of an event indicator over one Euler step, from before to
// after it. One that starts at zero is leaving the event just handled, as
// CVODE's root finding takes it.
bool crossed(double before, double after) {
  return (before > 0.0 && after <= 0.0) || (before < 0.0 && after >= 0.0);
}

enum class Advance { reached, stateEvent, failed };

// Euler steps of the step size from run.time to target, the last one
// shorter when target is not a whole number of them away; a state event ends
// them at the step over which an indicator changed its sign.
Advance advanceEuler(Run& run, double target) {
  const double h = run.plan.stepSize;
  const double from = run.time;
  std::vector<double> before = run.z;
  for (long long k = 1; target - run.time > sameInstant(target); ++k) {
    double next = from + static_cast<double>(k) * h;
    const bool last = next >= target - sameInstant(target);
    if (last) next = target;
    // A step that reaches the point within the tolerance is a whole step of
    // h, so that the same steps give the same bits wherever they are taken.
    const double step = last && target - run.time < h - sameInstant(target) ? target - run.time : h;
    if (!derivatives(run, run.time, run.x.data(), run.dx.data())) return Advance::failed;
    const std::string fault = nonFinite(run, run.dx.data(), false, "fmi2GetDerivatives", run.time);
    if (!fault.empty()) {
      fail(run, fault);
      return Advance::failed;
    }
    for (std::size_t i = 0; i < run.x.size(); ++i) run.x[i] = run.x[i] + step * run.dx[i];
    ++run.steps;
    run.time = next;
    if (!finiteStates(run, "an Euler step")) return Advance::failed;
    if (!setPoint(run, run.time, run.x.data()) || !indicators(run, run.z.data())) {
      return Advance::failed;
    }
    for (std::size_t i = 0; i < run.z.size(); ++i) {
      if (crossed(before[i], run.z[i])) return Advance::stateEvent;
    }
    before = run.z;
  }
  return Advance::reached;
}

// Event mode until the unit needs no further discrete states; then back to
// continuous time with its states, unless it ended the simulation. A unit
// that never settles, or asks for a time event that is not ahead of it (the
// host would take it again and again), ends the run.
bool iterateEvent(Run& run) {
  run.info = fmi2EventInfo{};
  run.info.newDiscreteStatesNeeded = fmi2True;
  bool statesChanged = false;
  for (int round = 0; run.info.newDiscreteStatesNeeded && !run.info.terminateSimulation; ++round) {
    if (round == maxEventRounds) {
      return fail(run, "fmi2NewDiscreteStates still needs new discrete states after " +
                           std::to_string(maxEventRounds) +
                           " rounds at t = " + shortestText(run.time));
    }
    run.info.newDiscreteStatesNeeded = fmi2False;
    if (!accept(run, "fmi2NewDiscreteStates", run.f.newDiscreteStates(run.c, &run.info))) {
      return false;
    }
    statesChanged = statesChanged || run.info.valuesOfContinuousStatesChanged;
  }
  if (run.info.terminateSimulation) return true;
  if (run.info.nextEventTimeDefined &&
      !(run.info.nextEventTime - run.time > sameInstant(run.time))) {
    return fail(run, "fmi2NewDiscreteStates gives a next time event at t = " +
                         shortestText(run.info.nextEventTime) +
                         ", not after t = " + shortestText(run.time));
  }
  if (!accept(run, "fmi2EnterContinuousTimeMode", run.f.enterContinuousTimeMode(run.c))) {
    return false;
  }
  if (statesChanged && !run.x.empty() &&
      !accept(run, "fmi2GetContinuousStates",
              run.f.getContinuousStates(run.c, run.x.data(), run.x.size()))) {
    return false;
  }
  return finiteStates(run, "fmi2GetContinuousStates") && indicators(run, run.z.data());
}

bool initialize(Run& run) {
  const RunPlan& p = run.plan;
  std::vector<double> starts;
  std::vector<const ScalarVariable*> startVariables;
  for (const VariableValue& v : p.startValues) {
    starts.push_back(v.value);
    startVariables.push_back(v.variable);
  }
  run.startGroups = byType(startVariables);
  bool changed = false;
  return setValues(run, run.startGroups, starts) &&
         accept(run, "fmi2SetupExperiment",
                run.f.setupExperiment(run.c, fmi2True, run.integration.relativeTolerance,
                                      p.startTime, fmi2True, p.stopTime)) &&
         accept(run, "fmi2EnterInitializationMode", run.f.enterInitializationMode(run.c)) &&
         setInputs(run, p.startTime, changed) &&
         accept(run, "fmi2ExitInitializationMode", run.f.exitInitializationMode(run.c)) &&
         iterateEvent(run);
}

bool unitEnded(Run& run) {
  if (!run.info.terminateSimulation) return false;
  endProgress(run.progress);
  std::fprintf(stderr, "ostrel-host: the unit ended the simulation at t = %s\n",
               shortestText(run.time).c_str());
  takeProblems(run.log);
  return true;
}

// The next output point after the k-th, or the stop time.
double outputPoint(const RunPlan& p, long long k) {
  if (k > p.fullSteps) return p.stopTime;
  return gridPoint(p.grid, k);
}

bool rowDue(const RunPlan& p, long long k) {
  return k > p.fullSteps ? p.rowAtLastStep : k % p.stepsPerRow == 0;
}

// After a step of either solver, the unit at its end: the unit's say on
// it, and the event, if any, with a row before and after it.
RunEnd afterStep(Run& run, bool stateEvent, bool& event) {
  fmi2Boolean stepEvent = fmi2False;
  if (!accept(run, "fmi2CompletedIntegratorStep",
              run.f.completedIntegratorStep(run.c, fmi2True, &stepEvent,
                                            &run.info.terminateSimulation))) {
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
  if (!writeRow(run) || !accept(run, "fmi2EnterEventMode", run.f.enterEventMode(run.c)) ||
      !iterateEvent(run) || !writeRow(run)) {
    return RunEnd::failed;
  }
  return unitEnded(run) ? RunEnd::endedByUnit : RunEnd::completed;
}

// From one output point to the next: events on the way get a row before and
// after them. eventRow tells whether the last of those rows is at target.
RunEnd integrateTo(Run& run, double target, bool& eventRow) {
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

// The first communication point after the k-th at which an input changes
// (the solution may not be smooth there), or points + 1 for none.
long long nextInputChange(const Run& run, long long k, long long points) {
  if (run.plan.inputs.empty()) return points + 1;
  for (long long j = k + 1; j <= points; ++j) {
    const double t = outputPoint(run.plan, j);
    for (std::size_t i = 0; i < run.plan.inputs.size(); ++i) {
      if (inputAt(run.plan, run.plan.inputs[i], t) != run.inputValues[i]) return j;
    }
  }
  return points + 1;
}

// A row at the k-th point, which a step of CVODE has passed, from the
// solver's interpolating polynomial of that step.
bool interpolatedRow(Run& run, double t) {
  CvodeSolver& s = run.cvode;
  if (!cvodeCheck(run, CVodeGetDky(s.memory, t, 0, s.point), "CVodeGetDky")) return false;
  run.time = t;
  return setPoint(run, t, N_VGetArrayPointer(s.point)) && writeRow(run);
}

void pointDone(Run& run, long long k) {
  if (rowDue(run.plan, k)) run.events = 0;
  run.intervalSteps = 0;
  *run.reached = outputPoint(run.plan, k);
  updateProgress(run.progress, *run.reached);
}

// CVODE steps as far as its error control lets it, past output points,
// whose rows come from its interpolation; it stops only where the solution
// may not be smooth: at a time event, an input's change and the stop time.
// A root of an event indicator ends a step too.
RunEnd simulateCvode(Run& run, long long points) {
  const RunPlan& p = run.plan;
  CvodeSolver& s = run.cvode;
  long long change = nextInputChange(run, 0, points);
  for (long long k = 1; k <= points;) {
    double to = change <= points ? outputPoint(p, change) : p.stopTime;
    if (run.info.nextEventTimeDefined) to = std::min(to, run.info.nextEventTime);
    if (!cvodeCheck(run, CVodeSetStopTime(s.memory, to), "CVodeSetStopTime")) {
      return RunEnd::failed;
    }
    const double from = run.time;
    sunrealtype reached = from;
    // From a start or restart CVODE sizes its first step by tout: the next
    // point keeps that to the scale of the points.
    const int flag = CVode(s.memory, std::min(to, outputPoint(p, k)), s.y, &reached, CV_ONE_STEP);
    if (!cvodeCheck(run, flag, "CVode")) return RunEnd::failed;
    if (flag == CV_TSTOP_RETURN) reached = to;
    // A step that underflows to 0 returns without the solver having moved:
    // no row is written for a time it did not reach.
    if (!(reached > from)) {
      fail(run, !run.refusedDerivative.empty()
                    ? run.refusedDerivative
                    : "CVODE cannot advance from t = " + shortestText(from) +
                          (run.solverMessage.empty() ? "" : ": " + run.solverMessage));
      return RunEnd::failed;
    }
    run.refusedDerivative.clear();
    if (++run.intervalSteps > maxStepsPerInterval) {
      fail(run, "CVODE takes more than " + std::to_string(maxStepsPerInterval) +
                    " steps between two communication points, at t = " + shortestText(reached));
      return RunEnd::failed;
    }
    for (; k <= points && outputPoint(p, k) < reached - sameInstant(reached); ++k) {
      if (rowDue(p, k) && !interpolatedRow(run, outputPoint(p, k))) return RunEnd::failed;
      pointDone(run, k);
    }
    run.time = reached;
    std::copy(N_VGetArrayPointer(s.y), N_VGetArrayPointer(s.y) + run.x.size(), run.x.begin());
    if (!finiteStates(run, "CVODE") || !setPoint(run, run.time, run.x.data())) {
      return RunEnd::failed;
    }
    bool event = false;
    const RunEnd end = afterStep(run, flag == CV_ROOT_RETURN, event);
    if (end != RunEnd::completed) return end;
    bool restart = event;
    if (k <= points && outputPoint(p, k) - run.time <= sameInstant(outputPoint(p, k))) {
      // At a point: its inputs, and its row unless the event's rows are at it.
      run.time = outputPoint(p, k);
      bool changed = false;
      if (!setPoint(run, run.time, run.x.data()) || !setInputs(run, run.time, changed)) {
        return RunEnd::failed;
      }
      if (rowDue(p, k) && !event && !writeRow(run)) return RunEnd::failed;
      pointDone(run, k);
      if (k >= change) change = nextInputChange(run, k, points);
      restart = restart || changed;
      ++k;
    }
    if (restart && k <= points && !restartCvode(run)) return RunEnd::failed;
  }
  return RunEnd::completed;
}

RunEnd simulate(Run& run) {
  const RunPlan& p = run.plan;
  run.time = p.startTime;
  if (!initialize(run)) return RunEnd::failed;
  writeCsvHeader(p.columns, run.out);
  if (!writeRow(run)) return RunEnd::failed;
  if (unitEnded(run)) return RunEnd::endedByUnit;
  if (!accept(
          run, "fmi2GetContinuousStates",
          run.x.empty() ? fmi2OK : run.f.getContinuousStates(run.c, run.x.data(), run.x.size()))) {
    return RunEnd::failed;
  }
  if (!finiteStates(run, "fmi2GetContinuousStates")) return RunEnd::failed;
  const long long points = p.fullSteps + (p.lastStep > 0.0 ? 1 : 0);
  if (run.integration.solver == Solver::cvode) {
    return startCvode(run) ? simulateCvode(run, points) : RunEnd::failed;
  }
  for (long long k = 1; k <= points; ++k) {
    const double target = outputPoint(p, k);
    bool eventRow = false;
    const RunEnd end = integrateTo(run, target, eventRow);
    if (end != RunEnd::completed) return end;
    bool changed = false;
    if (!setPoint(run, run.time, run.x.data()) || !setInputs(run, run.time, changed)) {
      return RunEnd::failed;
    }
    if (rowDue(p, k)) {
      if (!eventRow && !writeRow(run)) return RunEnd::failed;
      run.events = 0;
    }
    *run.reached = run.time;
    updateProgress(run.progress, run.time);
  }
  return RunEnd::completed;
}

}  // namespace

RunEnd runModelExchangeInSession(UnitSession& session, const RunPlan& plan,
                                 const Integration& integration, std::FILE* out, SharedRows shared,
                                 volatile double* reached, RunResult* result, std::string& error) {
  const FmiFunctions& fmi = *session.fmi;
  session.log.echo = plan.log ? stderr : nullptr;
  Run run{fmi,
          plan,
          integration,
          out,
          startRows(out, plan.columns.size() + 1, shared),
          session.log,
          startProgress(plan.startTime, plan.stopTime),
          nullptr,
          false,
          {},
          plan.startTime,
          {},
          {},
          {},
          {},
          {},
          {},
          {},
          {},
          {},
          {},
          {},
          {},
          {},
          {},
          {},
          {},
          {}};
  // A sweep shows a line of its own, not one per run.
  if (result != nullptr) run.progress.out = nullptr;
  run.reached = reached;
  const std::size_t n = integration.states.size();
  run.x.assign(n, 0.0);
  run.dx.assign(n, 0.0);
  run.z.assign(integration.eventIndicators, 0.0);
  for (const StateDerivative& s : integration.states) {
    run.stateReferences.push_back(s.state);
    run.derivativeReferences.push_back(s.derivative);
  }
  std::vector<const ScalarVariable*> inputs;
  for (const InputSource& input : plan.inputs) inputs.push_back(input.variable);
  run.inputGroups = byType(inputs);
  run.columnGroups = byType(plan.columns);
  if (!readyInstance(session, plan, fmi2ModelExchange, nullptr, error)) return RunEnd::failed;
  run.c = session.c;
  RunEnd end = simulate(run);
  // The rows of a failed run stay written, up to its last good point.
  if (!writeRows(run.rows) && end != RunEnd::failed) {
    fail(run, "cannot write the CSV");
    end = RunEnd::failed;
  }
  endProgress(run.progress);
  if (integration.statistics) {
    std::fprintf(stderr, "ostrel-host: %s: %lld steps, %lld evaluations of the derivatives\n",
                 integration.solver == Solver::cvode ? "cvode" : "euler", cvodeSteps(run),
                 run.evaluations);
  }
  freeCvode(run.cvode);
  // The end is read where the run ended, before the unit is terminated.
  if (end != RunEnd::failed && result != nullptr) {
    result->time = run.time;
    result->values.assign(plan.columns.size(), 0.0);
    if (!getValues(run, run.columnGroups, result->values)) end = RunEnd::failed;
  }
  if (end != RunEnd::failed && !accept(run, "fmi2Terminate", fmi.terminate(run.c))) {
    end = RunEnd::failed;
  }
  // After fmi2Fatal the standard allows no further call: the instance is
  // left, and the next run asks for a new one.
  if (run.fatal) session.c = nullptr;
  if (end == RunEnd::failed) error = run.error;
  return end;
}

RunEnd runModelExchange(const FmiFunctions& fmi, const RunPlan& plan,
                        const Integration& integration, std::FILE* out, SharedRows shared,
                        volatile double* reached, std::string& error) {
  UnitSession session{&fmi, ImporterLog{nullptr, {}, 0}, {}, nullptr};
  const RunEnd end =
      runModelExchangeInSession(session, plan, integration, out, shared, reached, nullptr, error);
  closeSession(session);
  return end;
}
