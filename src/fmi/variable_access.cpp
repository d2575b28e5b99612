#include "fmi/variable_access.h"

void integerApplyHook() { static_cast<void>(currentInstance); }

fmi2Status failAccess(const FmuInstance& instance, const char* message) {
  reportError(instance, message);
  return fmi2Error;
}
