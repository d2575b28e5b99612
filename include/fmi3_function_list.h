// The 75 functions of FMI 3.0, once: the exported declarations of a
// unit and an importer's function table expand this list. Each entry gives
// the name after "fmi3" and the member name an importer's table uses.
#ifndef OSTREL_FMI3_FUNCTION_LIST_H
#define OSTREL_FMI3_FUNCTION_LIST_H

// Each entry passes two names to the caller's macro X. In fmi3_functions.h, X(GetInt8, getInt8)
// expands to FMI3_EXPORT fmi3GetInt8TYPE fmi3GetInt8; so an entry compiles there only if
// fmi3_types.h has the typedef with exactly that spelling. Capitals differ from the FMI 2.0 list:
// here it is DeserializeFMUState, there DeSerializeFMUstate. X supplies any semicolon or comma,
// since the list has none between entries. Keep the backslash as the last character of each line
// except the final one, and put no // comment inside, because it would run on over the joined
// lines.
#define OSTREL_FMI3_FUNCTIONS(X)                                      \
  X(GetVersion, getVersion)                                           \
  X(SetDebugLogging, setDebugLogging)                                 \
  X(InstantiateModelExchange, instantiateModelExchange)               \
  X(InstantiateCoSimulation, instantiateCoSimulation)                 \
  X(InstantiateScheduledExecution, instantiateScheduledExecution)     \
  X(FreeInstance, freeInstance)                                       \
  X(EnterInitializationMode, enterInitializationMode)                 \
  X(ExitInitializationMode, exitInitializationMode)                   \
  X(EnterEventMode, enterEventMode)                                   \
  X(Terminate, terminate)                                             \
  X(Reset, reset)                                                     \
  X(GetFloat32, getFloat32)                                           \
  X(GetFloat64, getFloat64)                                           \
  X(GetInt8, getInt8)                                                 \
  X(GetUInt8, getUInt8)                                               \
  X(GetInt16, getInt16)                                               \
  X(GetUInt16, getUInt16)                                             \
  X(GetInt32, getInt32)                                               \
  X(GetUInt32, getUInt32)                                             \
  X(GetInt64, getInt64)                                               \
  X(GetUInt64, getUInt64)                                             \
  X(GetBoolean, getBoolean)                                           \
  X(GetString, getString)                                             \
  X(GetBinary, getBinary)                                             \
  X(GetClock, getClock)                                               \
  X(SetFloat32, setFloat32)                                           \
  X(SetFloat64, setFloat64)                                           \
  X(SetInt8, setInt8)                                                 \
  X(SetUInt8, setUInt8)                                               \
  X(SetInt16, setInt16)                                               \
  X(SetUInt16, setUInt16)                                             \
  X(SetInt32, setInt32)                                               \
  X(SetUInt32, setUInt32)                                             \
  X(SetInt64, setInt64)                                               \
  X(SetUInt64, setUInt64)                                             \
  X(SetBoolean, setBoolean)                                           \
  X(SetString, setString)                                             \
  X(SetBinary, setBinary)                                             \
  X(SetClock, setClock)                                               \
  X(GetNumberOfVariableDependencies, getNumberOfVariableDependencies) \
  X(GetVariableDependencies, getVariableDependencies)                 \
  X(GetFMUState, getFMUState)                                         \
  X(SetFMUState, setFMUState)                                         \
  X(FreeFMUState, freeFMUState)                                       \
  X(SerializedFMUStateSize, serializedFMUStateSize)                   \
  X(SerializeFMUState, serializeFMUState)                             \
  X(DeserializeFMUState, deserializeFMUState)                         \
  X(GetDirectionalDerivative, getDirectionalDerivative)               \
  X(GetAdjointDerivative, getAdjointDerivative)                       \
  X(EnterConfigurationMode, enterConfigurationMode)                   \
  X(ExitConfigurationMode, exitConfigurationMode)                     \
  X(GetIntervalDecimal, getIntervalDecimal)                           \
  X(GetIntervalFraction, getIntervalFraction)                         \
  X(GetShiftDecimal, getShiftDecimal)                                 \
  X(GetShiftFraction, getShiftFraction)                               \
  X(SetIntervalDecimal, setIntervalDecimal)                           \
  X(SetIntervalFraction, setIntervalFraction)                         \
  X(SetShiftDecimal, setShiftDecimal)                                 \
  X(SetShiftFraction, setShiftFraction)                               \
  X(EvaluateDiscreteStates, evaluateDiscreteStates)                   \
  X(UpdateDiscreteStates, updateDiscreteStates)                       \
  X(EnterContinuousTimeMode, enterContinuousTimeMode)                 \
  X(CompletedIntegratorStep, completedIntegratorStep)                 \
  X(SetTime, setTime)                                                 \
  X(SetContinuousStates, setContinuousStates)                         \
  X(GetContinuousStateDerivatives, getContinuousStateDerivatives)     \
  X(GetEventIndicators, getEventIndicators)                           \
  X(GetContinuousStates, getContinuousStates)                         \
  X(GetNominalsOfContinuousStates, getNominalsOfContinuousStates)     \
  X(GetNumberOfEventIndicators, getNumberOfEventIndicators)           \
  X(GetNumberOfContinuousStates, getNumberOfContinuousStates)         \
  X(EnterStepMode, enterStepMode)                                     \
  X(GetOutputDerivatives, getOutputDerivatives)                       \
  X(DoStep, doStep)                                                   \
  X(ActivateModelPartition, activateModelPartition)

#endif
