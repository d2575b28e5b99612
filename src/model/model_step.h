// One major step of the model: explicit Euler with the output held across it.
#ifndef OSTREL_MODEL_STEP_H
#define OSTREL_MODEL_STEP_H

#include <cstdint>

#include "model/model_data.h"
#include "model/model_record.h"
#include "model/model_step_ways.h"
#include "model/output_hold.h"
#include "ostrel_interface.h"

// One local step, the output held in hold across the state update; an
// empty hold holds nothing. The record argument is the instance's model;
// every record is the one static record, so it is not consulted.
void advanceOneStep(ModelRecord* model, OutputHold hold);

// The two ways of advanceLocalSteps. The hold is the live instance's own
// heap block, which nothing else in a step reaches; restrict tells the
// compiler so, and it honours restrict on the parameters of a function that
// is not inlined into its caller, which a function of another file is not.
int32_t advanceStepsByName(const ModelRecord* model, int32_t count, double* __restrict hold);
// Its parts are passed apart, so that no record of them is built in memory.
int32_t advanceStepsThroughReferences(const ModelRecord* model, int32_t count,
                                      double* const* realVars, double* hold);

// Whether the steps may reach the record's objects by name: decided once
// for the record, when bindModelReferences binds it; per call only for the
// hold, whose output reference the caller may have moved. A record cleared
// since reads as minor mode, where both ways compute the output alone.
inline bool canAdvanceByName(OutputHold hold) {
  return modelReferencesBound && holdsOutputByName(hold);
}

// One local step by name, inline for the one step of a tightly coupled
// master; canAdvanceByName (or liveStepsByName for the live instance's
// hold) must hold and the model must not have asked to stop.
inline void advanceOneStepByName(OutputHold hold) {
  advanceOneStepWith(ByNameHoldingLate{{hold.values}});
}

// advanceOneStepByName on a record in major mode, as every record is that
// a checked step has left, until it is restored or initialized again.
inline void advanceMajorStepByName(OutputHold hold) {
  advanceOneStepWith(ByNameMajorHoldingLate{{{hold.values}}});
}

// Up to count local steps, each advanceOneStep's work and each preceded by
// the test of model's stopRequested. Returns how many ran, fewer than a
// positive count only when the model asked to stop; the caller reports the
// stop. Where canAdvanceByName holds, the steps reach the record's objects by
// name, which lets the compiler keep the state in registers; the results
// are the same bits.
inline int32_t advanceLocalSteps(ModelRecord* model, int32_t count, OutputHold hold) {
  if (canAdvanceByName(hold)) {
    if (count == 1) {
      if (model->stopRequested != 0) return 0;
      advanceOneStepByName(hold);
      return 1;
    }
    return advanceStepsByName(model, count, hold.values);
  }
  return advanceStepsThroughReferences(model, count, hold.realVars, hold.values);
}

// One major step on the static record: output from the state at the start
// of the step, then the state update, the step counts and the model time.
// A record that modelInitialize never prepared reads as minor mode, so only
// the output is computed and no reference is followed.
void modelStep(OutputHold hold);

#endif
