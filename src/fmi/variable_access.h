// Reading and writing variables by value reference. The eight access
// functions share two shapes, a getter and a setter; each type adds only its
// table, its read and write rules and its message formats.
#ifndef OSTREL_VARIABLE_ACCESS_H
#define OSTREL_VARIABLE_ACCESS_H

#include <cstddef>
#include <cstring>

#include "fmi/instance.h"
#include "fmi/report.h"
#include "model/evaluation.h"
#include "model/model_data.h"
#include "ostrel_interface.h"

// In Model Exchange the outputs follow every value a master sets, as they
// follow fmi2SetContinuousStates; in co-simulation a step computes them.
inline void afterWrite(const FmuInstance& instance) {
  if (instance.fmuType == fmi2ModelExchange) {
    computeModelVariables(instance.continuousTimeMode == 0);
  }
}

// The references of a type below which a one-element set is the write alone.
inline fmi2ValueReference setAloneBelow(const FmuInstance& instance, fmi2ValueReference count) {
  return instance.fmuType == fmi2ModelExchange ? 0 : count;
}

// The texts are returned by functions, not held in static members: a static
// member is an inline variable, which GCC makes a unique symbol, and a library
// built with default visibility that has one can never be unloaded.
struct RealAccess {
  static constexpr const auto& fixedParameters() { return fixedRealParameters; }
  using Value = fmi2Real;
  static const char* getFormat() { return "getReal vr:%d, value:%lf"; }
  static const char* setFormat() { return "setReal vr:%d, value:%lf"; }
  static void beforeGet() {}
  // The references from firstComputedRealReference on are computed when
  // read (the state's derivative), so one bound tells them from the stored.
  static constexpr fmi2ValueReference storedBelow(fmi2ValueReference) {
    return firstComputedRealReference;
  }
  static void computeValues() { computeDerivatives(); }
  static fmi2ValueReference setAloneBelow(const FmuInstance& instance, fmi2ValueReference) {
    return instance.realsSetAlone;
  }
  static Value read(const FmuInstance& instance, fmi2ValueReference vr) {
    return *instance.realVars[vr];
  }
  // Equal values, +0.0 and -0.0 among them, leave the stored one; NaN never
  // compares equal, so it is always stored.
  static bool write(FmuInstance& instance, fmi2ValueReference vr, Value value) {
    double& stored = *instance.realVars[vr];
    if (!(stored == value)) stored = value;
    return true;
  }
  static double printed(Value value) { return value; }
};

struct IntegerAccess {
  static constexpr const auto& fixedParameters() { return fixedIntegerParameters; }
  using Value = fmi2Integer;
  static const char* getFormat() { return "getInteger vr:%d, value:%d"; }
  static const char* setFormat() { return "setInteger vr:%d, value:%d"; }
  static void beforeGet() {}
  static constexpr fmi2ValueReference storedBelow(fmi2ValueReference count) { return count; }
  static void computeValues() {}
  static fmi2ValueReference setAloneBelow(const FmuInstance& instance, fmi2ValueReference count) {
    return ::setAloneBelow(instance, count);
  }
  static Value read(const FmuInstance& instance, fmi2ValueReference vr) {
    return *instance.intVars[vr];
  }
  static bool write(FmuInstance& instance, fmi2ValueReference vr, Value value) {
    int32_t& stored = *instance.intVars[vr];
    if (stored != value) stored = value;
    return true;
  }
  static int printed(Value value) { return value; }
};

struct BooleanAccess {
  static constexpr const auto& fixedParameters() { return fixedBooleanParameters; }
  using Value = fmi2Boolean;
  static const char* getFormat() { return "getBoolean vr:%d, value:%u"; }
  static const char* setFormat() { return "setBoolean vr:%d, value:%u"; }
  static void beforeGet() {}
  static constexpr fmi2ValueReference storedBelow(fmi2ValueReference count) { return count; }
  static void computeValues() {}
  static fmi2ValueReference setAloneBelow(const FmuInstance& instance, fmi2ValueReference count) {
    return ::setAloneBelow(instance, count);
  }
  static Value read(const FmuInstance& instance, fmi2ValueReference vr) {
    return *instance.boolVars[vr] != 0 ? fmi2True : fmi2False;
  }
  static bool write(FmuInstance& instance, fmi2ValueReference vr, Value value) {
    const uint8_t normalised = value != 0 ? 1 : 0;
    uint8_t& stored = *instance.boolVars[vr];
    if (stored != normalised) stored = normalised;
    return true;
  }
  // The caller's raw value, not the normalised one.
  static unsigned printed(Value value) { return static_cast<unsigned>(value); }
};

struct StringAccess {
  static constexpr const auto& fixedParameters() { return fixedStringParameters; }
  using Value = fmi2String;
  static const char* getFormat() { return "getString vr:%d, value:%s"; }
  static const char* setFormat() { return "setString vr:%d, value:%s"; }
  static void beforeGet() {}
  static constexpr fmi2ValueReference storedBelow(fmi2ValueReference count) { return count; }
  static void computeValues() {}
  static fmi2ValueReference setAloneBelow(const FmuInstance& instance, fmi2ValueReference count) {
    return ::setAloneBelow(instance, count);
  }
  // The buffer itself: the caller sees later writes to the variable.
  static Value read(const FmuInstance& instance, fmi2ValueReference vr) {
    return instance.stringVars[vr];
  }
  // A text longer than the buffer is stored cut short. A null text cannot
  // be stored and fails the element.
  static bool write(FmuInstance& instance, fmi2ValueReference vr, Value value) {
    if (value == nullptr) return false;
    char* stored = instance.stringVars[vr];
    if (std::strcmp(stored, value) == 0) return true;
    const std::size_t room = static_cast<std::size_t>(instance.stringCapacities[vr]) - 1;
    std::size_t length = std::strlen(value);
    if (length > room) length = room;
    std::memmove(stored, value, length);  // the text may be a part of the buffer itself
    stored[length] = '\0';
    return true;
  }
  static const char* printed(Value value) { return value; }
};

// Whether a one-element get of any stored Real is the read alone (logging
// off), and a one-element set of any Real the write alone (logging off, in
// co-simulation): for a layer that decides its fast paths once, when the
// instance changes, rather than per call.
inline bool realsReadAlone(const FmuInstance& instance) { return instance.loggingOn == 0; }
inline bool realsSetAlone(const FmuInstance& instance) {
  return instance.loggingOn == 0 && instance.realsSetAlone == realVariableCount;
}

constexpr char invalidMemoryAccess[] = "invalid memory access";
constexpr char fixedParameterSet[] = "a fixed parameter cannot be set once the run has begun";

// Whether vr is a fixed parameter of the type. No code where the type has none.
template <class Access>
constexpr bool isFixedParameter(fmi2ValueReference vr) {
  for (fmi2ValueReference fixed : Access::fixedParameters()) {
    if (fixed == vr) return true;
  }
  return false;
}
constexpr char referenceOutOfRange[] = "valueReference out of range";

// Reports the error and fails. Out of line, so that a call without a
// message needs no frame of its own.
[[gnu::cold, gnu::noinline]] fmi2Status failAccess(const FmuInstance& instance,
                                                   const char* message);

// The range pass and the transfer of a getter, with or without the info
// message of each element.
template <class Access, bool logged>
fmi2Status getEach(FmuInstance& instance, const fmi2ValueReference vr[], std::size_t nvr,
                   typename Access::Value value[], fmi2ValueReference variableCount) {
  for (std::size_t i = 0; i < nvr; ++i) {
    if (vr[i] >= variableCount) return failAccess(instance, referenceOutOfRange);
  }
  for (std::size_t i = 0; i < nvr; ++i) {
    value[i] = Access::read(instance, vr[i]);
    if constexpr (logged) {
      // A logger that freed the instance ends the call here.
      if (!reportInfo(instance, Access::getFormat(), static_cast<int>(vr[i]),
                      Access::printed(value[i]))) {
        return fmi2Error;
      }
    }
  }
  return fmi2OK;
}

// The one-element read of a reference at or past the stored ones: a value
// computed when read, or one out of range. Out of line, so that the read of
// a stored value keeps its one bound test.
template <class Access>
[[gnu::noinline]] fmi2Status getComputed(FmuInstance& instance, fmi2ValueReference vr,
                                         typename Access::Value value[],
                                         fmi2ValueReference variableCount) {
  if (vr >= variableCount) return failAccess(instance, referenceOutOfRange);
  Access::computeValues();
  value[0] = Access::read(instance, vr);
  return fmi2OK;
}

template <class Access>
[[gnu::noinline]] fmi2Status getEachLogged(FmuInstance& instance, const fmi2ValueReference vr[],
                                           std::size_t nvr, typename Access::Value value[],
                                           fmi2ValueReference variableCount) {
  return getEach<Access, true>(instance, vr, nvr, value, variableCount);
}

// A one-element get with logging on: the getter's logged path for it.
template <class Access>
[[gnu::noinline]] fmi2Status getOneLogged(FmuInstance& instance, fmi2ValueReference vr,
                                          typename Access::Value value[],
                                          fmi2ValueReference variableCount) {
  Access::beforeGet();
  Access::computeValues();
  return getEach<Access, true>(instance, &vr, 1, value, variableCount);
}

// Whether a one-element get of vr is a read of a stored value alone: logging
// off and the reference below the computed ones.
template <class Access>
inline bool getsOneStored(const FmuInstance& instance, fmi2ValueReference vr,
                          fmi2ValueReference variableCount) {
  return instance.loggingOn == 0 && vr < Access::storedBelow(variableCount);
}

// The one-element get of a coupled master, the fast path of both layers;
// value is present.
template <class Access>
[[gnu::always_inline]] inline fmi2Status getOne(FmuInstance& instance, fmi2ValueReference vr,
                                                typename Access::Value value[],
                                                fmi2ValueReference variableCount) {
  if (getsOneStored<Access>(instance, vr, variableCount)) {
    Access::beforeGet();
    value[0] = Access::read(instance, vr);
    return fmi2OK;
  }
  if (instance.loggingOn != 0) return getOneLogged<Access>(instance, vr, value, variableCount);
  Access::beforeGet();
  return getComputed<Access>(instance, vr, value, variableCount);
}

// The getter shape: pointer test, range pass over every element, then the
// transfer. Nothing is written when any reference is out of range.
template <class Access>
[[gnu::always_inline]] inline fmi2Status getVariables(FmuInstance& instance,
                                                      const fmi2ValueReference vr[],
                                                      std::size_t nvr,
                                                      typename Access::Value value[],
                                                      fmi2ValueReference variableCount) {
  // A coupled master reads one value at a time.
  if (nvr == 1 && vr != nullptr && value != nullptr) {
    return getOne<Access>(instance, vr[0], value, variableCount);
  }
  if (nvr != 0 && (vr == nullptr || value == nullptr)) {
    return failAccess(instance, invalidMemoryAccess);
  }
  Access::beforeGet();
  Access::computeValues();
  if (instance.loggingOn != 0) {
    return getEachLogged<Access>(instance, vr, nvr, value, variableCount);
  }
  return getEach<Access, false>(instance, vr, nvr, value, variableCount);
}

// Range test and write element by element, with or without the info message
// of each. Elements before a failing one stay written.
template <class Access, bool logged>
fmi2Status setEach(FmuInstance& instance, const fmi2ValueReference vr[], std::size_t nvr,
                   const typename Access::Value value[], fmi2ValueReference variableCount) {
  for (std::size_t i = 0; i < nvr; ++i) {
    if (vr[i] >= variableCount) return failAccess(instance, referenceOutOfRange);
    if (isFixedParameter<Access>(vr[i]) && instance.runBegun != 0) {
      return failAccess(instance, fixedParameterSet);
    }
    if (!Access::write(instance, vr[i], value[i])) {
      return failAccess(instance, invalidMemoryAccess);
    }
    afterWrite(instance);
    if constexpr (logged) {
      // A logger that freed the instance ends the call here.
      if (!reportInfo(instance, Access::setFormat(), static_cast<int>(vr[i]),
                      Access::printed(value[i]))) {
        return fmi2Error;
      }
    }
  }
  return fmi2OK;
}

template <class Access>
[[gnu::noinline]] fmi2Status setEachLogged(FmuInstance& instance, const fmi2ValueReference vr[],
                                           std::size_t nvr, const typename Access::Value value[],
                                           fmi2ValueReference variableCount) {
  return setEach<Access, true>(instance, vr, nvr, value, variableCount);
}

// A one-element set that is more than the write, or logged: the setter's
// element-by-element path for it.
template <class Access>
[[gnu::noinline]] fmi2Status setOneOtherwise(FmuInstance& instance, fmi2ValueReference vr,
                                             const typename Access::Value value[],
                                             fmi2ValueReference variableCount) {
  if (instance.loggingOn != 0) return setEach<Access, true>(instance, &vr, 1, value, variableCount);
  return setEach<Access, false>(instance, &vr, 1, value, variableCount);
}

// Whether a one-element set of vr is the write alone: logging off and the
// reference one whose set does nothing more.
template <class Access>
inline bool setsOneAlone(const FmuInstance& instance, fmi2ValueReference vr,
                         fmi2ValueReference variableCount) {
  return instance.loggingOn == 0 && vr < Access::setAloneBelow(instance, variableCount);
}

// That set: its tests in the setter's order, then the write.
template <class Access>
[[gnu::always_inline]] inline fmi2Status setOneAlone(FmuInstance& instance, fmi2ValueReference vr,
                                                     const typename Access::Value value[]) {
  if (isFixedParameter<Access>(vr) && instance.runBegun != 0) {
    return failAccess(instance, fixedParameterSet);
  }
  if (!Access::write(instance, vr, value[0])) return failAccess(instance, invalidMemoryAccess);
  return fmi2OK;
}

// The one-element set of a coupled master, the fast path of both layers;
// value is present.
template <class Access>
[[gnu::always_inline]] inline fmi2Status setOne(FmuInstance& instance, fmi2ValueReference vr,
                                                const typename Access::Value value[],
                                                fmi2ValueReference variableCount) {
  if (setsOneAlone<Access>(instance, vr, variableCount)) {
    return setOneAlone<Access>(instance, vr, value);
  }
  return setOneOtherwise<Access>(instance, vr, value, variableCount);
}

// The setter shape: pointer test, then range test and write element by
// element.
template <class Access>
[[gnu::always_inline]] inline fmi2Status setVariables(FmuInstance& instance,
                                                      const fmi2ValueReference vr[],
                                                      std::size_t nvr,
                                                      const typename Access::Value value[],
                                                      fmi2ValueReference variableCount) {
  // A coupled master writes one value at a time.
  if (nvr == 1 && vr != nullptr && value != nullptr) {
    return setOne<Access>(instance, vr[0], value, variableCount);
  }
  if (nvr != 0 && (vr == nullptr || value == nullptr)) {
    return failAccess(instance, invalidMemoryAccess);
  }
  if (instance.loggingOn != 0) {
    return setEachLogged<Access>(instance, vr, nvr, value, variableCount);
  }
  return setEach<Access, false>(instance, vr, nvr, value, variableCount);
}

#endif
