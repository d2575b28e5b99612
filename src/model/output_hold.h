// What a model step needs of the live instance: the real variable table
// through which it finds the outputs, and the buffer that holds them across
// the state update. The co-simulation layer hands it to the model; an empty
// one ({}) stands for no live instance.
#ifndef OSTREL_OUTPUT_HOLD_H
#define OSTREL_OUTPUT_HOLD_H

struct OutputHold {
  double* const* realVars;
  double* values;  // one per real output, in the order of realOutputReferences
};

#endif
