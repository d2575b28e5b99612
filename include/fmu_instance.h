// The record behind every fmi2Component the unit hands out.
#ifndef OSTREL_FMU_INSTANCE_H
#define OSTREL_FMU_INSTANCE_H

#include <cstdint>

#include "fmi2_types.h"
#include "model_record.h"

struct IssuedFmuState;

struct FmuInstance {
  ModelRecord* model;
  char* instanceName;
  fmi2Type fmuType;
  char* guid;
  char* resourcePath;
  // A copy: the importer's record need only be valid during fmi2Instantiate.
  fmi2CallbackFunctions functions;
  fmi2Boolean visible;
  fmi2Boolean loggingOn;
  double time;
  double** realVars;
  // Null while the interface has no variable of the type: the access
  // functions' range test fails first, so nothing reaches them.
  int32_t** intVars;
  uint8_t** boolVars;
  char** stringVars;
  int32_t* stringCapacities;
  double* outputHold;
  // The FMU states this instance has issued and not yet freed, newest first.
  IssuedFmuState* issuedStates;
};

#endif
