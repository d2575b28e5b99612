// FMI 3.0 types, callback types and function types, as both a unit and its
// importers see them. Written from the standard's C API chapters.
#ifndef OSTREL_FMI3_TYPES_H
#define OSTREL_FMI3_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Declares the binary interface between an FMI 3.0 unit and the program that loads it, from value
// types and callbacks to one function type for each kind of call. The names ending in TYPE are
// function types: a unit declares its exports with them, and an importer casts a looked-up symbol
// to a pointer to one. One of three instantiate calls yields the instance that later calls take
// first, until fmi3FreeInstanceTYPE. Results travel through pointer parameters while the return
// value carries the status. Both sides are built separately, so enumerator values, parameter order
// and widths must not change.
typedef void* fmi3Instance;
// The importer's own pointer, given at instantiation and handed back as the first argument of the
// log, intermediate update and clock update callbacks. The unit does not interpret it.
typedef void* fmi3InstanceEnvironment;
// Handle to a snapshot the unit keeps. It is obtained from fmi3GetFMUState or
// fmi3DeserializeFMUState and released with fmi3FreeFMUState.
typedef void* fmi3FMUState;
// Identifies a variable across the whole unit, whatever its type, whereas an FMI 2.0 reference is
// unique only within one base type.
typedef uint32_t fmi3ValueReference;

// The numeric types have one name per width and signedness, and each has its own getter and
// setter. The array's element size therefore follows from the function called: reading a Float32
// variable into an array of doubles is a type error, not a conversion.
typedef float fmi3Float32;
typedef double fmi3Float64;
typedef int8_t fmi3Int8;
typedef uint8_t fmi3UInt8;
typedef int16_t fmi3Int16;
typedef uint16_t fmi3UInt16;
typedef int32_t fmi3Int32;
typedef uint32_t fmi3UInt32;
typedef int64_t fmi3Int64;
typedef uint64_t fmi3UInt64;
// A real bool here, where FMI 2.0 uses int, so boolean arrays cannot be shared between the two
// interfaces without converting each element.
typedef bool fmi3Boolean;
typedef char fmi3Char;
// Ends at a zero character, so unlike fmi3Binary it needs no separate length.
typedef const fmi3Char* fmi3String;
typedef uint8_t fmi3Byte;
// Only a pointer to the first byte. The data may contain zero bytes, so its length has to travel
// beside it, in the valueSizes arrays of the binary getter and setter.
typedef const fmi3Byte* fmi3Binary;
typedef bool fmi3Clock;

/* Enumerators rather than macros; they convert to bool where passed. */
enum { fmi3False = 0, fmi3True = 1 };
// Values for fmi3Clock, kept apart from the boolean pair although both convert to the same bool
// values.
enum { fmi3ClockInactive = 0, fmi3ClockActive = 1 };

// Numbered 0 to 4 in growing severity. There is no pending value as in FMI 2.0, so a comparison
// such as status > fmi3Warning selects exactly discard, error and fatal.
typedef enum { fmi3OK, fmi3Warning, fmi3Discard, fmi3Error, fmi3Fatal } fmi3Status;

// Goes with each interval returned by the interval getters and says whether the importer should
// use it.
typedef enum {
  // The interval beside this qualifier holds no usable value yet. It is also 0, so a zeroed
  // qualifier array reads as not known.
  fmi3IntervalNotYetKnown,
  // The interval was known already and has not changed since it was last asked for, so the clock
  // needs no new schedule.
  fmi3IntervalUnchanged,
  // The interval is new, and the importer schedules the clock's next tick from it.
  fmi3IntervalChanged
} fmi3IntervalQualifier;

// Tells how a dependent variable relates to one of its independents. The kinds from fixed to
// discrete describe a linear relation whose factor may change only at certain times; fmi3Dependent
// promises nothing about the form.
typedef enum {
  fmi3Independent,
  fmi3Constant,
  fmi3Fixed,
  fmi3Tunable,
  fmi3Discrete,
  fmi3Dependent
} fmi3DependencyKind;

/* Callbacks: unlike FMI 2.0 the message arrives formatted, and memory is the
   unit's own business. */
typedef void (*fmi3LogMessageCallback)(fmi3InstanceEnvironment instanceEnvironment,
                                       fmi3Status status, fmi3String category, fmi3String message);
typedef void (*fmi3IntermediateUpdateCallback)(
    fmi3InstanceEnvironment instanceEnvironment, fmi3Float64 intermediateUpdateTime,
    fmi3Boolean intermediateVariableSetRequested, fmi3Boolean intermediateVariableGetAllowed,
    fmi3Boolean intermediateStepFinished, fmi3Boolean canReturnEarly,
    fmi3Boolean* earlyReturnRequested, fmi3Float64* earlyReturnTime);
// Names no clock: it only signals that something changed, and the importer finds out what by
// querying the clocks' intervals.
typedef void (*fmi3ClockUpdateCallback)(fmi3InstanceEnvironment instanceEnvironment);
// Takes no argument, not even the environment pointer, so an implementation must reach its lock
// through state of its own. Each call is paired with one to the unlock callback, and the code
// between the two must not be preempted.
typedef void (*fmi3LockPreemptionCallback)(void);
typedef void (*fmi3UnlockPreemptionCallback)(void);

/* Inquiry, creation and destruction, logging */
typedef const char* fmi3GetVersionTYPE(void);
// nCategories is the length of categories. With a count of 0 the switch covers every category.
typedef fmi3Status fmi3SetDebugLoggingTYPE(fmi3Instance instance, fmi3Boolean loggingOn,
                                           size_t nCategories, const fmi3String categories[]);
// Returns null on failure and has no status, so an explanation can come only through logMessage.
// The interface type is chosen by calling this function or one of the other two, not by an
// argument as in FMI 2.0.
typedef fmi3Instance fmi3InstantiateModelExchangeTYPE(fmi3String instanceName,
                                                      fmi3String instantiationToken,
                                                      fmi3String resourcePath, fmi3Boolean visible,
                                                      fmi3Boolean loggingOn,
                                                      fmi3InstanceEnvironment instanceEnvironment,
                                                      fmi3LogMessageCallback logMessage);
// Adds what only co-simulation uses. nRequiredIntermediateVariables is the length of the array
// before it, which lists the variables the importer wants to access during intermediateUpdate.
// earlyReturnAllowed gives the importer's consent in advance: when false, a step may not end
// before its planned time.
typedef fmi3Instance fmi3InstantiateCoSimulationTYPE(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath,
    fmi3Boolean visible, fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,
    fmi3Boolean earlyReturnAllowed, const fmi3ValueReference requiredIntermediateVariables[],
    size_t nRequiredIntermediateVariables, fmi3InstanceEnvironment instanceEnvironment,
    fmi3LogMessageCallback logMessage, fmi3IntermediateUpdateCallback intermediateUpdate);
// Here the importer decides when each model partition runs, so it supplies a clock callback and a
// pair of callbacks that hold off preemption, in place of the co-simulation step options.
typedef fmi3Instance fmi3InstantiateScheduledExecutionTYPE(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath,
    fmi3Boolean visible, fmi3Boolean loggingOn, fmi3InstanceEnvironment instanceEnvironment,
    fmi3LogMessageCallback logMessage, fmi3ClockUpdateCallback clockUpdate,
    fmi3LockPreemptionCallback lockPreemption, fmi3UnlockPreemptionCallback unlockPreemption);
// Ends the instance's life, after which the pointer must not be passed to any call. It returns
// nothing, so a failure cannot be reported here.
typedef void fmi3FreeInstanceTYPE(fmi3Instance instance);

/* Mode changes */
typedef fmi3Status fmi3EnterInitializationModeTYPE(fmi3Instance instance,
                                                   fmi3Boolean toleranceDefined,
                                                   fmi3Float64 tolerance, fmi3Float64 startTime,
                                                   fmi3Boolean stopTimeDefined,
                                                   fmi3Float64 stopTime);
// Closes the phase opened by fmi3EnterInitializationMode, which also takes the tolerance and time
// range that FMI 2.0 passes in a separate setup call.
typedef fmi3Status fmi3ExitInitializationModeTYPE(fmi3Instance instance);
typedef fmi3Status fmi3EnterEventModeTYPE(fmi3Instance instance);
typedef fmi3Status fmi3TerminateTYPE(fmi3Instance instance);
// Returns the instance to its state just after instantiation, so it can be initialised again
// without being freed and created anew.
typedef fmi3Status fmi3ResetTYPE(fmi3Instance instance);

/* Variable access, scalars and arrays alike: nValues counts the elements */
typedef fmi3Status fmi3GetFloat32TYPE(fmi3Instance instance,
                                      const fmi3ValueReference valueReferences[],
                                      size_t nValueReferences, fmi3Float32 values[],
                                      size_t nValues);
// The two counts differ as soon as an array variable is read. For one scalar and one 2 by 3 array,
// nValueReferences is 2 and nValues is 7: values[0] is the scalar and values[1] to values[6] are
// the array, row by row. The numeric, boolean and string accessors share this layout.
typedef fmi3Status fmi3GetFloat64TYPE(fmi3Instance instance,
                                      const fmi3ValueReference valueReferences[],
                                      size_t nValueReferences, fmi3Float64 values[],
                                      size_t nValues);
typedef fmi3Status fmi3GetInt8TYPE(fmi3Instance instance,
                                   const fmi3ValueReference valueReferences[],
                                   size_t nValueReferences, fmi3Int8 values[], size_t nValues);
typedef fmi3Status fmi3GetUInt8TYPE(fmi3Instance instance,
                                    const fmi3ValueReference valueReferences[],
                                    size_t nValueReferences, fmi3UInt8 values[], size_t nValues);
typedef fmi3Status fmi3GetInt16TYPE(fmi3Instance instance,
                                    const fmi3ValueReference valueReferences[],
                                    size_t nValueReferences, fmi3Int16 values[], size_t nValues);
typedef fmi3Status fmi3GetUInt16TYPE(fmi3Instance instance,
                                     const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, fmi3UInt16 values[], size_t nValues);
typedef fmi3Status fmi3GetInt32TYPE(fmi3Instance instance,
                                    const fmi3ValueReference valueReferences[],
                                    size_t nValueReferences, fmi3Int32 values[], size_t nValues);
typedef fmi3Status fmi3GetUInt32TYPE(fmi3Instance instance,
                                     const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, fmi3UInt32 values[], size_t nValues);
typedef fmi3Status fmi3GetInt64TYPE(fmi3Instance instance,
                                    const fmi3ValueReference valueReferences[],
                                    size_t nValueReferences, fmi3Int64 values[], size_t nValues);
typedef fmi3Status fmi3GetUInt64TYPE(fmi3Instance instance,
                                     const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, fmi3UInt64 values[], size_t nValues);
// values must be an array of bool. Passing an FMI 2.0 boolean array would be wrong in element size
// as well as type.
typedef fmi3Status fmi3GetBooleanTYPE(fmi3Instance instance,
                                      const fmi3ValueReference valueReferences[],
                                      size_t nValueReferences, fmi3Boolean values[],
                                      size_t nValues);
// Writes pointers, not characters. The unit keeps the text and may replace it on a later call, so
// an importer copies what it wants to keep.
typedef fmi3Status fmi3GetStringTYPE(fmi3Instance instance,
                                     const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, fmi3String values[], size_t nValues);
// Each element has two results, a pointer in values and its length in bytes in valueSizes, so both
// arrays need room for nValues entries. As with strings, the bytes belong to the unit and have to
// be copied to outlast later calls.
typedef fmi3Status fmi3GetBinaryTYPE(fmi3Instance instance,
                                     const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, size_t valueSizes[],
                                     fmi3Binary values[], size_t nValues);
// Has no nValues because clocks are scalar: values holds one entry for each reference.
typedef fmi3Status fmi3GetClockTYPE(fmi3Instance instance,
                                    const fmi3ValueReference valueReferences[],
                                    size_t nValueReferences, fmi3Clock values[]);
typedef fmi3Status fmi3SetFloat32TYPE(fmi3Instance instance,
                                      const fmi3ValueReference valueReferences[],
                                      size_t nValueReferences, const fmi3Float32 values[],
                                      size_t nValues);
// Takes the values in the order the getter returns them: every element of the first reference,
// then those of the next. An array variable is set as a whole, so nValues must include all its
// elements.
typedef fmi3Status fmi3SetFloat64TYPE(fmi3Instance instance,
                                      const fmi3ValueReference valueReferences[],
                                      size_t nValueReferences, const fmi3Float64 values[],
                                      size_t nValues);
typedef fmi3Status fmi3SetInt8TYPE(fmi3Instance instance,
                                   const fmi3ValueReference valueReferences[],
                                   size_t nValueReferences, const fmi3Int8 values[],
                                   size_t nValues);
typedef fmi3Status fmi3SetUInt8TYPE(fmi3Instance instance,
                                    const fmi3ValueReference valueReferences[],
                                    size_t nValueReferences, const fmi3UInt8 values[],
                                    size_t nValues);
typedef fmi3Status fmi3SetInt16TYPE(fmi3Instance instance,
                                    const fmi3ValueReference valueReferences[],
                                    size_t nValueReferences, const fmi3Int16 values[],
                                    size_t nValues);
typedef fmi3Status fmi3SetUInt16TYPE(fmi3Instance instance,
                                     const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, const fmi3UInt16 values[],
                                     size_t nValues);
typedef fmi3Status fmi3SetInt32TYPE(fmi3Instance instance,
                                    const fmi3ValueReference valueReferences[],
                                    size_t nValueReferences, const fmi3Int32 values[],
                                    size_t nValues);
typedef fmi3Status fmi3SetUInt32TYPE(fmi3Instance instance,
                                     const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, const fmi3UInt32 values[],
                                     size_t nValues);
typedef fmi3Status fmi3SetInt64TYPE(fmi3Instance instance,
                                    const fmi3ValueReference valueReferences[],
                                    size_t nValueReferences, const fmi3Int64 values[],
                                    size_t nValues);
typedef fmi3Status fmi3SetUInt64TYPE(fmi3Instance instance,
                                     const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, const fmi3UInt64 values[],
                                     size_t nValues);
typedef fmi3Status fmi3SetBooleanTYPE(fmi3Instance instance,
                                      const fmi3ValueReference valueReferences[],
                                      size_t nValueReferences, const fmi3Boolean values[],
                                      size_t nValues);
// The caller's strings need to stay valid only during the call, so the unit copies what it has to
// remember.
typedef fmi3Status fmi3SetStringTYPE(fmi3Instance instance,
                                     const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, const fmi3String values[],
                                     size_t nValues);
// valueSizes is an input here, const and in bytes, while the getter writes it. Both it and values
// have nValues entries.
typedef fmi3Status fmi3SetBinaryTYPE(fmi3Instance instance,
                                     const fmi3ValueReference valueReferences[],
                                     size_t nValueReferences, const size_t valueSizes[],
                                     const fmi3Binary values[], size_t nValues);
// One entry per reference, as in the clock getter.
typedef fmi3Status fmi3SetClockTYPE(fmi3Instance instance,
                                    const fmi3ValueReference valueReferences[],
                                    size_t nValueReferences, const fmi3Clock values[]);

/* Variable dependencies */
typedef fmi3Status fmi3GetNumberOfVariableDependenciesTYPE(fmi3Instance instance,
                                                           fmi3ValueReference valueReference,
                                                           size_t* nDependencies);
// Fills four parallel arrays, one row per dependency. Ask fmi3GetNumberOfVariableDependencies
// first and pass its result as nDependencies, as the arrays must be allocated to that length.
// Element indices start at 1, and 0 stands for the whole variable.
typedef fmi3Status fmi3GetVariableDependenciesTYPE(
    fmi3Instance instance, fmi3ValueReference dependent, size_t elementIndicesOfDependent[],
    fmi3ValueReference independents[], size_t elementIndicesOfIndependents[],
    fmi3DependencyKind dependencyKinds[], size_t nDependencies);

/* FMU state */
typedef fmi3Status fmi3GetFMUStateTYPE(fmi3Instance instance, fmi3FMUState* FMUState);
// Takes the handle by value and leaves the snapshot intact, so the importer can go back to it
// repeatedly, for instance to retry a step with a smaller size.
typedef fmi3Status fmi3SetFMUStateTYPE(fmi3Instance instance, fmi3FMUState FMUState);
// Takes the address of the handle, so the unit can set the caller's variable to null after
// releasing the snapshot.
typedef fmi3Status fmi3FreeFMUStateTYPE(fmi3Instance instance, fmi3FMUState* FMUState);
// Gives the number of bytes to allocate before fmi3SerializeFMUState, which receives the same
// number as its size.
typedef fmi3Status fmi3SerializedFMUStateSizeTYPE(fmi3Instance instance, fmi3FMUState FMUState,
                                                  size_t* size);
typedef fmi3Status fmi3SerializeFMUStateTYPE(fmi3Instance instance, fmi3FMUState FMUState,
                                             fmi3Byte serializedState[], size_t size);
// Creates a new snapshot without making it current. The importer applies it with fmi3SetFMUState
// and later frees it like any other.
typedef fmi3Status fmi3DeserializeFMUStateTYPE(fmi3Instance instance,
                                               const fmi3Byte serializedState[], size_t size,
                                               fmi3FMUState* FMUState);

/* Partial derivatives */
typedef fmi3Status fmi3GetDirectionalDerivativeTYPE(
    fmi3Instance instance, const fmi3ValueReference unknowns[], size_t nUnknowns,
    const fmi3ValueReference knowns[], size_t nKnowns, const fmi3Float64 seed[], size_t nSeed,
    fmi3Float64 sensitivity[], size_t nSensitivity);
// Works in the opposite direction to the directional derivative: the seed belongs to the unknowns
// and the sensitivity to the knowns. With 2 scalar unknowns and 3 scalar knowns, nSeed is 2 and
// nSensitivity is 3, while the directional call has them as 3 and 2. Array variables count with
// all their elements, which is why these lengths are separate from nUnknowns and nKnowns.
typedef fmi3Status fmi3GetAdjointDerivativeTYPE(fmi3Instance instance,
                                                const fmi3ValueReference unknowns[],
                                                size_t nUnknowns, const fmi3ValueReference knowns[],
                                                size_t nKnowns, const fmi3Float64 seed[],
                                                size_t nSeed, fmi3Float64 sensitivity[],
                                                size_t nSensitivity);

/* Configuration */
typedef fmi3Status fmi3EnterConfigurationModeTYPE(fmi3Instance instance);
// Ends the phase in which structural parameters may change. Array sizes can depend on these, so an
// importer must work out its buffer lengths again afterwards.
typedef fmi3Status fmi3ExitConfigurationModeTYPE(fmi3Instance instance);

/* Clocks */
typedef fmi3Status fmi3GetIntervalDecimalTYPE(fmi3Instance instance,
                                              const fmi3ValueReference valueReferences[],
                                              size_t nValueReferences, fmi3Float64 intervals[],
                                              fmi3IntervalQualifier qualifiers[]);
// Gives each interval as a counter divided by a resolution, in seconds: counter 1 with resolution
// 1000 is 0.001 s. Integers keep such a value exact, whereas 0.001 has no exact double. The three
// result arrays have one entry per reference, and the qualifier has to be checked before the other
// two are used.
typedef fmi3Status fmi3GetIntervalFractionTYPE(fmi3Instance instance,
                                               const fmi3ValueReference valueReferences[],
                                               size_t nValueReferences, fmi3UInt64 counters[],
                                               fmi3UInt64 resolutions[],
                                               fmi3IntervalQualifier qualifiers[]);
// A shift is the delay before a clock's first tick, while the interval is the time between ticks.
// No qualifier comes with it.
typedef fmi3Status fmi3GetShiftDecimalTYPE(fmi3Instance instance,
                                           const fmi3ValueReference valueReferences[],
                                           size_t nValueReferences, fmi3Float64 shifts[]);
// Uses the same counter over resolution form as the interval: 1 over 4 is a shift of 0.25 s.
typedef fmi3Status fmi3GetShiftFractionTYPE(fmi3Instance instance,
                                            const fmi3ValueReference valueReferences[],
                                            size_t nValueReferences, fmi3UInt64 counters[],
                                            fmi3UInt64 resolutions[]);
// The setters of intervals and shifts take no qualifiers, as the importer is stating the value
// rather than asking whether there is one.
typedef fmi3Status fmi3SetIntervalDecimalTYPE(fmi3Instance instance,
                                              const fmi3ValueReference valueReferences[],
                                              size_t nValueReferences,
                                              const fmi3Float64 intervals[]);
// counters[i] and resolutions[i] belong together, and the resolution is a divisor, so it must not
// be 0.
typedef fmi3Status fmi3SetIntervalFractionTYPE(fmi3Instance instance,
                                               const fmi3ValueReference valueReferences[],
                                               size_t nValueReferences, const fmi3UInt64 counters[],
                                               const fmi3UInt64 resolutions[]);
typedef fmi3Status fmi3SetShiftDecimalTYPE(fmi3Instance instance,
                                           const fmi3ValueReference valueReferences[],
                                           size_t nValueReferences, const fmi3Float64 shifts[]);
typedef fmi3Status fmi3SetShiftFractionTYPE(fmi3Instance instance,
                                            const fmi3ValueReference valueReferences[],
                                            size_t nValueReferences, const fmi3UInt64 counters[],
                                            const fmi3UInt64 resolutions[]);
// Computes the discrete states without ending the current event iteration, so that values
// depending on them can be read and inputs adjusted before fmi3UpdateDiscreteStates.
typedef fmi3Status fmi3EvaluateDiscreteStatesTYPE(fmi3Instance instance);
// Returns through six pointers what FMI 2.0 puts in its fmi2EventInfo record. While
// discreteStatesNeedUpdate comes back true, the importer stays in event mode and calls again.
// nextEventTime is valid only if nextEventTimeDefined is true.
typedef fmi3Status fmi3UpdateDiscreteStatesTYPE(
    fmi3Instance instance, fmi3Boolean* discreteStatesNeedUpdate, fmi3Boolean* terminateSimulation,
    fmi3Boolean* nominalsOfContinuousStatesChanged, fmi3Boolean* valuesOfContinuousStatesChanged,
    fmi3Boolean* nextEventTimeDefined, fmi3Float64* nextEventTime);

/* Model exchange */
typedef fmi3Status fmi3EnterContinuousTimeModeTYPE(fmi3Instance instance);
// Called after each accepted solver step. The input flag promises that no state before the current
// point will be restored, and the two pointers bring back the unit's requests to enter event mode
// or to stop.
typedef fmi3Status fmi3CompletedIntegratorStepTYPE(fmi3Instance instance,
                                                   fmi3Boolean noSetFMUStatePriorToCurrentPoint,
                                                   fmi3Boolean* enterEventMode,
                                                   fmi3Boolean* terminateSimulation);
// Sets the independent variable for the evaluations that follow, so it comes before the
// derivatives for that time are read.
typedef fmi3Status fmi3SetTimeTYPE(fmi3Instance instance, fmi3Float64 time);
// Passes the whole state vector at once; nContinuousStates is a length to agree on, not a way to
// set a part of it.
typedef fmi3Status fmi3SetContinuousStatesTYPE(fmi3Instance instance,
                                               const fmi3Float64 continuousStates[],
                                               size_t nContinuousStates);
// derivatives[i] belongs to continuousStates[i], so both arrays have the same length and order.
typedef fmi3Status fmi3GetContinuousStateDerivativesTYPE(fmi3Instance instance,
                                                         fmi3Float64 derivatives[],
                                                         size_t nContinuousStates);
// The solver watches these values for a change of sign between steps, which marks an event to
// locate in time.
typedef fmi3Status fmi3GetEventIndicatorsTYPE(fmi3Instance instance, fmi3Float64 eventIndicators[],
                                              size_t nEventIndicators);
typedef fmi3Status fmi3GetContinuousStatesTYPE(fmi3Instance instance,
                                               fmi3Float64 continuousStates[],
                                               size_t nContinuousStates);
// Gives the typical size of each state, which a solver uses to scale its absolute tolerances. They
// need to be read again after an update that reports nominalsOfContinuousStatesChanged.
typedef fmi3Status fmi3GetNominalsOfContinuousStatesTYPE(fmi3Instance instance,
                                                         fmi3Float64 nominals[],
                                                         size_t nContinuousStates);
// Needed at run time because the count can change with structural parameters; it sizes the array
// for fmi3GetEventIndicators.
typedef fmi3Status fmi3GetNumberOfEventIndicatorsTYPE(fmi3Instance instance,
                                                      size_t* nEventIndicators);
// Sizes the arrays for the states, their derivatives and their nominals. Ask again after
// configuration mode, since resized arrays may hold states.
typedef fmi3Status fmi3GetNumberOfContinuousStatesTYPE(fmi3Instance instance,
                                                       size_t* nContinuousStates);

/* Co-simulation */
typedef fmi3Status fmi3EnterStepModeTYPE(fmi3Instance instance);
// orders has one entry per reference, with 1 for the first derivative, while values has nValues
// entries, so an array output takes several values for a single order.
typedef fmi3Status fmi3GetOutputDerivativesTYPE(fmi3Instance instance,
                                                const fmi3ValueReference valueReferences[],
                                                size_t nValueReferences, const fmi3Int32 orders[],
                                                fmi3Float64 values[], size_t nValues);
// A step can succeed and still stop short, so the importer has to read the results as well as the
// status. For a step from 1.0 of size 0.5 that sets earlyReturn with lastSuccessfulTime 1.2, the
// next step starts at 1.2, not at 1.5. eventHandlingNeeded asks for event mode before the next
// step, and terminateSimulation asks for the end of the run.
typedef fmi3Status fmi3DoStepTYPE(fmi3Instance instance, fmi3Float64 currentCommunicationPoint,
                                  fmi3Float64 communicationStepSize,
                                  fmi3Boolean noSetFMUStatePriorToCurrentPoint,
                                  fmi3Boolean* eventHandlingNeeded,
                                  fmi3Boolean* terminateSimulation, fmi3Boolean* earlyReturn,
                                  fmi3Float64* lastSuccessfulTime);

/* Scheduled execution */
typedef fmi3Status fmi3ActivateModelPartitionTYPE(fmi3Instance instance,
                                                  fmi3ValueReference clockReference,
                                                  fmi3Float64 activationTime);

#ifdef __cplusplus
}
#endif

#endif
