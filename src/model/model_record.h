// The model's single run-time record and its solver descriptor. The record
// lives in static storage and outlives every instance; see model_data.h.
#ifndef OSTREL_MODEL_RECORD_H
#define OSTREL_MODEL_RECORD_H

#include <cstdint>

#include "ostrel_interface.h"

struct SolverInfo {
  int32_t* simTimeStepRef;
  double** workVectorsRef;
  const char* solverName;
  double targetTime;
  double* stepSizeRef;
  double** derivativesRef;
  double** timeRef;
  double** contStatesRef;
};

struct ModelRecord {
  const char* errorStatus;
  SolverInfo solverInfo;
  double* contStates;
  double* derivatives;
  // The derivatives a step works with, one per state.
  StateVector derivativeWork;
  double* workVectors[1];
  uint32_t clockTick0;
  uint32_t clockTickHigh0;
  double stepSize;
  // The count of a second sample rate; this model has one rate, so it counts
  // alike, kept because the record's layout and its saved states carry it.
  uint32_t clockTick1;
  uint32_t clockTickHigh1;
  int32_t simTimeStep;
  uint8_t stopRequested;
  double* modelTimeRef;
  double timeArray[2];
};

// Values of simTimeStep.
constexpr int32_t minorTimeStep = 0;
constexpr int32_t majorTimeStep = 1;

#endif
