// The communication step.
#include "fmi/communication_step.h"
#include "fmi/instance.h"
#include "fmi2_functions.h"

extern "C" {

fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                      fmi2Real communicationStepSize,
                      fmi2Boolean /*noSetFMUStatePriorToCurrentPoint*/) {
  FmuInstance* instance = liveInstance(c);
  if (instance == nullptr) return fmi2Error;
  return doStep(*instance, currentCommunicationPoint, communicationStepSize, "fmi2DoStep");
}

// Every step completes before fmi2DoStep returns, so there is never one to
// cancel.
fmi2Status fmi2CancelStep(fmi2Component /*c*/) { return fmi2OK; }
}
