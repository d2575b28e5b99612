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

// Written so that NaN fails it, like the step-size test.
bool isAtInstanceTime(const FmuInstance& instance, fmi2Real communicationPoint, double tolerance) {
  return std::fabs(instance.time - communicationPoint) <= tolerance;
}

// The status for stepFinished, and whether the instance outlived the
// messages; when it did not, neither stepFinished nor anything else follows.
struct StepOutcome {
  fmi2Status status;
  bool live;
};

StepOutcome takeStep(FmuInstance& instance, fmi2Real currentCommunicationPoint,
                     fmi2Real communicationStepSize) {
  const int32_t count = localStepCount(communicationStepSize);
  if (!reportInfo(instance, "CommunicationStepSize=%.16g, LocalSolverStepSize=%.16g",
                  communicationStepSize, localStepSize)) {
    return {fmi2Error, false};
  }
  const double tolerance = timeToleranceAt(currentCommunicationPoint, communicationStepSize);
  if (!isWholeLocalSteps(communicationStepSize, count, tolerance)) {
    return {fmi2Error, reportError(instance, "Stepsize must be non-negative and divisible by %.16g",
                                   localStepSize)};
  }
  if (!isAtInstanceTime(instance, currentCommunicationPoint, tolerance)) {
    return {fmi2Error, reportError(instance, "CurrentCommunicationPoint is not equal to FMU time")};
  }
  // Adopting the importer's point keeps differences within tolerance from
  // adding up over many steps.
  instance.time = currentCommunicationPoint;
  if (!reportInfo(instance, "Local solver will do %d steps from t = %.16g.", count,
                  currentCommunicationPoint)) {
    return {fmi2Error, false};
  }
  fmi2Status status = fmi2OK;
  // The steps report nothing, so a stop can be told after the steps that
  // ran before it.
  if (advanceLocalSteps(instance.model, count, outputHoldOf(instance)) < count) {
    if (!reportError(instance, "stop requested in fmi2DoStep")) return {fmi2Error, false};
    status = fmi2Error;
  }
  instance.time = instance.time + communicationStepSize;
  return {status, true};
}

}  // namespace

fmi2Status doStep(FmuInstance& instance, fmi2Real currentCommunicationPoint,
                  fmi2Real communicationStepSize) {
  const StepOutcome outcome = takeStep(instance, currentCommunicationPoint, communicationStepSize);
  if (!outcome.live) return fmi2Error;
  const fmi2StepFinished stepFinished = instance.functions.stepFinished;
  if (stepFinished == nullptr) return outcome.status;
  const std::uint64_t released = releasedInstances;
  stepFinished(instance.functions.componentEnvironment, outcome.status);
  return releasedInstances == released ? outcome.status : fmi2Error;
}
