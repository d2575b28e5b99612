// The communication step.
#include "fmi/communication_step.h"
#include "fmi3/layer.h"
#include "fmi3_functions.h"

namespace {

// The results of a step the instance refused or failed.
[[gnu::cold, gnu::noinline]] fmi3Status failedStep(fmi3Instance instance, fmi2Status status,
                                                   fmi3Boolean* eventHandlingNeeded,
                                                   fmi3Boolean* terminateSimulation,
                                                   fmi3Boolean* earlyReturn,
                                                   fmi3Float64* lastSuccessfulTime) {
  const fmi3Status result = settleFailed(instance, status);
  *eventHandlingNeeded = false;
  *earlyReturn = false;
  *terminateSimulation = result == fmi3Error || result == fmi3Fatal;
  if (Fmi3Instance* in = liveFmi3Instance(instance)) *lastSuccessfulTime = in->core->time;
  return result;
}

}  // namespace

// The checks of a step that the fast path left: a missing result argument,
// or a step past the stop time by more than the time rule's tolerance,
// refused; any other step taken. Its arguments are fmi3DoStep's, so that
// the fast path passes them on as they came; outside the anonymous
// namespace, so that the compiler keeps the unused one rather than drop it
// and have the fast path move every argument after it.
[[gnu::cold, gnu::noinline]] fmi3Status checkedStep(
    fmi3Instance instance, fmi3Float64 currentCommunicationPoint, fmi3Float64 communicationStepSize,
    fmi3Boolean /*noSetFMUStatePriorToCurrentPoint*/, fmi3Boolean* eventHandlingNeeded,
    fmi3Boolean* terminateSimulation, fmi3Boolean* earlyReturn, fmi3Float64* lastSuccessfulTime) {
  constexpr char function[] = "fmi3DoStep";
  Fmi3Instance* in = coSimulationInstance(instance, inStep, function);
  if (in == nullptr) return fmi3Error;
  if (eventHandlingNeeded == nullptr || terminateSimulation == nullptr || earlyReturn == nullptr ||
      lastSuccessfulTime == nullptr) {
    return refuse(*in, function, "Missing result argument.");
  }
  const double end = currentCommunicationPoint + communicationStepSize;
  if (end > in->stopTime + timeToleranceAt(currentCommunicationPoint, communicationStepSize,
                                           in->core->stepsSinceSet)) {
    return refuse(*in, function, "The step ends at %.17g, past the stop time %.17g.", end,
                  in->stopTime);
  }
  const fmi2Status status =
      doStep(*in->core, currentCommunicationPoint, communicationStepSize, function);
  if (status != fmi2OK) {
    return failedStep(instance, status, eventHandlingNeeded, terminateSimulation, earlyReturn,
                      lastSuccessfulTime);
  }
  *eventHandlingNeeded = false;
  *terminateSimulation = false;
  *earlyReturn = false;
  *lastSuccessfulTime = in->core->time;
  return fmi3OK;
}

extern "C" {

// The model has no events and never ends a run itself: a step that
// succeeds reaches its end with nothing to handle. Only co-simulation has
// Step Mode. The fast path takes the repeated one local step inline and
// makes no call; every other step takes the checks. The instance grants
// unchecked steps only in Step Mode and none past the stop time, so the
// repeated step needs no test of either.
fmi3Status fmi3DoStep(fmi3Instance instance, fmi3Float64 currentCommunicationPoint,
                      fmi3Float64 communicationStepSize,
                      fmi3Boolean noSetFMUStatePriorToCurrentPoint,
                      fmi3Boolean* eventHandlingNeeded, fmi3Boolean* terminateSimulation,
                      fmi3Boolean* earlyReturn, fmi3Float64* lastSuccessfulTime) {
  if (isLiveLayer(instance) && eventHandlingNeeded != nullptr && terminateSimulation != nullptr &&
      earlyReturn != nullptr && lastSuccessfulTime != nullptr &&
      repeatsOneLocalStep(*static_cast<const Fmi3Instance*>(instance)->core,
                          currentCommunicationPoint, communicationStepSize)) {
    FmuInstance& core = *static_cast<const Fmi3Instance*>(instance)->core;
    takeRepeatedLocalStep(core, currentCommunicationPoint, communicationStepSize);
    *eventHandlingNeeded = false;
    *terminateSimulation = false;
    *earlyReturn = false;
    *lastSuccessfulTime = core.time;
    return fmi3OK;
  }
  return checkedStep(instance, currentCommunicationPoint, communicationStepSize,
                     noSetFMUStatePriorToCurrentPoint, eventHandlingNeeded, terminateSimulation,
                     earlyReturn, lastSuccessfulTime);
}
}
