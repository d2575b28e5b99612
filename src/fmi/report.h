// Messages to the importer's logger. Errors are always sent; progress
// messages only while the instance's loggingOn is non-zero. The importer does
// the formatting, so the format and its arguments are passed through.
//
// The logger may call back into the unit, and may free the instance. So the
// instance helpers return whether the instance is still live once the logger
// has returned; a caller that gets false must return fmi2Error at once,
// without touching the instance or making another callback.
#ifndef OSTREL_REPORT_H
#define OSTREL_REPORT_H

#include <cstdio>

#include "fmi/instance.h"

// A message format that names the calling function as its layer names it:
// before, the name, after. The name is a text of the unit's own, with no
// '%' in it, so that the result is a format as a literal would be, the
// same for the master to read; the arguments follow it as they would.
struct NamedFormat {
  char text[256];
};
inline NamedFormat namedFormat(const char* before, const char* function, const char* after) {
  NamedFormat format;
  std::snprintf(format.text, sizeof format.text, "%s%s%s", before, function, after);
  return format;
}

template <class... Args>
void reportTo(const fmi2CallbackFunctions& functions, const char* instanceName, fmi2Status status,
              const char* category, const char* format, Args... args) {
  functions.logger(functions.componentEnvironment, instanceName, status, category, format, args...);
}

template <class... Args>
[[nodiscard]] bool reportError(const FmuInstance& instance, const char* format, Args... args) {
  const std::uint64_t released = releasedInstances;
  reportTo(instance.functions, instance.instanceName, fmi2Error, "error", format, args...);
  return releasedInstances == released;
}

// With logging off nothing is sent and the instance is certainly live.
template <class... Args>
[[nodiscard]] bool reportInfo(const FmuInstance& instance, const char* format, Args... args) {
  if (instance.loggingOn == 0) return true;
  const std::uint64_t released = releasedInstances;
  reportTo(instance.functions, instance.instanceName, fmi2OK, "info", format, args...);
  return releasedInstances == released;
}

// For a report on a path that returns fmi2Error next: whatever the logger
// did, nothing more is done.
template <class... Args>
fmi2Status failWith(const FmuInstance& instance, const char* format, Args... args) {
  static_cast<void>(reportError(instance, format, args...));
  return fmi2Error;
}

#endif
