#include "fmi/communication_step.h"

#include <cmath>

#include "fmi/instance.h"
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

fmi2Status checkAndStep(FmuInstance& instance, fmi2Real currentCommunicationPoint,
                        fmi2Real communicationStepSize) {
  const int32_t count = localStepCount(communicationStepSize);
  if (!reportInfo(instance, "CommunicationStepSize=%.16g, LocalSolverStepSize=%.16g",
                  communicationStepSize, localStepSize)) {
    return fmi2Error;
  }
  const double tolerance = timeToleranceAt(currentCommunicationPoint, communicationStepSize);
  if (!isWholeLocalSteps(communicationStepSize, count, tolerance)) {
    const bool live = reportError(instance, "Stepsize must be non-negative and divisible by %.16g",
                                  localStepSize);
    return finishUnlessGone(instance, live, fmi2Error);
  }
  if (!isAtInstanceTime(instance, currentCommunicationPoint, tolerance)) {
    const bool live = reportError(instance, "CurrentCommunicationPoint is not equal to FMU time");
    return finishUnlessGone(instance, live, fmi2Error);
  }
  if (isWholeLocalSteps(communicationStepSize, count, timeTolerance)) {
    lastPassedStepSize = PassedStepSize{communicationStepSize, count};
  }
  // Adopting the importer's point keeps differences within tolerance from
  // adding up over many steps.
  instance.time = currentCommunicationPoint;
  if (!reportInfo(instance, "Local solver will do %d steps from t = %.16g.", count,
                  currentCommunicationPoint)) {
    return fmi2Error;
  }
  return stepAndFinish(instance, count, communicationStepSize);
}

fmi2Status tellStepFinished(const FmuInstance& instance, fmi2Status status) {
  const std::uint64_t released = releasedInstances;
  instance.functions.stepFinished(instance.functions.componentEnvironment, status);
  return releasedInstances == released ? status : fmi2Error;
}

fmi2Status stepAndFinish(FmuInstance& instance, int32_t count, fmi2Real communicationStepSize) {
  fmi2Status status = fmi2OK;
  if (advanceLocalSteps(instance.model, count, outputHoldOf(instance)) < count) {
    if (!reportStop(instance)) return fmi2Error;
    status = fmi2Error;
  }
  instance.time = instance.time + communicationStepSize;
  return finishStep(instance, status);
}

bool reportStop(const FmuInstance& instance) {
  return reportError(instance, "stop requested in fmi2DoStep");
}
