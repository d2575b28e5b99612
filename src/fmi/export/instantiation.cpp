// Creation and destruction of instances.
#include "fmi/instance.h"
#include "fmi2_functions.h"

extern "C" {

// The literal name is passed down because instantiate reports its refusals under it; each refusal
// comes back as null.
fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String fmuResourceLocation,
                              const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                              fmi2Boolean loggingOn) {
  return instantiate("fmi2Instantiate", instanceName, fmuType, fmuGUID, fmuResourceLocation,
                     functions, visible, loggingOn);
}

// A null or already freed handle is ignored, and nothing is reported.
void fmi2FreeInstance(fmi2Component c) { freeInstance(c); }
}
