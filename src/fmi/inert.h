// The answers of the exported functions whose capability this unit does not
// have (input and output derivatives) and of the co-simulation status
// queries.
#ifndef OSTREL_INERT_H
#define OSTREL_INERT_H

#include <cstddef>

#include "fmi2_types.h"

// Called by those exported functions with all of their arguments. It touches
// none of them: no handle is looked at, no out-argument written, nothing
// reported.
template <class... Ignored>
constexpr fmi2Status withoutEffect(Ignored...) {
  return fmi2OK;
}

// Called by fmi2GetRealOutputDerivatives once value is known to hold nvr
// elements: the unit has no output derivatives, so each asked for is +0.0.
// Writes value[0] to value[nvr - 1] and nothing else.
inline fmi2Status zeroOutputDerivatives(fmi2Real value[], std::size_t nvr) {
  for (std::size_t i = 0; i < nvr; ++i) value[i] = +0.0;
  return fmi2OK;
}

#endif
