#include "model/model_step.h"

#include <cstdint>

void modelStep(OutputHold hold) { modelStepWith(ThroughReferences{hold}); }

void advanceOneStep(ModelRecord* /*model*/, OutputHold hold) {
  advanceOneStepWith(ThroughReferences{hold});
}

// No step writes stopRequested, so the compiler may test it once for the
// whole run; a step that could set it would be tested before every step
// again.
int32_t advanceStepsByName(const ModelRecord* model, int32_t count, double* __restrict hold) {
  const ByName reach{hold};
  int32_t taken = 0;
  for (; taken < count; ++taken) {
    if (model->stopRequested != 0) break;
    advanceOneStepWith(reach);
  }
  return taken;
}

int32_t advanceStepsThroughReferences(const ModelRecord* model, int32_t count,
                                      double* const* realVars, double* hold) {
  const ThroughReferences reach{OutputHold{realVars, hold}};
  int32_t taken = 0;
  for (; taken < count; ++taken) {
    if (model->stopRequested != 0) break;
    advanceOneStepWith(reach);
  }
  return taken;
}
