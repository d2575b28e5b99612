#include "model/model_step.h"

#include <cstdint>

void modelStep(OutputHold hold) { modelStepWith(ThroughReferences{hold}); }

void advanceOneStep(ModelRecord* /*model*/, OutputHold hold) {
  advanceOneStepWith(ThroughReferences{hold});
}

// No step writes stopRequested, so it is tested once for the whole run; a
// step that could set it would need the test before every step again. The
// times of every step but the last are overwritten unread, so only the last
// computes them: the others are the state's arithmetic alone.
int32_t advanceStepsByName(const ModelRecord* model, int32_t count, double* __restrict hold) {
  if (count <= 0 || model->stopRequested != 0) return 0;
  const ByNameUntimed untimed{{hold}};
  for (int32_t taken = 1; taken < count; ++taken) advanceOneStepWith(untimed);
  advanceOneStepWith(ByName{hold});
  return count;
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
