// The unit as the FMU-state fuzzer and its seed writer drive it: one live
// instance, initialized, whose messages are counted.
#ifndef OSTREL_TESTS_FUZZ_FMU_STATE_DRIVER_H
#define OSTREL_TESTS_FUZZ_FMU_STATE_DRIVER_H

#include "fmi2_types.h"

// The live instance, made on the first call.
fmi2Component fuzzedInstance();

// Messages the unit has sent since the last call.
int takeMessageCount();

#endif
