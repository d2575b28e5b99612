// The communication step: a whole number of fixed local steps.
#ifndef OSTREL_COMMUNICATION_STEP_H
#define OSTREL_COMMUNICATION_STEP_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fmi/fmu_instance.h"
#include "fmi/instance.h"
#include "model/model_step.h"

constexpr double timeTolerance = 1e-11;
// How far the communication time may drift from the time the local steps
// have integrated since the master last set it: a tenth of a local step.
constexpr double driftBound = localStepSize / 10.0;
// Half the drift bound: a step or point off by a tenth of a local step is
// refused at any time.
constexpr double largestTimeTolerance = driftBound / 2.0;

// The spacing of doubles at x; NaN for NaN.
inline double spacingAt(double x) {
  const double magnitude = std::fabs(x);
  return std::nextafter(magnitude, std::numeric_limits<double>::infinity()) - magnitude;
}

// The tolerance of both tests of a step ending at cp + H, the steps-th
// since the master set the time: timeTolerance up to 1 s, then growing with
// the spacing of doubles; and for a master that sums its time, half a
// spacing for each sum it has made. Never above largestTimeTolerance. NaN
// gives timeTolerance; the tests still fail.
inline double timeToleranceAt(fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,
                              uint64_t steps) {
  const double end = currentCommunicationPoint + communicationStepSize;
  const double magnitude = std::fabs(end);
  double tolerance = timeTolerance * (magnitude > 1.0 ? magnitude : 1.0);
  const double summed = static_cast<double>(steps + 1) * (spacingAt(end) / 2.0);
  if (summed > tolerance) tolerance = summed;
  return tolerance < largestTimeTolerance ? tolerance : largestTimeTolerance;
}

// H / localStepSize rounded half up and truncated to 32 bits; the smallest
// 32-bit value when the quotient is NaN or does not fit.
int32_t localStepCount(fmi2Real communicationStepSize);

// The step-size test: non-negative and within tolerance of count local
// steps. NaN fails it.
bool isWholeLocalSteps(fmi2Real communicationStepSize, int32_t count, double tolerance);

// A step size that passed the step test within timeTolerance, the smallest
// tolerance at any point, and its count: it passes again wherever it comes.
// The size is NaN, equal to nothing, until one passes.
struct PassedStepSize {
  double size;
  int32_t count;
};
// Hidden in its declaration too, as every object of the unit: reached directly.
#pragma GCC visibility push(hidden)
extern PassedStepSize lastPassedStepSize;
#pragma GCC visibility pop

// The work of doStep from its tests on: refuses a Model Exchange instance,
// checks the step and the communication point, takes the local steps
// (stopping when the model asks), advances the instance's time and tells
// the importer's stepFinished, on every path. function is the calling
// layer's name for the step, for the reports that carry one.
fmi2Status checkAndStep(FmuInstance& instance, fmi2Real currentCommunicationPoint,
                        fmi2Real communicationStepSize, const char* function);

// Reports the model's request to stop in function; false when the logger
// freed the instance.
[[gnu::cold]] bool reportStop(const FmuInstance& instance, const char* function);

// Calls the importer's stepFinished. A stepFinished that freed the instance
// turns the result into fmi2Error. Out of line, so that a step without the
// callback keeps nothing for it.
fmi2Status tellStepFinished(const FmuInstance& instance, fmi2Status status);

// Tells the importer's stepFinished, if it gave one.
inline fmi2Status finishStep(const FmuInstance& instance, fmi2Status status) {
  if (instance.functions.stepFinished == nullptr) return status;
  return tellStepFinished(instance, status);
}

// Takes count local steps, then advances the instance's time and tells the
// importer's stepFinished; the step and the point have passed their tests.
// The steps report nothing, so a stop is told after the steps that ran
// before it.
fmi2Status stepAndFinish(FmuInstance& instance, int32_t count, fmi2Real communicationStepSize,
                         const char* function);

// stepAndFinish from the importer's point, with the one local step of a
// tightly coupled master taken here: that way makes no call, so it needs no
// frame. The by-name step names the one record, so its stop request is
// tested there; nothing in the step reads the time, so it is set once.
inline fmi2Status stepOnceOrMoreAndFinish(FmuInstance& instance, int32_t count,
                                          fmi2Real currentCommunicationPoint,
                                          fmi2Real communicationStepSize, const char* function) {
  if (count == 1 && liveStepsByName && modelRecord.stopRequested == 0) {
    advanceOneStepByName(outputHoldOf(instance));
    instance.time = currentCommunicationPoint + communicationStepSize;
    instance.stepEndTime = instance.time;
    return finishStep(instance, fmi2OK);
  }
  instance.time = currentCommunicationPoint;
  return stepAndFinish(instance, count, communicationStepSize, function);
}

// Whether two doubles are the same bits: stricter than ==, and cheaper.
inline bool sameBits(double a, double b) {
  uint64_t x;
  uint64_t y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// Counts the steps taken unchecked since the last checked one and grants no
// more; run before anything that counts them, or that the unchecked steps
// would miss (logging switched on).
void settleUncheckedSteps(FmuInstance& instance);

// Whether the master repeats its step size from exactly the time the unit's
// last step left, while the steps granted for it last (none while logging is
// on): then neither test is needed again and there is no message.
inline bool repeatsPassedStep(const FmuInstance& instance, fmi2Real currentCommunicationPoint,
                              fmi2Real communicationStepSize) {
  return instance.uncheckedStepsLeft != 0 && communicationStepSize == lastPassedStepSize.size &&
         sameBits(currentCommunicationPoint, instance.time) &&
         sameBits(instance.time, instance.stepEndTime);
}

// Whether the master repeats its step from exactly the time the unit's last
// step left, and that step is one local step the caller may take inline
// with takeRepeatedLocalStep: repeatsPassedStep of a grant whose
// inlineStepSize is the step size.
inline bool repeatsOneLocalStep(const FmuInstance& instance, fmi2Real currentCommunicationPoint,
                                fmi2Real communicationStepSize) {
  return instance.uncheckedStepsLeft != 0 && communicationStepSize == instance.inlineStepSize &&
         sameBits(currentCommunicationPoint, instance.time) &&
         sameBits(currentCommunicationPoint, instance.stepEndTime);
}

// The step repeatsOneLocalStep admitted; its status is fmi2OK. Nothing in
// the step reads the time, so it is set once.
inline void takeRepeatedLocalStep(FmuInstance& instance, fmi2Real currentCommunicationPoint,
                                  fmi2Real communicationStepSize) {
  --instance.uncheckedStepsLeft;
  advanceMajorStepByName(outputHoldOf(instance));
  instance.time = currentCommunicationPoint + communicationStepSize;
  instance.stepEndTime = instance.time;
}

// The step of doStep that is not the repeated one local step: out of line,
// so that the inline step makes no call and needs no frame.
[[gnu::noinline]] fmi2Status stepOtherwise(FmuInstance& instance,
                                           fmi2Real currentCommunicationPoint,
                                           fmi2Real communicationStepSize, const char* function);

// The step of both layers, function the layer's name for it; the results
// are those of the tests and the local steps, whichever way is taken.
inline fmi2Status doStep(FmuInstance& instance, fmi2Real currentCommunicationPoint,
                         fmi2Real communicationStepSize, const char* function) {
  if (repeatsOneLocalStep(instance, currentCommunicationPoint, communicationStepSize)) {
    takeRepeatedLocalStep(instance, currentCommunicationPoint, communicationStepSize);
    return fmi2OK;
  }
  return stepOtherwise(instance, currentCommunicationPoint, communicationStepSize, function);
}

#endif
