#include "run/session.h"

#include "files/csv_rows.h"
#include "files/numbers.h"
#include "run/state_files.h"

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

void tellUnitEnded(SessionRun& run, double time) {
  endProgress(run.progress);
  std::fprintf(stderr, "ostrel-host: the unit ended the simulation at t = %s\n",
               shortestText(time).c_str());
  takeProblems(run.log);
}
