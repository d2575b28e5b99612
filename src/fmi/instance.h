// Creation, registration and release of the one live FmuInstance.
#ifndef OSTREL_INSTANCE_H
#define OSTREL_INSTANCE_H

#include <cstdint>

#include "fmi/fmu_instance.h"
#include "model/output_hold.h"

// The most recently created instance while it is live; null before the
// first, after a failed instantiation and after fmi2FreeInstance. The model
// step receives its output hold from the callers below; the path services
// read it through liveInstanceRecord. Declared hidden, as it is defined,
// so that other files reach it directly, not through the global offset table.
#pragma GCC visibility push(hidden)
extern FmuInstance* currentInstance;

// How many instances have been released since the library was loaded. A
// callback that frees the instance it was called for changes it, also when
// it then makes a new instance at the same address.
extern std::uint64_t releasedInstances;
#pragma GCC visibility pop

// The handle as the live instance, or null for any other handle (null,
// freed, never issued). Every exported function that uses its handle asks
// this first. It returns the handle itself, which is the live instance:
// the caller keeps using the register it came in.
inline FmuInstance* liveInstance(fmi2Component c) {
  return (c != nullptr && c == currentInstance) ? static_cast<FmuInstance*>(c) : nullptr;
}

// What the model step holds the instance's outputs in.
inline OutputHold outputHoldOf(FmuInstance& instance) {
  return OutputHold{instance.realVars, instance.outputHold};
}

// The work of fmi2Instantiate: checks, registration, resource location and
// variable binding. Returns null, having released everything it took, on
// every failure; reports under function, the calling layer's name.
FmuInstance* instantiate(const char* function, fmi2String instanceName, fmi2Type fmuType,
                         fmi2String fmuGUID, fmi2String fmuResourceLocation,
                         const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                         fmi2Boolean loggingOn);

// The work of fmi2FreeInstance; handles other than the live one are ignored.
void freeInstance(fmi2Component c);

// True when an errorStatus is one to report: set and not the normal end.
bool isModelError(const char* errorStatus);

#endif
