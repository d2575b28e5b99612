// The communication step: a whole number of fixed local steps.
#ifndef OSTREL_COMMUNICATION_STEP_H
#define OSTREL_COMMUNICATION_STEP_H

#include <cmath>
#include <cstdint>

#include "fmu_instance.h"

constexpr double timeTolerance = 1e-11;
// A thousandth of the default local step: no larger tolerance can let a step
// that is not a whole number of local steps pass.
constexpr double largestTimeTolerance = 1e-8;

// The tolerance of both tests of a step ending at cp + H: timeTolerance up to
// 1 s, then growing with the spacing of doubles, which passes 1e-11 at 65536 s,
// up to largestTimeTolerance. NaN gives timeTolerance; the tests still fail.
inline double timeToleranceAt(fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize) {
  const double end = std::fabs(currentCommunicationPoint + communicationStepSize);
  const double tolerance = timeTolerance * (end > 1.0 ? end : 1.0);
  return tolerance < largestTimeTolerance ? tolerance : largestTimeTolerance;
}

// H / localStepSize rounded half up and truncated to 32 bits; the smallest
// 32-bit value when the quotient is NaN or does not fit.
int32_t localStepCount(fmi2Real communicationStepSize);

// The step-size test: non-negative and within tolerance of count local
// steps. NaN fails it.
bool isWholeLocalSteps(fmi2Real communicationStepSize, int32_t count, double tolerance);

// Run by fmi2DoStep: checks the step and the communication point, takes the
// local steps (stopping when the model asks), advances the instance's time
// and tells the importer's stepFinished, on every path.
fmi2Status doStep(FmuInstance& instance, fmi2Real currentCommunicationPoint,
                  fmi2Real communicationStepSize);

#endif
