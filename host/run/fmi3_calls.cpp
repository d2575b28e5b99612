// The host's operations on an FMI 3.0 unit, through its fmi3 functions:
// its statuses are held as the FMI 2.0 ones of the same meaning, and told
// by their own names.
#include "files/numbers.h"
#include "run/session.h"

namespace {

// Offers the same operations as the FMI 2.0 table, made with the FMI 3.0 function pointers of the
// unit and collected in fmi3Calls. Calls go through called, which turns the unit's status into an
// fmi2Status before callAccepted sees it; doStep uses call and returns the status to its caller.
// Booleans and event outputs are received in locals of the FMI 3.0 types and then copied to the
// fmi2 types that the shared signatures use. Groups may hold arrays, so references and values are
// counted apart.
const Fmi3Functions& functions(const SessionRun& run) { return run.unit.fmi3; }

// Names each status instead of casting the number, so the mapping does not hang on both
// enumerations having the same order.
fmi2Status held(fmi3Status status) {
  switch (status) {
    case fmi3OK:
      return fmi2OK;
    case fmi3Warning:
      return fmi2Warning;
    case fmi3Discard:
      return fmi2Discard;
    case fmi3Error:
      return fmi2Error;
    case fmi3Fatal:
      return fmi2Fatal;
  }
  // Reached when the unit returns a number that is none of the statuses; it is taken as the worst
  // of them.
  return fmi2Fatal;
}

// The way back from held, for messages. fmi2Pending has no counterpart in FMI 3.0 and held does
// not return it; it shares the name of the fatal status.
const char* heldStatusName(fmi2Status status) {
  switch (status) {
    case fmi2OK:
      return "fmi3OK";
    case fmi2Warning:
      return "fmi3Warning";
    case fmi2Discard:
      return "fmi3Discard";
    case fmi2Error:
      return "fmi3Error";
    case fmi2Fatal:
    case fmi2Pending:
      break;
  }
  return "fmi3Fatal";
}

// FMI 3.0 booleans are bool and not int, so the trace of the fmi2 ones does not fit them.
std::string flag(bool value) { return value ? "fmi3True" : "fmi3False"; }

// The first argument of nearly every fmi3 function, as the trace shows it.
std::string instance(const SessionRun& run) { return "instance=" + tracePointer(run.c); }

// Chooses the text by T at compile time, which works here because each FMI 3.0 type is a C++ type
// of its own, bool included. No values give "{}".
template <class T>
std::string traceValues(const T* values, std::size_t count) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) {
    text += i > 0 ? ", " : "";
    if constexpr (std::is_same_v<T, bool>) {
      text += flag(values[i]);
    } else if constexpr (std::is_same_v<T, float>) {
      // Has its own case because a float widened to double shows digits it does not have: 0.1f
      // would read 0.10000000149011612.
      text += shortestFloat32Text(values[i]);
    } else if constexpr (std::is_floating_point_v<T>) {
      text += shortestText(values[i]);
    } else {
      // to_string takes the 8-bit types as int, so an Int8 of 65 is written as 65 and not as a
      // letter.
      text += std::to_string(values[i]);
    }
  }
  return text + "}";
}

// An FMI 3.0 call, its status held as the session holds statuses.
template <class Call, class Arguments>
bool called(SessionRun& run, const char* function, double time, Call&& unitCall,
            Arguments&& arguments) {
  // The status is converted inside the closure, so callAccepted works on fmi2 statuses for both
  // versions of FMI.
  return callAccepted(
      run, function, time, [&] { return held(unitCall()); }, arguments);
}

// Gives the result of fail, so a caller can return it in place of a call through a null pointer.
bool missing(SessionRun& run, const char* function) {
  return fail(run, std::string("the unit does not export ") + function);
}

// Chooses between two functions, as FMI 3.0 instantiates each kind of unit with its own. Like the
// 2.0 one it only tells whether an instance came back.
bool instantiate(UnitSession& session, const RunPlan& plan, bool modelExchange, std::FILE* trace) {
  const Fmi3Functions& f = session.unit->fmi3;
  const bool loggingOn = plan.log;
  // Both functions begin with these arguments, so their text is built once ahead of the branch.
  const std::string common = "instanceName=" + traceString(plan.instanceName.c_str()) +
                             ", instantiationToken=" + traceString(plan.guid.c_str()) +
                             ", resourcePath=" + traceString(plan.resourcePath.c_str()) +
                             ", visible=fmi3False, loggingOn=" + flag(loggingOn);
  // The unit gets the address of session.log and hands it back to importerLogger3 with its
  // messages, so the log must stay in place as long as the instance. The cast of the function
  // pointer is for printing it.
  const std::string environment =
      "instanceEnvironment=" + tracePointer(&session.log) +
      ", logMessage=" + tracePointer(reinterpret_cast<const void*>(&importerLogger3));
  if (modelExchange) {
    session.c = f.instantiateModelExchange(plan.instanceName.c_str(), plan.guid.c_str(),
                                           plan.resourcePath.c_str(), false, loggingOn,
                                           &session.log, importerLogger3);
    if (trace != nullptr) {
      writeTrace(trace, "fmi3InstantiateModelExchange", common + ", " + environment,
                 tracePointer(session.c));
    }
  } else {
    // The nulls and the zero say that no intermediate variables are wanted and no intermediate
    // update is called. Event mode and early return are open to the unit only as far as the plan
    // allows them.
    session.c = f.instantiateCoSimulation(plan.instanceName.c_str(), plan.guid.c_str(),
                                          plan.resourcePath.c_str(), false, loggingOn,
                                          plan.eventModeUsed, plan.earlyReturnAllowed, nullptr, 0,
                                          &session.log, importerLogger3, nullptr);
    if (trace != nullptr) {
      writeTrace(trace, "fmi3InstantiateCoSimulation",
                 common + ", eventModeUsed=" + flag(plan.eventModeUsed) +
                     ", earlyReturnAllowed=" + flag(plan.earlyReturnAllowed) +
                     ", requiredIntermediateVariables=NULL, nRequiredIntermediateVariables=0, " +
                     environment + ", intermediateUpdate=NULL",
                 tracePointer(session.c));
    }
  }
  // There is no status to look at: null means that the unit refused.
  return session.c != nullptr;
}

// To be asked before reset, which does not test the pointer.
bool canReset(const UnitSession& session) { return session.unit->fmi3.reset != nullptr; }

// The trace is given the unit's own status name, the caller the held status. Whether that is
// accepted is for the caller to decide.
fmi2Status reset(UnitSession& session, std::FILE* trace) {
  const fmi3Status status = session.unit->fmi3.reset(session.c);
  if (trace != nullptr) {
    writeTrace(trace, "fmi3Reset", "instance=" + tracePointer(session.c), fmi3StatusName(status));
  }
  return held(status);
}

// session.c keeps its old value for the trace line and must not be used for a call after this.
void freeInstance(UnitSession& session, std::FILE* trace) {
  session.unit->fmi3.freeInstance(session.c);
  if (trace != nullptr) {
    writeTrace(trace, "fmi3FreeInstance", "instance=" + tracePointer(session.c), "void");
  }
}

// Enumerations are read and written as Int64.
VariableType accessType(VariableType type) {
  // setValues and getValues have no case for Enumeration, so types pass through here before they
  // get there.
  return type == VariableType::Enumeration ? VariableType::Int64 : type;
}

// The two counts can differ, since an array has one reference but a value for each element: a
// scalar and an array of three give nValueReferences=2 and nValues=4.
std::string arrayArguments(const SessionRun& run, const TypedGroup& group,
                           const std::string& values) {
  return instance(run) +
         ", valueReferences=" + traceReferences(group.references.data(), group.references.size()) +
         ", nValueReferences=" + std::to_string(group.references.size()) + ", values=" + values +
         ", nValues=" + std::to_string(group.slots.size());
}

// One fmi3Set... call for the group's variables, from values indexed by
// slot; an array's elements without one keep their start values.
template <class T>
bool setGroup(SessionRun& run, const char* name,
              fmi3Status (*function)(fmi3Instance, const fmi3ValueReference*, size_t, const T*,
                                     size_t),
              const TypedGroup& g, const std::vector<double>& values, double time) {
  // Tested ahead of everything else, so a unit without this type's function fails with its name
  // and is not called.
  if (function == nullptr) return missing(run, name);
  // Counts elements, not variables: each element of an array has an entry in slots.
  const std::size_t n = g.slots.size();
  T* v = take(std::get<Buffer<T>>(run.scratch), n);
  for (std::size_t i = 0; i < n; ++i) {
    // An array is set as a whole, so elements that the host has no value for must be filled too;
    // others runs parallel to slots for this. With slots {5, noSlot} and others[1] = 2.5, v
    // becomes {values[5], 2.5}.
    const double value = g.slots[i] == noSlot ? g.others[i] : values[g.slots[i]];
    if constexpr (std::is_same_v<T, bool>) {
      // Anything but zero is true, as for FMI 2.0.
      v[i] = value != 0.0;
    } else {
      // For integer types the fraction is dropped, 2.9 becoming 2. The value must lie in the range
      // of T, as the cast is undefined beyond it: 300 does not fit an Int8, nor -1 a UInt8.
      v[i] = static_cast<T>(value);
    }
  }
  // The references are counted by the group and the values by n; mixing the two up would go
  // unnoticed until a group holds an array.
  return called(
      run, name, time,
      [&] { return function(run.c, g.references.data(), g.references.size(), v, n); },
      [&] { return arrayArguments(run, g, traceValues(v, n)); });
}

// One fmi3Get... call for the group's variables, into values indexed by slot.
template <class T>
bool getGroup(SessionRun& run, const char* name,
              fmi3Status (*function)(fmi3Instance, const fmi3ValueReference*, size_t, T*, size_t),
              const TypedGroup& g, std::vector<double>& values, double time) {
  // The same test as in setGroup, with the name of the get function in the message.
  if (function == nullptr) return missing(run, name);
  const std::size_t n = g.slots.size();
  T* v = take(std::get<Buffer<T>>(run.scratch), n);
  // v must have room for the elements of every array in the group, as the unit fills them all,
  // those without a slot too.
  if (!called(
          run, name, time,
          [&] { return function(run.c, g.references.data(), g.references.size(), v, n); },
          [&] { return arrayArguments(run, g, traceValues(v, n)); })) {
    // The caller's values are still untouched at this point.
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    // noSlot is a mark and not an index, so an element that has it is read from the unit and
    // dropped. Whole numbers survive the cast to double exactly up to 2 to the power 53, which
    // matters for the 64-bit types.
    if (g.slots[i] != noSlot) values[g.slots[i]] = static_cast<double>(v[i]);
  }
  return true;
}

// T is deduced from the function pointer, so the buffer and the conversion follow from the
// function named in each case. A new type needs one case here and one in getValues.
bool setValues(SessionRun& run, VariableType type, const TypedGroup& g,
               const std::vector<double>& values, double time) {
  const Fmi3Functions& f = functions(run);
  switch (type) {
    case VariableType::Float64:
      return setGroup(run, "fmi3SetFloat64", f.setFloat64, g, values, time);
    case VariableType::Float32:
      return setGroup(run, "fmi3SetFloat32", f.setFloat32, g, values, time);
    case VariableType::Int8:
      return setGroup(run, "fmi3SetInt8", f.setInt8, g, values, time);
    case VariableType::UInt8:
      return setGroup(run, "fmi3SetUInt8", f.setUInt8, g, values, time);
    case VariableType::Int16:
      return setGroup(run, "fmi3SetInt16", f.setInt16, g, values, time);
    case VariableType::UInt16:
      return setGroup(run, "fmi3SetUInt16", f.setUInt16, g, values, time);
    case VariableType::Int32:
      return setGroup(run, "fmi3SetInt32", f.setInt32, g, values, time);
    case VariableType::UInt32:
      return setGroup(run, "fmi3SetUInt32", f.setUInt32, g, values, time);
    case VariableType::Int64:
      return setGroup(run, "fmi3SetInt64", f.setInt64, g, values, time);
    case VariableType::UInt64:
      return setGroup(run, "fmi3SetUInt64", f.setUInt64, g, values, time);
    case VariableType::Boolean:
      return setGroup(run, "fmi3SetBoolean", f.setBoolean, g, values, time);
    default:
      // Types that a double cannot carry, such as strings, end here, and so does an Enumeration
      // that skipped accessType.
      return fail(run, std::string("the host does not set a ") + typeName(type));
  }
}

// Mirrors setValues case by case.
bool getValues(SessionRun& run, VariableType type, const TypedGroup& g, std::vector<double>& values,
               double time) {
  const Fmi3Functions& f = functions(run);
  switch (type) {
    case VariableType::Float64:
      return getGroup(run, "fmi3GetFloat64", f.getFloat64, g, values, time);
    case VariableType::Float32:
      return getGroup(run, "fmi3GetFloat32", f.getFloat32, g, values, time);
    case VariableType::Int8:
      return getGroup(run, "fmi3GetInt8", f.getInt8, g, values, time);
    case VariableType::UInt8:
      return getGroup(run, "fmi3GetUInt8", f.getUInt8, g, values, time);
    case VariableType::Int16:
      return getGroup(run, "fmi3GetInt16", f.getInt16, g, values, time);
    case VariableType::UInt16:
      return getGroup(run, "fmi3GetUInt16", f.getUInt16, g, values, time);
    case VariableType::Int32:
      return getGroup(run, "fmi3GetInt32", f.getInt32, g, values, time);
    case VariableType::UInt32:
      return getGroup(run, "fmi3GetUInt32", f.getUInt32, g, values, time);
    case VariableType::Int64:
      return getGroup(run, "fmi3GetInt64", f.getInt64, g, values, time);
    case VariableType::UInt64:
      return getGroup(run, "fmi3GetUInt64", f.getUInt64, g, values, time);
    case VariableType::Boolean:
      return getGroup(run, "fmi3GetBoolean", f.getBoolean, g, values, time);
    default:
      return fail(run, std::string("the host does not read a ") + typeName(type));
  }
}

// Tests the pointer for all the calls made through it, so a mode function that the unit does not
// export fails the run with a message.
bool withoutArguments(SessionRun& run, const char* name, fmi3Status (*function)(fmi3Instance),
                      double time) {
  if (function == nullptr) return missing(run, name);
  return called(
      run, name, time, [&] { return function(run.c); }, [&] { return instance(run); });
}

// FMI 3.0 has no separate setup call: tolerance, start and stop time go along with entering the
// mode, so one call does the work of two in FMI 2.0.
bool enterInitialization(SessionRun& run, double tolerance) {
  const RunPlan& p = run.plan;
  // Zero or less stands for no tolerance, and the unit then gets 0.0 marked as undefined.
  const bool defined = tolerance > 0.0;
  const double given = defined ? tolerance : 0.0;
  return called(
      run, "fmi3EnterInitializationMode", p.startTime,
      [&] {
        return functions(run).enterInitializationMode(run.c, defined, given, p.startTime, true,
                                                      p.stopTime);
      },
      [&] {
        return instance(run) + ", toleranceDefined=" + flag(defined) +
               ", tolerance=" + shortestText(given) + ", startTime=" + shortestText(p.startTime) +
               ", stopTimeDefined=fmi3True, stopTime=" + shortestText(p.stopTime);
      });
}

// Takes the start time from the plan, as initialization does not move the time.
bool exitInitialization(SessionRun& run) {
  return withoutArguments(run, "fmi3ExitInitializationMode", functions(run).exitInitializationMode,
                          run.plan.startTime);
}

// The instance remains after this and still needs freeInstance.
bool terminate(SessionRun& run, double time) {
  return withoutArguments(run, "fmi3Terminate", functions(run).terminate, time);
}

// What fmi3DoStep tells through its pointers counts unless it failed.
fmi2Status doStep(SessionRun& run, double time, double size, StepReport& report) {
  // Preset because the unit may return without writing its outputs: the flags then read as false
  // and the time as the start of the step.
  bool eventHandlingNeeded = false;
  bool terminateSimulation = false;
  bool earlyReturn = false;
  double lastSuccessfulTime = time;
  // Uses call, as a discarded step may be a regular end of the simulation and is for the caller to
  // judge.
  const fmi2Status status = call(
      run, "fmi3DoStep",
      [&] {
        return held(functions(run).doStep(run.c, time, size, true, &eventHandlingNeeded,
                                          &terminateSimulation, &earlyReturn, &lastSuccessfulTime));
      },
      [&] {
        return instance(run) + ", currentCommunicationPoint=" + shortestText(time) +
               ", communicationStepSize=" + shortestText(size) +
               ", noSetFMUStatePriorToCurrentPoint=fmi3True, eventHandlingNeeded={" +
               flag(eventHandlingNeeded) + "}, terminateSimulation={" + flag(terminateSimulation) +
               "}, earlyReturn={" + flag(earlyReturn) + "}, lastSuccessfulTime={" +
               shortestText(lastSuccessfulTime) + "}";
      });
  // After an error or a fatal status the outputs cannot be relied on, so all four are ignored.
  const bool told = status == fmi2OK || status == fmi2Warning || status == fmi2Discard;
  // For example, a step of 0.1 from 1.0 that returns early at 1.04 with fmi3OK reports earlyReturn
  // and reached = 1.04. With fmi3Error the same outputs give no flags and reached = 1.0.
  report = StepReport{told && terminateSimulation, told && eventHandlingNeeded, told && earlyReturn,
                      told ? lastSuccessfulTime : time};
  // A step that ends the simulation is not accepted by the master; its
  // warning is still told.
  if (report.terminate && status == fmi2Warning) accept(run, "fmi3DoStep", status, time);
  // The held status is returned even when the report says terminate, so the caller has to look at
  // both.
  return status;
}

// Leads a Co-Simulation unit back from event mode to stepping; it belongs to instances made with
// eventModeUsed.
bool enterStepMode(SessionRun& run, double time) {
  return withoutArguments(run, "fmi3EnterStepMode", functions(run).enterStepMode, time);
}

// Serves both kinds of unit: Model Exchange enters from continuous-time mode, Co-Simulation from
// step mode.
bool enterEventMode(SessionRun& run, double time) {
  return withoutArguments(run, "fmi3EnterEventMode", functions(run).enterEventMode, time);
}

// FMI 3.0 returns through six pointers what FMI 2.0 returns in one structure; they are gathered
// into fmi2EventInfo, so the event iteration can be the same for both.
bool updateDiscreteStates(SessionRun& run, fmi2EventInfo& info, double time) {
  const Fmi3Functions& f = functions(run);
  if (f.updateDiscreteStates == nullptr) return missing(run, "fmi3UpdateDiscreteStates");
  // Start as nothing needed and nothing changed, which is what the caller sees for outputs that
  // the unit leaves alone.
  bool needUpdate = false;
  bool terminateSimulation = false;
  bool nominalsChanged = false;
  bool valuesChanged = false;
  bool nextDefined = false;
  double next = 0.0;
  const bool accepted = called(
      run, "fmi3UpdateDiscreteStates", time,
      [&] {
        return f.updateDiscreteStates(run.c, &needUpdate, &terminateSimulation, &nominalsChanged,
                                      &valuesChanged, &nextDefined, &next);
      },
      [&] {
        return instance(run) + ", discreteStatesNeedUpdate={" + flag(needUpdate) +
               "}, terminateSimulation={" + flag(terminateSimulation) +
               "}, nominalsOfContinuousStatesChanged={" + flag(nominalsChanged) +
               "}, valuesOfContinuousStatesChanged={" + flag(valuesChanged) +
               "}, nextEventTimeDefined={" + flag(nextDefined) + "}, nextEventTime={" +
               shortestText(next) + "}";
      });
  // Copied whether or not the call was accepted, so info no longer holds its former contents after
  // a failure, and the return value has to be looked at first.
  info.newDiscreteStatesNeeded = needUpdate ? fmi2True : fmi2False;
  info.terminateSimulation = terminateSimulation ? fmi2True : fmi2False;
  info.nominalsOfContinuousStatesChanged = nominalsChanged ? fmi2True : fmi2False;
  info.valuesOfContinuousStatesChanged = valuesChanged ? fmi2True : fmi2False;
  info.nextEventTimeDefined = nextDefined ? fmi2True : fmi2False;
  // Has a meaning only when nextEventTimeDefined is set; it is 0.0 if the unit wrote nothing.
  info.nextEventTime = next;
  return accepted;
}

// Ends event mode for Model Exchange, when no further update of the discrete states is asked for.
bool enterContinuousTimeMode(SessionRun& run, double time) {
  return withoutArguments(run, "fmi3EnterContinuousTimeMode",
                          functions(run).enterContinuousTimeMode, time);
}

// The unit writes bool while the shared signature has fmi2Boolean, an int, so its address cannot
// be passed on and two locals stand between.
bool completedIntegratorStep(SessionRun& run, fmi2Boolean& enterEventMode, fmi2Boolean& terminate,
                             double time) {
  bool event = false;
  bool ended = false;
  const bool accepted = called(
      run, "fmi3CompletedIntegratorStep", time,
      [&] { return functions(run).completedIntegratorStep(run.c, true, &event, &ended); },
      [&] {
        return instance(run) + ", noSetFMUStatePriorToCurrentPoint=fmi3True, enterEventMode={" +
               flag(event) + "}, terminateSimulation={" + flag(ended) + "}";
      });
  // Both outputs are overwritten even when the call was refused. This differs from the 2.0
  // operation, where the caller's own values go straight to the unit.
  enterEventMode = event ? fmi2True : fmi2False;
  terminate = ended ? fmi2True : fmi2False;
  return accepted;
}

// The unit is set to t; time does not reach it.
bool setTime(SessionRun& run, double t, double time) {
  return called(
      run, "fmi3SetTime", time, [&] { return functions(run).setTime(run.c, t); },
      [&] { return instance(run) + ", time=" + shortestText(t); });
}

// Sets all n states at once. Derivatives and indicators read afterwards belong to these values.
bool setContinuousStates(SessionRun& run, const double* x, std::size_t n, double time) {
  return called(
      run, "fmi3SetContinuousStates", time,
      [&] { return functions(run).setContinuousStates(run.c, x, n); },
      [&] {
        return instance(run) + ", continuousStates=" + traceReals(x, n) +
               ", nContinuousStates=" + std::to_string(n);
      });
}

// Fills x from the unit, for instance after valuesOfContinuousStatesChanged was reported by an
// event.
bool getContinuousStates(SessionRun& run, double* x, std::size_t n, double time) {
  return called(
      run, "fmi3GetContinuousStates", time,
      [&] { return functions(run).getContinuousStates(run.c, x, n); },
      [&] {
        return instance(run) + ", continuousStates=" + traceReals(x, n) +
               ", nContinuousStates=" + std::to_string(n);
      });
}

// Gives one nominal for each continuous state, in the order of the states, so n is the number of
// states here as well.
bool getNominals(SessionRun& run, double* nominals, std::size_t n, double time) {
  return called(
      run, "fmi3GetNominalsOfContinuousStates", time,
      [&] { return functions(run).getNominalsOfContinuousStates(run.c, nominals, n); },
      [&] {
        return instance(run) + ", nominals=" + traceReals(nominals, n) +
               ", nContinuousStates=" + std::to_string(n);
      });
}

// FMI 3.0 has its own name for this function, which derivativesName in the table repeats so that
// messages name the right one.
bool getDerivatives(SessionRun& run, double* dx, std::size_t n, double time) {
  return called(
      run, "fmi3GetContinuousStateDerivatives", time,
      [&] { return functions(run).getContinuousStateDerivatives(run.c, dx, n); },
      [&] {
        return instance(run) + ", derivatives=" + traceReals(dx, n) +
               ", nContinuousStates=" + std::to_string(n);
      });
}

// n is the number of indicators here, not of states, and z must have room for that many.
bool getEventIndicators(SessionRun& run, double* z, std::size_t n, double time) {
  return called(
      run, "fmi3GetEventIndicators", time,
      [&] { return functions(run).getEventIndicators(run.c, z, n); },
      [&] {
        return instance(run) + ", eventIndicators=" + traceReals(z, n) +
               ", nEventIndicators=" + std::to_string(n);
      });
}

// A unit may lack the function, and getDirectionalDerivative does not test for it.
bool hasDirectionalDerivative(const SessionRun& run) {
  return functions(run).getDirectionalDerivative != nullptr;
}

// Value references are unsigned 32-bit numbers in both versions, so the fmi2 type of the shared
// signature can be passed to the fmi3 function.
bool getDirectionalDerivative(SessionRun& run, const fmi2ValueReference* unknowns,
                              const fmi2ValueReference* knowns, std::size_t n, const double* seed,
                              double* sensitivity, double time) {
  return called(
      run, "fmi3GetDirectionalDerivative", time,
      [&] {
        // FMI 3.0 also wants the lengths of seed and sensitivity. They equal n because each
        // reference here stands for one scalar; a reference to an array would need more. Unknowns
        // come before knowns.
        return functions(run).getDirectionalDerivative(run.c, unknowns, n, knowns, n, seed, n,
                                                       sensitivity, n);
      },
      [&] {
        const std::string count = std::to_string(n);
        return instance(run) + ", unknowns=" + traceReferences(unknowns, n) +
               ", nUnknowns=" + count + ", knowns=" + traceReferences(knowns, n) +
               ", nKnowns=" + count + ", seed=" + traceReals(seed, n) + ", nSeed=" + count +
               ", sensitivity=" + traceReals(sensitivity, n) + ", nSensitivity=" + count;
      });
}

// FMI 3.0 states are plain pointers as well, so void* serves both versions. The state must be null
// or one got earlier, and the unit owns the memory behind it.
bool getState(SessionRun& run, void*& state, double time) {
  return called(
      run, "fmi3GetFMUState", time, [&] { return functions(run).getFMUState(run.c, &state); },
      [&] { return instance(run) + ", FMUState={" + tracePointer(state) + "}"; });
}

// Puts the unit back to the state without using it up; the same one can be set repeatedly.
bool setState(SessionRun& run, void* state, double time) {
  return called(
      run, "fmi3SetFMUState", time, [&] { return functions(run).setFMUState(run.c, state); },
      [&] { return instance(run) + ", FMUState=" + tracePointer(state); });
}

// The address is passed so that the unit can null the pointer, which guards against a second
// release.
bool freeState(SessionRun& run, void*& state, double time) {
  return called(
      run, "fmi3FreeFMUState", time, [&] { return functions(run).freeFMUState(run.c, &state); },
      [&] { return instance(run) + ", FMUState={" + tracePointer(state) + "}"; });
}

// Gives the number of bytes for this very state, so it is asked again for another one.
bool serializedSize(SessionRun& run, void* state, std::size_t& size, double time) {
  return called(
      run, "fmi3SerializedFMUStateSize", time,
      [&] { return functions(run).serializedFMUStateSize(run.c, state, &size); },
      [&] {
        return instance(run) + ", FMUState=" + tracePointer(state) + ", size={" +
               std::to_string(size) + "}";
      });
}

// The buffer is the caller's and must hold size bytes, the number that serializedSize gave.
bool serialize(SessionRun& run, void* state, char* bytes, std::size_t size, double time) {
  return called(
      run, "fmi3SerializeFMUState", time,
      [&] {
        // fmi3Byte is an unsigned byte while the shared signature has char; both are one byte
        // wide, so the cast changes the type and not the data.
        return functions(run).serializeFMUState(run.c, state, reinterpret_cast<fmi3Byte*>(bytes),
                                                size);
      },
      [&] {
        return instance(run) + ", FMUState=" + tracePointer(state) +
               ", serializedState=" + tracePointer(bytes) + ", size=" + std::to_string(size);
      });
}

// Makes a new state from bytes that serialize wrote; setState puts it into effect and freeState
// releases it.
bool deserialize(SessionRun& run, const char* bytes, std::size_t size, void*& state, double time) {
  return called(
      run, "fmi3DeserializeFMUState", time,
      [&] {
        return functions(run).deserializeFMUState(run.c, reinterpret_cast<const fmi3Byte*>(bytes),
                                                  size, &state);
      },
      [&] {
        return instance(run) + ", serializedState=" + tracePointer(bytes) +
               ", size=" + std::to_string(size) + ", FMUState={" + tracePointer(state) + "}";
      });
}

}  // namespace

// Has the members of fmi2Calls in the same order, with two differences to know: enterStepMode is
// set, and statusName is heldStatusName, which turns a held status back into its fmi3 name. The
// instantiate names differ by kind, so messages must pick the one that fits the run.
const UnitCalls fmi3Calls{
    .instantiateName = "fmi3InstantiateCoSimulation",
    .instantiateModelExchangeName = "fmi3InstantiateModelExchange",
    .derivativesName = "fmi3GetContinuousStateDerivatives",
    .continuousStatesName = "fmi3GetContinuousStates",
    .discreteStatesName = "fmi3UpdateDiscreteStates",
    .doStepName = "fmi3DoStep",
    .serializedSizeName = "fmi3SerializedFMUStateSize",
    .statusName = heldStatusName,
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
    .enterStepMode = enterStepMode,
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
