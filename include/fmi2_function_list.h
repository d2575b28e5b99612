// The 44 functions of FMI 2.0 co-simulation, once: the exported
// declarations, the importers' function table and its lookup, the export
// check and the sequence fuzzer all expand this list. Each entry gives the
// name after "fmi2" and the member name an importer's table uses.
#ifndef OSTREL_FMI2_FUNCTION_LIST_H
#define OSTREL_FMI2_FUNCTION_LIST_H

// X is a macro of two parameters that the expanding code supplies. With the one in
// fmi2_functions.h, X(GetReal, getReal) becomes FMI2_EXPORT fmi2GetRealTYPE fmi2GetReal; and the
// member name goes unused. A new entry therefore needs a matching fmi2...TYPE typedef, spelled
// with the same capitals, as in DeSerializeFMUstate. Nothing separates the entries, so X must
// bring its own semicolon or comma. Each line but the last ends in a backslash, which must stay
// its final character, and a // comment inside the list would swallow the entries after it.
#define OSTREL_FMI2_FUNCTIONS(X)                                  \
  X(GetTypesPlatform, getTypesPlatform)                           \
  X(GetVersion, getVersion)                                       \
  X(SetDebugLogging, setDebugLogging)                             \
  X(Instantiate, instantiate)                                     \
  X(FreeInstance, freeInstance)                                   \
  X(SetupExperiment, setupExperiment)                             \
  X(EnterInitializationMode, enterInitializationMode)             \
  X(ExitInitializationMode, exitInitializationMode)               \
  X(Terminate, terminate)                                         \
  X(Reset, reset)                                                 \
  X(GetReal, getReal)                                             \
  X(GetInteger, getInteger)                                       \
  X(GetBoolean, getBoolean)                                       \
  X(GetString, getString)                                         \
  X(SetReal, setReal)                                             \
  X(SetInteger, setInteger)                                       \
  X(SetBoolean, setBoolean)                                       \
  X(SetString, setString)                                         \
  X(GetFMUstate, getFMUstate)                                     \
  X(SetFMUstate, setFMUstate)                                     \
  X(FreeFMUstate, freeFMUstate)                                   \
  X(SerializedFMUstateSize, serializedFMUstateSize)               \
  X(SerializeFMUstate, serializeFMUstate)                         \
  X(DeSerializeFMUstate, deSerializeFMUstate)                     \
  X(GetDirectionalDerivative, getDirectionalDerivative)           \
  X(EnterEventMode, enterEventMode)                               \
  X(NewDiscreteStates, newDiscreteStates)                         \
  X(EnterContinuousTimeMode, enterContinuousTimeMode)             \
  X(CompletedIntegratorStep, completedIntegratorStep)             \
  X(SetTime, setTime)                                             \
  X(SetContinuousStates, setContinuousStates)                     \
  X(GetDerivatives, getDerivatives)                               \
  X(GetEventIndicators, getEventIndicators)                       \
  X(GetContinuousStates, getContinuousStates)                     \
  X(GetNominalsOfContinuousStates, getNominalsOfContinuousStates) \
  X(SetRealInputDerivatives, setRealInputDerivatives)             \
  X(GetRealOutputDerivatives, getRealOutputDerivatives)           \
  X(DoStep, doStep)                                               \
  X(CancelStep, cancelStep)                                       \
  X(GetStatus, getStatus)                                         \
  X(GetRealStatus, getRealStatus)                                 \
  X(GetIntegerStatus, getIntegerStatus)                           \
  X(GetBooleanStatus, getBooleanStatus)                           \
  X(GetStringStatus, getStringStatus)

#endif
