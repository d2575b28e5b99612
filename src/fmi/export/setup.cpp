// Inquiry, logging, experiment setup and mode transitions.
#include "fmi/communication_step.h"
#include "fmi/instance.h"
#include "fmi/modes.h"
#include "fmi2_functions.h"
#include "model/model_data.h"

extern "C" {

// Takes no handle, so it can be called before an instance exists, like fmi2GetVersion.
const char* fmi2GetTypesPlatform(void) { return "default"; }

const char* fmi2GetVersion(void) { return "2.0"; }

fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t /*nCategories*/,
                               const fmi2String /*categories*/[]) {
  FmuInstance* instance = liveInstance(c);
  if (instance == nullptr) return fmi2Error;
  // Comes before the flag changes, so that steps granted unchecked under the old setting are
  // settled first.
  settleUncheckedSteps(*instance);
  instance->loggingOn = loggingOn;
  return fmi2OK;
}

// Only startTime is used. The tolerance and the stop time are dropped, so a stop time given here
// does not bound the steps.
fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean /*toleranceDefined*/,
                               fmi2Real /*tolerance*/, fmi2Real startTime,
                               fmi2Boolean /*stopTimeDefined*/, fmi2Real /*stopTime*/) {
  FmuInstance* instance = liveInstance(c);
  if (instance == nullptr) return fmi2Error;
  return setupExperiment(*instance, startTime);
}

// Acts on the library's one model, whatever handle it is given.
fmi2Status fmi2EnterInitializationMode(fmi2Component /*c*/) {
  modelInitialize();
  return fmi2OK;
}

fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
  FmuInstance* instance = liveInstance(c);
  if (instance == nullptr) return fmi2Error;
  return exitInitializationMode("fmi2ExitInitializationMode", *instance);
}

// Leaves the model as it stands: modelTerminate runs in freeInstance, so the values outlive this
// call.
fmi2Status fmi2Terminate(fmi2Component /*c*/) { return fmi2OK; }

fmi2Status fmi2Reset(fmi2Component c) {
  FmuInstance* instance = liveInstance(c);
  if (instance == nullptr) return fmi2Error;
  return resetInstance("fmi2Reset", *instance);
}
}
