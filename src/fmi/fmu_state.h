// FMU states: what an instance saves of the model and of itself, the list of
// states it has issued, and restoring one.
#ifndef OSTREL_FMU_STATE_H
#define OSTREL_FMU_STATE_H

#include <cstddef>

#include "fmi/fmu_instance.h"
#include "fmi/state_serialization.h"

// One issued state, a heap block owned by the instance's list.
struct IssuedFmuState {
  StateValues values;
  IssuedFmuState* next;
};

// The state as it stands now. False when the model's errorStatus is a text
// that a state cannot carry (only null and "Simulation finished" can).
bool captureState(const FmuInstance& instance, StateValues& values);

// Makes the model record, the signals and the instance's time and output
// hold what values say; references are bound, never taken from the values.
void restoreState(FmuInstance& instance, const StateValues& values);

// The issued state that handle names, or null. Only compares pointers, so a
// handle that was never issued is never dereferenced.
IssuedFmuState* findIssuedState(const FmuInstance& instance, fmi2FMUstate handle);

// Releases every state the instance still holds; run by fmi2FreeInstance.
void releaseAllStates(FmuInstance& instance);

// The work of the six exported functions, once the handle is live and the
// pointer arguments are present. Each failure reports once, under the name
// of the calling function.
fmi2Status getFmuState(const char* function, FmuInstance& instance, fmi2FMUstate& state);
fmi2Status setFmuState(const char* function, FmuInstance& instance, fmi2FMUstate state);
fmi2Status freeFmuState(const char* function, FmuInstance& instance, fmi2FMUstate& state);
fmi2Status serializedFmuStateSize(const char* function, FmuInstance& instance, fmi2FMUstate state,
                                  std::size_t& size);
fmi2Status serializeFmuState(const char* function, FmuInstance& instance, fmi2FMUstate state,
                             fmi2Byte bytes[], std::size_t size);
fmi2Status deSerializeFmuState(const char* function, FmuInstance& instance, const fmi2Byte bytes[],
                               std::size_t size, fmi2FMUstate& state);

#endif
