#include "model/model_step.h"

#include <cstdint>

#include "fmi/instance.h"
#include "model/model_data.h"
#include "ostrel_interface.h"

namespace {
constexpr double twoToThe32 = 4294967296.0;
constexpr uint32_t lastLowTick = 4294967295u;
}  // namespace

void holdOutputs() {
  if (FmuInstance* instance = currentInstance) {
    instance->outputHold[0] = *instance->realVars[yReference];
  }
}

void restoreOutputs() {
  if (FmuInstance* instance = currentInstance) {
    *instance->realVars[yReference] = instance->outputHold[0];
  }
}

void modelDerivatives() {
  double* derivative = modelRecord.derivatives;
  derivative[0] = stateGain * modelState;
  derivative[0] = derivative[0] + modelInput;
}

void eulerUpdate(SolverInfo* solverInfo) {
  const double finalTime = solverInfo->targetTime;
  const double h = *solverInfo->stepSizeRef;
  double* x = *solverInfo->contStatesRef;
  double* f0 = solverInfo->workVectorsRef[0];
  *solverInfo->simTimeStepRef = minorTimeStep;
  *solverInfo->derivativesRef = f0;
  modelDerivatives();
  **solverInfo->timeRef = finalTime;
  x[0] = x[0] + (h * f0[0]);
  *solverInfo->simTimeStepRef = majorTimeStep;
}

void modelStep() {
  ModelRecord& model = modelRecord;
  const bool major = model.simTimeStep == majorTimeStep;
  if (major) {
    // The end time comes from the step count, never from summing h, so it
    // does not drift over long runs.
    const double h = model.stepSize;
    if (model.clockTick0 == lastLowTick) {
      const uint32_t high = model.clockTickHigh0 + 1u;
      model.solverInfo.targetTime = (static_cast<double>(high) * h) * twoToThe32;
    } else {
      const double low = static_cast<double>(model.clockTick0 + 1u) * h;
      const double highPart = (static_cast<double>(model.clockTickHigh0) * h) * twoToThe32;
      model.solverInfo.targetTime = low + highPart;
    }
  }
  modelOutput = outputGain * modelState;
  if (major) {
    holdOutputs();
    eulerUpdate(&model.solverInfo);
    if (++model.clockTick0 == 0) ++model.clockTickHigh0;
    *model.modelTimeRef = model.solverInfo.targetTime;
    if (++model.clockTick1 == 0) ++model.clockTickHigh1;
  }
}

void advanceOneStep(ModelRecord* /*model*/) {
  modelStep();
  restoreOutputs();
}
