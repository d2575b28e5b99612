#include "run/session.h"

#include "files/csv_rows.h"
#include "files/numbers.h"
#include "run/state_files.h"

namespace {

void freeInstance(UnitSession& session, std::FILE* trace) {
  session.calls->freeInstance(session, trace);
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

}  // namespace

UnitSession openSession(const UnitLibrary& unit) {
  return UnitSession{
      .unit = &unit,
      .calls = unit.version == FmiVersion::fmi3 ? &fmi3Calls : &fmi2Calls,
      .log = ImporterLog{.echo = nullptr, .problems = {}, .untold = 0, .instanceName = {}},
      .callbacks = {},
      .c = nullptr};
}

bool readyInstance(UnitSession& session, const RunPlan& plan, bool modelExchange, std::FILE* trace,
                   std::string& error) {
  const UnitCalls& calls = *session.calls;
  // A unit without a reset, or whose reset fails, is asked for a new
  // instance instead.
  if (session.c != nullptr && !calls.canReset(session)) freeInstance(session, trace);
  if (session.c != nullptr) {
    const fmi2Status reset = calls.reset(session, trace);
    forgetProblems(session.log);
    if (reset == fmi2Fatal) session.c = nullptr;
    if (reset != fmi2OK && reset != fmi2Warning && session.c != nullptr) {
      freeInstance(session, trace);
    }
  }
  if (session.c != nullptr) return true;
  // The messages of an instance that is gone are not the new one's.
  forgetProblems(session.log);
  session.log.instanceName = plan.instanceName;
  session.callbacks = importerCallbacks(session.log);
  if (!calls.instantiate(session, plan, modelExchange, trace)) {
    session.c = nullptr;
    error =
        std::string(modelExchange ? calls.instantiateModelExchangeName : calls.instantiateName) +
        " failed: " + takeProblems(session.log);
    return false;
  }
  return true;
}

void closeSession(UnitSession& session, std::FILE* trace) {
  if (session.c != nullptr) freeInstance(session, trace);
}

namespace {

// The start of an array's element, or 0.
double startOf(const ScalarVariable& element) {
  double value = 0.0;
  if (element.start) parseValue(element.type, *element.start, value);
  return value;
}

}  // namespace

VariableGroups groupByType(const UnitCalls& calls,
                           const std::vector<const ScalarVariable*>& variables) {
  TypedGroup byType[variableTypeCount];
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const ScalarVariable& v = *variables[i];
    TypedGroup& group = byType[static_cast<std::size_t>(calls.accessType(v.type))];
    if (v.arraySize == 0) {
      group.references.push_back(v.valueReference);
      group.counts.push_back(1);
      group.slots.push_back(i);
      group.others.push_back(0.0);
      continue;
    }
    // The array's values, once, where its first element is met; the
    // elements lie one after another in the description.
    std::size_t at = 0;
    std::size_t r = 0;
    for (; r < group.references.size() && group.references[r] != v.valueReference; ++r) {
      at += group.counts[r];
    }
    if (r == group.references.size()) {
      const ScalarVariable* first = &v - v.element;
      group.references.push_back(v.valueReference);
      group.counts.push_back(v.arraySize);
      for (std::size_t e = 0; e < v.arraySize; ++e) {
        group.slots.push_back(noSlot);
        group.others.push_back(startOf(first[e]));
      }
    }
    group.slots[at + v.element] = i;
    group.others[at + v.element] = 0.0;
  }
  VariableGroups groups;
  for (std::size_t t = 0; t < variableTypeCount; ++t) {
    if (byType[t].references.empty()) continue;
    byType[t].type = static_cast<VariableType>(t);
    groups.groups.push_back(std::move(byType[t]));
  }
  return groups;
}

SessionRun sessionRun(UnitSession& session, const RunPlan& plan, const RunOutput& output) {
  session.log.echo = plan.log ? stderr : nullptr;
  const UnitCalls& calls = *session.calls;
  SessionRun run{
      .unit = *session.unit,
      .calls = calls,
      .plan = plan,
      .log = session.log,
      .trace = plan.logFmiCalls ? stderr : nullptr,
      .reached = output.reached,
      // A sweep shows a line of its own, not one per run, and asks nothing
      // of the terminal for each run.
      .progress = output.result != nullptr
                      ? Progress{nullptr, plan.startTime, plan.stopTime, {}, {}, false}
                      : startProgress(plan.startTime, plan.stopTime),
      .c = nullptr,
      .fatal = false,
      .error = {},
      .startGroups = groupByType(calls, variablesOf(plan.startValues)),
      .inputGroups = groupByType(calls, variablesOf(plan.inputs)),
      .varyingInputs = varyingOf(plan.inputs),
      .varyingGroups = {},
      .columnGroups = groupByType(calls, plan.columns),
      .steps = Steps{plan.grid, 0, plan.fullSteps, plan.lastStep},
      .rows = startRows(output.out, plan.columns.size() + 1, output.shared),
      .values = std::vector<double>(plan.columns.size(), 0.0),
      .inputValues = {},
      .scratch = {},
  };
  run.varyingGroups = groupByType(calls, variablesOf(run.varyingInputs));
  // Beside a trace, each row goes out as it is made, so that the two read
  // in order.
  if (plan.logFmiCalls) run.rows.eachRowOut = true;
  return run;
}

bool readyRun(UnitSession& session, SessionRun& run, bool modelExchange, std::string& error) {
  if (!readyInstance(session, run.plan, modelExchange, run.trace, error)) return false;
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
  if (end != RunEnd::failed && !run.calls.terminate(run, time)) end = RunEnd::failed;
  // After a fatal status the standard allows no further call: the instance is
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
    run.error = std::string(function) + " returned " + run.calls.statusName(status) +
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
  for (const TypedGroup& group : groups.groups) {
    if (!run.calls.setValues(run, group.type, group, values, time)) return false;
  }
  return true;
}

bool getGroups(SessionRun& run, const VariableGroups& groups, std::vector<double>& values,
               double time) {
  for (const TypedGroup& group : groups.groups) {
    if (!run.calls.getValues(run, group.type, group, values, time)) return false;
    if (group.type != VariableType::Boolean) continue;
    for (const std::size_t slot : group.slots) {
      if (slot != noSlot) values[slot] = values[slot] != 0.0;
    }
  }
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
  const double start = p.startTime;
  std::vector<double> startValues;
  for (const VariableValue& v : p.startValues) startValues.push_back(v.value);
  return setGroups(run, run.startGroups, startValues, start) &&
         run.calls.enterInitialization(run, tolerance) && setInputs(run, start) &&
         run.calls.exitInitialization(run);
}

void tellUnitEnded(SessionRun& run, double time) {
  endProgress(run.progress);
  std::fprintf(stderr, "ostrel-host: the unit ended the simulation at t = %s\n",
               shortestText(time).c_str());
  takeProblems(run.log);
}

bool settleDiscreteStates(SessionRun& run, fmi2EventInfo& info, double time) {
  info = fmi2EventInfo{};
  info.newDiscreteStatesNeeded = fmi2True;
  for (int round = 0; info.newDiscreteStatesNeeded && !info.terminateSimulation; ++round) {
    if (round == maxEventRounds) {
      return fail(run, std::string(run.calls.discreteStatesName) +
                           " still needs new discrete states after " +
                           std::to_string(maxEventRounds) + " rounds at t = " + shortestText(time));
    }
    info.newDiscreteStatesNeeded = fmi2False;
    const fmi2Boolean changed = info.valuesOfContinuousStatesChanged;
    const fmi2Boolean nominalsChanged = info.nominalsOfContinuousStatesChanged;
    if (!run.calls.updateDiscreteStates(run, info, time)) return false;
    // Whether any round changed the continuous states or their nominals, as
    // the solver's restart and its tolerances need to know.
    info.valuesOfContinuousStatesChanged = info.valuesOfContinuousStatesChanged || changed;
    info.nominalsOfContinuousStatesChanged =
        info.nominalsOfContinuousStatesChanged || nominalsChanged;
  }
  return true;
}
