// The communication step: a whole number of fixed local steps.
#ifndef OSTREL_COMMUNICATION_STEP_H
#define OSTREL_COMMUNICATION_STEP_H

#include <cstdint>

#include "fmu_instance.h"

constexpr double timeTolerance = 1e-11;

// H / localStepSize rounded half up and truncated to 32 bits; the smallest
// 32-bit value when the quotient is NaN or does not fit.
int32_t localStepCount(fmi2Real communicationStepSize);

// The step-size test: non-negative and within timeTolerance of count local
// steps. NaN fails it.
bool isWholeLocalSteps(fmi2Real communicationStepSize, int32_t count);

// Run by fmi2DoStep: checks the step and the communication point, takes the
// local steps (stopping when the model asks), advances the instance's time
// and tells the importer's stepFinished, on every path.
fmi2Status doStep(FmuInstance& instance, fmi2Real currentCommunicationPoint,
                  fmi2Real communicationStepSize);

#endif
