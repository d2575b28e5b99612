// The host's operations on an FMI 2.0 unit, through its fmi2 functions.
#include "files/numbers.h"
#include "run/session.h"

namespace {

// Turns the host's requests into calls of the FMI 2.0 function pointers held by the unit, and
// hands the operations on as one table, fmi2Calls, at the end. Most of them give callAccepted two
// closures, one that makes the call and one that builds the text of its arguments, and return
// whether the call was accepted. Instantiating, resetting and freeing work on a UnitSession
// instead and write their own trace lines. Variable values travel as doubles indexed by slot and
// are converted to and from the unit's types in the run's scratch buffers.
const FmiFunctions& functions(const SessionRun& run) { return run.unit.fmi; }

// The instance is made with the plan's GUID and the resources' URI.
bool instantiate(UnitSession& session, const RunPlan& plan, bool modelExchange, std::FILE* trace) {
  // FMI 2.0 makes both kinds of instance with one function, so the kind is an argument of the
  // call.
  const fmi2Type type = modelExchange ? fmi2ModelExchange : fmi2CoSimulation;
  const fmi2Boolean loggingOn = plan.log ? fmi2True : fmi2False;
  // The unit gets the address of session.callbacks and may use it for as long as the instance
  // lives, so the session must stay where it is in memory until freeInstance.
  session.c = session.unit->fmi.instantiate(plan.instanceName.c_str(), type, plan.guid.c_str(),
                                            plan.resourceUri.c_str(), &session.callbacks, fmi2False,
                                            loggingOn);
  // Written after the call, so that the line can end with the instance it returned. A failed call
  // is traced as well, with the null pointer as its result.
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
  // fmi2Instantiate returns no status: a null component is how it tells that it failed.
  return session.c != nullptr;
}

// Has to be asked before reset, which calls the pointer without a test of its own.
bool canReset(const UnitSession& session) { return session.unit->fmi.reset != nullptr; }

// Returns the unit's status as it came, without passing it to accept, so judging it is left to the
// caller. The instance stays the same one.
fmi2Status reset(UnitSession& session, std::FILE* trace) {
  const fmi2Status status = session.unit->fmi.reset(session.c);
  if (trace != nullptr) {
    writeTrace(trace, "fmi2Reset", "component=" + tracePointer(session.c), statusName(status));
  }
  return status;
}

// Leaves session.c as it was: the trace line still prints its value, but after this the pointer
// must not be given to the unit again.
void freeInstance(UnitSession& session, std::FILE* trace) {
  session.unit->fmi.freeInstance(session.c);
  if (trace != nullptr) {
    writeTrace(trace, "fmi2FreeInstance", "component=" + tracePointer(session.c), "void");
  }
}

// Integers and Enumerations share fmi2SetInteger and fmi2GetInteger.
VariableType accessType(VariableType type) {
  // A type has to pass through here before setValues or getValues, which have no case for
  // Enumeration and would fail on it.
  return type == VariableType::Enumeration ? VariableType::Integer : type;
}

// Shared by setGroup and getGroup, whose arguments differ only in the values, which come here
// already as text.
std::string arrayArguments(const SessionRun& run, const TypedGroup& group,
                           const std::string& values) {
  return component(run) +
         ", vr=" + traceReferences(group.references.data(), group.references.size()) +
         ", nvr=" + std::to_string(group.references.size()) + ", value=" + values;
}

// One fmi2Set... call for the group's variables, from values indexed by slot.
template <class T, class Function, class Convert, class Trace>
bool setGroup(SessionRun& run, const char* name, Function* function, const TypedGroup& g,
              const std::vector<double>& values, Convert convert, Trace traceValues, double time) {
  // Variables of FMI 2.0 are scalars, so this one count serves for references, slots and values
  // alike; the group's two lists must be equally long.
  const std::size_t n = g.slots.size();
  // fmi2Integer and fmi2Boolean are both int and so share one scratch buffer. For the same reason
  // T cannot tell them apart, and the conversion and the trace function are passed in as
  // arguments.
  T* v = take(std::get<Buffer<T>>(run.scratch), n);
  // Gathers the values in the order of the references: slots {4, 1} give v[0] = values[4] and v[1]
  // = values[1].
  for (std::size_t i = 0; i < n; ++i) v[i] = convert(values[g.slots[i]]);
  // The text is built from v, so it shows the values as the unit gets them, after conversion.
  return callAccepted(
      run, name, time, [&] { return function(run.c, g.references.data(), n, v); },
      [&] { return arrayArguments(run, g, traceValues(v, n)); });
}

// One fmi2Get... call for the group's variables, into values indexed by slot.
template <class T, class Function, class Trace>
bool getGroup(SessionRun& run, const char* name, Function* function, const TypedGroup& g,
              std::vector<double>& values, Trace traceValues, double time) {
  // As in setGroup, one count stands for references, slots and values.
  const std::size_t n = g.slots.size();
  T* v = take(std::get<Buffer<T>>(run.scratch), n);
  // Nothing is copied from v before the call is accepted, so a refused one leaves the caller's
  // values as they were.
  if (!callAccepted(
          run, name, time, [&] { return function(run.c, g.references.data(), n, v); },
          [&] { return arrayArguments(run, g, traceValues(v, n)); })) {
    return false;
  }
  // Scatters what setGroup gathers: with slots {4, 1}, v[0] goes to values[4] and v[1] to
  // values[1]. An int fits a double exactly, so integers lose nothing here.
  for (std::size_t i = 0; i < n; ++i) values[g.slots[i]] = static_cast<double>(v[i]);
  return true;
}

// Pairs each type with its function, its conversion from double and its trace text. The type
// expected is one that accessType has returned.
bool setValues(SessionRun& run, VariableType type, const TypedGroup& g,
               const std::vector<double>& values, double time) {
  const FmiFunctions& f = functions(run);
  switch (type) {
    case VariableType::Real:
      return setGroup<fmi2Real>(
          run, "fmi2SetReal", f.setReal, g, values, [](double x) { return x; }, traceReals, time);
    case VariableType::Integer:
      // The cast drops the fraction, 2.9 becoming 2 and -2.9 becoming -2. A value outside the
      // range of int is undefined behaviour in C++, so it must be kept from getting here.
      return setGroup<fmi2Integer>(
          run, "fmi2SetInteger", f.setInteger, g, values,
          [](double x) { return static_cast<fmi2Integer>(x); }, traceIntegers, time);
    case VariableType::Boolean:
      // Every value other than zero counts as true, so 0.5 is sent as fmi2True.
      return setGroup<fmi2Boolean>(
          run, "fmi2SetBoolean", f.setBoolean, g, values,
          [](double x) { return x != 0.0 ? fmi2True : fmi2False; }, traceBooleans, time);
    default:
      // Reached by the types that only FMI 3.0 has, and by an Enumeration that has not gone
      // through accessType.
      return fail(run, std::string("an FMI 2.0 unit has no ") + typeName(type));
  }
}

// The counterpart of setValues. It passes no conversion, because getGroup widens each of the three
// types to double with the same cast.
bool getValues(SessionRun& run, VariableType type, const TypedGroup& g, std::vector<double>& values,
               double time) {
  const FmiFunctions& f = functions(run);
  switch (type) {
    case VariableType::Real:
      return getGroup<fmi2Real>(run, "fmi2GetReal", f.getReal, g, values, traceReals, time);
    case VariableType::Integer:
      return getGroup<fmi2Integer>(run, "fmi2GetInteger", f.getInteger, g, values, traceIntegers,
                                   time);
    case VariableType::Boolean:
      return getGroup<fmi2Boolean>(run, "fmi2GetBoolean", f.getBoolean, g, values, traceBooleans,
                                   time);
    default:
      return fail(run, std::string("an FMI 2.0 unit has no ") + typeName(type));
  }
}

// For the functions that take the component and nothing else. The time is not sent to the unit but
// goes to callAccepted alone.
bool withoutArguments(SessionRun& run, const char* function,
                      fmi2Status (*unitFunction)(fmi2Component), double time) {
  return callAccepted(
      run, function, time, [&] { return unitFunction(run.c); }, [&] { return component(run); });
}

// fmi2SetupExperiment, then initialization mode.
bool enterInitialization(SessionRun& run, double tolerance) {
  const RunPlan& p = run.plan;
  const FmiFunctions& f = functions(run);
  const double start = p.startTime;
  // A tolerance of zero or less means that none is defined, and the unit then gets 0.0 with
  // fmi2False: 1e-6 is passed on as it is, -1 as an undefined 0.0.
  const fmi2Boolean defined = tolerance > 0.0 ? fmi2True : fmi2False;
  const double given = defined ? tolerance : 0.0;
  // FMI 2.0 wants the experiment set up before initialization mode. The && keeps that order and
  // leaves the mode unentered when the setup is refused. A stop time is given in each case.
  return callAccepted(
             run, "fmi2SetupExperiment", start,
             [&] { return f.setupExperiment(run.c, defined, given, start, fmi2True, p.stopTime); },
             [&] {
               return component(run) + ", toleranceDefined=" + traceBoolean(defined) +
                      ", tolerance=" + shortestText(given) + ", startTime=" + shortestText(start) +
                      ", stopTimeDefined=fmi2True, stopTime=" + shortestText(p.stopTime);
             }) &&
         withoutArguments(run, "fmi2EnterInitializationMode", f.enterInitializationMode, start);
}

// Initialization takes place at the start time, so that is the time the call is told with.
bool exitInitialization(SessionRun& run) {
  return withoutArguments(run, "fmi2ExitInitializationMode", functions(run).exitInitializationMode,
                          run.plan.startTime);
}

// Ends the simulation but keeps the instance, which freeInstance releases.
bool terminate(SessionRun& run, double time) {
  return withoutArguments(run, "fmi2Terminate", functions(run).terminate, time);
}

// How far a unit that ended the simulation in the step from time got, as it
// tells it: fmi2LastSuccessfulTime, when it answers one, else time.
double lastSuccessfulTime(SessionRun& run, double time) {
  const FmiFunctions& f = functions(run);
  // Without the function the start of the step is the last point known to be reached.
  if (f.getRealStatus == nullptr) return time;
  // Starts as the step's own time, so that the trace has a defined value to show even when the
  // unit writes none.
  fmi2Real last = time;
  // Made with call and not callAccepted: a unit that refuses to answer does not fail the run here,
  // it only leaves the fallback in place.
  const fmi2Status status = call(
      run, "fmi2GetRealStatus",
      [&] { return f.getRealStatus(run.c, fmi2LastSuccessfulTime, &last); },
      [&] {
        return component(run) + ", s=fmi2LastSuccessfulTime, value={" + shortestText(last) + "}";
      });
  // Any status but fmi2OK, a warning included, makes the answer count for nothing.
  return status == fmi2OK ? last : time;
}

// A step that the unit discards may be its end of the simulation, which
// fmi2GetBooleanStatus tells.
fmi2Status doStep(SessionRun& run, double time, double size, StepReport& report) {
  const FmiFunctions& f = functions(run);
  // Set anew before the call, so nothing of an earlier step remains. The second and third flags,
  // for event handling and early return, stay false, as fmi2DoStep has no outputs for them.
  report = StepReport{false, false, false, time};
  // The status is not judged here but returned to the caller. The last argument, fmi2True, tells
  // the unit that it will not be set back to a state before this communication point.
  const fmi2Status status = call(
      run, "fmi2DoStep", [&] { return f.doStep(run.c, time, size, fmi2True); },
      [&] {
        return component(run) + ", currentCommunicationPoint=" + shortestText(time) +
               ", communicationStepSize=" + shortestText(size) +
               ", noSetFMUStatePriorToCurrentPoint=fmi2True";
      });
  // Suppose a step of 0.5 from 2.0 is discarded. If the unit says it has terminated and gives 2.3
  // as its last successful time, the report gets terminate and reached = 2.3. If it has not
  // terminated, reached stays 2.0.
  if (status == fmi2Discard) {
    fmi2Boolean terminated = fmi2False;
    const fmi2Status asked = call(
        run, "fmi2GetBooleanStatus",
        [&] { return f.getBooleanStatus(run.c, fmi2Terminated, &terminated); },
        [&] {
          return component(run) + ", s=fmi2Terminated, value={" + traceBoolean(terminated) + "}";
        });
    // Both are needed: terminated still holds its preset when the unit did not answer the
    // question.
    if (asked == fmi2OK && terminated) {
      report.terminate = true;
      report.reached = lastSuccessfulTime(run, time);
    }
  }
  // Still fmi2Discard when the unit ended the simulation, so report.terminate is what tells the
  // two kinds of discard apart.
  return status;
}

// Has to come before updateDiscreteStates when the unit is in continuous-time or step mode, since
// FMI 2.0 allows new discrete states in event mode only.
bool enterEventMode(SessionRun& run, double time) {
  return withoutArguments(run, "fmi2EnterEventMode", functions(run).enterEventMode, time);
}

// The whole structure as one argument. nextEventTime is printed even when it is not defined and
// then has no meaning.
std::string traceInfo(const fmi2EventInfo& info) {
  return "fmi2eventInfo={newDiscreteStatesNeeded=" + traceBoolean(info.newDiscreteStatesNeeded) +
         ", terminateSimulation=" + traceBoolean(info.terminateSimulation) +
         ", nominalsOfContinuousStatesChanged=" +
         traceBoolean(info.nominalsOfContinuousStatesChanged) +
         ", valuesOfContinuousStatesChanged=" + traceBoolean(info.valuesOfContinuousStatesChanged) +
         ", nextEventTimeDefined=" + traceBoolean(info.nextEventTimeDefined) +
         ", nextEventTime=" + shortestText(info.nextEventTime) + "}";
}

// Makes one pass of the event iteration. Repeating it while newDiscreteStatesNeeded is set is left
// to the caller, and so is what info holds before the call.
bool updateDiscreteStates(SessionRun& run, fmi2EventInfo& info, double time) {
  return callAccepted(
      run, "fmi2NewDiscreteStates", time,
      [&] { return functions(run).newDiscreteStates(run.c, &info); },
      [&] { return component(run) + ", " + traceInfo(info); });
}

// Leads back from event mode to integration, once no further pass of updateDiscreteStates is
// needed.
bool enterContinuousTimeMode(SessionRun& run, double time) {
  return withoutArguments(run, "fmi2EnterContinuousTimeMode",
                          functions(run).enterContinuousTimeMode, time);
}

// The parameter enterEventMode hides the function of that name in here. Neither output is preset,
// so the caller's values stand where the unit writes nothing.
bool completedIntegratorStep(SessionRun& run, fmi2Boolean& enterEventMode, fmi2Boolean& terminate,
                             double time) {
  return callAccepted(
      run, "fmi2CompletedIntegratorStep", time,
      [&] {
        return functions(run).completedIntegratorStep(run.c, fmi2True, &enterEventMode, &terminate);
      },
      [&] {
        return component(run) + ", noSetFMUStatePriorToCurrentPoint=fmi2True, enterEventMode={" +
               traceBoolean(enterEventMode) + "}, terminateSimulation={" + traceBoolean(terminate) +
               "}";
      });
}

// t is the time the unit is set to, while time goes to callAccepted alone; the two are separate so
// that they may differ.
bool setTime(SessionRun& run, double t, double time) {
  return callAccepted(
      run, "fmi2SetTime", time, [&] { return functions(run).setTime(run.c, t); },
      [&] { return component(run) + ", time=" + shortestText(t); });
}

// n has to be the unit's number of continuous states; x is only read.
bool setContinuousStates(SessionRun& run, const double* x, std::size_t n, double time) {
  return callAccepted(
      run, "fmi2SetContinuousStates", time,
      [&] { return functions(run).setContinuousStates(run.c, x, n); },
      [&] { return component(run) + ", x=" + traceReals(x, n) + ", nx=" + std::to_string(n); });
}

// Overwrites x, which must have room for n values. Needed after an event in which the unit changed
// its states itself.
bool getContinuousStates(SessionRun& run, double* x, std::size_t n, double time) {
  return callAccepted(
      run, "fmi2GetContinuousStates", time,
      [&] { return functions(run).getContinuousStates(run.c, x, n); },
      [&] { return component(run) + ", x=" + traceReals(x, n) + ", nx=" + std::to_string(n); });
}

// Nominals can change in an event, which nominalsOfContinuousStatesChanged tells, so values read
// earlier may then be out of date.
bool getNominals(SessionRun& run, double* nominals, std::size_t n, double time) {
  return callAccepted(
      run, "fmi2GetNominalsOfContinuousStates", time,
      [&] { return functions(run).getNominalsOfContinuousStates(run.c, nominals, n); },
      [&] {
        return component(run) + ", x_nominal=" + traceReals(nominals, n) +
               ", nx=" + std::to_string(n);
      });
}

// The unit works these out for the time, states and inputs last set, so setTime and
// setContinuousStates have to come first. dx[i] belongs to state i.
bool getDerivatives(SessionRun& run, double* dx, std::size_t n, double time) {
  return callAccepted(
      run, "fmi2GetDerivatives", time, [&] { return functions(run).getDerivatives(run.c, dx, n); },
      [&] {
        return component(run) + ", derivatives=" + traceReals(dx, n) + ", nx=" + std::to_string(n);
      });
}

// Like the derivatives, these belong to the point last set. Their signs matter more than their
// sizes: a change of sign marks a state event.
bool getEventIndicators(SessionRun& run, double* z, std::size_t n, double time) {
  return callAccepted(
      run, "fmi2GetEventIndicators", time,
      [&] { return functions(run).getEventIndicators(run.c, z, n); },
      [&] {
        return component(run) + ", eventIndicators=" + traceReals(z, n) +
               ", ni=" + std::to_string(n);
      });
}

// The function is optional, so this has to be true before getDirectionalDerivative is called.
bool hasDirectionalDerivative(const SessionRun& run) {
  return functions(run).getDirectionalDerivative != nullptr;
}

// The one n counts both unknowns and knowns, so it serves a square block. The result is the matrix
// of partial derivatives times the seed: for two states, the seed {1, 0} gives its first column.
bool getDirectionalDerivative(SessionRun& run, const fmi2ValueReference* unknowns,
                              const fmi2ValueReference* knowns, std::size_t n, const double* seed,
                              double* sensitivity, double time) {
  return callAccepted(
      run, "fmi2GetDirectionalDerivative", time,
      [&] {
        return functions(run).getDirectionalDerivative(run.c, unknowns, n, knowns, n, seed,
                                                       sensitivity);
      },
      [&] {
        return component(run) + ", vUnknown_ref=" + traceReferences(unknowns, n) +
               ", nUnknown=" + std::to_string(n) + ", vKnown_ref=" + traceReferences(knowns, n) +
               ", nKnown=" + std::to_string(n) + ", dvKnown=" + traceReals(seed, n) +
               ", dvUnknown=" + traceReals(sensitivity, n);
      });
}

// The state goes by address because the unit allocates it. By the standard a null state asks for a
// new copy and one got earlier is overwritten, so it has to be null or valid.
bool getState(SessionRun& run, void*& state, double time) {
  return callAccepted(
      run, "fmi2GetFMUstate", time, [&] { return functions(run).getFMUstate(run.c, &state); },
      [&] { return component(run) + ", FMUstate={" + tracePointer(state) + "}"; });
}

// The state goes by value and stays valid, so it can be set again until freeState.
bool setState(SessionRun& run, void* state, double time) {
  return callAccepted(
      run, "fmi2SetFMUstate", time, [&] { return functions(run).setFMUstate(run.c, state); },
      [&] { return component(run) + ", FMUstate=" + tracePointer(state); });
}

// Goes by address so that the unit can set the pointer to null along with releasing its memory.
bool freeState(SessionRun& run, void*& state, double time) {
  return callAccepted(
      run, "fmi2FreeFMUstate", time, [&] { return functions(run).freeFMUstate(run.c, &state); },
      [&] { return component(run) + ", FMUstate={" + tracePointer(state) + "}"; });
}

// To be asked first, since serialize needs a buffer of this size.
bool serializedSize(SessionRun& run, void* state, std::size_t& size, double time) {
  return callAccepted(
      run, "fmi2SerializedFMUstateSize", time,
      [&] { return functions(run).serializedFMUstateSize(run.c, state, &size); },
      [&] {
        return component(run) + ", FMUstate=" + tracePointer(state) + ", size={" +
               std::to_string(size) + "}";
      });
}

// bytes must have room for size bytes. The trace shows the buffer's address and not its contents.
bool serialize(SessionRun& run, void* state, char* bytes, std::size_t size, double time) {
  return callAccepted(
      run, "fmi2SerializeFMUstate", time,
      [&] { return functions(run).serializeFMUstate(run.c, state, bytes, size); },
      [&] {
        return component(run) + ", FMUstate=" + tracePointer(state) +
               ", serializedState=" + tracePointer(bytes) + ", size=" + std::to_string(size);
      });
}

// The state that comes back is the unit's memory, as one from getState is, and needs freeState
// too.
bool deserialize(SessionRun& run, const char* bytes, std::size_t size, void*& state, double time) {
  return callAccepted(
      run, "fmi2DeSerializeFMUstate", time,
      [&] { return functions(run).deSerializeFMUstate(run.c, bytes, size, &state); },
      [&] {
        return component(run) + ", serializedState=" + tracePointer(bytes) +
               ", size=" + std::to_string(size) + ", FMUstate={" + tracePointer(state) + "}";
      });
}

}  // namespace

// Designated initializers have to follow the order in which UnitCalls declares its members.
// enterStepMode is null because FMI 2.0 has no step mode, so it must be tested before use. Both
// instantiate names are the same, as one function makes both kinds.
const UnitCalls fmi2Calls{
    .instantiateName = "fmi2Instantiate",
    .instantiateModelExchangeName = "fmi2Instantiate",
    .derivativesName = "fmi2GetDerivatives",
    .continuousStatesName = "fmi2GetContinuousStates",
    .discreteStatesName = "fmi2NewDiscreteStates",
    .doStepName = "fmi2DoStep",
    .serializedSizeName = "fmi2SerializedFMUstateSize",
    .statusName = statusName,
    .instantiate = instantiate,
    .canReset = canReset,
    .reset = reset,
    .freeInstance = freeInstance,
    .accessType = accessType,
    .setValues = setValues,
    .getValues = getValues,
    .enterInitialization = enterInitialization,
    .exitInitialization = exitInitialization,
    .terminate = terminate,
    .doStep = doStep,
    .enterStepMode = nullptr,
    .enterEventMode = enterEventMode,
    .updateDiscreteStates = updateDiscreteStates,
    .enterContinuousTimeMode = enterContinuousTimeMode,
    .completedIntegratorStep = completedIntegratorStep,
    .setTime = setTime,
    .setContinuousStates = setContinuousStates,
    .getContinuousStates = getContinuousStates,
    .getNominals = getNominals,
    .getDerivatives = getDerivatives,
    .getEventIndicators = getEventIndicators,
    .hasDirectionalDerivative = hasDirectionalDerivative,
    .getDirectionalDerivative = getDirectionalDerivative,
    .getState = getState,
    .setState = setState,
    .freeState = freeState,
    .serializedSize = serializedSize,
    .serialize = serialize,
    .deserialize = deserialize,
};
