// The ways the model's equations are evaluated. Each chooses its number
// type and what it keeps of the results; the equations themselves are
// written once, in model_equations.h.
#ifndef OSTREL_EVALUATION_H
#define OSTREL_EVALUATION_H

#include <cstddef>
#include <type_traits>

#include "model/dual.h"
#include "model/model_data.h"
#include "model/model_equations.h"

// Over doubles, from the states as they stand: keeps the derivatives in
// derivatives, the Real outputs and the discrete ones (of other types) in
// their storage and the event indicators in modelEventIndicators, as
// asked. What is not kept is not computed: the compiler drops the
// arithmetic whose result goes nowhere.
template <bool keepsDerivatives, bool keepsOutputs, bool keepsIndicators = false,
          bool keepsDiscrete = keepsOutputs>
struct DoubleEvaluation {
  static double state(std::size_t i) { return modelState[i]; }
  template <class Value>
  static const Value& read(const Value& variable) {
    return variable;
  }
  void derivative(std::size_t i, double value) const {
    if constexpr (keepsDerivatives) derivatives[i] = value;
  }
  template <class Storage, class Value>
  static void output(Storage& storage, Value value) {
    constexpr bool keeps = std::is_same_v<Storage, double> ? keepsOutputs : keepsDiscrete;
    if constexpr (keeps) storage = static_cast<Storage>(value);
  }
  static void indicator(std::size_t i, double value) {
    if constexpr (keepsIndicators) modelEventIndicators[i] = value;
  }

  double* derivatives;
};

// The derivatives into their variables (der(x)), for a read of them.
inline void computeDerivatives() {
  DoubleEvaluation<true, false> e{modelStateDerivative.data()};
  modelEquations(e);
}

// Every variable the equations compute, for a master that sets the states
// itself: the outputs follow what it set, as the derivatives and the event
// indicators do; the discrete outputs only where discreteToo, since between
// events they keep their values and change at the event that the
// indicators show the master.
inline void computeModelVariables(bool discreteToo) {
  if (discreteToo) {
    DoubleEvaluation<true, true, true, true> e{modelStateDerivative.data()};
    modelEquations(e);
  } else {
    DoubleEvaluation<true, true, true, false> e{modelStateDerivative.data()};
    modelEquations(e);
  }
}

// Over dual numbers: each Real the equations read carries as its tangent
// the seed that seeds gives its storage (seedOf(const double*)), and each
// Real they compute hands its tangent, its directional derivative, to
// results (take(const double* storage, double tangent)). Variables of
// other types have no tangent.
template <class Seeds, class Results>
struct TangentEvaluation {
  Dual state(std::size_t i) const { return Dual{modelState[i], seeds.seedOf(&modelState[i])}; }
  Dual read(const double& variable) const { return Dual{variable, seeds.seedOf(&variable)}; }
  template <class Value>
  static const Value& read(const Value& variable) {
    return variable;
  }
  void derivative(std::size_t i, Dual value) const {
    results.take(&modelStateDerivative[i], value.tangent);
  }
  void output(const double& storage, Dual value) const { results.take(&storage, value.tangent); }
  template <class Storage, class Value>
  static void output(const Storage&, Value) {}
  static void indicator(std::size_t, Dual) {}

  const Seeds& seeds;
  const Results& results;
};

template <class Seeds, class Results>
void computeTangents(const Seeds& seeds, const Results& results) {
  TangentEvaluation<Seeds, Results> e{seeds, results};
  modelEquations(e);
}

#endif
