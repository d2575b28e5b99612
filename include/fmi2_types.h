// FMI 2.0 types, callback record and function types, as both the unit and
// its importers see them. Written from the standard's C API chapter.
#ifndef OSTREL_FMI2_TYPES_H
#define OSTREL_FMI2_TYPES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Declares the binary interface between an FMI 2.0 unit and the program that loads it: opaque
// handles, value types, the callback record and the function types. The names ending in TYPE are
// function types, not pointers, so fmi2GetRealTYPE fmi2GetReal; declares the function, while an
// importer calls a looked-up symbol through fmi2GetRealTYPE*. fmi2InstantiateTYPE yields the
// component that later calls take first, until fmi2FreeInstanceTYPE ends its life. The two sides
// are compiled separately, so changing an enumerator's position, a field's order or a parameter
// breaks existing binaries without a compile error.
typedef void* fmi2Component;
// The importer's own pointer, which the unit hands back in callbacks without looking inside.
typedef void* fmi2ComponentEnvironment;
// Handle to a snapshot held by the unit. It comes from fmi2GetFMUstate or fmi2DeSerializeFMUstate
// and is given back through fmi2FreeFMUstate.
typedef void* fmi2FMUstate;
// Names a variable only together with its base type: reference 5 passed to fmi2GetReal and to
// fmi2GetInteger can mean two different variables.
typedef unsigned int fmi2ValueReference;
typedef double fmi2Real;
typedef int fmi2Integer;
// An int, not a C++ bool, so an array of bool cannot be passed where fmi2Boolean[] is expected;
// the element sizes differ.
typedef int fmi2Boolean;
typedef char fmi2Char;
typedef const fmi2Char* fmi2String;
typedef char fmi2Byte;

enum { fmi2False = 0, fmi2True = 1 };

// Numbered 0 to 5. The first five grow in severity, but fmi2Pending, the highest number, reports a
// step still running, so a test such as status > fmi2Warning catches it along with the failures.
typedef enum { fmi2OK, fmi2Warning, fmi2Discard, fmi2Error, fmi2Fatal, fmi2Pending } fmi2Status;

// Model exchange is 0, so a zero-initialised fmi2Type does not select co-simulation.
typedef enum { fmi2ModelExchange, fmi2CoSimulation } fmi2Type;

// Says which fact the status queries should return. The kind also fixes the query to use, because
// each one writes a different value type.
typedef enum {
  // Asked through fmi2GetStatus, for the outcome of a step that returned fmi2Pending.
  fmi2DoStepStatus,
  // Asked through fmi2GetStringStatus, as a text about the running step.
  fmi2PendingStatus,
  // Asked through fmi2GetRealStatus, as a time.
  fmi2LastSuccessfulTime,
  // Asked through fmi2GetBooleanStatus.
  fmi2Terminated
} fmi2StatusKind;

// message is a printf format and its arguments follow it, so a receiver has to start a va_list
// after message and format the text itself, which is the input formatLogMessage takes.
typedef void (*fmi2CallbackLogger)(fmi2ComponentEnvironment componentEnvironment,
                                   fmi2String instanceName, fmi2Status status, fmi2String category,
                                   fmi2String message, ...);
// Takes its arguments as calloc does: 10 objects of 8 bytes ask for 80 bytes, and the memory is
// expected zeroed.
typedef void* (*fmi2CallbackAllocateMemory)(size_t nobj, size_t size);
typedef void (*fmi2CallbackFreeMemory)(void* obj);
typedef void (*fmi2StepFinished)(fmi2ComponentEnvironment componentEnvironment, fmi2Status status);

// Passed to fmi2Instantiate by pointer. The unit reads the members by offset, so their order is
// part of the interface.
typedef struct {
  fmi2CallbackLogger logger;
  fmi2CallbackAllocateMemory allocateMemory;
  fmi2CallbackFreeMemory freeMemory;
  // May be null, in which case steps have to complete before fmi2DoStep returns.
  fmi2StepFinished stepFinished;
  // Comes back as the first argument of logger and stepFinished; allocateMemory and freeMemory
  // have no parameter for it.
  fmi2ComponentEnvironment componentEnvironment;
} fmi2CallbackFunctions;

// Filled by fmi2NewDiscreteStates.
typedef struct {
  // While this is true the importer calls fmi2NewDiscreteStates again before leaving event mode.
  fmi2Boolean newDiscreteStatesNeeded;
  fmi2Boolean terminateSimulation;
  fmi2Boolean nominalsOfContinuousStatesChanged;
  fmi2Boolean valuesOfContinuousStatesChanged;
  fmi2Boolean nextEventTimeDefined;
  // Has a meaning only when nextEventTimeDefined is true. With a 4-byte int and an 8-byte aligned
  // double, the five flags take 20 bytes and padding puts this field at offset 24.
  fmi2Real nextEventTime;
} fmi2EventInfo;

/* Inquiry, creation and destruction, logging */
typedef const char* fmi2GetTypesPlatformTYPE(void);
typedef const char* fmi2GetVersionTYPE(void);
// nCategories is the length of categories; with 0 the switch applies to every category.
typedef fmi2Status fmi2SetDebugLoggingTYPE(fmi2Component c, fmi2Boolean loggingOn,
                                           size_t nCategories, const fmi2String categories[]);
// Returns null on failure. There is no status result, so the reason can reach the importer only
// through the logger in functions.
typedef fmi2Component fmi2InstantiateTYPE(fmi2String instanceName, fmi2Type fmuType,
                                          fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                          const fmi2CallbackFunctions* functions,
                                          fmi2Boolean visible, fmi2Boolean loggingOn);
typedef void fmi2FreeInstanceTYPE(fmi2Component c);

/* Experiment setup and mode changes */
typedef fmi2Status fmi2SetupExperimentTYPE(fmi2Component c, fmi2Boolean toleranceDefined,
                                           fmi2Real tolerance, fmi2Real startTime,
                                           fmi2Boolean stopTimeDefined, fmi2Real stopTime);
typedef fmi2Status fmi2EnterInitializationModeTYPE(fmi2Component c);
typedef fmi2Status fmi2ExitInitializationModeTYPE(fmi2Component c);
typedef fmi2Status fmi2TerminateTYPE(fmi2Component c);
typedef fmi2Status fmi2ResetTYPE(fmi2Component c);

/* Variable access */
typedef fmi2Status fmi2GetRealTYPE(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                   fmi2Real value[]);
// In these accessors vr and value run in parallel: value[i] belongs to vr[i], and nvr is the
// length of both.
typedef fmi2Status fmi2GetIntegerTYPE(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      fmi2Integer value[]);
typedef fmi2Status fmi2GetBooleanTYPE(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      fmi2Boolean value[]);
// The unit owns the returned characters and may reuse them on a later call, so an importer that
// keeps a string copies it at once.
typedef fmi2Status fmi2GetStringTYPE(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     fmi2String value[]);
typedef fmi2Status fmi2SetRealTYPE(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                   const fmi2Real value[]);
typedef fmi2Status fmi2SetIntegerTYPE(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      const fmi2Integer value[]);
typedef fmi2Status fmi2SetBooleanTYPE(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      const fmi2Boolean value[]);
// The caller's strings need to last only for the call, so the unit has to copy what it keeps.
typedef fmi2Status fmi2SetStringTYPE(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     const fmi2String value[]);

/* FMU state */
typedef fmi2Status fmi2GetFMUstateTYPE(fmi2Component c, fmi2FMUstate* FMUstate);
// Takes the handle by value and does not use it up: one snapshot can be restored several times.
typedef fmi2Status fmi2SetFMUstateTYPE(fmi2Component c, fmi2FMUstate FMUstate);
// Takes the handle's address, unlike the setter, so that the unit can reset the caller's variable
// to null.
typedef fmi2Status fmi2FreeFMUstateTYPE(fmi2Component c, fmi2FMUstate* FMUstate);
// Called before fmi2SerializeFMUstate, so that the importer can allocate a buffer of the reported
// number of bytes.
typedef fmi2Status fmi2SerializedFMUstateSizeTYPE(fmi2Component c, fmi2FMUstate FMUstate,
                                                  size_t* size);
typedef fmi2Status fmi2SerializeFMUstateTYPE(fmi2Component c, fmi2FMUstate FMUstate,
                                             fmi2Byte serializedState[], size_t size);
// Makes a new snapshot from the bytes, which needs its own fmi2FreeFMUstate.
typedef fmi2Status fmi2DeSerializeFMUstateTYPE(fmi2Component c, const fmi2Byte serializedState[],
                                               size_t size, fmi2FMUstate* FMUstate);

/* Directional derivatives */
typedef fmi2Status fmi2GetDirectionalDerivativeTYPE(fmi2Component c,
                                                    const fmi2ValueReference vUnknown_ref[],
                                                    size_t nUnknown,
                                                    const fmi2ValueReference vKnown_ref[],
                                                    size_t nKnown, const fmi2Real dvKnown[],
                                                    fmi2Real dvUnknown[]);

/* Model exchange */
typedef fmi2Status fmi2EnterEventModeTYPE(fmi2Component c);
typedef fmi2Status fmi2NewDiscreteStatesTYPE(fmi2Component c, fmi2EventInfo* fmi2eventInfo);
typedef fmi2Status fmi2EnterContinuousTimeModeTYPE(fmi2Component c);
// The last two parameters are results: the unit asks for event mode or for the end of the
// simulation through them, separately from the returned status.
typedef fmi2Status fmi2CompletedIntegratorStepTYPE(fmi2Component c,
                                                   fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                                   fmi2Boolean* enterEventMode,
                                                   fmi2Boolean* terminateSimulation);
typedef fmi2Status fmi2SetTimeTYPE(fmi2Component c, fmi2Real time);
// nx is the number of continuous states, and the same count and order hold for the derivatives and
// the nominals.
typedef fmi2Status fmi2SetContinuousStatesTYPE(fmi2Component c, const fmi2Real x[], size_t nx);
typedef fmi2Status fmi2GetDerivativesTYPE(fmi2Component c, fmi2Real derivatives[], size_t nx);
typedef fmi2Status fmi2GetEventIndicatorsTYPE(fmi2Component c, fmi2Real eventIndicators[],
                                              size_t ni);
typedef fmi2Status fmi2GetContinuousStatesTYPE(fmi2Component c, fmi2Real x[], size_t nx);
typedef fmi2Status fmi2GetNominalsOfContinuousStatesTYPE(fmi2Component c, fmi2Real x_nominal[],
                                                         size_t nx);

/* Co-simulation */
typedef fmi2Status fmi2SetRealInputDerivativesTYPE(fmi2Component c, const fmi2ValueReference vr[],
                                                   size_t nvr, const fmi2Integer order[],
                                                   const fmi2Real value[]);
// order[i] is the derivative's order for vr[i], with 1 for the first derivative.
typedef fmi2Status fmi2GetRealOutputDerivativesTYPE(fmi2Component c, const fmi2ValueReference vr[],
                                                    size_t nvr, const fmi2Integer order[],
                                                    fmi2Real value[]);
// Covers the time from currentCommunicationPoint to that point plus communicationStepSize: 2.0 and
// 0.5 ask for a step to 2.5. A true last flag promises that no earlier state will be restored, so
// the unit may drop what it kept for going back.
typedef fmi2Status fmi2DoStepTYPE(fmi2Component c, fmi2Real currentCommunicationPoint,
                                  fmi2Real communicationStepSize,
                                  fmi2Boolean noSetFMUStatePriorToCurrentPoint);
typedef fmi2Status fmi2CancelStepTYPE(fmi2Component c);
// The returned status tells whether the query worked; the answer itself is written to value.
typedef fmi2Status fmi2GetStatusTYPE(fmi2Component c, const fmi2StatusKind s, fmi2Status* value);
typedef fmi2Status fmi2GetRealStatusTYPE(fmi2Component c, const fmi2StatusKind s, fmi2Real* value);
typedef fmi2Status fmi2GetIntegerStatusTYPE(fmi2Component c, const fmi2StatusKind s,
                                            fmi2Integer* value);
typedef fmi2Status fmi2GetBooleanStatusTYPE(fmi2Component c, const fmi2StatusKind s,
                                            fmi2Boolean* value);
typedef fmi2Status fmi2GetStringStatusTYPE(fmi2Component c, const fmi2StatusKind s,
                                           fmi2String* value);

#ifdef __cplusplus
}
#endif

#endif
