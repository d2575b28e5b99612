// The model's equations, written once: from the inputs, parameters and
// states they give the derivatives and the outputs. Every path that needs
// them evaluates this one function: the co-simulation step over doubles, in
// the order written, one IEEE operation at a time; Model Exchange over
// doubles; the directional derivatives over dual numbers.
//
// The evaluation e gives e.state(i), the state of index i; e.read(v), the
// value of the model's variable v (an input or a parameter); and takes
// e.derivative(i, value), the derivative of state i;
// e.output(storage, value), an output into its storage, a discrete one
// (Boolean, Integer) as well as a Real; and e.indicator(i, value), the
// event indicator of index i, whose change of sign is an event.
#ifndef OSTREL_MODEL_EQUATIONS_H
#define OSTREL_MODEL_EQUATIONS_H

#include "ostrel_interface.h"
#include "ostrel_signals.h"

constexpr double stateGain = -1.0;
constexpr double outputGain = 1.0;

template <class Evaluation>
[[gnu::always_inline]] inline void modelEquations(Evaluation& e) {
  // x' = -1.0 * x + u
  auto derivative = stateGain * e.state(xIndex);
  derivative = derivative + e.read(modelInput);
  e.derivative(xIndex, derivative);
  // y = 1.0 * x
  e.output(modelOutput, outputGain * e.state(xIndex));
}

#endif
