// The model's static data: one record, one set of signals and parameters
// per loaded library. Zero when the library is loaded.
#ifndef OSTREL_MODEL_DATA_H
#define OSTREL_MODEL_DATA_H

#include "model/model_record.h"
#include "model/output_hold.h"
#include "ostrel_interface.h"
#include "ostrel_signals.h"

constexpr char solverNameText[] = "ode1";
// The one errorStatus that marks the normal end of a simulation, not an error.
// Defined once in model_data.cpp, not inline: GCC makes an inline variable a
// unique symbol, and a library built with default visibility that has one
// can never be unloaded.
extern const char simulationFinishedText[];

// Every object of the unit is hidden; declared so, other files reach it
// directly instead of through the global offset table. A pragma, since the
// Windows compiler warns on the attribute of a definition.
#pragma GCC visibility push(hidden)
extern ModelRecord modelRecord;
// The state vector, in the order of the der() rows of the interface.
extern StateVector modelState;
// The derivatives at the states and inputs as they stand, for the der()
// variables; computed before every read of them.
extern StateVector modelStateDerivative;
// The event indicators at the states and inputs as they stand.
extern std::array<double, eventIndicatorCount> modelEventIndicators;

// True once bindModelReferences has bound the record's references. They
// lead nowhere else afterwards (a restored state binds them again, or
// leaves a cleared record), so from then on a step may name the objects
// they lead to instead of following them.
extern bool modelReferencesBound;

// modelReferencesBound and holdsOutputByName of the live instance's hold,
// decided when either binding is made rather than on every step: the one
// local step of a tightly coupled master tests this flag alone.
extern bool liveStepsByName;
#pragma GCC visibility pop

// Whether a hold lets the steps reach the outputs by name: it holds, and
// its output references are the model's outputs themselves.
inline bool holdsOutputByName(OutputHold hold) {
  return hold.values != nullptr && realOutputsBoundByName(hold.realVars);
}

// Decides liveStepsByName for the live instance's hold. Run whenever the
// instance's variables are bound; whatever moves its output reference or
// its hold afterwards runs it again.
void decideStepWay(OutputHold liveHold);

// The one record every instance registers with.
inline ModelRecord* const registeredModel = &modelRecord;

// Run by fmi2EnterInitializationMode: clears the record, binds the solver's
// references into it and gives the computed signals their starts. What a
// master may set before (inputs, parameters, the state) keeps what it set.
void modelInitialize();

// Binds the solver's references into the record, the state vector and the
// model time as modelInitialize does; changes no value. Also used when a
// saved state is restored, so that references never come from saved bytes.
void bindModelReferences();

// Run by fmi2FreeInstance, fmi2Reset and a failed registration; does nothing.
void modelTerminate();

#endif
