// Variable access by value reference. FMI 3.0 numbers the variables across
// all types; each reference is checked for its type and, for a set, for the
// mode, then passed to the instance under its reference there. The
// interface has scalars only, so nValues counts the references.
#include <array>
#include <type_traits>

#include "fmi/variable_access.h"
#include "fmi3/layer.h"
#include "fmi3_functions.h"
#include "model/evaluation.h"
#include "ostrel_fmi3_interface.h"

namespace {

// A get passes one gate by mode; a set passes two, because setValues also tests each variable's
// own settable bits.
constexpr uint8_t gettableModes = inAnyMode;
// This mask only admits the call. A mode listed here does not make every variable settable in it:
// setValues still compares each variable's settable bits with settableNow.
constexpr uint8_t settableModes =
    inInstantiated | inInitialization | inEvent | inContinuousTime | inStep;

// Gives refuseReference the type's name for its message. The switch has no default, so a compiler
// that warns on unhandled enumerators can point out a type added without a case; the "?" below
// keeps the return defined for a value outside the cases.
const char* typeName(Fmi3Type type) {
  switch (type) {
    case Fmi3Type::float64:
      return "Float64";
    case Fmi3Type::int32:
      return "Int32";
    case Fmi3Type::boolean:
      return "Boolean";
    case Fmi3Type::string:
      return "String";
  }
  return "?";
}

// Runs after a reference has failed a check, and repeats the range and type tests to find out
// which one. If both hold and the call was a set, only the settable bits can have failed. A get
// passes false for setting, so it always receives the second message. Being cold and out of line,
// it stays off the path of the checking loops.
[[gnu::cold, gnu::noinline]] fmi3Status refuseReference(Fmi3Instance& in, const char* function,
                                                        Fmi3Type type, fmi3ValueReference vr,
                                                        bool setting) {
  // The range test has to stay first, since it guards the table index after it.
  if (vr < fmi3Variables.size() && fmi3Variables[vr].type == type && setting) {
    return refuse(in, function, "Variable %u cannot be set in this mode.", vr);
  }
  return refuse(in, function, "No %s variable has value reference %u.", typeName(type), vr);
}

// The callers come here for either of two reasons, told apart by the counts. Three references with
// nValues 2 give "nValues is 2; the 3 variables have 3 values." With equal counts, what is left is
// a null array in a call that is not empty.
[[gnu::cold, gnu::noinline]] fmi3Status refuseArguments(Fmi3Instance& in, const char* function,
                                                        size_t nvr, size_t nValues) {
  if (nvr != nValues) {
    // The casts match the %d conversions, which expect int and not size_t.
    return refuse(in, function, "nValues is %d; the %d variables have %d values.",
                  static_cast<int>(nValues), static_cast<int>(nvr), static_cast<int>(nvr));
  }
  return refuse(in, function, "invalid memory access");
}

// How the values of an FMI 3.0 type reach the instance's: Float64, Int32
// and String are the same values; a Boolean passes through the instance's
// own type.
template <class Access, class Value>
struct Transfer {
  // The single reference and the caller's own element go by address, as arrays of length one, so a
  // value needs no intermediate copy at this level.
  static fmi2Status get(FmuInstance& core, fmi2ValueReference vr, Value& value,
                        fmi2ValueReference count) {
    return getVariables<Access>(core, &vr, 1, &value, count);
  }
  static fmi2Status set(FmuInstance& core, fmi2ValueReference vr, const Value& value,
                        fmi2ValueReference count) {
    return setVariables<Access>(core, &vr, 1, &value, count);
  }
};

// fmi3Boolean is a bool and fmi2Boolean an int, so the address of one cannot stand in for the
// other. Both directions therefore go through a local of the instance's type.
template <>
struct Transfer<BooleanAccess, fmi3Boolean> {
  static fmi2Status get(FmuInstance& core, fmi2ValueReference vr, fmi3Boolean& value,
                        fmi2ValueReference count) {
    // Starts as false so that the conversion below reads a defined value even if the read fails
    // before storing one.
    fmi2Boolean read = fmi2False;
    const fmi2Status status = getVariables<BooleanAccess>(core, &vr, 1, &read, count);
    // Compares with fmi2False instead of fmi2True, so any nonzero integer reads as true. The
    // caller's element is written whatever the status is.
    value = read != fmi2False;
    return status;
  }
  static fmi2Status set(FmuInstance& core, fmi2ValueReference vr, const fmi3Boolean& value,
                        fmi2ValueReference count) {
    const fmi2Boolean written = value ? fmi2True : fmi2False;
    return setVariables<BooleanAccess>(core, &vr, 1, &written, count);
  }
};

// Whether vr is an event indicator's variable.
[[maybe_unused]] bool isIndicator(fmi3ValueReference vr) {
  // The lower bound is tested first because the subtraction is unsigned and would wrap below it.
  // With a first reference of 100 and three indicators, 100 to 102 match; 103 gives 3, which is
  // not below 3, and 99 stops at the first test.
  return vr >= fmi3FirstIndicatorReference &&
         vr - fmi3FirstIndicatorReference < eventIndicatorCount;
}

// An event indicator at the states and inputs as they stand. The
// evaluation keeps the indicators alone: in co-simulation the outputs hold
// what the last step left.
[[maybe_unused]] fmi2Status getIndicator(FmuInstance&, fmi3ValueReference vr, fmi3Float64& value) {
  // The equations are evaluated anew on each call, so a get of three indicators runs them three
  // times.
  DoubleEvaluation<false, false, true, false> e{nullptr};
  modelEquations(e);
  // The index is in range only if isIndicator held for vr; nothing here tests it again, so a
  // caller must do so first. The read has to follow modelEquations to see the indicators at the
  // present states.
  value = modelEventIndicators[vr - fmi3FirstIndicatorReference];
  return fmi2OK;
}

// Checks mode, then arguments, then all references, and only then reads, so a refused call leaves
// the values array untouched. A read that fails in the second loop is different: the elements
// before it have already been written. The count is handed through to getVariables with every
// reference.
template <class Access, class Value>
[[gnu::noinline]] fmi3Status getValues(fmi3Instance instance, const char* function, Fmi3Type type,
                                       const fmi3ValueReference vr[], size_t nvr, Value values[],
                                       size_t nValues, fmi2ValueReference count) {
  Fmi3Instance* in = instanceIn(instance, gettableModes, function);
  if (in == nullptr) return fmi3Error;
  // Null arrays are accepted when nvr is 0: both loops are then skipped and the call returns
  // fmi3OK.
  if (nvr != nValues || (nvr != 0 && (vr == nullptr || values == nullptr))) {
    return refuseArguments(*in, function, nvr, nValues);
  }
  // True only for Float64 in a model that has indicators. As a constant it also lets the second
  // loop drop the indicator branch at compile time for the other types.
  constexpr bool hasIndicators = std::is_same_v<Value, fmi3Float64> && eventIndicatorCount != 0;
  for (size_t i = 0; i < nvr; ++i) {
    // Indicators are accepted before the table lookup, so they need no matching entry in
    // fmi3Variables. The second loop has to make the same distinction, or it would use them as
    // table indexes.
    if (hasIndicators && isIndicator(vr[i])) continue;
    // The size test must precede the type test, which indexes the table with the caller's number.
    if (vr[i] >= fmi3Variables.size() || fmi3Variables[vr[i]].type != type) {
      return refuseReference(*in, function, type, vr[i], false);
    }
  }
  // Taken after the refusals and before the first read, because settle is given it together with a
  // failing status.
  const LiveWatch watch = watchLive();
  for (size_t i = 0; i < nvr; ++i) {
    fmi2Status status;
    // This has to be if constexpr: getIndicator takes a fmi3Float64 reference, to which an Int32,
    // Boolean or String element could not bind, so the branch must be discarded for those types.
    if constexpr (hasIndicators) {
      if (isIndicator(vr[i])) {
        status = getIndicator(*in->core, vr[i], values[i]);
        if (status != fmi2OK) return settle(*in, watch, status);
        continue;
      }
    }
    status = Transfer<Access, Value>::get(*in->core, fmi3Variables[vr[i]].coreReference, values[i],
                                          count);
    // Any status but fmi2OK ends the loop, even a warning, and leaves the remaining elements
    // unread.
    if (status != fmi2OK) return settle(*in, watch, status);
  }
  return fmi3OK;
}

// Every reference is checked before any value moves, so that a refused
// call changes nothing.
template <class Access, class Value>
[[gnu::noinline]] fmi3Status setValues(fmi3Instance instance, const char* function, Fmi3Type type,
                                       const fmi3ValueReference vr[], size_t nvr,
                                       const Value values[], size_t nValues,
                                       fmi2ValueReference count) {
  Fmi3Instance* in = instanceIn(instance, settableModes, function);
  if (in == nullptr) return fmi3Error;
  if (nvr != nValues || (nvr != 0 && (vr == nullptr || values == nullptr))) {
    return refuseArguments(*in, function, nvr, nValues);
  }
  // The mode's bit is tested against each variable's mask. With settable 0110, a bit of 0100
  // leaves a nonzero result and the set goes on; a bit of 1000 leaves zero and it is refused.
  const uint8_t bit = in->settableNow;
  for (size_t i = 0; i < nvr; ++i) {
    // There is no exception for indicators as in getValues: a reference outside the table is
    // refused here. The three tests run in this order so that the table is indexed only after the
    // size test.
    if (vr[i] >= fmi3Variables.size() || fmi3Variables[vr[i]].type != type ||
        (fmi3Variables[vr[i]].settable & bit) == 0) {
      // Passing true lets refuseReference tell a known variable that is locked in this mode from
      // an unknown one.
      return refuseReference(*in, function, type, vr[i], true);
    }
  }
  const LiveWatch watch = watchLive();
  for (size_t i = 0; i < nvr; ++i) {
    const fmi2Status status = Transfer<Access, Value>::set(
        *in->core, fmi3Variables[vr[i]].coreReference, values[i], count);
    // The checks above rule out refusals, not failures of the transfer itself. If the second of
    // three sets fails, the first has already been passed to the instance and the third is not
    // tried.
    if (status != fmi2OK) return settle(*in, watch, status);
  }
  return fmi3OK;
}

// A type the interface has no variable of: an empty call is harmless, any
// reference is none of its.
fmi3Status noVariables(fmi3Instance instance, const char* function, bool setting,
                       const fmi3ValueReference vr[], size_t nvr, size_t nValues) {
  // The mode is checked before the count, so even an empty call is refused in a mode its mask
  // excludes.
  Fmi3Instance* in = instanceIn(instance, setting ? settableModes : gettableModes, function);
  if (in == nullptr) return fmi3Error;
  // The values array is not a parameter here, so a null one goes unnoticed; only the counts and
  // the references are tested.
  if (nvr != nValues || (nvr != 0 && vr == nullptr)) {
    return refuseArguments(*in, function, nvr, nValues);
  }
  if (nvr == 0) return fmi3OK;
  // Reading vr[0] relies on the two checks above: nvr is not zero, so vr is not null. Only the
  // first reference is named, as none could match.
  return refuse(*in, function, "No variable of this type has value reference %u.", vr[0]);
}

}  // namespace

extern "C" {

// A coupled master reads and writes one value at a time: a Float64 whose
// read or write is all the call does now, by the instance's tables, goes
// straight to the instance; every other call takes the checks of getValues
// and setValues.
fmi3Status fmi3GetFloat64(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                          size_t nValueReferences, fmi3Float64 values[], size_t nValues) {
  // The order of the conditions matters: the layer is tested before the cast below relies on it,
  // and the pointer and the count before the first reference is read. __builtin_expect only tells
  // the compiler which branch to favour; it does not change the result.
  if (__builtin_expect(isLiveLayer(instance) && valueReferences != nullptr && values != nullptr &&
                           nValueReferences == 1 && nValues == 1 &&
                           valueReferences[0] < fmi3Variables.size(),
                       1)) {
    const Fmi3Instance* in = static_cast<const Fmi3Instance*>(instance);
    // The table is indexed by the FMI 3.0 reference and holds the instance's own. If entry 7 holds
    // 3, reference 7 reads real variable 3. The marker noFloat64Reference sends the call on to
    // getValues, which then does the full checks and words any refusal.
    const fmi2ValueReference reference = in->float64GetAlone[valueReferences[0]];
    if (reference != noFloat64Reference) {
      // This read yields no status, so no watch is taken and settle is not called.
      values[0] = RealAccess::read(*in->core, reference);
      return fmi3OK;
    }
  }
  return getValues<RealAccess>(instance, "fmi3GetFloat64", Fmi3Type::float64, valueReferences,
                               nValueReferences, values, nValues, realVariableCount);
}

fmi3Status fmi3SetFloat64(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                          size_t nValueReferences, const fmi3Float64 values[], size_t nValues) {
  if (__builtin_expect(isLiveLayer(instance) && valueReferences != nullptr && values != nullptr &&
                           nValueReferences == 1 && nValues == 1 &&
                           valueReferences[0] < fmi3Variables.size(),
                       1)) {
    const Fmi3Instance* in = static_cast<const Fmi3Instance*>(instance);
    // Sets have a table of their own, apart from the one for gets, so a variable may take the
    // short way in one direction only.
    const fmi2ValueReference reference = in->float64SetAlone[valueReferences[0]];
    if (reference != noFloat64Reference) {
      const fmi2Status status = setOneAlone<RealAccess>(*in->core, reference, values);
      // Unlike the short read, a short set can fail. No watch was taken on this path, so the
      // failure goes to settleFailed and not to settle.
      if (status != fmi2OK) return settleFailed(instance, status);
      return fmi3OK;
    }
  }
  return setValues<RealAccess>(instance, "fmi3SetFloat64", Fmi3Type::float64, valueReferences,
                               nValueReferences, values, nValues, realVariableCount);
}

// The access class, the Fmi3Type and the variable count must all name the same type, and the
// compiler does not check that they agree. The type is what the references are checked against;
// the access class then decides how coreReference is interpreted.
fmi3Status fmi3GetInt32(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, fmi3Int32 values[], size_t nValues) {
  return getValues<IntegerAccess>(instance, "fmi3GetInt32", Fmi3Type::int32, valueReferences,
                                  nValueReferences, values, nValues, integerVariableCount);
}

// Value is deduced from the array without its const, so get and set of a type use the same
// Transfer.
fmi3Status fmi3SetInt32(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, const fmi3Int32 values[], size_t nValues) {
  return setValues<IntegerAccess>(instance, "fmi3SetInt32", Fmi3Type::int32, valueReferences,
                                  nValueReferences, values, nValues, integerVariableCount);
}

// Here Value is deduced as fmi3Boolean, which together with BooleanAccess selects the converting
// specialization of Transfer.
fmi3Status fmi3GetBoolean(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                          size_t nValueReferences, fmi3Boolean values[], size_t nValues) {
  return getValues<BooleanAccess>(instance, "fmi3GetBoolean", Fmi3Type::boolean, valueReferences,
                                  nValueReferences, values, nValues, booleanVariableCount);
}

fmi3Status fmi3SetBoolean(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                          size_t nValueReferences, const fmi3Boolean values[], size_t nValues) {
  return setValues<BooleanAccess>(instance, "fmi3SetBoolean", Fmi3Type::boolean, valueReferences,
                                  nValueReferences, values, nValues, booleanVariableCount);
}

// The caller's array receives pointers; no characters are copied at this level.
fmi3Status fmi3GetString(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, fmi3String values[], size_t nValues) {
  return getValues<StringAccess>(instance, "fmi3GetString", Fmi3Type::string, valueReferences,
                                 nValueReferences, values, nValues, stringVariableCount);
}

// Only the pointers are handed on from here, one string at a time.
fmi3Status fmi3SetString(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, const fmi3String values[], size_t nValues) {
  return setValues<StringAccess>(instance, "fmi3SetString", Fmi3Type::string, valueReferences,
                                 nValueReferences, values, nValues, stringVariableCount);
}

// The types the interface source has no variable of.
fmi3Status fmi3GetFloat32(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                          size_t nValueReferences, fmi3Float32[] /*values*/, size_t nValues) {
  return noVariables(instance, "fmi3GetFloat32", false, valueReferences, nValueReferences, nValues);
}

// The true flag selects the set modes, so the call can be refused for its mode where the matching
// get would not be.
fmi3Status fmi3SetFloat32(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                          size_t nValueReferences, const fmi3Float32[] /*values*/, size_t nValues) {
  return noVariables(instance, "fmi3SetFloat32", true, valueReferences, nValueReferences, nValues);
}

// The values parameter is unnamed and not forwarded, so its element type has no effect on the
// outcome.
fmi3Status fmi3GetInt8(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                       size_t nValueReferences, fmi3Int8[] /*values*/, size_t nValues) {
  return noVariables(instance, "fmi3GetInt8", false, valueReferences, nValueReferences, nValues);
}

fmi3Status fmi3SetInt8(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                       size_t nValueReferences, const fmi3Int8[] /*values*/, size_t nValues) {
  return noVariables(instance, "fmi3SetInt8", true, valueReferences, nValueReferences, nValues);
}

fmi3Status fmi3GetUInt8(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, fmi3UInt8[] /*values*/, size_t nValues) {
  return noVariables(instance, "fmi3GetUInt8", false, valueReferences, nValueReferences, nValues);
}

fmi3Status fmi3SetUInt8(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, const fmi3UInt8[] /*values*/, size_t nValues) {
  return noVariables(instance, "fmi3SetUInt8", true, valueReferences, nValueReferences, nValues);
}

fmi3Status fmi3GetInt16(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, fmi3Int16[] /*values*/, size_t nValues) {
  return noVariables(instance, "fmi3GetInt16", false, valueReferences, nValueReferences, nValues);
}

fmi3Status fmi3SetInt16(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, const fmi3Int16[] /*values*/, size_t nValues) {
  return noVariables(instance, "fmi3SetInt16", true, valueReferences, nValueReferences, nValues);
}

fmi3Status fmi3GetUInt16(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, fmi3UInt16[] /*values*/, size_t nValues) {
  return noVariables(instance, "fmi3GetUInt16", false, valueReferences, nValueReferences, nValues);
}

fmi3Status fmi3SetUInt16(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, const fmi3UInt16[] /*values*/, size_t nValues) {
  return noVariables(instance, "fmi3SetUInt16", true, valueReferences, nValueReferences, nValues);
}

// Signedness is not converted: the reference of an Int32 variable is refused here like any other.
fmi3Status fmi3GetUInt32(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, fmi3UInt32[] /*values*/, size_t nValues) {
  return noVariables(instance, "fmi3GetUInt32", false, valueReferences, nValueReferences, nValues);
}

fmi3Status fmi3SetUInt32(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, const fmi3UInt32[] /*values*/, size_t nValues) {
  return noVariables(instance, "fmi3SetUInt32", true, valueReferences, nValueReferences, nValues);
}

// Nor is there any widening: an Int32 variable can be read only through fmi3GetInt32.
fmi3Status fmi3GetInt64(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, fmi3Int64[] /*values*/, size_t nValues) {
  return noVariables(instance, "fmi3GetInt64", false, valueReferences, nValueReferences, nValues);
}

fmi3Status fmi3SetInt64(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        size_t nValueReferences, const fmi3Int64[] /*values*/, size_t nValues) {
  return noVariables(instance, "fmi3SetInt64", true, valueReferences, nValueReferences, nValues);
}

fmi3Status fmi3GetUInt64(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, fmi3UInt64[] /*values*/, size_t nValues) {
  return noVariables(instance, "fmi3GetUInt64", false, valueReferences, nValueReferences, nValues);
}

fmi3Status fmi3SetUInt64(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, const fmi3UInt64[] /*values*/, size_t nValues) {
  return noVariables(instance, "fmi3SetUInt64", true, valueReferences, nValueReferences, nValues);
}

// Binary variables hold their sizes beside their values.
fmi3Status fmi3GetBinary(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, size_t /*valueSizes*/[], fmi3Binary /*values*/[],
                         size_t nValues) {
  return noVariables(instance, "fmi3GetBinary", false, valueReferences, nValueReferences, nValues);
}

// The sizes are neither read nor checked. nValues is compared with the number of references, so it
// counts binary values and not bytes.
fmi3Status fmi3SetBinary(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                         size_t nValueReferences, const size_t /*valueSizes*/[],
                         const fmi3Binary /*values*/[], size_t nValues) {
  return noVariables(instance, "fmi3SetBinary", true, valueReferences, nValueReferences, nValues);
}
}
