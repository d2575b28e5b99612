// Whole co-simulation runs, as a master drives them: the first-order
// response, bit for bit, and what each mode change keeps or clears.
#include <cmath>
#include <cstddef>
#include <iterator>

#include "unit_fixture.h"
#include "worked_example.h"

namespace {

using CoSimulation = UnitTest;

// Row 0 of the table is the point right after initialization and row k the point after k local
// steps. The comparisons are exact, so any change to the order of the floating-point operations in
// the model can fail here.
TEST_F(CoSimulation, StepsOfOneLocalStepFollowTheEulerRecurrence) {
  initialize(workedExampleInput);
  EXPECT_EQ(getReal(timeReference), workedExample[0].communicationTime);
  EXPECT_EQ(getReal(yReference), workedExample[0].output);
  // The output lags the state by one local step.
  for (std::size_t k = 1; k < std::size(workedExample); ++k) {
    // The start of each step comes from the table, not from k * localStepSize, whose rounding
    // could differ from the time the unit has added up.
    const double from = workedExample[k - 1].communicationTime;
    SCOPED_TRACE(from);
    ASSERT_EQ(doStep(from, localStepSize), fmi2OK);
    EXPECT_EQ(getReal(timeReference), workedExample[k].communicationTime);
    EXPECT_EQ(getReal(yReference), workedExample[k].output);
  }
}

// A single call must run all hundred local steps itself and land on the exact expected time and
// output.
TEST_F(CoSimulation, OneStepOfAHundredLocalSteps) {
  initialize(workedExampleInput);
  ASSERT_EQ(doStep(0.0, hundredLocalSteps), fmi2OK);
  EXPECT_EQ(getReal(timeReference), workedExampleHundred.communicationTime);
  EXPECT_EQ(getReal(yReference), workedExampleHundred.output);
}

// The exit step has already run with input 0 when the input is set. The first doStep therefore
// brings the input into the state only, and the second brings that state to the output, which is
// why the last line compares the output with the table's state.
TEST_F(CoSimulation, InputSetAtTheFirstPointFirstShowsOneLocalStepLater) {
  initialize(0.0);
  setReal(uReference, workedExampleInput);
  ASSERT_EQ(doStep(0.0, localStepSize), fmi2OK);
  EXPECT_EQ(getReal(yReference), workedExampleLateInput.output);
  ASSERT_EQ(doStep(localStepSize, localStepSize), fmi2OK);
  EXPECT_EQ(getReal(yReference), workedExampleLateInput.state);
}

TEST_F(CoSimulation, OneSecondOfUnitStepMatchesTheContinuousResponse) {
  initialize(1.0);
  double t = 0.0;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(doStep(t, 1e-3), fmi2OK);
    // The time is read back so that the next step starts exactly where the unit stands; adding up
    // 1e-3 on this side might round differently.
    t = getReal(timeReference);
  }
  EXPECT_NEAR(t, 1.0, 1e-9);
  // The continuous response at t = 1 is 1 - 1/e, about 0.632. The tolerance leaves room for the
  // error of the Euler steps and for the output's lag of one local step.
  EXPECT_NEAR(getReal(yReference), 1.0 - std::exp(-1.0), 1e-4);
  EXPECT_TRUE(logs().empty());
}

// Start values are set between instantiation and initialization: the
// initialization keeps them and the exit step uses them.
TEST_F(CoSimulation, AStartValueSetBeforeInitializationIsKeptAndUsedByTheExitStep) {
  setReal(uReference, workedExampleInput);
  ASSERT_EQ(unit.fmi.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
  ASSERT_EQ(unit.fmi.enterInitializationMode(c), fmi2OK);
  EXPECT_EQ(getReal(uReference), workedExampleInput);
  // No step has run yet, so the output is still 0 although the input is already in place.
  EXPECT_EQ(getReal(yReference), 0.0);
  ASSERT_EQ(unit.fmi.exitInitializationMode(c), fmi2OK);
  for (std::size_t k = 1; k < std::size(workedExample); ++k) {
    ASSERT_EQ(doStep(workedExample[k - 1].communicationTime, localStepSize), fmi2OK);
    EXPECT_EQ(getReal(yReference), workedExample[k].output);
  }
}

// The last value set, before or in initialization, is the one the exit step uses.
TEST_F(CoSimulation, AValueSetInInitializationReplacesTheStartValue) {
  // If this 3.0 survived into the exit step, the first output would differ from the table's.
  setReal(uReference, 3.0);
  initialize(workedExampleInput);
  ASSERT_EQ(doStep(0.0, localStepSize), fmi2OK);
  EXPECT_EQ(getReal(yReference), workedExample[1].output);
}

// The start time is nonzero so that a time which was advanced, or put back to 0, would show.
TEST_F(CoSimulation, LeavingInitializationStepsTheModelButNotTheTime) {
  ASSERT_EQ(unit.fmi.setupExperiment(c, fmi2False, 0.0, 1e-7, fmi2False, 0.0), fmi2OK);
  ASSERT_EQ(unit.fmi.enterInitializationMode(c), fmi2OK);
  setReal(uReference, workedExampleInput);
  ASSERT_EQ(unit.fmi.exitInitializationMode(c), fmi2OK);
  EXPECT_EQ(getReal(timeReference), 1e-7);
  // A second exit takes a second step: the output now shows the first.
  ASSERT_EQ(unit.fmi.exitInitializationMode(c), fmi2OK);
  // Two exits give the same output as one exit followed by one doStep of a local step.
  EXPECT_EQ(getReal(yReference), workedExample[1].output);
}

TEST_F(CoSimulation, TerminateChangesNothing) {
  initialize(workedExampleInput);
  ASSERT_EQ(unit.fmi.terminate(c), fmi2OK);
  // The step is still accepted after terminate and gives the figure of an uninterrupted run.
  ASSERT_EQ(doStep(0.0, localStepSize), fmi2OK);
  EXPECT_EQ(getReal(yReference), workedExample[1].output);
}

// Only the input returns to its start value on reset; time and output stay readable until the next
// initialization.
TEST_F(CoSimulation, ResetKeepsTimeAndOutputsAndStartsTheInput) {
  initialize(workedExampleInput);
  ASSERT_EQ(doStep(0.0, hundredLocalSteps), fmi2OK);
  ASSERT_EQ(unit.fmi.terminate(c), fmi2OK);
  ASSERT_EQ(unit.fmi.reset(c), fmi2OK);
  EXPECT_EQ(getReal(timeReference), workedExampleHundred.communicationTime);
  EXPECT_EQ(getReal(uReference), 0.0);
  EXPECT_EQ(getReal(yReference), workedExampleHundred.output);
  // A start value set now is kept by the new run, which gives the same
  // figures again.
  setReal(uReference, workedExampleInput);
  ASSERT_EQ(unit.fmi.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
  ASSERT_EQ(unit.fmi.enterInitializationMode(c), fmi2OK);
  EXPECT_EQ(getReal(uReference), workedExampleInput);
  ASSERT_EQ(unit.fmi.exitInitializationMode(c), fmi2OK);
  // The hundred steps of the first run no longer count: the time is that of the new start.
  EXPECT_EQ(getReal(timeReference), 0.0);
  ASSERT_EQ(doStep(0.0, hundredLocalSteps), fmi2OK);
  EXPECT_EQ(getReal(yReference), workedExampleHundred.output);
  EXPECT_TRUE(logs().empty());
}

// The model's data belongs to the loaded library, not to the instance, so the last output outlives
// freeInstance. Time and input start afresh at instantiation, while the output is cleared only on
// entering initialization.
TEST_F(CoSimulation, ANewInstanceStartsItsInputAndSeesTheOutputTheLastRunLeft) {
  initialize(workedExampleInput);
  ASSERT_EQ(doStep(0.0, hundredLocalSteps), fmi2OK);
  // The old instance must go first, because the unit refuses a second live one.
  unit.fmi.freeInstance(c);
  c = unit.instantiate("unit");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(getReal(timeReference), 0.0);
  EXPECT_EQ(getReal(uReference), 0.0);
  EXPECT_EQ(getReal(yReference), workedExampleHundred.output);
  setReal(uReference, workedExampleInput);
  ASSERT_EQ(unit.fmi.enterInitializationMode(c), fmi2OK);
  EXPECT_EQ(getReal(uReference), workedExampleInput);
  EXPECT_EQ(getReal(yReference), 0.0);
  ASSERT_EQ(unit.fmi.exitInitializationMode(c), fmi2OK);
  ASSERT_EQ(doStep(0.0, hundredLocalSteps), fmi2OK);
  EXPECT_EQ(getReal(yReference), workedExampleHundred.output);
}

// The early exit and steps must succeed, leave the output at 0 and leave no trace: the proper
// initialization that follows has to reach the same exact figure as a fresh run.
TEST_F(CoSimulation, LeavingInitializationWithoutEnteringItIsHarmless) {
  // The model's record was never prepared: the step follows no reference.
  ASSERT_EQ(unit.fmi.exitInitializationMode(c), fmi2OK);
  ASSERT_EQ(doStep(0.0, hundredLocalSteps), fmi2OK);
  EXPECT_EQ(getReal(yReference), 0.0);
  initialize(workedExampleInput);
  ASSERT_EQ(doStep(0.0, hundredLocalSteps), fmi2OK);
  EXPECT_EQ(getReal(yReference), workedExampleHundred.output);
}

}  // namespace
