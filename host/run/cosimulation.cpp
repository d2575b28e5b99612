#include "run/cosimulation.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "files/csv_rows.h"
#include "files/numbers.h"
#include "files/row_buffer.h"
#include "run/fmi_call_trace.h"
#include "run/importer_log.h"
#include "run/progress.h"

namespace {

// The variables of one type, in one array each, so that a communication
// point takes one call per type.
struct TypedGroup {
  std::vector<fmi2ValueReference> references;
  std::vector<std::size_t> slots;  // where each value goes or comes from
};

struct Groups {
  TypedGroup reals;
  TypedGroup integers;  // Integers and Enumerations
  TypedGroup booleans;
};

template <class Variables>
Groups groupByType(const Variables& variables) {
  Groups groups;
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const ScalarVariable& v = *variables[i];
    TypedGroup& group = v.type == VariableType::Real      ? groups.reals
                        : v.type == VariableType::Boolean ? groups.booleans
                                                          : groups.integers;
    group.references.push_back(v.valueReference);
    group.slots.push_back(i);
  }
  return groups;
}

std::vector<const ScalarVariable*> variablesOf(const std::vector<VariableValue>& values) {
  std::vector<const ScalarVariable*> variables;
  for (const VariableValue& v : values) variables.push_back(v.variable);
  return variables;
}

std::vector<const ScalarVariable*> variablesOf(const std::vector<InputSource>& inputs) {
  std::vector<const ScalarVariable*> variables;
  for (const InputSource& input : inputs) variables.push_back(input.variable);
  return variables;
}

// An input of one value throughout (--input, or a start value of it) keeps
// what it was set to: it is set in initialization mode and after a restored
// state, not at every point.
bool varies(const InputSource& input) { return input.column >= 0 || input.step.has_value(); }

std::vector<const InputSource*> varyingOf(const std::vector<InputSource>& inputs) {
  std::vector<const InputSource*> varying;
  for (const InputSource& input : inputs) {
    if (varies(input)) varying.push_back(&input);
  }
  return varying;
}

std::vector<const ScalarVariable*> variablesOf(const std::vector<const InputSource*>& inputs) {
  std::vector<const ScalarVariable*> variables;
  for (const InputSource* input : inputs) variables.push_back(input->variable);
  return variables;
}

// A unit that is driven through one run, and what went wrong with it.
struct Run {
  const FmiFunctions& fmi;
  const RunPlan& plan;
  ImporterLog& log;
  std::FILE* trace;  // --log-fmi-calls, or null
  volatile double* reached;
  Progress progress;
  fmi2Component c = nullptr;
  bool fatal = false;
  std::string error;
  Groups startGroups;
  Groups inputGroups;
  std::vector<const InputSource*> varyingInputs;
  Groups varyingGroups;  // of varyingInputs
  Groups columnGroups;
  TimeGrid timeGrid;  // of the points gone through, for the time's text
  RowBuffer rows;
  // Scratch, kept from one communication point to the next so that a point
  // allocates nothing: values by slot, and the arrays of the fmi2 calls.
  std::vector<double> values;
  std::vector<double> inputValues;
  std::vector<fmi2Real> reals;
  std::vector<fmi2Integer> integers;
  std::vector<fmi2Boolean> booleans;
};

// True when the call may be followed by the next one. A failure is
// described in run.error once; a warning is shown and the run goes on.
bool accept(Run& run, const char* function, fmi2Status status, double time) {
  // A call that succeeds takes its messages with it, so that a failure is
  // told with those of its own call only.
  if (status == fmi2OK) {
    if (!run.log.problems.empty()) forgetProblems(run.log);
    return true;
  }
  endProgress(run.progress);
  if (status == fmi2Warning) {
    std::fprintf(stderr, "ostrel-host: warning: %s at t = %s: %s\n", function,
                 shortestText(time).c_str(), takeProblems(run.log).c_str());
    return true;
  }
  run.fatal = status == fmi2Fatal;
  run.error = std::string(function) + " returned " + statusName(status) +
              " at t = " + shortestText(time) + ": " + takeProblems(run.log);
  return false;
}

// Calls the unit; with --log-fmi-calls, arguments() is written after the
// call, so that it shows what the unit returned through its pointers.
template <class Call, class Arguments>
fmi2Status call(Run& run, const char* function, Call&& unitCall, Arguments&& arguments) {
  const fmi2Status status = unitCall();
  if (run.trace != nullptr) {
    endProgress(run.progress);
    writeTrace(run.trace, function, arguments(), statusName(status));
  }
  return status;
}

std::string component(const Run& run) { return "component=" + tracePointer(run.c); }

std::string arrayArguments(const Run& run, const TypedGroup& group, const std::string& values) {
  return component(run) +
         ", vr=" + traceReferences(group.references.data(), group.references.size()) +
         ", nvr=" + std::to_string(group.references.size()) + ", value=" + values;
}

// One fmi2Set... call for the group's variables, from values indexed by slot.
template <class T, class Function, class Convert, class Trace>
bool setGroup(Run& run, const char* name, Function* function, const TypedGroup& g,
              const std::vector<double>& values, std::vector<T>& v, Convert convert,
              Trace traceValues, double time) {
  v.clear();
  for (const std::size_t slot : g.slots) v.push_back(convert(values[slot]));
  const fmi2Status status = call(
      run, name, [&] { return function(run.c, g.references.data(), v.size(), v.data()); },
      [&] { return arrayArguments(run, g, traceValues(v.data(), v.size())); });
  return accept(run, name, status, time);
}

// One fmi2Get... call for the group's variables, into values indexed by slot.
template <class T, class Function, class Trace>
bool getGroup(Run& run, const char* name, Function* function, const TypedGroup& g,
              std::vector<double>& values, std::vector<T>& v, Trace traceValues, double time) {
  v.resize(g.references.size());
  const fmi2Status status = call(
      run, name, [&] { return function(run.c, g.references.data(), v.size(), v.data()); },
      [&] { return arrayArguments(run, g, traceValues(v.data(), v.size())); });
  if (!accept(run, name, status, time)) return false;
  for (std::size_t i = 0; i < v.size(); ++i) values[g.slots[i]] = static_cast<double>(v[i]);
  return true;
}

bool setGroups(Run& run, const Groups& groups, const std::vector<double>& values, double time) {
  const FmiFunctions& f = run.fmi;
  const auto real = [](double x) { return x; };
  const auto integer = [](double x) { return static_cast<fmi2Integer>(x); };
  const auto boolean = [](double x) { return x != 0.0 ? fmi2True : fmi2False; };
  // An empty group makes no call, and is passed over here so that it costs
  // no function call at every point either.
  const TypedGroup& r = groups.reals;
  const TypedGroup& i = groups.integers;
  const TypedGroup& b = groups.booleans;
  return (r.references.empty() ||
          setGroup(run, "fmi2SetReal", f.setReal, r, values, run.reals, real, traceReals, time)) &&
         (i.references.empty() || setGroup(run, "fmi2SetInteger", f.setInteger, i, values,
                                           run.integers, integer, traceIntegers, time)) &&
         (b.references.empty() || setGroup(run, "fmi2SetBoolean", f.setBoolean, b, values,
                                           run.booleans, boolean, traceBooleans, time));
}

// A Boolean is read as 1 or 0, whatever non-zero value the unit returns.
bool getGroups(Run& run, const Groups& groups, std::vector<double>& values, double time) {
  const FmiFunctions& f = run.fmi;
  const TypedGroup& r = groups.reals;
  const TypedGroup& i = groups.integers;
  const TypedGroup& b = groups.booleans;
  if (!(r.references.empty() ||
        getGroup(run, "fmi2GetReal", f.getReal, r, values, run.reals, traceReals, time)) ||
      !(i.references.empty() || getGroup(run, "fmi2GetInteger", f.getInteger, i, values,
                                         run.integers, traceIntegers, time)) ||
      !(b.references.empty() || getGroup(run, "fmi2GetBoolean", f.getBoolean, b, values,
                                         run.booleans, traceBooleans, time))) {
    return false;
  }
  for (const std::size_t slot : groups.booleans.slots) values[slot] = values[slot] != 0.0;
  return true;
}

// Every input, where the unit's inputs are to be set afresh.
bool setInputs(Run& run, double time) {
  if (run.plan.inputs.empty()) return true;
  std::vector<double>& values = run.inputValues;
  values.clear();
  for (const InputSource& input : run.plan.inputs) values.push_back(inputAt(run.plan, input, time));
  return setGroups(run, run.inputGroups, values, time);
}

// The inputs that may have changed since the last point.
bool setVaryingInputs(Run& run, double time) {
  if (run.varyingInputs.empty()) return true;
  std::vector<double>& values = run.inputValues;
  values.clear();
  for (const InputSource* input : run.varyingInputs) {
    values.push_back(inputAt(run.plan, *input, time));
  }
  return setGroups(run, run.varyingGroups, values, time);
}

// A reader that has gone away (a closed pipe) ends the run rather than
// letting it go on unread.
bool cannotWrite(Run& run) {
  endProgress(run.progress);
  run.error = "cannot write the CSV";
  return false;
}

bool writeRow(Run& run, double time) {
  if (!getGroups(run, run.columnGroups, run.values, time)) return false;
  return writeCsvRow(run.rows, time, run.timeGrid, run.plan.columns, run.values) ||
         cannotWrite(run);
}

// Sets the inputs for the communication point and writes its row when due.
bool communicate(Run& run, double time, bool rowDue) {
  return setVaryingInputs(run, time) && (!rowDue || writeRow(run, time));
}

enum class StepEnd { done, endedByUnit, failed };

// How far a unit that ended the simulation in the step from time got, as it
// tells it: fmi2LastSuccessfulTime when it answers one within the step, else
// time.
double timeReached(Run& run, double time, double size) {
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
StepEnd doStep(Run& run, double& time, double size) {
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
      endProgress(run.progress);
      std::fprintf(stderr, "ostrel-host: the unit ended the simulation at t = %s\n",
                   shortestText(time).c_str());
      takeProblems(run.log);
      return StepEnd::endedByUnit;
    }
  }
  return accept(run, "fmi2DoStep", status, time) ? StepEnd::done : StepEnd::failed;
}

bool initialize(Run& run) {
  const RunPlan& p = run.plan;
  const auto& f = run.fmi;
  const double start = p.startTime;
  std::vector<double> startValues;
  for (const VariableValue& v : p.startValues) startValues.push_back(v.value);
  if (!setGroups(run, run.startGroups, startValues, start)) return false;
  const fmi2Status setup = call(
      run, "fmi2SetupExperiment",
      [&] { return f.setupExperiment(run.c, fmi2False, 0.0, start, fmi2True, p.stopTime); },
      [&] {
        return component(run) +
               ", toleranceDefined=fmi2False, tolerance=0, startTime=" + shortestText(start) +
               ", stopTimeDefined=fmi2True, stopTime=" + shortestText(p.stopTime);
      });
  if (!accept(run, "fmi2SetupExperiment", setup, start)) return false;
  const fmi2Status enter = call(
      run, "fmi2EnterInitializationMode", [&] { return f.enterInitializationMode(run.c); },
      [&] { return component(run); });
  if (!accept(run, "fmi2EnterInitializationMode", enter, start) || !setInputs(run, start)) {
    return false;
  }
  const fmi2Status exit = call(
      run, "fmi2ExitInitializationMode", [&] { return f.exitInitializationMode(run.c); },
      [&] { return component(run); });
  return accept(run, "fmi2ExitInitializationMode", exit, start);
}

// The communication points of grid for k from first on, up to fullSteps,
// then a shorter lastStep when it is not 0.
struct Steps {
  TimeGrid grid;
  long long first;
  long long fullSteps;
  double lastStep;
};

bool fail(Run& run, const std::string& error) {
  endProgress(run.progress);
  run.error = error;
  return false;
}

// --initial-state: the unit is set to the state and the steps go on from its
// time. A state taken at a point of this run's grid goes on along the same
// points, so that its rows are those of one whole run, bit for bit; any
// other time begins a grid of its own.
bool restoreInitialState(Run& run, Steps& steps, double& time) {
  const RunPlan& p = run.plan;
  const auto& f = run.fmi;
  fmi2FMUstate state = nullptr;
  const fmi2Status read = call(
      run, "fmi2DeSerializeFMUstate",
      [&] {
        return f.deSerializeFMUstate(run.c, p.initialState.data(), p.initialState.size(), &state);
      },
      [&] {
        return component(run) + ", serializedState=" + tracePointer(p.initialState.data()) +
               ", size=" + std::to_string(p.initialState.size()) + ", FMUstate={" +
               tracePointer(state) + "}";
      });
  if (!accept(run, "fmi2DeSerializeFMUstate", read, time)) return false;
  const fmi2Status set = call(
      run, "fmi2SetFMUstate", [&] { return f.setFMUstate(run.c, state); },
      [&] { return component(run) + ", FMUstate=" + tracePointer(state); });
  if (!accept(run, "fmi2SetFMUstate", set, time)) return false;
  const fmi2Status freed = call(
      run, "fmi2FreeFMUstate", [&] { return f.freeFMUstate(run.c, &state); },
      [&] { return component(run) + ", FMUstate={" + tracePointer(state) + "}"; });
  if (!accept(run, "fmi2FreeFMUstate", freed, time)) return false;

  const TypedGroup independent{{p.independent->valueReference}, {0}};
  std::vector<double> value(1, 0.0);
  if (!getGroup(run, "fmi2GetReal", f.getReal, independent, value, run.reals, traceReals, time)) {
    return false;
  }
  const double stateTime = value[0];
  if (!((stateTime >= p.startTime || samePoint(stateTime, p.startTime)) &&
        (stateTime <= p.stopTime || samePoint(stateTime, p.stopTime)))) {
    return fail(run, "the initial state's time " + shortestText(stateTime) +
                         " lies outside the run from " + shortestText(p.startTime) + " to " +
                         shortestText(p.stopTime));
  }
  const long long k = std::llround((stateTime - p.startTime) / p.stepSize);
  const double point = gridPoint(p.grid, k);
  if (k <= p.fullSteps && samePoint(point, stateTime)) {
    steps.first = k;
    time = point;
  } else {
    steps = Steps{{}, 0, 0, 0.0};
    divideIntoSteps(stateTime, p.stopTime, p.stepSize, steps.grid, steps.fullSteps, steps.lastStep);
    run.timeGrid = steps.grid;
    time = stateTime;
  }
  return setInputs(run, time);
}

bool writeStateFile(int fd, const std::vector<fmi2Byte>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// --final-state: the unit's state where the run ended, serialized to the file.
bool saveFinalState(Run& run, double time) {
  const auto& f = run.fmi;
  fmi2FMUstate state = nullptr;
  const fmi2Status got = call(
      run, "fmi2GetFMUstate", [&] { return f.getFMUstate(run.c, &state); },
      [&] { return component(run) + ", FMUstate={" + tracePointer(state) + "}"; });
  if (!accept(run, "fmi2GetFMUstate", got, time)) return false;
  size_t size = 0;
  const fmi2Status sized = call(
      run, "fmi2SerializedFMUstateSize",
      [&] { return f.serializedFMUstateSize(run.c, state, &size); },
      [&] {
        return component(run) + ", FMUstate=" + tracePointer(state) + ", size={" +
               std::to_string(size) + "}";
      });
  std::vector<fmi2Byte> bytes;
  bool saved = accept(run, "fmi2SerializedFMUstateSize", sized, time);
  if (saved && size > maxStateBytes) {
    saved =
        fail(run, "fmi2SerializedFMUstateSize gives a state of " + std::to_string(size) +
                      " bytes, more than the host holds (" + std::to_string(maxStateBytes) + ")");
  }
  if (saved) {
    bytes.resize(size);
    const fmi2Status serialized = call(
        run, "fmi2SerializeFMUstate",
        [&] { return f.serializeFMUstate(run.c, state, bytes.data(), bytes.size()); },
        [&] {
          return component(run) + ", FMUstate=" + tracePointer(state) +
                 ", serializedState=" + tracePointer(bytes.data()) +
                 ", size=" + std::to_string(bytes.size());
        });
    saved = accept(run, "fmi2SerializeFMUstate", serialized, time);
  }
  // The state goes back to the unit whether or not it was serialized.
  const fmi2Status freed = call(
      run, "fmi2FreeFMUstate", [&] { return f.freeFMUstate(run.c, &state); },
      [&] { return component(run) + ", FMUstate={" + tracePointer(state) + "}"; });
  if (!saved || !accept(run, "fmi2FreeFMUstate", freed, time)) return false;
  if (!writeStateFile(run.plan.finalStateFd, bytes)) {
    return fail(run, "cannot write the final state " + run.plan.finalStatePath);
  }
  return true;
}

// The row at the time a unit that ended the simulation reached, whatever
// the output interval: it is the run's last.
bool reachedEnd(Run& run, double time) {
  if (!writeRow(run, time)) return false;
  *run.reached = time;
  return true;
}

// The run after instantiation, up to and including fmi2Terminate.
RunEnd simulate(Run& run, std::FILE* out) {
  const RunPlan& p = run.plan;
  if (!initialize(run)) return RunEnd::failed;
  Steps steps{p.grid, 0, p.fullSteps, p.lastStep};
  double time = p.startTime;
  if (p.independent != nullptr) {
    if (!restoreInitialState(run, steps, time)) return RunEnd::failed;
    *run.reached = time;
  }
  writeCsvHeader(p.columns, out);
  // The inputs of the first point were set in initialization mode, or after
  // the initial state.
  long long sinceRow = steps.first % p.stepsPerRow;  // k % stepsPerRow, without a division
  if (sinceRow == 0 && !writeRow(run, time)) return RunEnd::failed;
  RunEnd end = RunEnd::completed;
  for (long long k = steps.first + 1; k <= steps.fullSteps && end == RunEnd::completed; ++k) {
    const double before = time;
    const StepEnd step = doStep(run, time, p.stepSize);
    if (step == StepEnd::failed) return RunEnd::failed;
    if (step == StepEnd::endedByUnit) {
      if (time != before && !reachedEnd(run, time)) return RunEnd::failed;
      end = RunEnd::endedByUnit;
      break;
    }
    time = gridPoint(steps.grid, k);
    if (++sinceRow == p.stepsPerRow) sinceRow = 0;
    if (!communicate(run, time, sinceRow == 0)) return RunEnd::failed;
    *run.reached = time;
    if (run.progress.out != nullptr) updateProgress(run.progress, time);
  }
  if (end == RunEnd::completed && steps.lastStep > 0.0) {
    const double before = time;
    const StepEnd step = doStep(run, time, steps.lastStep);
    if (step == StepEnd::failed) return RunEnd::failed;
    if (step == StepEnd::endedByUnit) {
      if (time != before && !reachedEnd(run, time)) return RunEnd::failed;
      end = RunEnd::endedByUnit;
    } else {
      time = p.stopTime;
      if (!communicate(run, time, p.rowAtLastStep)) return RunEnd::failed;
      *run.reached = time;
    }
  }
  endProgress(run.progress);
  if (p.finalStateFd >= 0 && !saveFinalState(run, time)) return RunEnd::failed;
  const auto& f = run.fmi;
  const fmi2Status terminated = call(
      run, "fmi2Terminate", [&] { return f.terminate(run.c); }, [&] { return component(run); });
  return accept(run, "fmi2Terminate", terminated, time) ? end : RunEnd::failed;
}

}  // namespace

bool readyInstance(UnitSession& session, const RunPlan& plan, fmi2Type type, std::FILE* trace,
                   std::string& error) {
  const FmiFunctions& fmi = *session.fmi;
  const auto freed = [&] {
    fmi.freeInstance(session.c);
    if (trace != nullptr) {
      writeTrace(trace, "fmi2FreeInstance", "component=" + tracePointer(session.c), "void");
    }
    session.c = nullptr;
  };
  // A unit without fmi2Reset, or whose reset fails, is asked for a new
  // instance instead.
  if (session.c != nullptr && fmi.reset == nullptr) freed();
  if (session.c != nullptr) {
    const fmi2Status reset = fmi.reset(session.c);
    if (trace != nullptr) {
      writeTrace(trace, "fmi2Reset", "component=" + tracePointer(session.c), statusName(reset));
    }
    forgetProblems(session.log);
    if (reset == fmi2Fatal) session.c = nullptr;
    if (reset != fmi2OK && reset != fmi2Warning && session.c != nullptr) freed();
  }
  if (session.c != nullptr) return true;
  // The messages of an instance that is gone are not the new one's.
  forgetProblems(session.log);
  session.callbacks = importerCallbacks(session.log);
  const fmi2Boolean loggingOn = plan.log ? fmi2True : fmi2False;
  session.c = fmi.instantiate(plan.instanceName.c_str(), type, plan.guid.c_str(),
                              plan.resourceUri.c_str(), &session.callbacks, fmi2False, loggingOn);
  if (trace != nullptr) {
    writeTrace(trace, "fmi2Instantiate",
               "instanceName=" + traceString(plan.instanceName.c_str()) + ", fmuType=" +
                   (type == fmi2CoSimulation ? "fmi2CoSimulation" : "fmi2ModelExchange") +
                   ", fmuGUID=" + traceString(plan.guid.c_str()) +
                   ", fmuResourceLocation=" + traceString(plan.resourceUri.c_str()) +
                   ", functions=" + tracePointer(&session.callbacks) +
                   ", visible=fmi2False, loggingOn=" + traceBoolean(loggingOn),
               tracePointer(session.c));
  }
  if (session.c == nullptr) {
    error = "fmi2Instantiate failed: " + takeProblems(session.log);
    return false;
  }
  return true;
}

RunEnd runInSession(UnitSession& session, const RunPlan& plan, std::FILE* out, SharedRows shared,
                    volatile double* reached, RunResult* result, std::string& error) {
  const FmiFunctions& fmi = *session.fmi;
  session.log.echo = plan.log ? stderr : nullptr;
  Run run{fmi,
          plan,
          session.log,
          plan.logFmiCalls ? stderr : nullptr,
          reached,
          startProgress(plan.startTime, plan.stopTime),
          session.c,
          false,
          {},
          groupByType(variablesOf(plan.startValues)),
          groupByType(variablesOf(plan.inputs)),
          varyingOf(plan.inputs),
          {},
          groupByType(plan.columns),
          plan.grid,
          startRows(out, plan.columns.size() + 1, shared),
          {},
          {},
          {},
          {},
          {}};
  run.varyingGroups = groupByType(variablesOf(run.varyingInputs));
  run.values.resize(plan.columns.size());
  // A sweep shows a line of its own, not one per run.
  if (result != nullptr) run.progress.out = nullptr;
  // Beside a trace, each row goes out as it is made, so that the two read
  // in order.
  if (plan.logFmiCalls) run.rows.eachRowOut = true;
  if (!readyInstance(session, plan, fmi2CoSimulation, run.trace, error)) return RunEnd::failed;
  run.c = session.c;
  RunEnd end = simulate(run, out);
  // The rows of a failed run stay written, up to its last good point.
  if (!writeRows(run.rows) && end != RunEnd::failed) {
    cannotWrite(run);
    end = RunEnd::failed;
  }
  endProgress(run.progress);
  if (end != RunEnd::failed && result != nullptr) {
    result->time = *reached;
    result->values.resize(plan.columns.size());
    if (!getGroups(run, run.columnGroups, result->values, result->time)) end = RunEnd::failed;
  }
  // After fmi2Fatal the standard allows no further call: the instance is
  // left, and the next run asks for a new one.
  if (run.fatal) session.c = nullptr;
  if (end == RunEnd::failed) error = run.error;
  return end;
}

void closeSession(UnitSession& session) {
  if (session.c == nullptr) return;
  session.fmi->freeInstance(session.c);
  session.c = nullptr;
}

RunEnd runCoSimulation(const FmiFunctions& fmi, const RunPlan& plan, std::FILE* out,
                       SharedRows shared, volatile double* reached, std::string& error) {
  UnitSession session{&fmi, ImporterLog{nullptr, {}, 0}, {}, nullptr};
  const RunEnd end = runInSession(session, plan, out, shared, reached, nullptr, error);
  if (session.c != nullptr) {
    fmi.freeInstance(session.c);
    if (plan.logFmiCalls) {
      writeTrace(stderr, "fmi2FreeInstance", "component=" + tracePointer(session.c), "void");
    }
    session.c = nullptr;
  }
  return end;
}
