// The record behind every fmi2Component the unit hands out.
#ifndef OSTREL_FMU_INSTANCE_H
#define OSTREL_FMU_INSTANCE_H

#include <cstdint>

#include "fmi2_types.h"
#include "model/model_record.h"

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
  // Set by fmi2ExitInitializationMode, cleared by fmi2Reset: from then on
  // the fixed parameters keep their values, as the standard has them.
  uint8_t runBegun;
  // Set by fmi2EnterContinuousTimeMode, cleared by fmi2EnterEventMode and
  // fmi2Reset: while it is set, Model Exchange's discrete outputs keep
  // their values.
  uint8_t continuousTimeMode;
  double time;
  // The time the master last set (fmi2SetupExperiment, the time's value
  // reference, a restored state), and the communication steps and local
  // steps accepted since; the time the last accepted step ended at. A time
  // other than that one is one the master has set.
  double timeSetAt;
  double stepEndTime;
  uint64_t stepsSinceSet;
  uint64_t localStepsSinceSet;
  // The steps that a master repeating its checked step may take without the
  // tests, while the drift they may add stays within its bound, and how
  // many the last checked step granted.
  uint32_t uncheckedStepsLeft;
  uint32_t uncheckedStepsGranted;
  // The size of the steps granted when each is one local step to take
  // inline (no stepFinished, the live hold reached by name, no stop asked,
  // the record in major mode), else NaN: decided with the grant, so that
  // the repeated step tests one number. Whatever could change it revokes
  // the grant.
  double inlineStepSize;
  // No step granted unchecked ends past it: +infinity unless a layer bounds
  // its steps (a stop time).
  double uncheckedEndLimit;
  // The Real references a one-element fmi2SetReal merely writes: all of
  // them in co-simulation, none in Model Exchange, where the outputs follow
  // every set. A field, not a test of fmuType, so that the fast set pays for
  // it with the range test it already makes.
  fmi2ValueReference realsSetAlone;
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
