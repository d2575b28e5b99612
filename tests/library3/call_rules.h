// Where each FMI 3.0 function may be called, as the standard's state
// machine lists it for either interface, with one call of it whose
// arguments are all valid. The table of forbidden calls and the sequence
// fuzzer both judge the unit by it.
#ifndef OSTREL_TESTS_FMI3_CALL_RULES_H
#define OSTREL_TESTS_FMI3_CALL_RULES_H

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "fmi3_functions.h"
#include "fmi3_unit.h"
#include "ostrel_fmi3_interface.h"
#include "ostrel_interface.h"

// Pairs function names with sets of allowed modes and with a pointer that makes one well-formed
// call, so a test can ask allows() for the verdict, run the call and compare. The value of a Mode3
// is both the shift count in bitOf() and the index into the names in nameOf(). A new mode must
// therefore take the same place in both lists and join anyMode3. The calls get their buffers from
// a CallScratch passed in by the caller, so a call may find there what an earlier one left.
enum class Mode3 : std::uint8_t {
  instantiated,
  initialization,
  event,
  continuousTime,
  step,
  terminated
};

// Gives each mode a bit of its own: instantiated is 1, event is 1 << 2 = 4 and terminated is 1 <<
// 5 = 32. The byte has room for eight modes.
constexpr std::uint8_t bitOf(Mode3 mode) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(mode));
}
constexpr std::uint8_t I3 = bitOf(Mode3::instantiated);
constexpr std::uint8_t N3 = bitOf(Mode3::initialization);
constexpr std::uint8_t E3 = bitOf(Mode3::event);
constexpr std::uint8_t C3 = bitOf(Mode3::continuousTime);
constexpr std::uint8_t S3 = bitOf(Mode3::step);
constexpr std::uint8_t T3 = bitOf(Mode3::terminated);
// The six bits together, 63. The list is written by hand and does not grow with the enum.
constexpr std::uint8_t anyMode3 = I3 | N3 | E3 | C3 | S3 | T3;

inline const char* nameOf(Mode3 mode) {
  // The order must follow Mode3, since the mode is used as the index without a bounds check.
  constexpr const char* names[] = {"Instantiated",         "Initialization Mode", "Event Mode",
                                   "Continuous-Time Mode", "Step Mode",           "Terminated"};
  return names[static_cast<unsigned>(mode)];
}

// A call with valid arguments that either fills or reads these.
struct CallScratch {
  double values[4] = {0.0, 0.0, 0.0, 0.0};
  // One element more than needed, because an array of length zero is not valid C++ should the
  // model have no states. The indicators below do the same.
  double states[stateCount + 1] = {};
  double indicators[eventIndicatorCount + 1] = {};
  // fmi3UpdateDiscreteStates needs the most of these, five.
  fmi3Boolean flags[6] = {};
  std::size_t count = 0;
  // The rows that take or deserialize a state leave it here. Apart from fmi3FreeFMUState they do
  // not release it, so that falls to whoever runs the call.
  fmi3FMUState state = nullptr;
  // Room for the dependencies of any one variable and for a serialized
  // state.
  std::size_t elements[8] = {};
  fmi3ValueReference independents[8] = {};
  std::size_t independentElements[8] = {};
  fmi3DependencyKind kinds[8] = {};
  fmi3Byte bytes[4096] = {};
};

using ValidCall = fmi3Status (*)(const Fmi3Functions&, fmi3Instance, CallScratch&);

// The modes a function is allowed in for Model Exchange and for
// co-simulation; Event Mode in co-simulation only where the master asked
// for it, and fmi3EnterEventMode there only then. Functions of what the
// model lacks (clocks, structural parameters, output derivatives) are
// allowed nowhere.
struct CallRule {
  const char* name;
  // Both fields are sets of bitOf() values. 0 means that the interface allows the function in no
  // mode.
  std::uint8_t modelExchange;
  std::uint8_t coSimulation;
  // A plain function pointer, so the lambdas in the table cannot capture anything and get all they
  // work on as arguments.
  ValidCall call;
  // Whether co-simulation allows it only with Event Mode used.
  bool onlyWithEventMode = false;
};

// One-element arrays, because the functions take references and values by pointer and count.
inline const fmi3ValueReference inputRef[] = {u3};
inline const fmi3ValueReference outputRef[] = {y3};
inline const double one[] = {1.0};

// Each row gives the name, the modes for Model Exchange, the modes for co-simulation and the call,
// in that order. The two sets are easy to swap unnoticed, as both are plain bytes.
inline const CallRule callRules[] = {
    {"fmi3EnterInitializationMode", I3, I3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) {
       // No tolerance, start time 0 and a stop time of 10. The calls of fmi3SetTime and fmi3DoStep
       // below use time 0 to match this start.
       return f.enterInitializationMode(i, false, 0.0, 0.0, true, 10.0);
     }},
    {"fmi3ExitInitializationMode", N3, N3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) {
       return f.exitInitializationMode(i);
     }},
    {"fmi3EnterEventMode", C3, S3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) { return f.enterEventMode(i); },
     true},
    {"fmi3Terminate", E3 | C3, E3 | S3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) { return f.terminate(i); }},
    {"fmi3Reset", anyMode3, anyMode3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) { return f.reset(i); }},
    {"fmi3SetDebugLogging", anyMode3, anyMode3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) {
       return f.setDebugLogging(i, false, 0, nullptr);
     }},
    {"fmi3GetFloat64", anyMode3, anyMode3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       return f.getFloat64(i, outputRef, 1, s.values, 1);
     }},
    {"fmi3SetFloat64", I3 | N3 | E3 | C3, I3 | N3 | E3 | S3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) {
       return f.setFloat64(i, inputRef, 1, one, 1);
     }},
    {"fmi3GetInt32", anyMode3, anyMode3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) {
       // An empty call needs no variable of the type, so it tests the mode alone. The other typed
       // rows with null arrays work the same way.
       return f.getInt32(i, nullptr, 0, nullptr, 0);
     }},
    {"fmi3SetInt32", I3 | N3 | E3 | C3, I3 | N3 | E3 | S3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) {
       return f.setInt32(i, nullptr, 0, nullptr, 0);
     }},
    {"fmi3GetBoolean", anyMode3, anyMode3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) {
       return f.getBoolean(i, nullptr, 0, nullptr, 0);
     }},
    {"fmi3SetString", I3 | N3 | E3 | C3, I3 | N3 | E3 | S3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) {
       return f.setString(i, nullptr, 0, nullptr, 0);
     }},
    {"fmi3GetUInt64", anyMode3, anyMode3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) {
       return f.getUInt64(i, nullptr, 0, nullptr, 0);
     }},
    {"fmi3SetBinary", I3 | N3 | E3 | C3, I3 | N3 | E3 | S3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) {
       return f.setBinary(i, nullptr, 0, nullptr, nullptr, 0);
     }},
    {"fmi3GetNumberOfVariableDependencies", anyMode3, anyMode3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       return f.getNumberOfVariableDependencies(i, y3, &s.count);
     }},
    {"fmi3GetFMUState", anyMode3, anyMode3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       return f.getFMUState(i, &s.state);
     }},
    {"fmi3GetVariableDependencies", anyMode3, anyMode3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       // The arrays in CallScratch hold eight entries. This stops the build if the output gets
       // more dependencies than fit, instead of letting the call write past them.
       static_assert(fmi3Variables[y3].dependencyCount <= 8);
       return f.getVariableDependencies(i, y3, s.elements, s.independents, s.independentElements,
                                        s.kinds, fmi3Variables[y3].dependencyCount);
     }},
    // Each state function on a state the call takes first.
    {"fmi3SetFMUState", anyMode3, anyMode3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       // Taking a state is allowed in the same modes as the function under test, so this first
       // step does not change the verdict. If it fails, its own status is returned.
       const fmi3Status taken = f.getFMUState(i, &s.state);
       return taken != fmi3OK ? taken : f.setFMUState(i, s.state);
     }},
    {"fmi3FreeFMUState", anyMode3, anyMode3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       const fmi3Status taken = f.getFMUState(i, &s.state);
       // Takes the address, unlike the row above, because the function frees the state through a
       // pointer to the handle.
       return taken != fmi3OK ? taken : f.freeFMUState(i, &s.state);
     }},
    {"fmi3SerializedFMUStateSize", anyMode3, anyMode3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       const fmi3Status taken = f.getFMUState(i, &s.state);
       return taken != fmi3OK ? taken : f.serializedFMUStateSize(i, s.state, &s.count);
     }},
    {"fmi3SerializeFMUState", anyMode3, anyMode3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       const fmi3Status taken = f.getFMUState(i, &s.state);
       // Passes the size of the whole buffer, not the exact size of the state.
       return taken != fmi3OK ? taken : f.serializeFMUState(i, s.state, s.bytes, sizeof s.bytes);
     }},
    {"fmi3DeserializeFMUState", anyMode3, anyMode3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       // Kept apart from s.state, which receives the deserialized copy, so that two states exist
       // at the same time.
       fmi3FMUState taken = nullptr;
       // The order matters: the size and the bytes come from the state taken first, and || stops
       // at the first failure.
       if (f.getFMUState(i, &taken) != fmi3OK ||
           f.serializedFMUStateSize(i, taken, &s.count) != fmi3OK ||
           f.serializeFMUState(i, taken, s.bytes, sizeof s.bytes) != fmi3OK) {
         return fmi3Error;
       }
       // Passes s.count, the exact size asked for above, and not the 4096 bytes of the buffer. The
       // status is kept so that freeing the first state does not hide it.
       const fmi3Status status = f.deserializeFMUState(i, s.bytes, s.count, &s.state);
       f.freeFMUState(i, &taken);
       return status;
     }},
    {"fmi3GetDirectionalDerivative", N3 | E3 | C3 | T3, N3 | E3 | S3 | T3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       // One unknown, one known and a seed of 1, so the result is the partial derivative of the
       // output with respect to the input.
       return f.getDirectionalDerivative(i, outputRef, 1, inputRef, 1, one, 1, s.values, 1);
     }},
    {"fmi3GetAdjointDerivative", N3 | E3 | C3 | T3, N3 | E3 | S3 | T3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       // Here the seed belongs to the unknown and the result to the known, the reverse of the row
       // above. With one of each, the same arguments fit.
       return f.getAdjointDerivative(i, outputRef, 1, inputRef, 1, one, 1, s.values, 1);
     }},
    {"fmi3UpdateDiscreteStates", E3, E3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       // Five flags, then the time of the next event, which goes into s.values.
       return f.updateDiscreteStates(i, &s.flags[0], &s.flags[1], &s.flags[2], &s.flags[3],
                                     &s.flags[4], s.values);
     }},
    {"fmi3EnterContinuousTimeMode", E3, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) {
       return f.enterContinuousTimeMode(i);
     }},
    {"fmi3EnterStepMode", 0, E3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) { return f.enterStepMode(i); }},
    {"fmi3CompletedIntegratorStep", C3, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       return f.completedIntegratorStep(i, true, &s.flags[0], &s.flags[1]);
     }},
    {"fmi3SetTime", C3, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) { return f.setTime(i, 0.0); }},
    {"fmi3SetContinuousStates", C3, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       // Sets whatever s.states holds: zeros in a fresh scratch, otherwise what an earlier call
       // left there, which may be derivatives or nominals.
       return f.setContinuousStates(i, s.states, stateCount);
     }},
    {"fmi3GetContinuousStateDerivatives", N3 | E3 | C3 | T3, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       return f.getContinuousStateDerivatives(i, s.states, stateCount);
     }},
    {"fmi3GetEventIndicators", N3 | E3 | C3 | T3, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       return f.getEventIndicators(i, s.indicators, eventIndicatorCount);
     }},
    {"fmi3GetContinuousStates", N3 | E3 | C3 | T3, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       return f.getContinuousStates(i, s.states, stateCount);
     }},
    {"fmi3GetNominalsOfContinuousStates", N3 | E3 | C3 | T3, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       return f.getNominalsOfContinuousStates(i, s.states, stateCount);
     }},
    {"fmi3GetNumberOfEventIndicators", I3 | E3, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       return f.getNumberOfEventIndicators(i, &s.count);
     }},
    {"fmi3GetNumberOfContinuousStates", I3 | E3, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       return f.getNumberOfContinuousStates(i, &s.count);
     }},
    {"fmi3DoStep", 0, S3,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       // Steps from time 0, so it fits an instance that has not moved on since its initialization.
       // The last argument receives the last successful time.
       return f.doStep(i, 0.0, 10 * localStepSize, true, &s.flags[0], &s.flags[1], &s.flags[2],
                       s.values);
     }},
    {"fmi3GetClock", 0, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       // With both sets empty, this call and those below are made to be refused. The output's
       // reference stands in where a clock is asked for, and the buffers are still real memory.
       return f.getClock(i, outputRef, 1, s.flags);
     }},
    {"fmi3SetClock", 0, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       return f.setClock(i, outputRef, 1, s.flags);
     }},
    {"fmi3GetIntervalDecimal", 0, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       fmi3IntervalQualifier qualifier{};
       return f.getIntervalDecimal(i, outputRef, 1, s.values, &qualifier);
     }},
    {"fmi3SetShiftFraction", 0, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) {
       // One counter and one resolution for the single reference, a fraction of 1/10.
       const fmi3UInt64 counter = 1, resolution = 10;
       return f.setShiftFraction(i, outputRef, 1, &counter, &resolution);
     }},
    {"fmi3EvaluateDiscreteStates", 0, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) {
       return f.evaluateDiscreteStates(i);
     }},
    {"fmi3ActivateModelPartition", 0, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) {
       return f.activateModelPartition(i, 0, 0.0);
     }},
    {"fmi3EnterConfigurationMode", 0, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) {
       return f.enterConfigurationMode(i);
     }},
    {"fmi3ExitConfigurationMode", 0, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch&) {
       return f.exitConfigurationMode(i);
     }},
    {"fmi3GetOutputDerivatives", 0, 0,
     [](const Fmi3Functions& f, fmi3Instance i, CallScratch& s) {
       // One order per reference; 1 asks for the first derivative.
       const fmi3Int32 order = 1;
       return f.getOutputDerivatives(i, outputRef, 1, &order, s.values, 1);
     }},
};

// Lets GoogleTest name a rule.
inline void PrintTo(const CallRule& rule, std::ostream* out) { *out << rule.name; }

// Whether the rule allows its function in mode on an instance of the
// interface given.
inline bool allows(const CallRule& rule, bool modelExchange, bool eventModeUsed, Mode3 mode) {
  // For fmi3SetFloat64 the sets are 1 + 2 + 4 + 8 = 15 for Model Exchange and 1 + 2 + 4 + 16 = 23
  // for co-simulation. In Step Mode, bit 16, the test below gives 15 & 16 = 0, refused, and 23 &
  // 16 = 16, allowed.
  const std::uint8_t modes = modelExchange ? rule.modelExchange : rule.coSimulation;
  // Needed because the mask alone cannot say this: fmi3EnterEventMode lists Step Mode, yet is
  // refused there if Event Mode is not used. Model Exchange skips the check, whatever
  // eventModeUsed says.
  if (!modelExchange && rule.onlyWithEventMode && !eventModeUsed) return false;
  return (modes & bitOf(mode)) != 0;
}

#endif
