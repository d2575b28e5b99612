// The model step's worked example, which the unit must give bit for bit:
// start time 0, the input set in initialization mode and left there. Its
// figures follow from localStepSize, one rounded operation at a time in the
// order of the equations, as the compiler evaluates constant expressions; for
// the local step of 1e-5 they are checked against the figures written out.
#ifndef OSTREL_TESTS_WORKED_EXAMPLE_H
#define OSTREL_TESTS_WORKED_EXAMPLE_H

#include <array>
#include <cstddef>

#include "ostrel_interface.h"

struct WorkedExampleRow {
  double communicationTime;
  double output;
  double state;  // one local step ahead of the output
  double modelTime;
};

constexpr double workedExampleInput = 1.0;

// The state one local step of x' = -x + u later.
constexpr double eulerStepOf(double x, double u) {
  double derivative = -1.0 * x;
  derivative = derivative + u;
  return x + localStepSize * derivative;
}

// The state after count local steps from 0 with the input u.
constexpr double eulerStateAfter(int count, double u) {
  double x = 0.0;
  for (int i = 0; i < count; ++i) x = eulerStepOf(x, u);
  return x;
}

// Row 0 after fmi2ExitInitializationMode; row k after the k-th fmi2DoStep
// of one local step, from the communication time of row k - 1.
constexpr std::array<WorkedExampleRow, 4> workedExample = [] {
  std::array<WorkedExampleRow, 4> rows{};
  double time = 0.0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (k > 0) time = time + localStepSize;
    const int steps = static_cast<int>(k);
    rows[k] = WorkedExampleRow{time, eulerStateAfter(steps, workedExampleInput),
                               eulerStateAfter(steps + 1, workedExampleInput),
                               static_cast<double>(steps + 1) * localStepSize};
  }
  return rows;
}();

// One communication step of a hundred local steps.
constexpr double hundredLocalSteps = 100 * localStepSize;

// After one fmi2DoStep of a hundred local steps from row 0.
constexpr WorkedExampleRow workedExampleHundred{
    0.0 + hundredLocalSteps, eulerStateAfter(100, workedExampleInput),
    eulerStateAfter(101, workedExampleInput), 101 * localStepSize};

// The input left at 0 in initialization mode and set only before the first
// fmi2DoStep of one local step: after that step.
constexpr WorkedExampleRow workedExampleLateInput{
    localStepSize, 0.0, eulerStepOf(0.0, workedExampleInput), 2 * localStepSize};

// The figures of the local step of 1e-5, written out.
constexpr bool matchesTheWrittenFigures() {
  constexpr WorkedExampleRow written[] = {
      {0.0, 0.0, 1e-05, 1e-05},
      {1e-05, 1e-05, 1.99999e-05, 2e-05},
      {2e-05, 1.99999e-05, 2.9999700001000004e-05, 3.0000000000000004e-05},
      {3.0000000000000004e-05, 2.9999700001000004e-05, 3.9999400003999996e-05, 4e-05},
  };
  const auto same = [](const WorkedExampleRow& a, const WorkedExampleRow& b) {
    return a.communicationTime == b.communicationTime && a.output == b.output &&
           a.state == b.state && a.modelTime == b.modelTime;
  };
  for (std::size_t k = 0; k < workedExample.size(); ++k) {
    if (!same(workedExample[k], written[k])) return false;
  }
  return same(workedExampleHundred,
              {0.001, 0.0009995051616607951, 0.0010094951666091785, 0.00101}) &&
         same(workedExampleLateInput, {1e-05, 0.0, 1e-05, 2e-05});
}
static_assert(localStepSize != 1e-5 || matchesTheWrittenFigures(),
              "the worked example of the local step of 1e-5");

#endif
