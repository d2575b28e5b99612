/*
 * Defines the model's static data and points the solver's references into it. Binding the
 * references and choosing the live hold may come in either order, since each recomputes the shared
 * step flag from what the other left.
 */
#include "model/model_data.h"

#include "ostrel_interface.h"

const char simulationFinishedText[] = "Simulation finished";

ModelRecord modelRecord;
StateVector modelState;
StateVector modelStateDerivative;
std::array<double, eventIndicatorCount> modelEventIndicators;
bool modelReferencesBound;
bool liveStepsByName;

namespace {

// holdsOutputByName of the live instance's hold, for bindModelReferences.
bool liveHoldByName;

}  // namespace

void decideStepWay(OutputHold liveHold) {
  liveHoldByName = holdsOutputByName(liveHold);
  liveStepsByName = modelReferencesBound && liveHoldByName;
}

void bindModelReferences() {
  SolverInfo& solver = modelRecord.solverInfo;
  solver.simTimeStepRef = &modelRecord.simTimeStep;
  solver.timeRef = &modelRecord.modelTimeRef;
  solver.stepSizeRef = &modelRecord.stepSize;
  solver.derivativesRef = &modelRecord.derivatives;
  solver.contStatesRef = &modelRecord.contStates;
  // Binding leaves derivatives itself alone; each Euler update points it at this work vector
  // before evaluating the equations.
  modelRecord.workVectors[0] = modelRecord.derivativeWork.data();
  modelRecord.contStates = modelState.data();
  solver.workVectorsRef = modelRecord.workVectors;
  solver.solverName = solverNameText;
  modelRecord.modelTimeRef = &modelRecord.timeArray[0];
  modelReferencesBound = true;
  liveStepsByName = liveHoldByName;
}

void modelInitialize() {
  // Clearing also nulls the references, so binding must come after it. With the counts at zero,
  // the first major step's target time is 1 * stepSize.
  modelRecord = ModelRecord{};
  bindModelReferences();
  modelRecord.simTimeStep = majorTimeStep;
  modelRecord.stepSize = localStepSize;
  startSignals();
}

void modelTerminate() {}
