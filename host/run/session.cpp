#include "run/session.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "files/csv_rows.h"
#include "files/numbers.h"

namespace {

void freeInstance(UnitSession& session, std::FILE* trace) {
  session.fmi->freeInstance(session.c);
  if (trace != nullptr) {
    writeTrace(trace, "fmi2FreeInstance", "component=" + tracePointer(session.c), "void");
  }
  session.c = nullptr;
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

std::vector<const ScalarVariable*> variablesOf(const std::vector<const InputSource*>& inputs) {
  std::vector<const ScalarVariable*> variables;
  for (const InputSource* input : inputs) variables.push_back(input->variable);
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

std::string arrayArguments(const SessionRun& run, const TypedGroup& group,
                           const std::string& values) {
  return component(run) +
         ", vr=" + traceReferences(group.references.data(), group.references.size()) +
         ", nvr=" + std::to_string(group.references.size()) + ", value=" + values;
}

// One fmi2Set... call for the group's variables, from values indexed by slot.
template <class T, class Function, class Convert, class Trace>
bool setGroup(SessionRun& run, const char* name, Function* function, const TypedGroup& g,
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
bool getGroup(SessionRun& run, const char* name, Function* function, const TypedGroup& g,
              std::vector<double>& values, std::vector<T>& v, Trace traceValues, double time) {
  v.resize(g.references.size());
  const fmi2Status status = call(
      run, name, [&] { return function(run.c, g.references.data(), v.size(), v.data()); },
      [&] { return arrayArguments(run, g, traceValues(v.data(), v.size())); });
  if (!accept(run, name, status, time)) return false;
  for (std::size_t i = 0; i < v.size(); ++i) values[g.slots[i]] = static_cast<double>(v[i]);
  return true;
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

bool freeState(SessionRun& run, fmi2FMUstate& state, double time) {
  const fmi2Status freed = call(
      run, "fmi2FreeFMUstate", [&] { return run.fmi.freeFMUstate(run.c, &state); },
      [&] { return component(run) + ", FMUstate={" + tracePointer(state) + "}"; });
  return accept(run, "fmi2FreeFMUstate", freed, time);
}

// The state's bytes, from a state taken of the unit.
bool serializeState(SessionRun& run, fmi2FMUstate state, std::vector<fmi2Byte>& bytes,
                    double time) {
  const auto& f = run.fmi;
  size_t size = 0;
  const fmi2Status sized = call(
      run, "fmi2SerializedFMUstateSize",
      [&] { return f.serializedFMUstateSize(run.c, state, &size); },
      [&] {
        return component(run) + ", FMUstate=" + tracePointer(state) + ", size={" +
               std::to_string(size) + "}";
      });
  if (!accept(run, "fmi2SerializedFMUstateSize", sized, time)) return false;
  if (size > maxStateBytes) {
    return fail(run, "fmi2SerializedFMUstateSize gives a state of " + std::to_string(size) +
                         " bytes, more than the host holds (" + std::to_string(maxStateBytes) +
                         ")");
  }
  bytes.resize(size);
  const fmi2Status serialized = call(
      run, "fmi2SerializeFMUstate",
      [&] { return f.serializeFMUstate(run.c, state, bytes.data(), bytes.size()); },
      [&] {
        return component(run) + ", FMUstate=" + tracePointer(state) +
               ", serializedState=" + tracePointer(bytes.data()) +
               ", size=" + std::to_string(bytes.size());
      });
  return accept(run, "fmi2SerializeFMUstate", serialized, time);
}

// --final-state: the unit's state where the run ended, serialized to the file.
bool saveFinalState(SessionRun& run, double time) {
  fmi2FMUstate state = nullptr;
  const fmi2Status got = call(
      run, "fmi2GetFMUstate", [&] { return run.fmi.getFMUstate(run.c, &state); },
      [&] { return component(run) + ", FMUstate={" + tracePointer(state) + "}"; });
  if (!accept(run, "fmi2GetFMUstate", got, time)) return false;
  std::vector<fmi2Byte> bytes;
  const bool serialized = serializeState(run, state, bytes, time);
  // The state goes back to the unit whether or not it was serialized.
  if (!freeState(run, state, time) || !serialized) return false;
  if (!writeStateFile(run.plan.finalStateFd, bytes)) {
    return fail(run, "cannot write the final state " + run.plan.finalStatePath);
  }
  return true;
}

// The unit set to the plan's serialized state, and the time it tells.
bool setState(SessionRun& run, double time, double& stateTime) {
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
  if (!accept(run, "fmi2SetFMUstate", set, time) || !freeState(run, state, time)) return false;
  const TypedGroup independent{{p.independent->valueReference}, {0}};
  std::vector<double> value(1, 0.0);
  if (!getGroup(run, "fmi2GetReal", f.getReal, independent, value, run.reals, traceReals, time)) {
    return false;
  }
  stateTime = value[0];
  return true;
}

}  // namespace

UnitSession openSession(const FmiFunctions& fmi) {
  return UnitSession{.fmi = &fmi,
                     .log = ImporterLog{.echo = nullptr, .problems = {}, .untold = 0},
                     .callbacks = {},
                     .c = nullptr};
}

bool readyInstance(UnitSession& session, const RunPlan& plan, fmi2Type type, std::FILE* trace,
                   std::string& error) {
  const FmiFunctions& fmi = *session.fmi;
  // A unit without fmi2Reset, or whose reset fails, is asked for a new
  // instance instead.
  if (session.c != nullptr && fmi.reset == nullptr) freeInstance(session, trace);
  if (session.c != nullptr) {
    const fmi2Status reset = fmi.reset(session.c);
    if (trace != nullptr) {
      writeTrace(trace, "fmi2Reset", "component=" + tracePointer(session.c), statusName(reset));
    }
    forgetProblems(session.log);
    if (reset == fmi2Fatal) session.c = nullptr;
    if (reset != fmi2OK && reset != fmi2Warning && session.c != nullptr) {
      freeInstance(session, trace);
    }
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

void closeSession(UnitSession& session, std::FILE* trace) {
  if (session.c != nullptr) freeInstance(session, trace);
}

VariableGroups groupByType(const std::vector<const ScalarVariable*>& variables) {
  VariableGroups groups;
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

SessionRun sessionRun(UnitSession& session, const RunPlan& plan, const RunOutput& output) {
  session.log.echo = plan.log ? stderr : nullptr;
  SessionRun run{
      .fmi = *session.fmi,
      .plan = plan,
      .log = session.log,
      .trace = plan.logFmiCalls ? stderr : nullptr,
      .reached = output.reached,
      .progress = startProgress(plan.startTime, plan.stopTime),
      .c = nullptr,
      .fatal = false,
      .error = {},
      .startGroups = groupByType(variablesOf(plan.startValues)),
      .inputGroups = groupByType(variablesOf(plan.inputs)),
      .varyingInputs = varyingOf(plan.inputs),
      .varyingGroups = {},
      .columnGroups = groupByType(plan.columns),
      .steps = Steps{plan.grid, 0, plan.fullSteps, plan.lastStep},
      .rows = startRows(output.out, plan.columns.size() + 1, output.shared),
      .values = std::vector<double>(plan.columns.size(), 0.0),
      .inputValues = {},
      .reals = {},
      .integers = {},
      .booleans = {},
  };
  run.varyingGroups = groupByType(variablesOf(run.varyingInputs));
  // A sweep shows a line of its own, not one per run.
  if (output.result != nullptr) run.progress.out = nullptr;
  // Beside a trace, each row goes out as it is made, so that the two read
  // in order.
  if (plan.logFmiCalls) run.rows.eachRowOut = true;
  return run;
}

bool readyRun(UnitSession& session, SessionRun& run, fmi2Type type, std::string& error) {
  if (!readyInstance(session, run.plan, type, run.trace, error)) return false;
  run.c = session.c;
  return true;
}

RunEnd finishRun(UnitSession& session, SessionRun& run, RunEnd end, double time,
                 const RunOutput& output, std::string& error) {
  // The rows of a failed run stay written, up to its last good point.
  if (!writeRows(run.rows) && end != RunEnd::failed) {
    fail(run, "cannot write the CSV");
    end = RunEnd::failed;
  }
  endProgress(run.progress);
  // The end is read where the run ended, before the unit is terminated.
  if (end != RunEnd::failed && output.result != nullptr) {
    output.result->time = time;
    output.result->values.assign(run.plan.columns.size(), 0.0);
    if (!getGroups(run, run.columnGroups, output.result->values, time)) end = RunEnd::failed;
  }
  if (end != RunEnd::failed && run.plan.finalStateFd >= 0 && !saveFinalState(run, time)) {
    end = RunEnd::failed;
  }
  if (end != RunEnd::failed) {
    const fmi2Status terminated = call(
        run, "fmi2Terminate", [&] { return run.fmi.terminate(run.c); },
        [&] { return component(run); });
    if (!accept(run, "fmi2Terminate", terminated, time)) end = RunEnd::failed;
  }
  // After fmi2Fatal the standard allows no further call: the instance is
  // left, and the next run asks for a new one.
  if (run.fatal) session.c = nullptr;
  if (end == RunEnd::failed) error = run.error;
  return end;
}

bool accept(SessionRun& run, const char* function, fmi2Status status, double time) {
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
  run.fatal = run.fatal || status == fmi2Fatal;
  if (run.error.empty()) {
    run.error = std::string(function) + " returned " + statusName(status) +
                " at t = " + shortestText(time) + ": " + takeProblems(run.log);
  }
  return false;
}

bool fail(SessionRun& run, const std::string& error) {
  endProgress(run.progress);
  if (run.error.empty()) run.error = error;
  return false;
}

bool setGroups(SessionRun& run, const VariableGroups& groups, const std::vector<double>& values,
               double time) {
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

bool getGroups(SessionRun& run, const VariableGroups& groups, std::vector<double>& values,
               double time) {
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

bool setInputs(SessionRun& run, double time) {
  if (run.plan.inputs.empty()) return true;
  std::vector<double>& values = run.inputValues;
  values.clear();
  for (const InputSource& input : run.plan.inputs) values.push_back(inputAt(run.plan, input, time));
  return setGroups(run, run.inputGroups, values, time);
}

bool setVaryingInputs(SessionRun& run, double time) {
  if (run.varyingInputs.empty()) return true;
  std::vector<double>& values = run.inputValues;
  values.clear();
  for (const InputSource* input : run.varyingInputs) {
    values.push_back(inputAt(run.plan, *input, time));
  }
  return setGroups(run, run.varyingGroups, values, time);
}

bool writeRow(SessionRun& run, double time, const TimeGrid* grid) {
  if (!getGroups(run, run.columnGroups, run.values, time)) return false;
  // A reader that has gone away (a closed pipe) ends the run rather than
  // letting it go on unread.
  const bool written = grid != nullptr
                           ? writeCsvRow(run.rows, time, *grid, run.plan.columns, run.values)
                           : writeCsvRow(run.rows, time, run.plan.columns, run.values);
  return written || fail(run, "cannot write the CSV");
}

bool initialize(SessionRun& run, double tolerance) {
  const RunPlan& p = run.plan;
  const auto& f = run.fmi;
  const double start = p.startTime;
  std::vector<double> startValues;
  for (const VariableValue& v : p.startValues) startValues.push_back(v.value);
  if (!setGroups(run, run.startGroups, startValues, start)) return false;
  const fmi2Boolean defined = tolerance > 0.0 ? fmi2True : fmi2False;
  const double given = defined ? tolerance : 0.0;
  const fmi2Status setup = call(
      run, "fmi2SetupExperiment",
      [&] { return f.setupExperiment(run.c, defined, given, start, fmi2True, p.stopTime); },
      [&] {
        return component(run) + ", toleranceDefined=" + traceBoolean(defined) +
               ", tolerance=" + shortestText(given) + ", startTime=" + shortestText(start) +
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

bool restoreInitialState(SessionRun& run, double& time) {
  const RunPlan& p = run.plan;
  if (p.independent == nullptr) return true;
  double stateTime = time;
  if (!setState(run, time, stateTime)) return false;
  if (!((stateTime >= p.startTime || samePoint(stateTime, p.startTime)) &&
        (stateTime <= p.stopTime || samePoint(stateTime, p.stopTime)))) {
    return fail(run, "the initial state's time " + shortestText(stateTime) +
                         " lies outside the run from " + shortestText(p.startTime) + " to " +
                         shortestText(p.stopTime));
  }
  const long long k = std::llround((stateTime - p.startTime) / p.stepSize);
  const double point = gridPoint(p.grid, k);
  if (k <= p.fullSteps && samePoint(point, stateTime)) {
    run.steps.first = k;
    time = point;
  } else {
    run.steps = Steps{{}, 0, 0, 0.0};
    divideIntoSteps(stateTime, p.stopTime, p.stepSize, run.steps.grid, run.steps.fullSteps,
                    run.steps.lastStep);
    time = stateTime;
  }
  *run.reached = time;
  return setInputs(run, time);
}

void tellUnitEnded(SessionRun& run, double time) {
  endProgress(run.progress);
  std::fprintf(stderr, "ostrel-host: the unit ended the simulation at t = %s\n",
               shortestText(time).c_str());
  takeProblems(run.log);
}
