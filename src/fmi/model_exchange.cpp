/*
 * Works the Model Exchange calls on variables reached through realVars, the instance's pointers
 * indexed by value reference. Arrays are tested before the model is evaluated or an element
 * written, so a refused call leaves both as they were. New states are followed at once by an
 * evaluation, while derivatives and event indicators are evaluated when asked for. The two enter
 * functions set continuousTimeMode, which evaluations for new states and indicators read to hold
 * or renew the discrete outputs.
 */
#include "fmi/model_exchange.h"

#include <cmath>

#include "fmi/report.h"
#include "model/evaluation.h"
#include "model/model_data.h"
#include "ostrel_interface.h"

namespace {

bool serves(const FmuInstance& instance, fmi2Type type, const char* function) {
  if (instance.fmuType == type) return true;
  // An instance has one of two types, so the message names the one that type is not. The logger
  // may free the instance, so a caller that gets false must leave it alone.
  static_cast<void>(reportError(instance, "%s: Not available to a %s instance.", function,
                                type == fmi2ModelExchange ? "co-simulation" : "Model Exchange"));
  return false;
}

// A state vector of the model's length, present when it has elements.
fmi2Status checkStates(const FmuInstance& instance, const void* x, std::size_t nx,
                       const char* function) {
  // The length is tested before the pointer, so a null x with a wrong nx is reported as a wrong
  // nx. Null passes only when the model has no states.
  if (nx != stateReferences.size()) {
    return failWith(instance, "%s: nx is %d; the model has %d continuous states.", function,
                    static_cast<int>(nx), static_cast<int>(stateReferences.size()));
  }
  if (nx != 0 && x == nullptr) return failWith(instance, "%s: invalid memory access", function);
  return fmi2OK;
}

// The seeds of the knowns, found by their storage; a known named twice
// adds its seeds.
struct KnownSeeds {
  double seedOf(const double* storage) const {
    double seed = 0.0;
    for (std::size_t j = 0; j < count; ++j) {
      // Addresses are compared, not references, so two references bound to one variable both
      // count: seeds 0.5 and 2.0 give 2.5. Storage that no known names gets 0.0.
      if (realVars[references[j]] == storage) seed = seed + values[j];
    }
    return seed;
  }
  double* const* realVars;
  const fmi2ValueReference* references;
  const fmi2Real* values;
  std::size_t count;
};

// The directional derivatives of the unknowns, found by their storage.
struct UnknownResults {
  void take(const double* storage, double tangent) const {
    for (std::size_t i = 0; i < count; ++i) {
      // The search goes on past a match, so an unknown listed twice has both entries filled.
      if (realVars[references[i]] == storage) values[i] = tangent;
    }
  }
  double* const* realVars;
  const fmi2ValueReference* references;
  fmi2Real* values;
  std::size_t count;
};

// Stands in for a range test: a reference found here is one of the model's own, so realVars may be
// indexed by it.
template <std::size_t n>
bool holds(const std::array<fmi2ValueReference, n>& references, fmi2ValueReference vr) {
  for (const fmi2ValueReference r : references) {
    if (r == vr) return true;
  }
  return false;
}

}  // namespace

bool servesModelExchange(const FmuInstance& instance, const char* function) {
  return serves(instance, fmi2ModelExchange, function);
}

bool servesCoSimulation(const FmuInstance& instance, const char* function) {
  return serves(instance, fmi2CoSimulation, function);
}

// Expects a caller that has found the type wrong: on a co-simulation instance it would return
// fmi2Error with no message.
fmi2Status refuseStep(const char* function, const FmuInstance& instance) {
  static_cast<void>(servesCoSimulation(instance, function));
  return fmi2Error;
}

fmi2Status setTime(const char* function, FmuInstance& instance, fmi2Real time) {
  if (!std::isfinite(time))
    return failWith(instance, namedFormat("", function, ": The time is not finite.").text);
  instance.time = time;
  return fmi2OK;
}

fmi2Status setContinuousStates(const char* function, FmuInstance& instance, const fmi2Real x[],
                               std::size_t nx) {
  if (checkStates(instance, x, nx, function) != fmi2OK) return fmi2Error;
  // All states are written before the evaluation, which would otherwise mix old and new ones.
  for (std::size_t i = 0; i < nx; ++i) *instance.realVars[stateReferences[i]] = x[i];
  computeModelVariables(instance.continuousTimeMode == 0);
  return fmi2OK;
}

fmi2Status getContinuousStates(const char* function, FmuInstance& instance, fmi2Real x[],
                               std::size_t nx) {
  if (checkStates(instance, x, nx, function) != fmi2OK) return fmi2Error;
  for (std::size_t i = 0; i < nx; ++i) x[i] = *instance.realVars[stateReferences[i]];
  return fmi2OK;
}

fmi2Status getDerivatives(const char* function, FmuInstance& instance, fmi2Real derivatives[],
                          std::size_t nx) {
  if (checkStates(instance, derivatives, nx, function) != fmi2OK) return fmi2Error;
  computeDerivatives();
  // The length was tested against stateReferences, so derivativeReferences must have as many
  // entries, in the same order.
  for (std::size_t i = 0; i < nx; ++i) {
    derivatives[i] = *instance.realVars[derivativeReferences[i]];
  }
  return fmi2OK;
}

fmi2Status getNominalsOfContinuousStates(const char* function, FmuInstance& instance,
                                         fmi2Real nominals[], std::size_t nx) {
  if (checkStates(instance, nominals, nx, function) != fmi2OK) return fmi2Error;
  for (std::size_t i = 0; i < nx; ++i) nominals[i] = 1.0;
  return fmi2OK;
}

fmi2Status getEventIndicators(const char* function, FmuInstance& instance, fmi2Real indicators[],
                              std::size_t ni) {
  if (ni != eventIndicatorCount) {
    if (eventIndicatorCount == 0) {
      return failWith(instance, "%s: ni is %d; the model has no event indicators.", function,
                      static_cast<int>(ni));
    }
    return failWith(instance, "%s: ni is %d; the model has %d event indicators.", function,
                    static_cast<int>(ni), static_cast<int>(eventIndicatorCount));
  }
  if (ni != 0 && indicators == nullptr) {
    return failWith(instance, "%s: invalid memory access", function);
  }
  // Fills modelEventIndicators. In continuous-time mode the argument is false, so a master can ask
  // repeatedly while locating an event without changing the discrete outputs.
  computeModelVariables(instance.continuousTimeMode == 0);
  for (std::size_t i = 0; i < ni; ++i) indicators[i] = modelEventIndicators[i];
  return fmi2OK;
}

void enterEventMode(FmuInstance& instance) { instance.continuousTimeMode = 0; }

void enterContinuousTimeMode(FmuInstance& instance) { instance.continuousTimeMode = 1; }

// Evaluates with true whatever continuousTimeMode holds. The cleared info ends the master's event
// iteration after one call and defines no next event time, so its 0.0 is not one.
fmi2Status newDiscreteStates(const char* function, FmuInstance& instance, fmi2EventInfo* info) {
  if (info == nullptr) {
    return failWith(instance, namedFormat("", function, ": invalid memory access").text);
  }
  // The event's discrete outputs, from the states it came at.
  computeModelVariables(true);
  *info = fmi2EventInfo{fmi2False, fmi2False, fmi2False, fmi2False, fmi2False, 0.0};
  return fmi2OK;
}

// Evaluates nothing; the two false answers let the master go on integrating. The parameter
// enterEventMode hides the function of that name here.
fmi2Status completedIntegratorStep(const char* function, FmuInstance& instance,
                                   fmi2Boolean* enterEventMode, fmi2Boolean* terminateSimulation) {
  if (enterEventMode == nullptr || terminateSimulation == nullptr) {
    return failWith(instance, namedFormat("", function, ": invalid memory access").text);
  }
  *enterEventMode = fmi2False;
  *terminateSimulation = fmi2False;
  return fmi2OK;
}

fmi2Status getDirectionalDerivative(const char* function, FmuInstance& instance,
                                    const fmi2ValueReference unknowns[], std::size_t nUnknown,
                                    const fmi2ValueReference knowns[], std::size_t nKnown,
                                    const fmi2Real dvKnown[], fmi2Real dvUnknown[]) {
  if ((nUnknown != 0 && (unknowns == nullptr || dvUnknown == nullptr)) ||
      (nKnown != 0 && (knowns == nullptr || dvKnown == nullptr))) {
    return failWith(instance, "%s: invalid memory access", function);
  }
  const bool modelExchange = instance.fmuType == fmi2ModelExchange;
  // Both lists are checked before dvUnknown is written, so a refusal leaves the results untouched.
  for (std::size_t i = 0; i < nUnknown; ++i) {
    if (!holds(realOutputReferences, unknowns[i]) &&
        !(modelExchange && holds(derivativeReferences, unknowns[i]))) {
      return failWith(instance, "%s: Real %d is not %s.", function, static_cast<int>(unknowns[i]),
                      modelExchange ? "an output or a derivative" : "an output");
    }
  }
  for (std::size_t j = 0; j < nKnown; ++j) {
    if (!holds(realInputReferences, knowns[j]) &&
        !(modelExchange && holds(stateReferences, knowns[j]))) {
      return failWith(instance, "%s: Real %d is not %s.", function, static_cast<int>(knowns[j]),
                      modelExchange ? "an input or a state" : "an input");
    }
  }
  // One evaluation over dual numbers, seeded along the knowns' direction,
  // gives every unknown's derivative along it.
  for (std::size_t i = 0; i < nUnknown; ++i) dvUnknown[i] = 0.0;
  // Unknowns whose storage is never passed to take keep the 0.0 set above. Seeding one known with
  // 1.0 and the rest with 0.0 gives that known's column of the Jacobian.
  computeTangents(KnownSeeds{instance.realVars, knowns, dvKnown, nKnown},
                  UnknownResults{instance.realVars, unknowns, dvUnknown, nUnknown});
  return fmi2OK;
}
