// The functions of capabilities that this unit does not provide (input and
// output derivatives), and the co-simulation status queries: each accepts
// its standard arguments, does nothing and reports fmi2OK, whatever the
// handle, a null one included.
#include "fmi/inert.h"

#include "fmi2_functions.h"

extern "C" {

fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                       const fmi2Integer order[], const fmi2Real value[]) {
  return withoutEffect(c, vr, nvr, order, value);
}

// Zeros for any value reference and order, in range or not, so neither the
// handle nor the references nor the orders are read.
fmi2Status fmi2GetRealOutputDerivatives(fmi2Component, const fmi2ValueReference[], size_t nvr,
                                        const fmi2Integer[], fmi2Real value[]) {
  if (nvr > 0 && value == nullptr) return fmi2Error;
  return zeroOutputDerivatives(value, nvr);
}

fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s, fmi2Status* value) {
  return withoutEffect(c, s, value);
}

fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value) {
  return withoutEffect(c, s, value);
}

fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s, fmi2Integer* value) {
  return withoutEffect(c, s, value);
}

fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value) {
  return withoutEffect(c, s, value);
}

fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s, fmi2String* value) {
  return withoutEffect(c, s, value);
}
}
