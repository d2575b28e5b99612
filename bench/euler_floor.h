// The floor the unit is measured against: the arithmetic of one local step
// on local doubles, in the unit's order, and nothing else.
#ifndef OSTREL_BENCH_EULER_FLOOR_H
#define OSTREL_BENCH_EULER_FLOOR_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>

#include "ostrel_interface.h"

constexpr double floorStepSize = localStepSize;
constexpr double floorStateGain = -1.0;
constexpr double floorOutputGain = 1.0;

// Takes steps local steps from state x under input u and returns the new
// state. Each step forms y = 1.0 * x and x = x + 1e-5 * ((-1.0 * x) + u);
// y is handed to the optimizer barrier every step, as the unit publishes its
// output every step. The recurrence in x cannot be vectorised without
// reassociation, which -ffp-contract=off and the absence of fast-math rule
// out; x and u come in as values the compiler cannot see.
inline double eulerFloor(double x, double u, int64_t steps) {
  for (int64_t i = 0; i < steps; ++i) {
    const double y = floorOutputGain * x;
    benchmark::DoNotOptimize(std::as_const(y));
    x = x + floorStepSize * ((floorStateGain * x) + u);
  }
  return x;
}

#endif
