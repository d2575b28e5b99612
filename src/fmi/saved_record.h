// The values of the model record that a saved FMU state carries, listed
// once. The state's members, its capture and restore, its serialized form
// and its layout, and the test of a record never initialized are all
// expanded from this list, so that no field can be left out of one of them.
#ifndef OSTREL_SAVED_RECORD_H
#define OSTREL_SAVED_RECORD_H

// X(member, type, writer's and reader's call, the field of ModelRecord), in
// the order of the serialized form. The bindings and the error status are
// saved as flags before these; the states after the model's variables.
#define OSTREL_SAVED_RECORD(X)                          \
  X(stopRequested, uint8_t, byte, stopRequested)        \
  X(simTimeStep, int32_t, i32, simTimeStep)             \
  X(clockTick0, uint32_t, u32, clockTick0)              \
  X(clockTickHigh0, uint32_t, u32, clockTickHigh0)      \
  X(clockTick1, uint32_t, u32, clockTick1)              \
  X(clockTickHigh1, uint32_t, u32, clockTickHigh1)      \
  X(targetTime, double, real, solverInfo.targetTime)    \
  X(derivativeWork, StateVector, reals, derivativeWork) \
  X(stepSize, double, real, stepSize)                   \
  X(modelTime, double, real, timeArray[0])

#endif
