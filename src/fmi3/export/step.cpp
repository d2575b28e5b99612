// The communication step.
#include "fmi/communication_step.h"
#include "fmi3/layer.h"
#include "fmi3_functions.h"

namespace {

[[gnu::cold, gnu::noinline]] fmi3Status refuseStep(Fmi3Instance& in, fmi3Float64 end,
                                                   fmi3Boolean* eventHandlingNeeded,
                                                   fmi3Boolean* terminateSimulation,
                                                   fmi3Boolean* earlyReturn,
                                                   fmi3Float64* lastSuccessfulTime) {
  constexpr char function[] = "fmi3DoStep";
  if (eventHandlingNeeded == nullptr || terminateSimulation == nullptr || earlyReturn == nullptr ||
      lastSuccessfulTime == nullptr) {
    return refuse(in, function, "Missing result argument.");
  }
  return refuse(in, function, "The step ends at %.17g, past the stop time %.17g.", end,
                in.stopTime);
}

}  // namespace

extern "C" {

// The model has no events and never ends a run itself: a step that
// succeeds reaches its end with nothing to handle.
fmi3Status fmi3DoStep(fmi3Instance instance, fmi3Float64 currentCommunicationPoint,
                      fmi3Float64 communicationStepSize,
                      fmi3Boolean /*noSetFMUStatePriorToCurrentPoint*/,
                      fmi3Boolean* eventHandlingNeeded, fmi3Boolean* terminateSimulation,
                      fmi3Boolean* earlyReturn, fmi3Float64* lastSuccessfulTime) {
  Fmi3Instance* in = coSimulationInstance(instance, inStep, "fmi3DoStep");
  if (in == nullptr) return fmi3Error;
  if (eventHandlingNeeded == nullptr || terminateSimulation == nullptr || earlyReturn == nullptr ||
      lastSuccessfulTime == nullptr ||
      (in->stopTimeDefined &&
       currentCommunicationPoint + communicationStepSize >
           in->stopTime + timeToleranceAt(currentCommunicationPoint, communicationStepSize,
                                          in->core->stepsSinceSet))) {
    return refuseStep(*in, currentCommunicationPoint + communicationStepSize, eventHandlingNeeded,
                      terminateSimulation, earlyReturn, lastSuccessfulTime);
  }
  const LiveWatch watch = watchLive();
  const fmi2Status status = doStep(*in->core, currentCommunicationPoint, communicationStepSize);
  if (status != fmi2OK) {
    const fmi3Status result = settle(*in, watch, status);
    if (stillLive(watch)) *lastSuccessfulTime = in->core->time;
    *eventHandlingNeeded = false;
    *terminateSimulation = result == fmi3Error || result == fmi3Fatal;
    *earlyReturn = false;
    return result;
  }
  *eventHandlingNeeded = false;
  *terminateSimulation = false;
  *earlyReturn = false;
  *lastSuccessfulTime = in->core->time;
  return fmi3OK;
}
}
