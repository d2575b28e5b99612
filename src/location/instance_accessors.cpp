#include "location/instance_accessors.h"

#include "fmi/instance.h"

const char* currentResourcePath() {
  return currentInstance != nullptr ? currentInstance->resourcePath : nullptr;
}

const fmi2CallbackFunctions* currentFunctions() {
  return currentInstance != nullptr ? &currentInstance->functions : nullptr;
}

fmi2Boolean currentVisible() { return currentInstance != nullptr ? currentInstance->visible : 0; }

fmi2Boolean currentLoggingOn() {
  return currentInstance != nullptr ? currentInstance->loggingOn : 0;
}

const char* currentInstanceName() {
  return currentInstance != nullptr ? currentInstance->instanceName : nullptr;
}
