// Inquiry, logging, creation, reset and destruction of instances.
#include <limits>

#include "fmi/communication_step.h"
#include "fmi/modes.h"
#include "fmi3/layer.h"
#include "fmi3_functions.h"

extern "C" {

// Hands the life cycle of instances to the layer's shared helpers. Both supported kinds are
// created by instantiateFmi3, told apart by two flags, while scheduled execution gets a null
// instance and, where a callback was given, a message. Changing the logging and resetting first
// turn the handle into a live Fmi3Instance and return fmi3Error if there is none. The core below
// works with FMI 2 types and statuses, so booleans and results are converted on the way in and
// out.
const char* fmi3GetVersion(void) { return "3.0"; }

fmi3Status fmi3SetDebugLogging(fmi3Instance instance, fmi3Boolean loggingOn, size_t nCategories,
                               const fmi3String categories[]) {
  // The category names are never read: the array is only checked for being there, and the flag
  // switches logging as a whole.
  Fmi3Instance* in = liveFmi3Instance(instance);
  if (in == nullptr) return fmi3Error;
  if (nCategories > 0 && categories == nullptr) {
    return refuse(*in, "fmi3SetDebugLogging", "Missing categories argument.");
  }
  // Comes before the flag changes, so that steps still open are settled under the logging setting
  // they were taken with.
  settleUncheckedSteps(*in->core);
  in->core->loggingOn = loggingOn ? fmi2True : fmi2False;
  // Has to follow the assignment, so that it works from the new flag.
  refreshFastAccess(*in);
  return fmi3OK;
}

fmi3Instance fmi3InstantiateModelExchange(fmi3String instanceName, fmi3String instantiationToken,
                                          fmi3String resourcePath, fmi3Boolean visible,
                                          fmi3Boolean loggingOn,
                                          fmi3InstanceEnvironment instanceEnvironment,
                                          fmi3LogMessageCallback logMessage) {
  // The two literals stand where co-simulation passes false and the master's eventModeUsed: Model
  // Exchange has Event Mode without being asked.
  return instantiateFmi3("fmi3InstantiateModelExchange", instanceName, instantiationToken,
                         resourcePath, visible, loggingOn, true, true, instanceEnvironment,
                         logMessage);
}

// Intermediate updates are never sent: a step takes its local steps without
// a point a master could take part in.
fmi3Instance fmi3InstantiateCoSimulation(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath,
    fmi3Boolean visible, fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,
    fmi3Boolean /*earlyReturnAllowed*/,
    const fmi3ValueReference /*requiredIntermediateVariables*/[],
    size_t /*nRequiredIntermediateVariables*/, fmi3InstanceEnvironment instanceEnvironment,
    fmi3LogMessageCallback logMessage, fmi3IntermediateUpdateCallback /*intermediateUpdate*/) {
  return instantiateFmi3("fmi3InstantiateCoSimulation", instanceName, instantiationToken,
                         resourcePath, visible, loggingOn, false, eventModeUsed,
                         instanceEnvironment, logMessage);
}

// The model has no clocks to schedule.
fmi3Instance fmi3InstantiateScheduledExecution(
    fmi3String /*instanceName*/, fmi3String /*instantiationToken*/, fmi3String /*resourcePath*/,
    fmi3Boolean /*visible*/, fmi3Boolean /*loggingOn*/, fmi3InstanceEnvironment instanceEnvironment,
    fmi3LogMessageCallback logMessage, fmi3ClockUpdateCallback /*clockUpdate*/,
    fmi3LockPreemptionCallback /*lockPreemption*/,
    fmi3UnlockPreemptionCallback /*unlockPreemption*/) {
  // No instance exists that refuse could report through, so the message goes straight to the
  // master's callback, which may be null.
  if (logMessage != nullptr) {
    logMessage(instanceEnvironment, fmi3Error, "error",
               "fmi3InstantiateScheduledExecution: The unit has no scheduled execution.");
  }
  return nullptr;
}

void fmi3FreeInstance(fmi3Instance instance) { freeFmi3Instance(instance); }

fmi3Status fmi3Reset(fmi3Instance instance) {
  Fmi3Instance* in = liveFmi3Instance(instance);
  if (in == nullptr) return fmi3Error;
  const LiveWatch watch = watchLive();
  const fmi2Status status = resetInstance("fmi3Reset", *in->core);
  // The instance may be gone once the core returns, so the watch taken before the call is asked
  // before anything in it is touched again.
  if (!stillLive(watch)) return fmi3Error;
  if (status != fmi2OK) return settle(*in, watch, status);
  setMode(*in, Fmi3Mode::instantiated);
  // Forgets the stop time of the previous run; infinity is also what fmi3EnterInitializationMode
  // stores when no stop time is defined.
  in->stopTimeDefined = false;
  in->stopTime = std::numeric_limits<double>::infinity();
  return fmi3OK;
}
}
