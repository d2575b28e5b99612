// The communication step: its local step count, its two tests and the
// callback that ends every call.
#include <cmath>
#include <limits>

#include "unit_fixture.h"
#include "unit_under_test.h"

namespace {

// Each test starts from an initialized instance with logging on and an empty log, so the records
// it sees come from its own calls.
class DoStep : public UnitTest {
 protected:
  DoStep() { loggingOnAtStart = fmi2True; }
  void SetUp() override {
    UnitTest::SetUp();
    // A fatal failure inside a helper only leaves that helper; the macro makes SetUp stop as well.
    ASSERT_NO_FATAL_FAILURE(initialize(1.0));
    logs().clear();
  }
  // The format and the formatted text are both compared, so a changed placeholder is noticed even
  // when the printed number stays the same.
  const LogRecord badStep = error("Stepsize must be non-negative and divisible by %.16g",
                                  "Stepsize must be non-negative and divisible by 1e-05");
  const LogRecord badPoint = error("CurrentCommunicationPoint is not equal to FMU time",
                                   "CurrentCommunicationPoint is not equal to FMU time");
  // A list of exactly one record: a refused step must still end with one callback, carrying the
  // error status.
  std::vector<StepFinishedRecord> finished(fmi2Status status) {
    return {StepFinishedRecord{&unit.recorder, status}};
  }
};

TEST_F(DoStep, TakesAWholeNumberOfLocalSteps) {
  struct Case {
    double h;
    const char* entry;
    const char* steps;
  };
  // The order matters, as each case starts where the previous one ended: 0.001 after the second,
  // 0.001 + 0.01 = 0.011 after the third.
  const Case cases[] = {
      {0.0, "CommunicationStepSize=0, LocalSolverStepSize=1e-05",
       "Local solver will do 0 steps from t = 0."},
      {1e-3, "CommunicationStepSize=0.001, LocalSolverStepSize=1e-05",
       "Local solver will do 100 steps from t = 0."},
      {0.01, "CommunicationStepSize=0.01, LocalSolverStepSize=1e-05",
       "Local solver will do 1000 steps from t = 0.001."},
      {1.0, "CommunicationStepSize=1, LocalSolverStepSize=1e-05",
       "Local solver will do 100000 steps from t = 0.011."},
  };
  double t = 0.0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.h);
    logs().clear();
    ASSERT_EQ(doStep(t, k.h), fmi2OK);
    // Read back from the unit, so the next communication point is the instance's own time and not
    // a separately rounded sum.
    t = getReal(timeVr);
    logs().pop_back();  // the getReal message
    EXPECT_EQ(logs(), (std::vector<LogRecord>{
                          info("CommunicationStepSize=%.16g, LocalSolverStepSize=%.16g", k.entry),
                          info("Local solver will do %d steps from t = %.16g.", k.steps)}));
  }
  // One callback for each of the four cases, the step of size 0 included.
  EXPECT_EQ(unit.recorder.stepsFinished,
            std::vector<StepFinishedRecord>(4, {&unit.recorder, fmi2OK}));
}

TEST_F(DoStep, RefusesStepsThatAreNotWholeNonNegativeLocalSteps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 5e-6 is half a local step, and 1e-5 + 2e-11 narrowly misses a whole one. 21474.83648 / 1e-5 is
  // 2147483648, one more than a 32-bit int can hold, so that count is refused too.
  for (double h : {5e-6, 4e-6, -1e-5, 1e-5 + 2e-11, 21474.83648, nan, inf, -inf}) {
    SCOPED_TRACE(h);
    unit.recorder.clear();
    EXPECT_EQ(doStep(0.0, h), fmi2Error);
    // Fatal, because the next line indexes the second record.
    ASSERT_EQ(logs().size(), 2u);
    EXPECT_EQ(logs()[1], badStep);
    EXPECT_EQ(unit.recorder.stepsFinished, finished(fmi2Error));
  }
  // Nothing moved: the model is where initialization left it.
  ASSERT_EQ(unit.fmi.setDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
  EXPECT_EQ(getReal(timeVr), 0.0);
  ASSERT_EQ(doStep(0.0, 1e-5), fmi2OK);
  // From state 0 with input 1, one step gives 0 + 1e-5 * 1 = 1e-05; had a refused call advanced
  // the model, the output would differ.
  EXPECT_EQ(getReal(outputVr), 1e-05);
}

TEST_F(DoStep, CommunicationPointMustBeTheInstanceTime) {
  // With debug logging off the error still arrives, and alone, so the whole log can be compared
  // with one record.
  ASSERT_EQ(unit.fmi.setDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 2e-11 on either side of the instance time is refused, while 1e-11 is accepted below.
  for (double t : {2e-11, -2e-11, 1e-5, nan}) {
    SCOPED_TRACE(t);
    unit.recorder.clear();
    EXPECT_EQ(doStep(t, 1e-5), fmi2Error);
    EXPECT_EQ(logs(), std::vector<LogRecord>{badPoint});
    EXPECT_EQ(unit.recorder.stepsFinished, finished(fmi2Error));
    EXPECT_EQ(getReal(timeVr), 0.0);
  }
  // Within tolerance the importer's point is adopted, so small differences
  // do not add up.
  ASSERT_EQ(doStep(1e-11, 1e-5), fmi2OK);
  EXPECT_EQ(getReal(timeVr), 1e-11 + 1e-5);
}

TEST_F(DoStep, ANaNInstanceTimeMatchesNoCommunicationPoint) {
  ASSERT_EQ(unit.fmi.setDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
  // Comparisons with NaN are false, so a check that only refuses a difference above the tolerance
  // would let this one through.
  setReal(timeVr, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(doStep(0.0, 1e-5), fmi2Error);
  EXPECT_EQ(logs(), std::vector<LogRecord>{badPoint});
}

TEST_F(DoStep, WorksWithoutAStepFinishedCallback) {
  ASSERT_EQ(unit.fmi.setDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
  unit.fmi.freeInstance(c);
  fmi2CallbackFunctions callbacks = unit.callbacks;
  callbacks.stepFinished = nullptr;
  c = unit.fmi.instantiate("unit", fmi2CoSimulation, unitGuid, nullptr, &callbacks, fmi2False,
                           fmi2False);
  ASSERT_NE(c, nullptr);
  initialize(1.0);
  // Both an accepted and a refused step are tried, since either would otherwise end in the
  // callback.
  EXPECT_EQ(doStep(0.0, 1e-5), fmi2OK);
  EXPECT_EQ(doStep(0.0, -1.0), fmi2Error);
  EXPECT_TRUE(unit.recorder.stepsFinished.empty());
  EXPECT_EQ(getReal(outputVr), 1e-05);
}

// Even a null instance gets fmi2OK, and no message is sent although logging is on.
TEST_F(DoStep, CancelStepDoesNothing) {
  EXPECT_EQ(unit.fmi.cancelStep(c), fmi2OK);
  EXPECT_EQ(unit.fmi.cancelStep(nullptr), fmi2OK);
  EXPECT_TRUE(logs().empty());
}

}  // namespace
