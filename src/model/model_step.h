// One major step of the model: explicit Euler with the output held across it.
#ifndef OSTREL_MODEL_STEP_H
#define OSTREL_MODEL_STEP_H

#include "model_record.h"

// Run once by fmi2ExitInitializationMode and once per local step of
// fmi2DoStep. The argument is the instance's model; every record is the one
// static record, so it is not consulted.
void advanceOneStep(ModelRecord* model);

// One major step on the static record: output from the state at the start
// of the step, then the state update, the step counts and the model time.
// A record that modelInitialize never prepared reads as minor mode, so only
// the output is computed and no reference is followed.
void modelStep();

// One explicit Euler step of the state, reaching everything through the
// solver descriptor.
void eulerUpdate(SolverInfo* solverInfo);

// x' into the vector the record's derivatives refers to; reads the input as
// it stands when the step runs.
void modelDerivatives();

// Save and restore the output in currentInstance's outputHold around the
// state update; nothing happens when no instance is live.
void holdOutputs();
void restoreOutputs();

#endif
