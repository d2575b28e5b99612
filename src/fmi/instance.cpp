#include "fmi/instance.h"

#include <atomic>
#include <cstring>
#include <limits>

#include "fmi/fmu_state.h"
#include "fmi/live_instance.h"
#include "fmi/report.h"
#include "heap.h"
#include "location/uri_to_local.h"
#include "model/model_data.h"
#include "ostrel_binding.h"
#include "ostrel_interface.h"

FmuInstance* currentInstance = nullptr;
std::uint64_t releasedInstances = 0;

const FmuInstance* liveInstanceRecord() { return currentInstance; }

namespace {

// Set from the moment an fmi2Instantiate claims the one instance until it is
// freed or the instantiation fails. Testing and setting it is one atomic
// step, so of two threads that instantiate at once only one gets an instance.
std::atomic_flag instanceClaimed = ATOMIC_FLAG_INIT;

constexpr char allocationError[] = ": Memory allocation error.";

char* copyText(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(allocateZeroed(size, 1));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

// A type without variables keeps its table null.
template <class Entry>
bool allocateTable(Entry*& table, std::size_t count) {
  if (count == 0) return true;
  table = static_cast<Entry*>(allocateZeroed(count, sizeof(Entry)));
  return table != nullptr;
}

void releaseInstance(FmuInstance* instance) {
  releaseBlock(instance->instanceName);
  releaseBlock(instance->guid);
  releaseBlock(instance->resourcePath);
  releaseBlock(instance->realVars);
  releaseBlock(instance->intVars);
  releaseBlock(instance->boolVars);
  releaseBlock(instance->stringVars);
  releaseBlock(instance->stringCapacities);
  releaseBlock(instance->outputHold);
  releaseAllStates(*instance);
  releaseBlock(instance);
  releasedInstances = releasedInstances + 1;
}

}  // namespace

bool isModelError(const char* errorStatus) {
  return errorStatus != nullptr && std::strcmp(errorStatus, simulationFinishedText) != 0;
}

FmuInstance* instantiate(const char* function, fmi2String instanceName, fmi2Type fmuType,
                         fmi2String fmuGUID, fmi2String fmuResourceLocation,
                         const fmi2CallbackFunctions* functions, fmi2Boolean visible,
                         fmi2Boolean loggingOn) {
  if (functions == nullptr || functions->logger == nullptr) return nullptr;
  if (instanceName == nullptr || instanceName[0] == '\0') {
    reportTo(*functions, "?", fmi2Error, "error",
             namedFormat("", function, ": Missing instance name.").text);
    return nullptr;
  }
  FmuInstance* instance = nullptr;
  bool claimed = false;
  // Every failure gives back what was taken so far, then reports once under
  // the caller's own name text: a logger that calls back into the unit finds
  // no instance half made.
  const auto fail = [&](const char* format, auto... args) -> FmuInstance* {
    if (instance != nullptr) {
      releaseInstance(instance);
      currentInstance = nullptr;
    }
    if (claimed) instanceClaimed.clear(std::memory_order_release);
    reportTo(*functions, instanceName, fmi2Error, "error", format, args...);
    return nullptr;
  };

  // The same with the caller's name before the text, as its layer names it.
  const auto failNamed = [&](const char* after, auto... args) -> FmuInstance* {
    return fail(namedFormat("", function, after).text, args...);
  };

  if (fmuType != fmi2ModelExchange && fmuType != fmi2CoSimulation) {
    return failNamed(": Unknown fmuType %d.", static_cast<int>(fmuType));
  }
  if (fmuGUID == nullptr || fmuGUID[0] == '\0') return failNamed(": Missing GUID.");
  if (std::strcmp(fmuGUID, modelGuid) != 0) {
    return failNamed(": Wrong GUID %s. Expected %s.", fmuGUID, modelGuid);
  }
  // The model's data exists once per process; a second instance would share it.
  if (instanceClaimed.test_and_set(std::memory_order_acquire)) {
    return failNamed(": Only one instance can be live at a time.");
  }
  claimed = true;

  instance = static_cast<FmuInstance*>(allocateZeroed(1, sizeof(FmuInstance)));
  currentInstance = instance;
  if (instance == nullptr) return failNamed(allocationError);

  instance->model = registeredModel;
  if (instance->model->errorStatus != nullptr) {
    fail("Error during model registration: %s\n", registeredModel->errorStatus);
    modelTerminate();
    return nullptr;
  }
  instance->instanceName = copyText(instanceName);
  if (instance->instanceName == nullptr) return failNamed(allocationError);
  instance->fmuType = fmuType;
  instance->realsSetAlone = fmuType == fmi2ModelExchange ? 0 : realVariableCount;
  instance->guid = copyText(fmuGUID);
  if (instance->guid == nullptr) return failNamed(allocationError);
  if (fmuResourceLocation != nullptr) {
    instance->resourcePath = uriToLocal(fmuResourceLocation);
    if (instance->resourcePath == nullptr) return failNamed(allocationError);
    if (instance->resourcePath[0] == '\0') {
      return failNamed(": uriToLocal cannot handle fmuResourceLocation.");
    }
  }
  instance->functions = *functions;
  instance->visible = visible;
  instance->loggingOn = loggingOn;
  instance->time = 0.0;
  instance->uncheckedEndLimit = std::numeric_limits<double>::infinity();
  if (instance->model->stopRequested != 0)
    return fail(namedFormat("stop requested in ", function, "").text);
  if (!allocateTable(instance->realVars, realVariableCount)) return failNamed(allocationError);
  if (!allocateTable(instance->intVars, integerVariableCount) ||
      !allocateTable(instance->boolVars, booleanVariableCount) ||
      !allocateTable(instance->stringVars, stringVariableCount) ||
      !allocateTable(instance->stringCapacities, stringVariableCount)) {
    return failNamed(allocationError);
  }
  if (!allocateTable(instance->outputHold, realOutputReferences.size())) {
    return failNamed(allocationError);
  }
  bindVariables(*instance);
  startMasterSignals();
  return instance;
}

void freeInstance(fmi2Component c) {
  FmuInstance* instance = liveInstance(c);
  if (instance == nullptr) return;
  // A logger that freed the instance while it was told has released it.
  if (isModelError(instance->model->errorStatus) &&
      !reportError(*instance, "%s", instance->model->errorStatus)) {
    return;
  }
  modelTerminate();
  releaseInstance(instance);
  currentInstance = nullptr;
  instanceClaimed.clear(std::memory_order_release);
}
