// Experiment setup and the mode transitions of an instance. Nothing here
// records which mode an instance is in: each call does its own work.
#ifndef OSTREL_MODES_H
#define OSTREL_MODES_H

#include "fmi/fmu_instance.h"

constexpr double startTimeTolerance = 1e-7;

// Accepts a start time within startTimeTolerance of zero (never NaN) and
// stores it as the instance's time.
fmi2Status setupExperiment(FmuInstance& instance, fmi2Real startTime);

// One model step, then the stop check; on a Model Exchange instance only the
// output from the state. A stop is reported under function, the caller's
// name.
fmi2Status exitInitializationMode(const char* function, FmuInstance& instance);

// Terminates the model, registers the instance with the record again and
// re-binds the variables; the model's data is kept. A stop is reported
// under function, the caller's name.
fmi2Status resetInstance(const char* function, FmuInstance& instance);

#endif
