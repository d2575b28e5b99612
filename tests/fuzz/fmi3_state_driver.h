// The FMI 3.0 unit as its FMU-state fuzzer and seed writer drive it: one
// live co-simulation instance in Step Mode, whose messages are counted.
#ifndef OSTREL_TESTS_FUZZ_FMI3_STATE_DRIVER_H
#define OSTREL_TESTS_FUZZ_FMI3_STATE_DRIVER_H

#include "fmi3_types.h"

// The live instance, made on the first call.
fmi3Instance fuzzedFmi3Instance();

// Messages the unit has sent since the last call.
int takeFmi3MessageCount();

// The FMI 3.0 reference of the Float64 the instance knows as core.
fmi3ValueReference float64Reference(unsigned core);

// The instance's time, read through fmi3GetFloat64.
double fmi3Time(fmi3Instance instance);

#endif
