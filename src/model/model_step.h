// One major step of the model: explicit Euler with the output held across it.
#ifndef OSTREL_MODEL_STEP_H
#define OSTREL_MODEL_STEP_H

#include <cstdint>

#include "model_record.h"
#include "output_hold.h"

// One local step, the output held in hold across the state update; an
// empty hold holds nothing. The record argument is the instance's model;
// every record is the one static record, so it is not consulted.
void advanceOneStep(ModelRecord* model, OutputHold hold);

// Up to count local steps, each advanceOneStep's work and each preceded by
// the test of model's stopRequested. Returns how many ran, fewer than a
// positive count only when the model asked to stop; the caller reports the
// stop. When the record's references lead where modelInitialize binds them
// and the hold's output reference is the model's output, the steps reach
// those objects by name, which lets the compiler keep the state in
// registers; the results are the same bits.
int32_t advanceLocalSteps(ModelRecord* model, int32_t count, OutputHold hold);

// One major step on the static record: output from the state at the start
// of the step, then the state update, the step counts and the model time.
// A record that modelInitialize never prepared reads as minor mode, so only
// the output is computed and no reference is followed.
void modelStep(OutputHold hold);

#endif
