#include "fmi/communication_step.h"

#include <cmath>
#include <limits>

#include "fmi/instance.h"
#include "fmi/model_exchange.h"
#include "fmi/report.h"
#include "model/model_step.h"
#include "ostrel_interface.h"

int32_t localStepCount(fmi2Real communicationStepSize) {
  const double quotient = communicationStepSize / localStepSize + 0.5;
  // Truncation toward zero fits 32 bits exactly on this open interval; NaN
  // is outside every interval.
  if (quotient > -2147483649.0 && quotient < 2147483648.0) return static_cast<int32_t>(quotient);
  return INT32_MIN;
}

// A value passes only when it is provably within tolerance.
bool isWholeLocalSteps(fmi2Real communicationStepSize, int32_t count, double tolerance) {
  return communicationStepSize >= 0.0 &&
         std::fabs(communicationStepSize - static_cast<double>(count) * localStepSize) <= tolerance;
}

namespace {

// After a message whose logger freed the instance: no stepFinished, nothing
// more.
fmi2Status finishUnlessGone(const FmuInstance& instance, bool live, fmi2Status status) {
  return live ? finishStep(instance, status) : fmi2Error;
}

// Written so that NaN fails it, like the step-size test.
bool isAtInstanceTime(const FmuInstance& instance, fmi2Real communicationPoint, double tolerance) {
  return std::fabs(instance.time - communicationPoint) <= tolerance;
}

}  // namespace

PassedStepSize lastPassedStepSize{std::numeric_limits<double>::quiet_NaN(), 0};

// Each of the steps taken unchecked was of lastPassedStepSize.
void settleUncheckedSteps(FmuInstance& instance) {
  const uint64_t taken = instance.uncheckedStepsGranted - instance.uncheckedStepsLeft;
  instance.stepsSinceSet += taken;
  instance.localStepsSinceSet += taken * static_cast<uint64_t>(lastPassedStepSize.count);
  instance.uncheckedStepsGranted = instance.uncheckedStepsLeft = 0;
}

namespace {

// How far the step's end would lie from the time integrated since the master
// set the time, once count more local steps have run.
double driftAfter(const FmuInstance& instance, double end, int32_t count) {
  const uint64_t steps = instance.localStepsSinceSet + static_cast<uint64_t>(count);
  return end - (instance.timeSetAt + static_cast<double>(steps) * localStepSize);
}

// The steps a master may repeat this one unchecked: each adds at most the
// step's own difference from its local steps and a rounding of the time, so
// they may run while their sum keeps the drift within its bound and the time
// below twice its present size, and none ends past endLimit.
uint32_t uncheckedStepsFor(double end, double drift, fmi2Real communicationStepSize, int32_t count,
                           double endLimit) {
  const double scale = std::fabs(end) > 1.0 ? std::fabs(end) : 1.0;
  const double perStep =
      std::fabs(communicationStepSize - static_cast<double>(count) * localStepSize) +
      2.0 * spacingAt(2.0 * scale);
  double steps = (driftBound - std::fabs(drift)) / perStep;
  if (communicationStepSize > 0.0 && steps > scale / communicationStepSize) {
    steps = scale / communicationStepSize;
  }
  // A step short of the limit, so that no sum of the times can reach past it.
  if (communicationStepSize > 0.0) {
    const double room = (endLimit - end) / communicationStepSize - 1.0;
    if (steps > room) steps = room;
  }
  constexpr double most = 1e9;
  if (!(steps < most)) steps = steps >= most ? most : 0.0;
  return steps > 0.0 ? static_cast<uint32_t>(steps) : 0u;
}

// Counts from the time the master has set.
void noteTimeSet(FmuInstance& instance) {
  instance.timeSetAt = instance.time;
  instance.stepEndTime = instance.time;
  instance.stepsSinceSet = 0;
  instance.localStepsSinceSet = 0;
  instance.uncheckedStepsGranted = instance.uncheckedStepsLeft = 0;
}

}  // namespace

fmi2Status checkAndStep(FmuInstance& instance, fmi2Real currentCommunicationPoint,
                        fmi2Real communicationStepSize, const char* function) {
  // Only this path grants unchecked steps, so a Model Exchange instance,
  // refused here, never steps.
  if (instance.fmuType != fmi2CoSimulation) return refuseStep(function, instance);
  const int32_t count = localStepCount(communicationStepSize);
  if (!reportInfo(instance, "CommunicationStepSize=%.16g, LocalSolverStepSize=%.16g",
                  communicationStepSize, localStepSize)) {
    return fmi2Error;
  }
  settleUncheckedSteps(instance);
  // The master has set the time since the last step: count from there.
  if (!(instance.time == instance.stepEndTime)) noteTimeSet(instance);
  const double tolerance =
      timeToleranceAt(currentCommunicationPoint, communicationStepSize, instance.stepsSinceSet);
  if (!isWholeLocalSteps(communicationStepSize, count, tolerance)) {
    const bool live = reportError(instance, "Stepsize must be non-negative and divisible by %.16g",
                                  localStepSize);
    return finishUnlessGone(instance, live, fmi2Error);
  }
  if (!isAtInstanceTime(instance, currentCommunicationPoint, tolerance)) {
    const bool live = reportError(instance, "CurrentCommunicationPoint is not equal to FMU time");
    return finishUnlessGone(instance, live, fmi2Error);
  }
  const double end = currentCommunicationPoint + communicationStepSize;
  const double drift = driftAfter(instance, end, count);
  if (!(std::fabs(drift) <= driftBound)) {
    const bool live = reportError(
        instance,
        "Communication time %.16g would drift from the integrated time by %.3g, more than %.16g",
        end, drift, driftBound);
    return finishUnlessGone(instance, live, fmi2Error);
  }
  instance.stepsSinceSet += 1;
  instance.localStepsSinceSet += static_cast<uint64_t>(count);
  if (isWholeLocalSteps(communicationStepSize, count, timeTolerance)) {
    lastPassedStepSize = PassedStepSize{communicationStepSize, count};
  }
  if (instance.loggingOn == 0 && lastPassedStepSize.size == communicationStepSize) {
    instance.uncheckedStepsGranted = instance.uncheckedStepsLeft =
        uncheckedStepsFor(end, drift, communicationStepSize, count, instance.uncheckedEndLimit);
    const bool takenInline = count == 1 && liveStepsByName && modelRecord.stopRequested == 0 &&
                             modelRecord.simTimeStep == majorTimeStep &&
                             instance.functions.stepFinished == nullptr;
    instance.inlineStepSize =
        takenInline ? communicationStepSize : std::numeric_limits<double>::quiet_NaN();
  }
  // Adopting the importer's point keeps differences within tolerance from
  // adding up over many steps.
  instance.time = currentCommunicationPoint;
  if (!reportInfo(instance, "Local solver will do %d steps from t = %.16g.", count,
                  currentCommunicationPoint)) {
    return fmi2Error;
  }
  return stepAndFinish(instance, count, communicationStepSize, function);
}

fmi2Status tellStepFinished(const FmuInstance& instance, fmi2Status status) {
  const std::uint64_t released = releasedInstances;
  instance.functions.stepFinished(instance.functions.componentEnvironment, status);
  return releasedInstances == released ? status : fmi2Error;
}

fmi2Status stepAndFinish(FmuInstance& instance, int32_t count, fmi2Real communicationStepSize,
                         const char* function) {
  fmi2Status status = fmi2OK;
  if (advanceLocalSteps(instance.model, count, outputHoldOf(instance)) < count) {
    if (!reportStop(instance, function)) return fmi2Error;
    status = fmi2Error;
  }
  instance.time = instance.time + communicationStepSize;
  instance.stepEndTime = instance.time;
  return finishStep(instance, status);
}

fmi2Status stepOtherwise(FmuInstance& instance, fmi2Real currentCommunicationPoint,
                         fmi2Real communicationStepSize, const char* function) {
  if (repeatsPassedStep(instance, currentCommunicationPoint, communicationStepSize)) {
    --instance.uncheckedStepsLeft;
    return stepOnceOrMoreAndFinish(instance, lastPassedStepSize.count, currentCommunicationPoint,
                                   communicationStepSize, function);
  }
  return checkAndStep(instance, currentCommunicationPoint, communicationStepSize, function);
}

bool reportStop(const FmuInstance& instance, const char* function) {
  return reportError(instance, namedFormat("stop requested in ", function, "").text);
}
