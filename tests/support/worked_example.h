// The model step's worked example, which the unit must give bit for bit:
// start time 0, the input set in initialization mode and left there.
#ifndef OSTREL_TESTS_WORKED_EXAMPLE_H
#define OSTREL_TESTS_WORKED_EXAMPLE_H

struct WorkedExampleRow {
  double communicationTime;
  double output;
  double state;  // one local step ahead of the output
  double modelTime;
};

constexpr double workedExampleInput = 1.0;

// Row 0 after fmi2ExitInitializationMode; row k after the k-th fmi2DoStep
// of one local step, from the communication time of row k - 1.
constexpr WorkedExampleRow workedExample[] = {
    {0.0, 0.0, 1e-05, 1e-05},
    {1e-05, 1e-05, 1.99999e-05, 2e-05},
    {2e-05, 1.99999e-05, 2.9999700001000004e-05, 3.0000000000000004e-05},
    {3.0000000000000004e-05, 2.9999700001000004e-05, 3.9999400003999996e-05, 4e-05},
};

// After one fmi2DoStep of 1e-3 (100 local steps) from row 0.
constexpr WorkedExampleRow workedExampleThousandth{0.001, 0.0009995051616607951,
                                                   0.0010094951666091785, 0.00101};

// The input left at 0 in initialization mode and set only before the first
// fmi2DoStep of one local step: after that step.
constexpr WorkedExampleRow workedExampleLateInput{1e-05, 0.0, 1e-05, 2e-05};

#endif
