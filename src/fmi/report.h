// Messages to the importer's logger. Errors are always sent; progress
// messages only while the instance's loggingOn is non-zero. The importer does
// the formatting, so the format and its arguments are passed through.
#ifndef OSTREL_REPORT_H
#define OSTREL_REPORT_H

#include "fmu_instance.h"

template <class... Args>
void reportTo(const fmi2CallbackFunctions& functions, const char* instanceName, fmi2Status status,
              const char* category, const char* format, Args... args) {
  functions.logger(functions.componentEnvironment, instanceName, status, category, format, args...);
}

template <class... Args>
void reportError(const FmuInstance& instance, const char* format, Args... args) {
  reportTo(instance.functions, instance.instanceName, fmi2Error, "error", format, args...);
}

template <class... Args>
void reportInfo(const FmuInstance& instance, const char* format, Args... args) {
  if (instance.loggingOn != 0) {
    reportTo(instance.functions, instance.instanceName, fmi2OK, "info", format, args...);
  }
}

#endif
