// The Model Exchange functions, and the directional derivatives of both
// interfaces. Each Model Exchange function refuses a co-simulation instance.
#include "fmi/model_exchange.h"

#include "fmi/instance.h"
#include "fmi2_functions.h"

namespace {

// The live instance when it serves Model Exchange, else null (reported).
FmuInstance* modelExchangeInstance(fmi2Component c, const char* function) {
  // liveInstance compares the pointer without reading through it, so a stale or foreign handle can
  // be turned away here.
  FmuInstance* instance = liveInstance(c);
  // The order matters: servesModelExchange takes a reference, so the null test must come first.
  // liveInstance reports nothing itself; the function name goes to the second test for its
  // message.
  if (instance == nullptr || !servesModelExchange(*instance, function)) return nullptr;
  return instance;
}

}  // namespace

extern "C" {

// The pattern of the functions below: the guard yields either an instance that may be dereferenced
// or null, which becomes fmi2Error before the worker is called. The name is given twice, to the
// guard and to the worker, and both must match the exported function.
fmi2Status fmi2SetTime(fmi2Component c, fmi2Real time) {
  FmuInstance* instance = modelExchangeInstance(c, "fmi2SetTime");
  if (instance == nullptr) return fmi2Error;
  return setTime("fmi2SetTime", *instance, time);
}

// Neither x nor nx is tested at this level. Both go on as given, so a check on the length or on a
// null array has its place in setContinuousStates.
fmi2Status fmi2SetContinuousStates(fmi2Component c, const fmi2Real x[], size_t nx) {
  FmuInstance* instance = modelExchangeInstance(c, "fmi2SetContinuousStates");
  if (instance == nullptr) return fmi2Error;
  return setContinuousStates("fmi2SetContinuousStates", *instance, x, nx);
}

fmi2Status fmi2GetContinuousStates(fmi2Component c, fmi2Real x[], size_t nx) {
  FmuInstance* instance = modelExchangeInstance(c, "fmi2GetContinuousStates");
  if (instance == nullptr) return fmi2Error;
  return getContinuousStates("fmi2GetContinuousStates", *instance, x, nx);
}

fmi2Status fmi2GetDerivatives(fmi2Component c, fmi2Real derivatives[], size_t nx) {
  FmuInstance* instance = modelExchangeInstance(c, "fmi2GetDerivatives");
  if (instance == nullptr) return fmi2Error;
  return getDerivatives("fmi2GetDerivatives", *instance, derivatives, nx);
}

fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component c, fmi2Real x_nominal[], size_t nx) {
  FmuInstance* instance = modelExchangeInstance(c, "fmi2GetNominalsOfContinuousStates");
  if (instance == nullptr) return fmi2Error;
  return getNominalsOfContinuousStates("fmi2GetNominalsOfContinuousStates", *instance, x_nominal,
                                       nx);
}

// ni counts event indicators, not states, so it is a different length from the nx of the functions
// above.
fmi2Status fmi2GetEventIndicators(fmi2Component c, fmi2Real eventIndicators[], size_t ni) {
  FmuInstance* instance = modelExchangeInstance(c, "fmi2GetEventIndicators");
  if (instance == nullptr) return fmi2Error;
  return getEventIndicators("fmi2GetEventIndicators", *instance, eventIndicators, ni);
}

fmi2Status fmi2EnterEventMode(fmi2Component c) {
  FmuInstance* instance = modelExchangeInstance(c, "fmi2EnterEventMode");
  if (instance == nullptr) return fmi2Error;
  // Returns no status, so once the guard has passed this call reports success. It ends the span in
  // which the discrete outputs keep their values.
  enterEventMode(*instance);
  return fmi2OK;
}

fmi2Status fmi2NewDiscreteStates(fmi2Component c, fmi2EventInfo* fmi2eventInfo) {
  FmuInstance* instance = modelExchangeInstance(c, "fmi2NewDiscreteStates");
  if (instance == nullptr) return fmi2Error;
  return newDiscreteStates("fmi2NewDiscreteStates", *instance, fmi2eventInfo);
}

fmi2Status fmi2EnterContinuousTimeMode(fmi2Component c) {
  FmuInstance* instance = modelExchangeInstance(c, "fmi2EnterContinuousTimeMode");
  if (instance == nullptr) return fmi2Error;
  // The counterpart of enterEventMode: from here continuousTimeMode is set, and the discrete
  // outputs hold until event mode is entered or the instance is reset.
  enterContinuousTimeMode(*instance);
  return fmi2OK;
}

// The importer's promise not to go back before this point is left unused: issued states stay in
// the instance's list until they are freed.
fmi2Status fmi2CompletedIntegratorStep(fmi2Component c,
                                       fmi2Boolean /*noSetFMUStatePriorToCurrentPoint*/,
                                       fmi2Boolean* enterEventMode,
                                       fmi2Boolean* terminateSimulation) {
  FmuInstance* instance = modelExchangeInstance(c, "fmi2CompletedIntegratorStep");
  if (instance == nullptr) return fmi2Error;
  // Inside this body the parameter enterEventMode hides the function of the same name, so that
  // function cannot be called here unqualified.
  return completedIntegratorStep("fmi2CompletedIntegratorStep", *instance, enterEventMode,
                                 terminateSimulation);
}

fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference vUnknown_ref[],
                                        size_t nUnknown, const fmi2ValueReference vKnown_ref[],
                                        size_t nKnown, const fmi2Real dvKnown[],
                                        fmi2Real dvUnknown[]) {
  // Uses liveInstance rather than modelExchangeInstance, which would refuse the co-simulation
  // instances that may call this function too.
  FmuInstance* instance = liveInstance(c);
  if (instance == nullptr) return fmi2Error;
  return getDirectionalDerivative("fmi2GetDirectionalDerivative", *instance, vUnknown_ref, nUnknown,
                                  vKnown_ref, nKnown, dvKnown, dvUnknown);
}
}
