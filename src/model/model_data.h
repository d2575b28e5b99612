// The model's static data: one record, one set of signals and parameters
// per loaded library. Zero when the library is loaded.
#ifndef OSTREL_MODEL_DATA_H
#define OSTREL_MODEL_DATA_H

#include "model_record.h"

constexpr double stateGain = -1.0;
constexpr double outputGain = 1.0;
constexpr char solverNameText[] = "ode1";

extern ModelRecord modelRecord;
extern double modelInput;
extern double modelOutput;
extern double modelState;

// The one record every instance registers with.
inline ModelRecord* const registeredModel = &modelRecord;

// Run by fmi2EnterInitializationMode: clears the record, binds the solver's
// references into it and zeroes the signals and the state.
void modelInitialize();

// Run by fmi2FreeInstance, fmi2Reset and a failed registration; does nothing.
void modelTerminate();

#endif
