#include "fmi/variable_access.h"

void integerApplyHook() { static_cast<void>(currentInstance); }

fmi2Status failAccess(const FmuInstance& instance, const char* message) {
  return failWith(instance, message);
}
