// The Model Exchange functions, the partial derivatives of both interfaces
// and the variable dependencies. Arrays are checked here against the
// model's states and event indicators, so that the instance meets only
// calls it accepts.
#include "fmi/model_exchange.h"

#include "fmi3/layer.h"
#include "fmi3_functions.h"
#include "heap.h"
#include "ostrel_fmi3_interface.h"

namespace {

// Where the states, derivatives and event indicators can be read: from
// initialization on.
constexpr uint8_t readableModes = inInitialization | inEvent | inContinuousTime | inTerminated;
// The sizes are asked before initialization or at an event, in Model
// Exchange only.
constexpr uint8_t sizeModes = inInstantiated | inEvent;
// The readable modes and Step Mode as well, because the derivative functions serve co-simulation
// too.
constexpr uint8_t derivativeModes =
    inInitialization | inEvent | inContinuousTime | inStep | inTerminated;

// An array of count elements where the model has expected ones.
bool holdsArray(Fmi3Instance& in, const char* function, const void* array, size_t count,
                size_t expected, const char* what) {
  // The count is tested before the pointer, so a wrong count is reported as such even when the
  // array is null. A null array passes only with a count of 0, and only where the model expects 0.
  if (count != expected) {
    // The message is formatted like printf, where %d takes an int; a size_t passed as it is would
    // not match.
    refuse(in, function, "The array has %d elements; the model has %d %s.", static_cast<int>(count),
           static_cast<int>(expected), what);
    return false;
  }
  if (count != 0 && array == nullptr) {
    refuse(in, function, "invalid memory access");
    return false;
  }
  return true;
}

// The common gate of the four functions that exchange one value per continuous state. It checks
// kind and mode first, then the array; on null the caller returns fmi3Error without calling the
// core.
Fmi3Instance* stateArrayInstance(fmi3Instance instance, uint8_t modes, const char* function,
                                 const void* array, size_t count) {
  Fmi3Instance* in = modelExchangeInstance(instance, modes, function);
  // The null test has to stand first, since holdsArray is given the instance by reference.
  if (in == nullptr || !holdsArray(*in, function, array, count, stateCount, "continuous states")) {
    return nullptr;
  }
  return in;
}

// A linear search. The length is deduced from the array type, so one function serves the input,
// output, state and derivative lists whatever their sizes, and an empty list gives false.
template <std::size_t count>
bool holds(const std::array<fmi2ValueReference, count>& references, fmi2ValueReference vr) {
  for (fmi2ValueReference reference : references) {
    if (reference == vr) return true;
  }
  return false;
}

// Whether a Float64 is one the derivatives are of (unknowns) or along
// (knowns): outputs along inputs in co-simulation, and derivatives along
// states too in Model Exchange.
bool takesPart(const Fmi3Instance& in, fmi3ValueReference vr, bool unknown) {
  // The range test guards the table lookup after it: value references come from the master and
  // index fmi3Variables directly, so the order of the two conditions must stay.
  if (vr >= fmi3Variables.size() || fmi3Variables[vr].type != Fmi3Type::float64) return false;
  // The lists searched below hold the core's references, not those of FMI 3, so the reference is
  // translated before it is compared.
  const fmi2ValueReference core = fmi3Variables[vr].coreReference;
  if (unknown) {
    return holds(realOutputReferences, core) ||
           (in.modelExchange && holds(derivativeReferences, core));
  }
  return holds(realInputReferences, core) || (in.modelExchange && holds(stateReferences, core));
}

// The core's references of n Float64 variables, into a block the caller
// releases; null, reported, for a variable that takes no part or no storage.
fmi2ValueReference* coreReals(Fmi3Instance& in, const char* function, const fmi3ValueReference vr[],
                              size_t n, bool unknowns) {
  // All variables are checked before anything is allocated, so a refusal here has no block to
  // release.
  for (size_t i = 0; i < n; ++i) {
    if (!takesPart(in, vr[i], unknowns)) {
      const char* what = unknowns ? (in.modelExchange ? "an output or a derivative" : "an output")
                                  : (in.modelExchange ? "an input or a state" : "an input");
      refuse(in, function, "Variable %u is not %s.", vr[i], what);
      return nullptr;
    }
  }
  // One element more than needed, so that n = 0 still asks for a block of one element. The callers
  // take null as failure, and an allocation of no elements may give null even when nothing went
  // wrong.
  auto* mapped =
      static_cast<fmi2ValueReference*>(allocateZeroed(n + 1, sizeof(fmi2ValueReference)));
  if (mapped == nullptr) {
    refuse(in, function, "Memory allocation error.");
    return nullptr;
  }
  // The lookups need no range test here, since takesPart has already accepted each reference.
  for (size_t i = 0; i < n; ++i) mapped[i] = fmi3Variables[vr[i]].coreReference;
  return mapped;
}

// The checks both derivative functions share: the seed has one element
// per seeded variable, the sensitivity one per variable it is asked of.
Fmi3Instance* derivativeInstance(fmi3Instance instance, const char* function,
                                 const fmi3ValueReference unknowns[], size_t nUnknowns,
                                 const fmi3ValueReference knowns[], size_t nKnowns,
                                 const void* seed, size_t nSeed, size_t seedExpected,
                                 const void* sensitivity, size_t nSensitivity,
                                 size_t sensitivityExpected) {
  Fmi3Instance* in = instanceIn(instance, derivativeModes, function);
  if (in == nullptr) return nullptr;
  // The caller says which lengths it expects, because the two functions differ. With 3 unknowns
  // and 2 knowns, the directional derivative takes a seed of 2 and a sensitivity of 3, the adjoint
  // a seed of 3 and a sensitivity of 2.
  if (nSeed != seedExpected || nSensitivity != sensitivityExpected) {
    refuse(*in, function, "nSeed is %d and nSensitivity %d; expected %d and %d.",
           static_cast<int>(nSeed), static_cast<int>(nSensitivity), static_cast<int>(seedExpected),
           static_cast<int>(sensitivityExpected));
    return nullptr;
  }
  // Null is accepted for an array whose count is 0. The lengths already agree at this point, so
  // each count can be trusted to tell whether its array will be used.
  if ((nUnknowns != 0 && unknowns == nullptr) || (nKnowns != 0 && knowns == nullptr) ||
      (nSeed != 0 && seed == nullptr) || (nSensitivity != 0 && sensitivity == nullptr)) {
    refuse(*in, function, "invalid memory access");
    return nullptr;
  }
  return in;
}

// The sensitivity of the unknowns along the knowns' seed, from the one
// dual-number evaluation of the instance.
fmi3Status directional(Fmi3Instance& in, const char* function, const fmi3ValueReference unknowns[],
                       size_t nUnknowns, const fmi3ValueReference knowns[], size_t nKnowns,
                       const fmi3Float64 seed[], fmi3Float64 sensitivity[]) {
  // The two lists are mapped separately because different variables are admitted: outputs and
  // derivatives here, inputs and states for the knowns. Both blocks belong to this function until
  // they are released below.
  fmi2ValueReference* coreUnknowns = coreReals(in, function, unknowns, nUnknowns, true);
  if (coreUnknowns == nullptr) return fmi3Error;
  fmi2ValueReference* coreKnowns = coreReals(in, function, knowns, nKnowns, false);
  if (coreKnowns == nullptr) {
    // The first block is already held when the second mapping fails, and nobody else would release
    // it.
    releaseBlock(coreUnknowns);
    return fmi3Error;
  }
  const LiveWatch watch = watchLive();
  const fmi2Status status = getDirectionalDerivative(function, *in.core, coreUnknowns, nUnknowns,
                                                     coreKnowns, nKnowns, seed, sensitivity);
  // The blocks are not part of the instance, so they are released whatever the status and even if
  // the instance did not survive the call. This must happen before settle, which ends the
  // function.
  releaseBlock(coreUnknowns);
  releaseBlock(coreKnowns);
  return settle(in, watch, status);
}

}  // namespace

extern "C" {

fmi3Status fmi3SetTime(fmi3Instance instance, fmi3Float64 time) {
  Fmi3Instance* in = modelExchangeInstance(instance, inContinuousTime, "fmi3SetTime");
  if (in == nullptr) return fmi3Error;
  // A finite time minus itself is 0, as 2.5 - 2.5; infinity minus infinity and anything with NaN
  // give NaN, which equals nothing, so the negated test refuses them. This relies on IEEE
  // arithmetic and breaks under compiler options that assume finite values.
  if (!(time - time == 0.0)) return refuse(*in, "fmi3SetTime", "The time is not finite.");
  // Taken in a statement of its own: the arguments of settle are evaluated in no fixed order, so a
  // watch made among them could come after the core call. The functions below follow the same
  // pattern.
  const LiveWatch watch = watchLive();
  return settle(*in, watch, setTime("fmi3SetTime", *in->core, time));
}

fmi3Status fmi3SetContinuousStates(fmi3Instance instance, const fmi3Float64 continuousStates[],
                                   size_t nContinuousStates) {
  // Writing is limited to Continuous-Time Mode, whereas the reading functions below accept all of
  // readableModes.
  Fmi3Instance* in = stateArrayInstance(instance, inContinuousTime, "fmi3SetContinuousStates",
                                        continuousStates, nContinuousStates);
  if (in == nullptr) return fmi3Error;
  const LiveWatch watch = watchLive();
  return settle(*in, watch,
                setContinuousStates("fmi3SetContinuousStates", *in->core, continuousStates,
                                    nContinuousStates));
}

fmi3Status fmi3GetContinuousStates(fmi3Instance instance, fmi3Float64 continuousStates[],
                                   size_t nContinuousStates) {
  // The array is only written to, but its length must still match the model exactly; a longer
  // buffer is refused as well, not filled in part.
  Fmi3Instance* in = stateArrayInstance(instance, readableModes, "fmi3GetContinuousStates",
                                        continuousStates, nContinuousStates);
  if (in == nullptr) return fmi3Error;
  const LiveWatch watch = watchLive();
  return settle(*in, watch,
                getContinuousStates("fmi3GetContinuousStates", *in->core, continuousStates,
                                    nContinuousStates));
}

fmi3Status fmi3GetContinuousStateDerivatives(fmi3Instance instance, fmi3Float64 derivatives[],
                                             size_t nContinuousStates) {
  // There is one derivative per state, so the length is checked against stateCount and a mismatch
  // is reported in terms of continuous states.
  Fmi3Instance* in = stateArrayInstance(
      instance, readableModes, "fmi3GetContinuousStateDerivatives", derivatives, nContinuousStates);
  if (in == nullptr) return fmi3Error;
  const LiveWatch watch = watchLive();
  return settle(*in, watch,
                getDerivatives("fmi3GetContinuousStateDerivatives", *in->core, derivatives,
                               nContinuousStates));
}

fmi3Status fmi3GetNominalsOfContinuousStates(fmi3Instance instance, fmi3Float64 nominals[],
                                             size_t nContinuousStates) {
  // Nominals also come one per state, and so pass through the same gate as the states themselves.
  Fmi3Instance* in = stateArrayInstance(
      instance, readableModes, "fmi3GetNominalsOfContinuousStates", nominals, nContinuousStates);
  if (in == nullptr) return fmi3Error;
  const LiveWatch watch = watchLive();
  return settle(*in, watch,
                getNominalsOfContinuousStates("fmi3GetNominalsOfContinuousStates", *in->core,
                                              nominals, nContinuousStates));
}

fmi3Status fmi3GetEventIndicators(fmi3Instance instance, fmi3Float64 eventIndicators[],
                                  size_t nEventIndicators) {
  constexpr char function[] = "fmi3GetEventIndicators";
  // stateArrayInstance does not fit here, since it compares with stateCount; the same two checks
  // are made directly against eventIndicatorCount.
  Fmi3Instance* in = modelExchangeInstance(instance, readableModes, function);
  if (in == nullptr || !holdsArray(*in, function, eventIndicators, nEventIndicators,
                                   eventIndicatorCount, "event indicators")) {
    return fmi3Error;
  }
  const LiveWatch watch = watchLive();
  return settle(*in, watch,
                getEventIndicators(function, *in->core, eventIndicators, nEventIndicators));
}

fmi3Status fmi3GetNumberOfEventIndicators(fmi3Instance instance, size_t* nEventIndicators) {
  // The count is a constant of the model, so the instance serves only to check kind and mode and
  // to report a refusal.
  Fmi3Instance* in = modelExchangeInstance(instance, sizeModes, "fmi3GetNumberOfEventIndicators");
  if (in == nullptr) return fmi3Error;
  if (nEventIndicators == nullptr) {
    return refuse(*in, "fmi3GetNumberOfEventIndicators", "invalid memory access");
  }
  *nEventIndicators = eventIndicatorCount;
  return fmi3OK;
}

fmi3Status fmi3GetNumberOfContinuousStates(fmi3Instance instance, size_t* nContinuousStates) {
  // Allowed in sizeModes only, so asking during Continuous-Time Mode is refused although the
  // number cannot have changed.
  Fmi3Instance* in = modelExchangeInstance(instance, sizeModes, "fmi3GetNumberOfContinuousStates");
  if (in == nullptr) return fmi3Error;
  if (nContinuousStates == nullptr) {
    return refuse(*in, "fmi3GetNumberOfContinuousStates", "invalid memory access");
  }
  *nContinuousStates = stateCount;
  return fmi3OK;
}

fmi3Status fmi3CompletedIntegratorStep(fmi3Instance instance,
                                       fmi3Boolean /*noSetFMUStatePriorToCurrentPoint*/,
                                       fmi3Boolean* enterEventMode,
                                       fmi3Boolean* terminateSimulation) {
  constexpr char function[] = "fmi3CompletedIntegratorStep";
  Fmi3Instance* in = modelExchangeInstance(instance, inContinuousTime, function);
  if (in == nullptr) return fmi3Error;
  // Both pointers are checked before the core completes the step, so a refused call leaves the
  // instance as it was.
  if (enterEventMode == nullptr || terminateSimulation == nullptr) {
    return refuse(*in, function, "invalid memory access");
  }
  // The core writes fmi2Boolean, which is an int, while the master's pointers are to the one-byte
  // fmi3Boolean; passing them on would write past them. The locals are converted after the call,
  // and since they start as false the master's flags are defined even when the core fails.
  fmi2Boolean event = fmi2False;
  fmi2Boolean terminate = fmi2False;
  const LiveWatch watch = watchLive();
  const fmi2Status status = completedIntegratorStep(function, *in->core, &event, &terminate);
  *enterEventMode = event != fmi2False;
  *terminateSimulation = terminate != fmi2False;
  return settle(*in, watch, status);
}

fmi3Status fmi3GetDirectionalDerivative(fmi3Instance instance, const fmi3ValueReference unknowns[],
                                        size_t nUnknowns, const fmi3ValueReference knowns[],
                                        size_t nKnowns, const fmi3Float64 seed[], size_t nSeed,
                                        fmi3Float64 sensitivity[], size_t nSensitivity) {
  constexpr char function[] = "fmi3GetDirectionalDerivative";
  // The seed runs along the knowns and the sensitivity along the unknowns, hence nKnowns and
  // nUnknowns as the expected lengths.
  Fmi3Instance* in = derivativeInstance(instance, function, unknowns, nUnknowns, knowns, nKnowns,
                                        seed, nSeed, nKnowns, sensitivity, nSensitivity, nUnknowns);
  if (in == nullptr) return fmi3Error;
  return directional(*in, function, unknowns, nUnknowns, knowns, nKnowns, seed, sensitivity);
}

// The transposed product: one directional evaluation per known, along it
// alone, gives the unknowns' column; its sum weighted by the seed, in the
// unknowns' order, is the known's sensitivity.
fmi3Status fmi3GetAdjointDerivative(fmi3Instance instance, const fmi3ValueReference unknowns[],
                                    size_t nUnknowns, const fmi3ValueReference knowns[],
                                    size_t nKnowns, const fmi3Float64 seed[], size_t nSeed,
                                    fmi3Float64 sensitivity[], size_t nSensitivity) {
  constexpr char function[] = "fmi3GetAdjointDerivative";
  // The expected lengths are swapped against fmi3GetDirectionalDerivative: here the seed weights
  // the unknowns and the sensitivity has one element per known.
  Fmi3Instance* in = derivativeInstance(instance, function, unknowns, nUnknowns, knowns, nKnowns,
                                        seed, nSeed, nUnknowns, sensitivity, nSensitivity, nKnowns);
  if (in == nullptr) return fmi3Error;
  // The unknowns are checked even when no known asks for them.
  fmi2ValueReference* checked = coreReals(*in, function, unknowns, nUnknowns, true);
  if (checked == nullptr) return fmi3Error;
  // Only the check was wanted; directional maps the unknowns afresh for each known.
  releaseBlock(checked);
  // The spare element serves the same end as in coreReals: without unknowns there is still a
  // block, and null means failure.
  auto* column = static_cast<fmi3Float64*>(allocateZeroed(nUnknowns + 1, sizeof(fmi3Float64)));
  if (column == nullptr) return refuse(*in, function, "Memory allocation error.");
  // This watch spans the whole loop, while directional takes one of its own for each evaluation.
  const LiveWatch watch = watchLive();
  constexpr fmi3Float64 unit = 1.0;
  for (size_t j = 0; j < nKnowns; ++j) {
    // With a single known and a seed of 1, the result is the plain partial derivative of each
    // unknown along knowns[j]. The column is overwritten on each pass, so one block is enough.
    const fmi3Status status =
        directional(*in, function, unknowns, nUnknowns, &knowns[j], 1, &unit, column);
    // The loop stops at the first status other than fmi3OK, warnings included. Sensitivities of
    // earlier knowns are already written by then, so the array may be partly filled.
    if (status != fmi3OK) {
      releaseBlock(column);
      return status;
    }
    // With seed {2, 3} and column {4, 5} the terms are 8 and 15, and the sensitivity is 23.
    // Without unknowns it is 0.
    double sum = 0.0;
    for (size_t i = 0; i < nUnknowns; ++i) {
      const double term = seed[i] * column[i];
      sum = sum + term;
    }
    sensitivity[j] = sum;
  }
  releaseBlock(column);
  // Reached with every evaluation at fmi3OK, or with none made when there are no knowns; only the
  // life of the instance is left to ask.
  return stillLive(watch) ? fmi3OK : fmi3Error;
}

fmi3Status fmi3GetNumberOfVariableDependencies(fmi3Instance instance,
                                               fmi3ValueReference valueReference,
                                               size_t* nDependencies) {
  constexpr char function[] = "fmi3GetNumberOfVariableDependencies";
  // Allowed in any mode and for both kinds, since the answer comes from a fixed table and not from
  // the state of the instance.
  Fmi3Instance* in = instanceIn(instance, inAnyMode, function);
  if (in == nullptr) return fmi3Error;
  if (nDependencies == nullptr) return refuse(*in, function, "invalid memory access");
  // hasDependencies is a flag apart from the count, so a variable that has a list with nothing in
  // it would be answered with 0, not refused. The range test must come first, as it guards the
  // lookup.
  if (valueReference >= fmi3Variables.size() || !fmi3Variables[valueReference].hasDependencies) {
    return refuse(*in, function, "Variable %u is no output or derivative.", valueReference);
  }
  *nDependencies = fmi3Variables[valueReference].dependencyCount;
  return fmi3OK;
}

// Every variable is a scalar, so every element index is 0; each dependency
// is one the derivatives of the equations may see, of no narrower kind.
fmi3Status fmi3GetVariableDependencies(fmi3Instance instance, fmi3ValueReference dependent,
                                       size_t elementIndicesOfDependent[],
                                       fmi3ValueReference independents[],
                                       size_t elementIndicesOfIndependents[],
                                       fmi3DependencyKind dependencyKinds[], size_t nDependencies) {
  constexpr char function[] = "fmi3GetVariableDependencies";
  Fmi3Instance* in = instanceIn(instance, inAnyMode, function);
  if (in == nullptr) return fmi3Error;
  if (dependent >= fmi3Variables.size() || !fmi3Variables[dependent].hasDependencies) {
    return refuse(*in, function, "Variable %u is no output or derivative.", dependent);
  }
  const Fmi3Variable& variable = fmi3Variables[dependent];
  // The number has to be exactly what fmi3GetNumberOfVariableDependencies gives; larger arrays are
  // refused too.
  if (nDependencies != variable.dependencyCount) {
    return refuse(*in, function, "nDependencies is %d; variable %u has %u.",
                  static_cast<int>(nDependencies), dependent,
                  static_cast<unsigned>(variable.dependencyCount));
  }
  // With no dependencies nothing is written, so null arrays are accepted.
  if (nDependencies != 0 &&
      (elementIndicesOfDependent == nullptr || independents == nullptr ||
       elementIndicesOfIndependents == nullptr || dependencyKinds == nullptr)) {
    return refuse(*in, function, "invalid memory access");
  }
  // The dependencies of all variables share one table, in which each variable owns a consecutive
  // stretch. With firstDependency 5 and a count of 3, entries 5, 6 and 7 are copied, in that
  // order.
  for (size_t i = 0; i < nDependencies; ++i) {
    elementIndicesOfDependent[i] = 0;
    independents[i] = fmi3Dependencies[variable.firstDependency + i];
    elementIndicesOfIndependents[i] = 0;
    dependencyKinds[i] = fmi3Dependent;
  }
  return fmi3OK;
}
}
