/*
 * Implements the C interface of FMI 3.0 on top of the functions and tables in the unit namespace,
 * which supply the model. The importer's fmi3Instance is a pointer to a frame::Instance; calls on
 * it check mode and arguments first, then let the unit work on the instance or copy values to and
 * from its vectors. The mode field orders the calls: instantiate, enter and exit initialization,
 * run in Event, Continuous-Time or Step Mode, terminate. A refused call on an instance logs one
 * line and leaves it Terminated, from where fmi3Reset can bring it back. A null instance gets
 * fmi3Error without a message.
 */
#include "unit_frame.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <new>

#include "fmi3_functions.h"

namespace {

using frame::Access;
using frame::Instance;
using frame::Mode;
using frame::Row;
using frame::Type;

const char* modeName(Mode mode) {
  switch (mode) {
    case Mode::instantiated:
      return "Instantiated";
    case Mode::initialization:
      return "Initialization Mode";
    case Mode::event:
      return "Event Mode";
    case Mode::continuousTime:
      return "Continuous-Time Mode";
    case Mode::step:
      return "Step Mode";
    case Mode::terminated:
      return "Terminated";
  }
  // Reached only by a value outside the enumerators. The result is a literal on every path, so
  // callers can append it to a std::string without a null check.
  return "?";
}

// One line to the importer, and the instance ends up Terminated.
fmi3Status refuse(Instance* in, const char* function, const std::string& why) {
  // The text is local, so the pointer handed to the callback is good only while the callback runs.
  // "fmi3SetTime" with "the time is not finite" gives "fmi3SetTime: the time is not finite".
  const std::string line = std::string(function) + ": " + why;
  in->logMessage(in->environment, fmi3Error, "logStatusError", line.c_str());
  in->mode = Mode::terminated;
  return fmi3Error;
}

// Only compares, without logging or changing the mode; the refusal is left to allowed().
bool inMode(Instance* in, std::initializer_list<Mode> modes) {
  for (Mode mode : modes) {
    if (in->mode == mode) return true;
  }
  return false;
}

// Refuses unless the instance is in one of modes; true when it may go on.
bool allowed(Instance* in, const char* function, std::initializer_list<Mode> modes) {
  if (inMode(in, modes)) return true;
  // The text is built before refuse() changes the mode, so it names the mode the call arrived in
  // and not Terminated.
  refuse(in, function, std::string("not allowed in ") + modeName(in->mode));
  return false;
}

// Tests the kind of instance, not its mode. Callers put it before allowed(), so a co-simulation
// instance is told the real reason even when its mode would have been acceptable, as Event Mode is
// for both kinds.
bool modelExchangeOnly(Instance* in, const char* function) {
  if (in->modelExchange) return true;
  refuse(in, function, "not allowed in co-simulation");
  return false;
}

// Linear search over the unit's table; the first row with the reference wins. The pointer leads
// into that table, so the caller must not free it, and null means the unit has no such variable.
const Row* findRow(fmi3ValueReference vr) {
  for (std::size_t i = 0; i < unit::rowCount; ++i) {
    if (unit::rows[i].vr == vr) return &unit::rows[i];
  }
  return nullptr;
}

// Says in which modes a variable of a given access may be written. A tunable parameter can change
// between steps in Step Mode but not during integration in Continuous-Time Mode; a state is the
// other way round. A fixed parameter is closed once initialization ends. Terminated appears in no
// list, so nothing can be set there.
bool settable(Access access, Mode mode) {
  switch (access) {
    case Access::fixedParameter:
      return mode == Mode::instantiated || mode == Mode::initialization;
    case Access::tunableParameter:
      return mode == Mode::instantiated || mode == Mode::initialization || mode == Mode::event ||
             mode == Mode::step;
    case Access::state:
      return mode == Mode::instantiated || mode == Mode::initialization || mode == Mode::event ||
             mode == Mode::continuousTime;
    // Time and calculated values are not the importer's to set through the value setters, whatever
    // the mode.
    case Access::independent:
    case Access::calculated:
      return false;
  }
  return false;
}

// Anything but float64 reads as "Int32", so a further Type would need its own name here as well as
// its own storage() specialization.
const char* typeName(Type type) { return type == Type::float64 ? "Float64" : "Int32"; }

// Checks every reference before any value moves, so that a refused call
// changes nothing.
bool checkReferences(Instance* in, const char* function, Type type, const fmi3ValueReference vr[],
                     std::size_t nvr, std::size_t nValues, bool setting) {
  // A null array is accepted when nvr is 0; the loop then reads nothing and the call passes if
  // nValues is 0 too.
  if (nvr > 0 && (vr == nullptr)) {
    refuse(in, function, "no value references");
    return false;
  }
  // Counts scalar values, not references, since a variable can hold several. References to
  // variables of size 1 and 3 need nValues to be 4. A reference given twice is counted twice,
  // which matches the copy loops in getValues and setValues.
  std::size_t total = 0;
  for (std::size_t i = 0; i < nvr; ++i) {
    const Row* row = findRow(vr[i]);
    // A reference that exists under another type is refused with the same text as an unknown one.
    // This check also guarantees that row->offset is later applied to the vector of the right
    // type.
    if (row == nullptr || row->type != type) {
      refuse(in, function,
             "no " + std::string(typeName(type)) + " variable has value reference " +
                 std::to_string(vr[i]));
      return false;
    }
    // Only setters look at the access; reading is open to variables of every access.
    if (setting && !settable(row->access, in->mode)) {
      refuse(in, function,
             "variable " + std::to_string(vr[i]) + " cannot be set in " + modeName(in->mode));
      return false;
    }
    total += row->size;
  }
  // Equality is required, not just enough room. It is what keeps the index k in the copy loops
  // inside the importer's array.
  if (total != nValues) {
    refuse(in, function,
           "nValues is " + std::to_string(nValues) + ", the variables have " +
               std::to_string(total) + " values");
    return false;
  }
  return true;
}

// Picks the instance's vector for a value type. The primary template has no body, so only the two
// types specialized below can be used with getValues and setValues.
template <class Value>
std::vector<Value>& storage(Instance* in);
template <>
std::vector<fmi3Float64>& storage<fmi3Float64>(Instance* in) {
  return in->float64s;
}
template <>
std::vector<fmi3Int32>& storage<fmi3Int32>(Instance* in) {
  return in->int32s;
}

// Shared body of the two typed getters. Value is deduced from the array, while type is passed
// separately for the table check, so the two must name the same type. There is no mode check:
// values can be read in any mode, also after a refusal has left the instance Terminated.
template <class Value>
fmi3Status getValues(fmi3Instance instance, const char* function, Type type,
                     const fmi3ValueReference vr[], std::size_t nvr, Value values[],
                     std::size_t nValues) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  if (!checkReferences(in, function, type, vr, nvr, nValues, false)) return fmi3Error;
  if (nValues > 0 && values == nullptr) return refuse(in, function, "no values");
  // Runs after the checks and before the copy, so the values read reflect the instance as it is
  // now.
  unit::refresh(*in);
  std::size_t k = 0;
  for (std::size_t i = 0; i < nvr; ++i) {
    const Row* row = findRow(vr[i]);
    // The values of one variable lie side by side from its offset, and variables follow each other
    // in the order of vr. With k at 2, a row of offset 4 and size 3 copies elements 4, 5 and 6 to
    // values[2], values[3] and values[4].
    for (std::size_t j = 0; j < row->size; ++j) values[k++] = storage<Value>(in)[row->offset + j];
  }
  return fmi3OK;
}

// Counterpart of getValues, with the access check switched on. Nothing is stored until all
// references, the count and the array have passed.
template <class Value>
fmi3Status setValues(fmi3Instance instance, const char* function, Type type,
                     const fmi3ValueReference vr[], std::size_t nvr, const Value values[],
                     std::size_t nValues) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  // settable() would refuse each variable here anyway; this line also catches an empty call, which
  // has no variable to check.
  if (in->mode == Mode::terminated) return refuse(in, function, "not allowed in Terminated");
  if (!checkReferences(in, function, type, vr, nvr, nValues, true)) return fmi3Error;
  if (nValues > 0 && values == nullptr) return refuse(in, function, "no values");
  std::size_t k = 0;
  for (std::size_t i = 0; i < nvr; ++i) {
    const Row* row = findRow(vr[i]);
    // If a reference occurs twice, the later values overwrite the earlier ones.
    for (std::size_t j = 0; j < row->size; ++j) storage<Value>(in)[row->offset + j] = values[k++];
  }
  // One refresh after the whole batch, so the unit sees all new values together and not a
  // half-written set.
  unit::refresh(*in);
  return fmi3OK;
}

// Access to a type the unit has no variable of: an empty call is harmless.
fmi3Status noVariables(fmi3Instance instance, const char* function, std::size_t nvr) {
  // The mode is not looked at, so an importer that loops over all types with empty lists gets
  // fmi3OK in any mode. One or more references are refused and terminate the instance.
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  if (nvr == 0) return fmi3OK;
  return refuse(in, function, "the unit has no variable of this type");
}

// For functions the unit does not offer at all. Unlike noVariables() it has no harmless case: a
// call on a non-null instance is refused and leaves it Terminated, and no output argument is
// written.
fmi3Status unsupported(fmi3Instance instance, const char* function, const char* why) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  return refuse(in, function, why);
}

constexpr char noClocks[] = "the unit has no clocks";
constexpr char noSavedStates[] = "the unit cannot save its state";

// Compares the text, not the pointers. A null token counts as a mismatch, and must be tested first
// because a std::string cannot be built from null.
bool tokenMatches(fmi3String token) {
  return token != nullptr && std::string(token) == unit::instantiationToken;
}

// Shared by the Model Exchange and Co-Simulation entry points. Returns a new instance that the
// importer owns until fmi3FreeInstance, or null if it could not be made.
Instance* instantiate(fmi3String name, fmi3String token, fmi3Boolean loggingOn,
                      fmi3InstanceEnvironment environment, fmi3LogMessageCallback logMessage,
                      bool modelExchange, bool eventModeUsed, bool earlyReturnAllowed,
                      const char* function) {
  // refuse() calls the callback without testing it, so an instance must not exist without one.
  // With no callback there is also no way to say why, hence the silent null.
  if (logMessage == nullptr) return nullptr;
  if (!tokenMatches(token)) {
    const std::string line = std::string(function) + ": the instantiation token is not this unit's";
    // No instance exists yet, so this reports through the callback directly and not through
    // refuse().
    logMessage(environment, fmi3Error, "logStatusError", line.c_str());
    return nullptr;
  }
  // The nothrow form gives null when memory runs out, so no exception crosses the C interface
  // here.
  Instance* in = new (std::nothrow) Instance{};
  if (in == nullptr) return nullptr;
  in->environment = environment;
  in->logMessage = logMessage;
  in->loggingOn = loggingOn;
  in->modelExchange = modelExchange;
  in->eventModeUsed = eventModeUsed;
  in->earlyReturnAllowed = earlyReturnAllowed;
  in->mode = Mode::instantiated;
  // The name and the values are the allocations that can fail after the
  // instance; no exception may leave the unit.
  try {
    in->name = name != nullptr ? name : "";
    // The vectors get their full size now and keep it; the offsets in the unit's table index into
    // them without a further bounds check.
    in->float64s.assign(unit::float64Count, 0.0);
    in->int32s.assign(unit::int32Count, 0);
  } catch (const std::bad_alloc&) {
    // The instance has not been handed out yet, so it must be deleted here or it would leak.
    delete in;
    return nullptr;
  }
  // Needs the vectors at full size, so it stays after the assigns. The refresh follows so that a
  // getter or the next call starts from a consistent instance; fmi3Reset keeps the same order.
  unit::start(*in);
  unit::refresh(*in);
  return in;
}

// Compares the length of an importer's vector with the unit's own count. An exact match is needed
// because the unit's functions receive only the pointer, not the length.
bool countMatches(Instance* in, const char* function, std::size_t given, std::size_t expected) {
  if (given == expected) return true;
  refuse(in, function,
         "the unit has " + std::to_string(expected) + ", not " + std::to_string(given));
  return false;
}

// The checks of the Model Exchange vector getters, shared.
bool vectorGetAllowed(Instance* in, const char* function, const void* out, std::size_t given,
                      std::size_t expected) {
  // Each check logs and terminates when it fails, so the first failure must return at once; going
  // on could log a second line for the same call.
  if (!modelExchangeOnly(in, function)) return false;
  // Instantiated is left out: these vectors can be read from Initialization Mode on, and still
  // after the end.
  if (!allowed(in, function,
               {Mode::initialization, Mode::event, Mode::continuousTime, Mode::terminated})) {
    return false;
  }
  if (!countMatches(in, function, given, expected)) return false;
  // A unit with no states or indicators accepts a null vector, since nothing would be written to
  // it.
  if (expected > 0 && out == nullptr) {
    refuse(in, function, "no vector");
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

const char* fmi3GetVersion(void) { return "3.0"; }

// Works in any mode. The category list is not used: logging is switched as a whole.
fmi3Status fmi3SetDebugLogging(fmi3Instance instance, fmi3Boolean loggingOn, size_t,
                               const fmi3String[]) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  in->loggingOn = loggingOn;
  return fmi3OK;
}

fmi3Instance fmi3InstantiateModelExchange(fmi3String instanceName, fmi3String instantiationToken,
                                          fmi3String, fmi3Boolean, fmi3Boolean loggingOn,
                                          fmi3InstanceEnvironment instanceEnvironment,
                                          fmi3LogMessageCallback logMessage) {
  // Event Mode is part of Model Exchange, so its flag is fixed to true. Early return belongs to
  // fmi3DoStep, which such an instance refuses, so that flag is false.
  return instantiate(instanceName, instantiationToken, loggingOn, instanceEnvironment, logMessage,
                     true, true, false, "fmi3InstantiateModelExchange");
}

// The two flags are kept in the instance: eventModeUsed decides which mode follows initialization,
// and both together decide whether a step may stop early at an event. The intermediate variables
// and the intermediate update callback are accepted but not used.
fmi3Instance fmi3InstantiateCoSimulation(fmi3String instanceName, fmi3String instantiationToken,
                                         fmi3String, fmi3Boolean, fmi3Boolean loggingOn,
                                         fmi3Boolean eventModeUsed, fmi3Boolean earlyReturnAllowed,
                                         const fmi3ValueReference[], size_t,
                                         fmi3InstanceEnvironment instanceEnvironment,
                                         fmi3LogMessageCallback logMessage,
                                         fmi3IntermediateUpdateCallback) {
  return instantiate(instanceName, instantiationToken, loggingOn, instanceEnvironment, logMessage,
                     false, eventModeUsed, earlyReturnAllowed, "fmi3InstantiateCoSimulation");
}

// No instance is made in this interface type. The reason goes to the callback if there is one, and
// the result is null in either case.
fmi3Instance fmi3InstantiateScheduledExecution(fmi3String, fmi3String, fmi3String, fmi3Boolean,
                                               fmi3Boolean,
                                               fmi3InstanceEnvironment instanceEnvironment,
                                               fmi3LogMessageCallback logMessage,
                                               fmi3ClockUpdateCallback, fmi3LockPreemptionCallback,
                                               fmi3UnlockPreemptionCallback) {
  if (logMessage != nullptr) {
    logMessage(instanceEnvironment, fmi3Error, "logStatusError",
               "fmi3InstantiateScheduledExecution: the unit has no clocks to schedule");
  }
  return nullptr;
}

// Allowed in any mode, and null does nothing. The pointer must not be used afterwards.
void fmi3FreeInstance(fmi3Instance instance) { delete static_cast<Instance*>(instance); }

fmi3Status fmi3EnterInitializationMode(fmi3Instance instance, fmi3Boolean, fmi3Float64,
                                       fmi3Float64 startTime, fmi3Boolean stopTimeDefined,
                                       fmi3Float64 stopTime) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  const char* function = "fmi3EnterInitializationMode";
  if (!allowed(in, function, {Mode::instantiated})) return fmi3Error;
  // Refuses NaN as well as both infinities.
  if (!std::isfinite(startTime)) return refuse(in, function, "the start time is not finite");
  // Written as a negated >= so that a NaN stop time is refused too. With a start of 2, a stop of 2
  // passes and 1.5 does not. Without a defined stop time the value is stored but not checked.
  if (stopTimeDefined && !(stopTime >= startTime)) {
    return refuse(in, function, "the stop time is before the start time");
  }
  // The time is set before the refresh, so the unit works with the start time and not the 0 of a
  // reset instance.
  in->time = startTime;
  in->stopTimeDefined = stopTimeDefined;
  in->stopTime = stopTime;
  in->mode = Mode::initialization;
  unit::refresh(*in);
  return fmi3OK;
}

fmi3Status fmi3ExitInitializationMode(fmi3Instance instance) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  if (!allowed(in, "fmi3ExitInitializationMode", {Mode::initialization})) return fmi3Error;
  unit::refresh(*in);
  // Model Exchange and co-simulation with Event Mode start in Event Mode, so initial events can be
  // handled first. Plain co-simulation goes straight to Step Mode and can call fmi3DoStep next.
  in->mode = in->modelExchange || in->eventModeUsed ? Mode::event : Mode::step;
  return fmi3OK;
}

fmi3Status fmi3EnterEventMode(fmi3Instance instance) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  const char* function = "fmi3EnterEventMode";
  if (!in->modelExchange && !in->eventModeUsed) {
    return refuse(in, function, "the instance was made without Event Mode");
  }
  // Each kind has one mode to come from: Continuous-Time Mode in Model Exchange, Step Mode in
  // co-simulation. A second call while already in Event Mode is refused.
  if (!allowed(in, function, {in->modelExchange ? Mode::continuousTime : Mode::step})) {
    return fmi3Error;
  }
  in->mode = Mode::event;
  return fmi3OK;
}

// Needs a finished initialization. The instance is not freed: its values can still be read, and
// fmi3Reset can start it again.
fmi3Status fmi3Terminate(fmi3Instance instance) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  if (!allowed(in, "fmi3Terminate", {Mode::event, Mode::continuousTime, Mode::step})) {
    return fmi3Error;
  }
  in->mode = Mode::terminated;
  return fmi3OK;
}

// Has no mode check, which makes it the way out of Terminated after a refused call. The name, the
// callback, the kind of instance and the Event Mode and early return flags stay as they were given
// at instantiation.
fmi3Status fmi3Reset(fmi3Instance instance) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  in->mode = Mode::instantiated;
  in->time = 0.0;
  in->stopTimeDefined = false;
  in->stopTime = 0.0;
  // Without this a unit that had ended its simulation would refuse every fmi3DoStep of the next
  // run.
  in->ended = false;
  in->float64s.assign(unit::float64Count, 0.0);
  in->int32s.assign(unit::int32Count, 0);
  unit::start(*in);
  unit::refresh(*in);
  return fmi3OK;
}

// The four typed accessors that follow only add the function's name for messages and the Type that
// matches the array.
fmi3Status fmi3GetFloat64(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr,
                          fmi3Float64 values[], size_t nValues) {
  return getValues(instance, "fmi3GetFloat64", Type::float64, vr, nvr, values, nValues);
}
fmi3Status fmi3GetInt32(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr,
                        fmi3Int32 values[], size_t nValues) {
  return getValues(instance, "fmi3GetInt32", Type::int32, vr, nvr, values, nValues);
}
fmi3Status fmi3SetFloat64(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr,
                          const fmi3Float64 values[], size_t nValues) {
  return setValues(instance, "fmi3SetFloat64", Type::float64, vr, nvr, values, nValues);
}
fmi3Status fmi3SetInt32(fmi3Instance instance, const fmi3ValueReference vr[], size_t nvr,
                        const fmi3Int32 values[], size_t nValues) {
  return setValues(instance, "fmi3SetInt32", Type::int32, vr, nvr, values, nValues);
}

// From here on come the accessors of types the unit has no variables of. An empty call succeeds
// and anything else is refused, so the arrays are never touched and may be null.
fmi3Status fmi3GetFloat32(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                          fmi3Float32[], size_t) {
  return noVariables(instance, "fmi3GetFloat32", nvr);
}
fmi3Status fmi3GetInt8(fmi3Instance instance, const fmi3ValueReference[], size_t nvr, fmi3Int8[],
                       size_t) {
  return noVariables(instance, "fmi3GetInt8", nvr);
}
fmi3Status fmi3GetUInt8(fmi3Instance instance, const fmi3ValueReference[], size_t nvr, fmi3UInt8[],
                        size_t) {
  return noVariables(instance, "fmi3GetUInt8", nvr);
}
fmi3Status fmi3GetInt16(fmi3Instance instance, const fmi3ValueReference[], size_t nvr, fmi3Int16[],
                        size_t) {
  return noVariables(instance, "fmi3GetInt16", nvr);
}
fmi3Status fmi3GetUInt16(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                         fmi3UInt16[], size_t) {
  return noVariables(instance, "fmi3GetUInt16", nvr);
}
fmi3Status fmi3GetUInt32(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                         fmi3UInt32[], size_t) {
  return noVariables(instance, "fmi3GetUInt32", nvr);
}
fmi3Status fmi3GetInt64(fmi3Instance instance, const fmi3ValueReference[], size_t nvr, fmi3Int64[],
                        size_t) {
  return noVariables(instance, "fmi3GetInt64", nvr);
}
fmi3Status fmi3GetUInt64(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                         fmi3UInt64[], size_t) {
  return noVariables(instance, "fmi3GetUInt64", nvr);
}
fmi3Status fmi3GetBoolean(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                          fmi3Boolean[], size_t) {
  return noVariables(instance, "fmi3GetBoolean", nvr);
}
fmi3Status fmi3GetString(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                         fmi3String[], size_t) {
  return noVariables(instance, "fmi3GetString", nvr);
}
fmi3Status fmi3GetBinary(fmi3Instance instance, const fmi3ValueReference[], size_t nvr, size_t[],
                         fmi3Binary[], size_t) {
  return noVariables(instance, "fmi3GetBinary", nvr);
}
// Refused even with an empty list, unlike the typed accessors around it.
fmi3Status fmi3GetClock(fmi3Instance instance, const fmi3ValueReference[], size_t, fmi3Clock[]) {
  return unsupported(instance, "fmi3GetClock", noClocks);
}
fmi3Status fmi3SetFloat32(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                          const fmi3Float32[], size_t) {
  return noVariables(instance, "fmi3SetFloat32", nvr);
}
fmi3Status fmi3SetInt8(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                       const fmi3Int8[], size_t) {
  return noVariables(instance, "fmi3SetInt8", nvr);
}
fmi3Status fmi3SetUInt8(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                        const fmi3UInt8[], size_t) {
  return noVariables(instance, "fmi3SetUInt8", nvr);
}
fmi3Status fmi3SetInt16(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                        const fmi3Int16[], size_t) {
  return noVariables(instance, "fmi3SetInt16", nvr);
}
fmi3Status fmi3SetUInt16(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                         const fmi3UInt16[], size_t) {
  return noVariables(instance, "fmi3SetUInt16", nvr);
}
fmi3Status fmi3SetUInt32(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                         const fmi3UInt32[], size_t) {
  return noVariables(instance, "fmi3SetUInt32", nvr);
}
fmi3Status fmi3SetInt64(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                        const fmi3Int64[], size_t) {
  return noVariables(instance, "fmi3SetInt64", nvr);
}
fmi3Status fmi3SetUInt64(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                         const fmi3UInt64[], size_t) {
  return noVariables(instance, "fmi3SetUInt64", nvr);
}
fmi3Status fmi3SetBoolean(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                          const fmi3Boolean[], size_t) {
  return noVariables(instance, "fmi3SetBoolean", nvr);
}
fmi3Status fmi3SetString(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                         const fmi3String[], size_t) {
  return noVariables(instance, "fmi3SetString", nvr);
}
fmi3Status fmi3SetBinary(fmi3Instance instance, const fmi3ValueReference[], size_t nvr,
                         const size_t[], const fmi3Binary[], size_t) {
  return noVariables(instance, "fmi3SetBinary", nvr);
}
fmi3Status fmi3SetClock(fmi3Instance instance, const fmi3ValueReference[], size_t,
                        const fmi3Clock[]) {
  return unsupported(instance, "fmi3SetClock", noClocks);
}

// Neither dependency function writes its outputs; the importer has to take this information from
// the model description.
fmi3Status fmi3GetNumberOfVariableDependencies(fmi3Instance instance, fmi3ValueReference, size_t*) {
  return unsupported(instance, "fmi3GetNumberOfVariableDependencies",
                     "the unit gives its dependencies in its description only");
}
fmi3Status fmi3GetVariableDependencies(fmi3Instance instance, fmi3ValueReference, size_t[],
                                       fmi3ValueReference[], size_t[], fmi3DependencyKind[],
                                       size_t) {
  return unsupported(instance, "fmi3GetVariableDependencies",
                     "the unit gives its dependencies in its description only");
}

// The whole group for saving, restoring and serializing is refused, and a refusal terminates. An
// importer must therefore not call one of these just to find out whether it is there.
fmi3Status fmi3GetFMUState(fmi3Instance instance, fmi3FMUState*) {
  return unsupported(instance, "fmi3GetFMUState", noSavedStates);
}
fmi3Status fmi3SetFMUState(fmi3Instance instance, fmi3FMUState) {
  return unsupported(instance, "fmi3SetFMUState", noSavedStates);
}
fmi3Status fmi3FreeFMUState(fmi3Instance instance, fmi3FMUState*) {
  return unsupported(instance, "fmi3FreeFMUState", noSavedStates);
}
fmi3Status fmi3SerializedFMUStateSize(fmi3Instance instance, fmi3FMUState, size_t*) {
  return unsupported(instance, "fmi3SerializedFMUStateSize", noSavedStates);
}
fmi3Status fmi3SerializeFMUState(fmi3Instance instance, fmi3FMUState, fmi3Byte[], size_t) {
  return unsupported(instance, "fmi3SerializeFMUState", noSavedStates);
}
fmi3Status fmi3DeserializeFMUState(fmi3Instance instance, const fmi3Byte[], size_t, fmi3FMUState*) {
  return unsupported(instance, "fmi3DeserializeFMUState", noSavedStates);
}

fmi3Status fmi3GetDirectionalDerivative(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                        const fmi3ValueReference[], size_t, const fmi3Float64[],
                                        size_t, fmi3Float64[], size_t) {
  return unsupported(instance, "fmi3GetDirectionalDerivative", "the unit gives no derivatives");
}
fmi3Status fmi3GetAdjointDerivative(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                    const fmi3ValueReference[], size_t, const fmi3Float64[], size_t,
                                    fmi3Float64[], size_t) {
  return unsupported(instance, "fmi3GetAdjointDerivative", "the unit gives no derivatives");
}

fmi3Status fmi3EnterConfigurationMode(fmi3Instance instance) {
  return unsupported(instance, "fmi3EnterConfigurationMode",
                     "the unit has no structural parameters");
}
fmi3Status fmi3ExitConfigurationMode(fmi3Instance instance) {
  return unsupported(instance, "fmi3ExitConfigurationMode",
                     "the unit has no structural parameters");
}

fmi3Status fmi3GetIntervalDecimal(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                  fmi3Float64[], fmi3IntervalQualifier[]) {
  return unsupported(instance, "fmi3GetIntervalDecimal", noClocks);
}
fmi3Status fmi3GetIntervalFraction(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                   fmi3UInt64[], fmi3UInt64[], fmi3IntervalQualifier[]) {
  return unsupported(instance, "fmi3GetIntervalFraction", noClocks);
}
fmi3Status fmi3GetShiftDecimal(fmi3Instance instance, const fmi3ValueReference[], size_t,
                               fmi3Float64[]) {
  return unsupported(instance, "fmi3GetShiftDecimal", noClocks);
}
fmi3Status fmi3GetShiftFraction(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                fmi3UInt64[], fmi3UInt64[]) {
  return unsupported(instance, "fmi3GetShiftFraction", noClocks);
}
fmi3Status fmi3SetIntervalDecimal(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                  const fmi3Float64[]) {
  return unsupported(instance, "fmi3SetIntervalDecimal", noClocks);
}
fmi3Status fmi3SetIntervalFraction(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                   const fmi3UInt64[], const fmi3UInt64[]) {
  return unsupported(instance, "fmi3SetIntervalFraction", noClocks);
}
fmi3Status fmi3SetShiftDecimal(fmi3Instance instance, const fmi3ValueReference[], size_t,
                               const fmi3Float64[]) {
  return unsupported(instance, "fmi3SetShiftDecimal", noClocks);
}
fmi3Status fmi3SetShiftFraction(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                const fmi3UInt64[], const fmi3UInt64[]) {
  return unsupported(instance, "fmi3SetShiftFraction", noClocks);
}
fmi3Status fmi3ActivateModelPartition(fmi3Instance instance, fmi3ValueReference, fmi3Float64) {
  return unsupported(instance, "fmi3ActivateModelPartition", noClocks);
}

// Discrete states change in fmi3UpdateDiscreteStates, so there is no separate evaluation to offer,
// and asking for one ends the run.
fmi3Status fmi3EvaluateDiscreteStates(fmi3Instance instance) {
  return unsupported(instance, "fmi3EvaluateDiscreteStates",
                     "the unit evaluates its discrete states in fmi3UpdateDiscreteStates only");
}

fmi3Status fmi3UpdateDiscreteStates(fmi3Instance instance, fmi3Boolean* discreteStatesNeedUpdate,
                                    fmi3Boolean* terminateSimulation,
                                    fmi3Boolean* nominalsOfContinuousStatesChanged,
                                    fmi3Boolean* valuesOfContinuousStatesChanged,
                                    fmi3Boolean* nextEventTimeDefined, fmi3Float64* nextEventTime) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  const char* function = "fmi3UpdateDiscreteStates";
  if (!allowed(in, function, {Mode::event})) return fmi3Error;
  // All pointers are tested before the unit handles the event, so that a call with a missing
  // argument leaves the model's values as they were.
  if (discreteStatesNeedUpdate == nullptr || terminateSimulation == nullptr ||
      nominalsOfContinuousStatesChanged == nullptr || valuesOfContinuousStatesChanged == nullptr ||
      nextEventTimeDefined == nullptr || nextEventTime == nullptr) {
    return refuse(in, function, "an argument is null");
  }
  const frame::EventOutcome outcome = unit::update(*in);
  // A fault is a text from the unit and becomes the refusal's reason. The outputs have not been
  // written at this point.
  if (outcome.fault != nullptr) return refuse(in, function, outcome.fault);
  unit::refresh(*in);
  // ended outlives this call and makes later fmi3DoStep calls fail until a reset; the mode itself
  // stays Event. One call settles an event, so no further update is asked for. The nominals are
  // reported unchanged because they are constant, and the next event time is 0 when none is
  // defined, so the importer must look at the flag first.
  if (outcome.terminate) in->ended = true;
  *discreteStatesNeedUpdate = false;
  *terminateSimulation = outcome.terminate;
  *nominalsOfContinuousStatesChanged = false;
  *valuesOfContinuousStatesChanged = outcome.statesChanged;
  *nextEventTimeDefined = outcome.nextEventDefined;
  *nextEventTime = outcome.nextEventDefined ? outcome.nextEventTime : 0.0;
  return fmi3OK;
}

fmi3Status fmi3EnterContinuousTimeMode(fmi3Instance instance) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  const char* function = "fmi3EnterContinuousTimeMode";
  // The short circuit keeps a co-simulation instance from being refused twice. Event Mode is the
  // only way in, also straight after initialization.
  if (!modelExchangeOnly(in, function) || !allowed(in, function, {Mode::event})) return fmi3Error;
  in->mode = Mode::continuousTime;
  return fmi3OK;
}

// The unit asks for nothing at the end of an integrator step: both answers are false and the
// instance is unchanged.
fmi3Status fmi3CompletedIntegratorStep(fmi3Instance instance, fmi3Boolean,
                                       fmi3Boolean* enterEventMode,
                                       fmi3Boolean* terminateSimulation) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  const char* function = "fmi3CompletedIntegratorStep";
  if (!modelExchangeOnly(in, function) || !allowed(in, function, {Mode::continuousTime})) {
    return fmi3Error;
  }
  if (enterEventMode == nullptr || terminateSimulation == nullptr) {
    return refuse(in, function, "an argument is null");
  }
  *enterEventMode = false;
  *terminateSimulation = false;
  return fmi3OK;
}

fmi3Status fmi3SetTime(fmi3Instance instance, fmi3Float64 time) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  const char* function = "fmi3SetTime";
  if (!modelExchangeOnly(in, function) || !allowed(in, function, {Mode::continuousTime})) {
    return fmi3Error;
  }
  if (!std::isfinite(time)) return refuse(in, function, "the time is not finite");
  // The time may also move backwards, as it does when a solver rejects a step or searches for the
  // moment of an event. The refresh then brings the instance in line with the new time.
  in->time = time;
  unit::refresh(*in);
  return fmi3OK;
}

fmi3Status fmi3SetContinuousStates(fmi3Instance instance, const fmi3Float64 continuousStates[],
                                   size_t nContinuousStates) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  const char* function = "fmi3SetContinuousStates";
  // The checks run from left to right and stop at the first failure, so one bad call gives one
  // message. The count comes last because it only matters once the call is allowed at all.
  if (!modelExchangeOnly(in, function) || !allowed(in, function, {Mode::continuousTime}) ||
      !countMatches(in, function, nContinuousStates, unit::stateCount)) {
    return fmi3Error;
  }
  if (unit::stateCount > 0 && continuousStates == nullptr) return refuse(in, function, "no vector");
  // The pointer can be null here only if the unit has no states.
  unit::setStates(*in, continuousStates);
  unit::refresh(*in);
  return fmi3OK;
}

fmi3Status fmi3GetContinuousStateDerivatives(fmi3Instance instance, fmi3Float64 derivatives[],
                                             size_t nContinuousStates) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  if (!vectorGetAllowed(in, "fmi3GetContinuousStateDerivatives", derivatives, nContinuousStates,
                        unit::stateCount)) {
    return fmi3Error;
  }
  // No refresh is made in the vector getters; the calls that set time, states or values have each
  // ended with one.
  unit::getDerivatives(*in, derivatives);
  return fmi3OK;
}

fmi3Status fmi3GetEventIndicators(fmi3Instance instance, fmi3Float64 eventIndicators[],
                                  size_t nEventIndicators) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  if (!vectorGetAllowed(in, "fmi3GetEventIndicators", eventIndicators, nEventIndicators,
                        unit::indicatorCount)) {
    return fmi3Error;
  }
  unit::getIndicators(*in, eventIndicators);
  return fmi3OK;
}

fmi3Status fmi3GetContinuousStates(fmi3Instance instance, fmi3Float64 continuousStates[],
                                   size_t nContinuousStates) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  if (!vectorGetAllowed(in, "fmi3GetContinuousStates", continuousStates, nContinuousStates,
                        unit::stateCount)) {
    return fmi3Error;
  }
  unit::getStates(*in, continuousStates);
  return fmi3OK;
}

fmi3Status fmi3GetNominalsOfContinuousStates(fmi3Instance instance, fmi3Float64 nominals[],
                                             size_t nContinuousStates) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  if (!vectorGetAllowed(in, "fmi3GetNominalsOfContinuousStates", nominals, nContinuousStates,
                        unit::stateCount)) {
    return fmi3Error;
  }
  // Every state has the nominal value 1, which is why fmi3UpdateDiscreteStates reports no change
  // of nominals. The count has been checked, so the loop fills exactly the unit's number of
  // states.
  for (std::size_t i = 0; i < nContinuousStates; ++i) nominals[i] = 1.0;
  return fmi3OK;
}

fmi3Status fmi3GetNumberOfEventIndicators(fmi3Instance instance, size_t* nEventIndicators) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  const char* function = "fmi3GetNumberOfEventIndicators";
  // The mode is not restricted, so an importer can ask for the count and size its arrays right
  // after instantiation. The same holds for the number of states below.
  if (!modelExchangeOnly(in, function)) return fmi3Error;
  if (nEventIndicators == nullptr) return refuse(in, function, "the argument is null");
  *nEventIndicators = unit::indicatorCount;
  return fmi3OK;
}

fmi3Status fmi3GetNumberOfContinuousStates(fmi3Instance instance, size_t* nContinuousStates) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  const char* function = "fmi3GetNumberOfContinuousStates";
  if (!modelExchangeOnly(in, function)) return fmi3Error;
  if (nContinuousStates == nullptr) return refuse(in, function, "the argument is null");
  *nContinuousStates = unit::stateCount;
  return fmi3OK;
}

// Leads back to stepping after an event. With Event Mode in use it is also needed once after
// initialization, before the first fmi3DoStep. Without it the instance is in Step Mode already,
// and this call is refused.
fmi3Status fmi3EnterStepMode(fmi3Instance instance) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  const char* function = "fmi3EnterStepMode";
  if (in->modelExchange) return refuse(in, function, "not allowed in Model Exchange");
  if (!allowed(in, function, {Mode::event})) return fmi3Error;
  in->mode = Mode::step;
  return fmi3OK;
}

fmi3Status fmi3GetOutputDerivatives(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                    const fmi3Int32[], fmi3Float64[], size_t) {
  return unsupported(instance, "fmi3GetOutputDerivatives", "the unit gives no output derivatives");
}

fmi3Status fmi3DoStep(fmi3Instance instance, fmi3Float64 currentCommunicationPoint,
                      fmi3Float64 communicationStepSize, fmi3Boolean,
                      fmi3Boolean* eventHandlingNeeded, fmi3Boolean* terminateSimulation,
                      fmi3Boolean* earlyReturn, fmi3Float64* lastSuccessfulTime) {
  Instance* in = static_cast<Instance*>(instance);
  if (in == nullptr) return fmi3Error;
  const char* function = "fmi3DoStep";
  if (in->modelExchange) return refuse(in, function, "not allowed in Model Exchange");
  if (!allowed(in, function, {Mode::step})) return fmi3Error;
  if (eventHandlingNeeded == nullptr || terminateSimulation == nullptr || earlyReturn == nullptr ||
      lastSuccessfulTime == nullptr) {
    return refuse(in, function, "an argument is null");
  }
  // Set by an earlier step or event that asked to terminate; only fmi3Reset clears it.
  if (in->ended) return refuse(in, function, "the unit has ended the simulation");
  // The negated form refuses NaN along with zero and negative sizes.
  if (!(communicationStepSize > 0.0)) return refuse(in, function, "the step size is not > 0");
  // The importer's time may differ from the unit's by its own rounding only.
  const double slack = 1e-9 * std::fmax(1.0, std::fabs(in->time));
  // A NaN communication point fails the comparison and is refused here too.
  if (!(std::fabs(currentCommunicationPoint - in->time) <= slack)) {
    char line[96];
    // 17 significant digits tell any two different doubles apart, so a tiny mismatch is visible in
    // the message. The length limit cuts the text rather than overrun the buffer.
    std::snprintf(line, sizeof line, "the communication point %.17g is not the unit's time %.17g",
                  currentCommunicationPoint, in->time);
    return refuse(in, function, line);
  }
  const double end = currentCommunicationPoint + communicationStepSize;
  // The same kind of slack lets a last step end a rounding error past the stop time. With a stop
  // at 10 it is 1e-8, so an end of 10.000000005 passes and 10.1 is refused.
  if (in->stopTimeDefined && end > in->stopTime + 1e-9 * std::fmax(1.0, std::fabs(in->stopTime))) {
    return refuse(in, function, "the step ends after the stop time");
  }
  // Takes over the importer's time, so that small differences do not add up over many steps. It
  // waits until the checks have passed, so a refused step leaves the time alone.
  in->time = currentCommunicationPoint;
  // The unit may stop at an event before the end only if the importer agreed to early return and
  // can also enter Event Mode to handle it.
  const frame::StepOutcome outcome =
      unit::step(*in, end, in->eventModeUsed && in->earlyReturnAllowed);
  if (outcome.fault != nullptr) return refuse(in, function, outcome.fault);
  // The time becomes what was reached, not what was asked for. For a step from 1.0 to 1.5 that
  // stops at 1.2, the importer is told 1.2, and the next step must start there or the check of the
  // communication point refuses it.
  in->time = outcome.reached;
  if (outcome.terminate) in->ended = true;
  // Comes after the new time is stored, so the values the importer reads next belong to the end of
  // the step.
  unit::refresh(*in);
  *eventHandlingNeeded = outcome.eventPending;
  *terminateSimulation = outcome.terminate;
  *earlyReturn = in->earlyReturnAllowed && outcome.reached < end;
  *lastSuccessfulTime = outcome.reached;
  return fmi3OK;
}

}  // extern "C"
