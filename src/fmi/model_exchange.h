// The Model Exchange interface of an instance made with fmi2ModelExchange:
// the master sets the time and the state and integrates the derivatives
// itself. The model has no events, so event mode changes nothing.
#ifndef OSTREL_MODEL_EXCHANGE_H
#define OSTREL_MODEL_EXCHANGE_H

#include <cstddef>

#include "fmi/fmu_instance.h"

// Whether the instance was made for the interface of function; otherwise
// reports, once, that function belongs to the other interface.
bool servesModelExchange(const FmuInstance& instance, const char* function);
bool servesCoSimulation(const FmuInstance& instance, const char* function);

// A step (function) on a Model Exchange instance: reported, fmi2Error. Out
// of line and cold, so that a step keeps one test for it.
[[gnu::cold, gnu::noinline]] fmi2Status refuseStep(const char* function,
                                                   const FmuInstance& instance);

// The work of the Model Exchange functions, on an instance that serves
// them. Arrays are tested for presence and for their length against the
// model's states and event indicators. Failures report under the name of
// the calling function.
fmi2Status setTime(const char* function, FmuInstance& instance, fmi2Real time);
fmi2Status setContinuousStates(const char* function, FmuInstance& instance, const fmi2Real x[],
                               std::size_t nx);
fmi2Status getContinuousStates(const char* function, FmuInstance& instance, fmi2Real x[],
                               std::size_t nx);
fmi2Status getDerivatives(const char* function, FmuInstance& instance, fmi2Real derivatives[],
                          std::size_t nx);
fmi2Status getNominalsOfContinuousStates(const char* function, FmuInstance& instance,
                                         fmi2Real nominals[], std::size_t nx);
fmi2Status getEventIndicators(const char* function, FmuInstance& instance, fmi2Real indicators[],
                              std::size_t ni);
// Between fmi2EnterContinuousTimeMode and the next fmi2EnterEventMode the
// discrete outputs keep their values; an event's fmi2NewDiscreteStates
// computes them.
void enterEventMode(FmuInstance& instance);
void enterContinuousTimeMode(FmuInstance& instance);
fmi2Status newDiscreteStates(const char* function, FmuInstance& instance, fmi2EventInfo* info);
fmi2Status completedIntegratorStep(const char* function, FmuInstance& instance,
                                   fmi2Boolean* enterEventMode, fmi2Boolean* terminateSimulation);

// The directional derivative of both interfaces: in co-simulation of the
// outputs with respect to the inputs, in Model Exchange of the outputs and
// derivatives with respect to the inputs and states.
fmi2Status getDirectionalDerivative(const char* function, FmuInstance& instance,
                                    const fmi2ValueReference unknowns[], std::size_t nUnknown,
                                    const fmi2ValueReference knowns[], std::size_t nKnown,
                                    const fmi2Real dvKnown[], fmi2Real dvUnknown[]);

#endif
