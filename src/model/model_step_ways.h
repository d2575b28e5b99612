// The two ways a model step reaches its data, and the step written once
// over them, for model_step.cpp and the single step of model_step.h.
#ifndef OSTREL_MODEL_STEP_WAYS_H
#define OSTREL_MODEL_STEP_WAYS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/evaluation.h"
#include "model/model_data.h"
#include "model/model_record.h"
#include "model/output_hold.h"
#include "ostrel_interface.h"

constexpr double twoToThe32 = 4294967296.0;

// How a step reaches the objects behind the record's references and the
// live instance's output hold. The step below is written once over this
// choice, so every way of reaching them runs the same operations in the
// same order.
//
// ThroughReferences goes through the references, as the solver descriptor
// prescribes; it steps any record, prepared or not. Each way also says
// whether its steps compute the target and model time (timed).
struct ThroughReferences {
  static int32_t& mode(const SolverInfo& solver) { return *solver.simTimeStepRef; }
  static double stepSize(const SolverInfo& solver) { return *solver.stepSizeRef; }
  static double* states(const SolverInfo& solver) { return *solver.contStatesRef; }
  static double* workVector(const SolverInfo& solver) { return solver.workVectorsRef[0]; }
  static double*& derivativesBinding(const SolverInfo& solver) { return *solver.derivativesRef; }
  static double& solverTime(const SolverInfo& solver) { return **solver.timeRef; }
  static double* derivatives() { return modelRecord.derivatives; }
  static double& modelTime() { return *modelRecord.modelTimeRef; }
  void holdOutputs() const {
    if (hold.values == nullptr) return;
    for (std::size_t k = 0; k < realOutputReferences.size(); ++k) {
      hold.values[k] = *hold.realVars[realOutputReferences[k]];
    }
  }
  void restoreOutputs() const {
    if (hold.values == nullptr) return;
    for (std::size_t k = 0; k < realOutputReferences.size(); ++k) {
      *hold.realVars[realOutputReferences[k]] = hold.values[k];
    }
  }

  OutputHold hold;
  static constexpr bool timed = true;
  // Whether the caller knows the record in major mode, so that the step
  // neither tests nor changes it.
  static constexpr bool knownMajor = false;
};

// ByName names the objects themselves, for a record whose
// references lead exactly where modelInitialize binds them and a hold whose
// output reference is the model's output. Reached by name,
// the compiler can see that no write of the step lands on another's data,
// and keeps the state in a register from one local step to the next;
// through the references it must assume any write may change anything.
struct ByName {
  static int32_t& mode(const SolverInfo&) { return modelRecord.simTimeStep; }
  static double stepSize(const SolverInfo&) { return modelRecord.stepSize; }
  static double* states(const SolverInfo&) { return modelState.data(); }
  static double* workVector(const SolverInfo&) { return modelRecord.derivativeWork.data(); }
  static double*& derivativesBinding(const SolverInfo&) { return modelRecord.derivatives; }
  static double& solverTime(const SolverInfo&) { return modelRecord.timeArray[0]; }
  static double* derivatives() { return modelRecord.derivatives; }
  static double& modelTime() { return modelRecord.timeArray[0]; }
  void holdOutputs() const { holdOutputsByName(hold); }
  void restoreOutputs() const { restoreOutputsByName(hold); }

  double* hold;  // the hold's values; restrict where the caller can say so
  static constexpr bool timed = true;
  static constexpr bool knownMajor = false;
};

// ByName for every step of a run but its last: each step's target and model
// time overwrite those of the step before, and no step reads them, so only
// the last step's are ever seen. The run's steps then cost what the state's
// arithmetic costs.
struct ByNameUntimed : ByName {
  static constexpr bool timed = false;
};

// ByName for one step inlined where the hold cannot be marked restrict.
// Nothing but the step writes the hold, so its write waits for the restore,
// after every read of the step: an earlier write through a pointer would
// make the compiler read the model's data again.
struct ByNameHoldingLate : ByName {
  void holdOutputs() const {
    holdOutputsByName(held.data());
    holding = true;
  }
  void restoreOutputs() const {
    if (holding) {
      for (std::size_t k = 0; k < held.size(); ++k) hold[k] = held[k];
      restoreOutputsByName(held.data());
    } else {
      restoreOutputsByName(hold);
    }
  }

  mutable std::array<double, realOutputReferences.size()> held{};
  mutable bool holding = false;
};

// ByNameHoldingLate on a record the caller knows in major mode, as a step
// granted after a checked one finds it: the mode stays major throughout,
// since nothing in the step reads it.
struct ByNameMajorHoldingLate : ByNameHoldingLate {
  static constexpr bool knownMajor = true;
};

template <class Reach>
[[gnu::always_inline]] inline void modelDerivativesWith(const Reach& reach) {
  DoubleEvaluation<true, false> e{reach.derivatives()};
  modelEquations(e);
}

template <class Reach>
[[gnu::always_inline]] inline void eulerUpdateWith(const Reach& reach, SolverInfo* solverInfo) {
  const double finalTime = solverInfo->targetTime;
  const double h = reach.stepSize(*solverInfo);
  double* x = reach.states(*solverInfo);
  double* f0 = reach.workVector(*solverInfo);
  if constexpr (!Reach::knownMajor) reach.mode(*solverInfo) = minorTimeStep;
  reach.derivativesBinding(*solverInfo) = f0;
  modelDerivativesWith(reach);
  if constexpr (Reach::timed) reach.solverTime(*solverInfo) = finalTime;
  for (std::size_t i = 0; i < stateCount; ++i) x[i] = x[i] + (h * f0[i]);
  if constexpr (!Reach::knownMajor) reach.mode(*solverInfo) = majorTimeStep;
}

// A count kept as two 32-bit halves, low and high, taken as one number.
inline uint64_t wholeCount(uint32_t low, uint32_t high) {
  return (static_cast<uint64_t>(high) << 32) | low;
}

template <class Reach>
[[gnu::always_inline]] inline void modelStepWith(const Reach& reach) {
  ModelRecord& model = modelRecord;
  const bool major = Reach::knownMajor || model.simTimeStep == majorTimeStep;
  // The base rate's count after this step.
  const uint64_t ticks0 = wholeCount(model.clockTick0, model.clockTickHigh0) + 1u;
  if (major && Reach::timed) {
    // The end time comes from the step count, never from summing h, so it
    // does not drift over long runs.
    const double h = model.stepSize;
    const auto low = static_cast<uint32_t>(ticks0);
    const auto high = static_cast<uint32_t>(ticks0 >> 32);
    if (__builtin_expect(high == 0, 1)) {
      // The high part would be (0 * h) * 2^32 = +0.0, and low + 0.0 is low
      // bit for bit: a major step's h is the positive local step. The count
      // is then low itself, converted exactly.
      model.solverInfo.targetTime = static_cast<double>(ticks0) * h;
    } else if (low == 0) {
      model.solverInfo.targetTime = (static_cast<double>(high) * h) * twoToThe32;
    } else {
      const double highPart = (static_cast<double>(high) * h) * twoToThe32;
      model.solverInfo.targetTime = static_cast<double>(low) * h + highPart;
    }
  }
  DoubleEvaluation<false, true> outputs{nullptr};
  modelEquations(outputs);
  if (major) {
    reach.holdOutputs();
    eulerUpdateWith(reach, &model.solverInfo);
    model.clockTick0 = static_cast<uint32_t>(ticks0);
    model.clockTickHigh0 = static_cast<uint32_t>(ticks0 >> 32);
    if constexpr (Reach::timed) reach.modelTime() = model.solverInfo.targetTime;
    const uint64_t ticks1 = wholeCount(model.clockTick1, model.clockTickHigh1) + 1u;
    model.clockTick1 = static_cast<uint32_t>(ticks1);
    model.clockTickHigh1 = static_cast<uint32_t>(ticks1 >> 32);
  }
}

template <class Reach>
[[gnu::always_inline]] inline void advanceOneStepWith(const Reach& reach) {
  modelStepWith(reach);
  reach.restoreOutputs();
}

#endif
