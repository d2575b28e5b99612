/*
 * Lets callers read single settings of the live instance: each getter asks liveInstanceRecord
 * anew, keeps nothing between calls and tests for null before it touches a field.
 */
#include "location/instance_accessors.h"

#include "fmi/live_instance.h"

const char* currentResourcePath() {
  const FmuInstance* instance = liveInstanceRecord();
  return instance != nullptr ? instance->resourcePath : nullptr;
}

// Points into the instance record, so it must not be used once that record is gone.
const fmi2CallbackFunctions* currentFunctions() {
  const FmuInstance* instance = liveInstanceRecord();
  return instance != nullptr ? &instance->functions : nullptr;
}

fmi2Boolean currentVisible() {
  const FmuInstance* instance = liveInstanceRecord();
  return instance != nullptr ? instance->visible : 0;
}

fmi2Boolean currentLoggingOn() {
  const FmuInstance* instance = liveInstanceRecord();
  return instance != nullptr ? instance->loggingOn : 0;
}

const char* currentInstanceName() {
  const FmuInstance* instance = liveInstanceRecord();
  return instance != nullptr ? instance->instanceName : nullptr;
}
