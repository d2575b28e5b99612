/*
 * Reports a failed access with message as the format itself.
 */
#include "fmi/variable_access.h"

fmi2Status failAccess(const FmuInstance& instance, const char* message) {
  return failWith(instance, message);
}
