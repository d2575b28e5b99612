// The communication step: its local step count, its two tests and the
// callback that ends every call.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>

#include "unit_fixture.h"
#include "unit_under_test.h"
#include "worked_example.h"

namespace {

class DoStep : public UnitTest {
 protected:
  DoStep() { loggingOnAtStart = fmi2True; }
  void SetUp() override {
    UnitTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(initialize(workedExampleInput));
    logs().clear();
  }
  const LogRecord badStep = error("Stepsize must be non-negative and divisible by %.16g",
                                  "Stepsize must be non-negative and divisible by 1e-05");
  const LogRecord badPoint = error("CurrentCommunicationPoint is not equal to FMU time",
                                   "CurrentCommunicationPoint is not equal to FMU time");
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
    t = getReal(timeReference);
    logs().pop_back();  // the getReal message
    EXPECT_EQ(logs(), (std::vector<LogRecord>{
                          info("CommunicationStepSize=%.16g, LocalSolverStepSize=%.16g", k.entry),
                          info("Local solver will do %d steps from t = %.16g.", k.steps)}));
  }
  EXPECT_EQ(unit.recorder.stepsFinished,
            std::vector<StepFinishedRecord>(4, {&unit.recorder, fmi2OK}));
}

TEST_F(DoStep, RefusesStepsThatAreNotWholeNonNegativeLocalSteps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double h : {5e-6, 4e-6, -1e-5, 1e-5 + 2e-11, 21474.83648, nan, inf, -inf}) {
    SCOPED_TRACE(h);
    unit.recorder.clear();
    EXPECT_EQ(doStep(0.0, h), fmi2Error);
    ASSERT_EQ(logs().size(), 2u);
    EXPECT_EQ(logs()[1], badStep);
    EXPECT_EQ(unit.recorder.stepsFinished, finished(fmi2Error));
  }
  // Nothing moved: the model is where initialization left it.
  ASSERT_EQ(unit.fmi.setDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
  EXPECT_EQ(getReal(timeReference), 0.0);
  ASSERT_EQ(doStep(0.0, 1e-5), fmi2OK);
  EXPECT_EQ(getReal(yReference), workedExample[1].output);
}

TEST_F(DoStep, CommunicationPointMustBeTheInstanceTime) {
  ASSERT_EQ(unit.fmi.setDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double t : {2e-11, -2e-11, 1e-5, nan}) {
    SCOPED_TRACE(t);
    unit.recorder.clear();
    EXPECT_EQ(doStep(t, 1e-5), fmi2Error);
    EXPECT_EQ(logs(), std::vector<LogRecord>{badPoint});
    EXPECT_EQ(unit.recorder.stepsFinished, finished(fmi2Error));
    EXPECT_EQ(getReal(timeReference), 0.0);
  }
  // Within tolerance the importer's point is adopted, so small differences
  // do not add up.
  ASSERT_EQ(doStep(1e-11, 1e-5), fmi2OK);
  EXPECT_EQ(getReal(timeReference), 1e-11 + 1e-5);
}

// The tolerance of both tests as the rule states it: 1e-11 for steps ending
// within 1 s, growing with the time, and never above 1e-8.
double toleranceOf(double point, double step) {
  return std::min(1e-8, 1e-11 * std::max(1.0, std::fabs(point + step)));
}

bool stepWithinTolerance(double point, double step) {
  return std::fabs(step - 100 * 1e-5) <= toleranceOf(point, step);
}

bool pointWithinTolerance(double time, double point, double step) {
  return std::fabs(time - point) <= toleranceOf(point, step);
}

// The last representable value from near towards away that within() still
// accepts, searched from near + tolerance; the next one is the first past it.
template <class Within>
double lastWithin(double near, double away, double tolerance, Within within) {
  double x = near + (away > near ? 1.0 : -1.0) * tolerance;
  while (!within(x)) x = std::nextafter(x, near);
  while (within(std::nextafter(x, away))) x = std::nextafter(x, away);
  return x;
}

class LongRun : public DoStep {
 protected:
  void SetUp() override {
    DoStep::SetUp();
    ASSERT_EQ(unit.fmi.setDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
  }
  // One call from the instance placed at time; a refused one must have sent
  // exactly the expected message.
  void expectStep(double time, double point, double step, const LogRecord* refusal) {
    SCOPED_TRACE(testing::Message() << std::setprecision(17) << "time " << time << ", point "
                                    << point << ", step " << step);
    setReal(timeReference, time);
    unit.recorder.clear();
    if (refusal == nullptr) {
      EXPECT_EQ(doStep(point, step), fmi2OK);
      EXPECT_TRUE(logs().empty());
      EXPECT_EQ(getReal(timeReference), point + step);
    } else {
      EXPECT_EQ(doStep(point, step), fmi2Error);
      EXPECT_EQ(logs(), std::vector<LogRecord>{*refusal});
      EXPECT_EQ(getReal(timeReference), time);
    }
  }
};

TEST_F(LongRun, AMasterThatSumsItsTimeAndShortensTheLastStepPassesEveryStep) {
  const double stop = 300.0;
  double h = 1e-3;
  double t = 0.0;
  while (t < stop) {
    if (t + h > stop) h = stop - t;
    ASSERT_EQ(doStep(t, h), fmi2OK) << std::setprecision(17) << "t = " << t << ", h = " << h;
    t = t + h;
  }
  EXPECT_NE(h, 1e-3);  // the sum's rounding made the last step a shorter one
  EXPECT_EQ(getReal(timeReference), stop);
  EXPECT_TRUE(logs().empty());
}

TEST_F(LongRun, AMasterThatMultipliesItsStepsPassesTheSecondWhereOneUlpExceeds1e11) {
  // Steps of 2.1 from just before 65536 s, where one unit in the last place
  // of the time is 1.46e-11, with the points computed as start + k * H and
  // a shorter last step, as ostrel-host does.
  const double start = 65536.0 - 10 * 2.1;
  const double stop = 65600.0;
  const double h = 2.1;
  setReal(timeReference, start);
  const auto fullSteps = static_cast<int>((stop - start) / h);
  double t = start;
  for (int k = 1; k <= fullSteps; ++k) {
    ASSERT_EQ(doStep(t, h), fmi2OK) << std::setprecision(17) << "t = " << t;
    t = start + static_cast<double>(k) * h;
  }
  ASSERT_EQ(doStep(t, stop - t), fmi2OK) << std::setprecision(17) << "t = " << t;
  EXPECT_EQ(getReal(timeReference), stop);
  EXPECT_TRUE(logs().empty());
}

TEST_F(LongRun, At70000SecondsOneRoundingPassesAndMoreIsRefused) {
  const double t = 70000.0;
  struct Case {
    double point;
    double step;
    const LogRecord* refusal;
  };
  const Case cases[] = {
      {std::nextafter(t, 0.0), 1e-3, nullptr},
      {std::nextafter(t, 1e6), 1e-3, nullptr},
      {t + 2e-8, 1e-3, &badPoint},
      {t - 2e-8, 1e-3, &badPoint},
      {t, 1.5e-5, &badStep},
      {t, 1e-3 + 2e-8, &badStep},
      {t, 1e-3 + 5e-9, nullptr},
  };
  for (const Case& k : cases) expectStep(t, k.point, k.step, k.refusal);
}

TEST_F(LongRun, ToleranceBoundariesAtTheFirstValuePastThem) {
  for (const double t : {0.0, 30.0, 70000.0}) {
    // The step, longer and shorter than 100 local steps.
    for (const double away : {1.0, 0.0}) {
      const double inside = lastWithin(1e-3, away, toleranceOf(t, 1e-3),
                                       [t](double h) { return stepWithinTolerance(t, h); });
      expectStep(t, t, inside, nullptr);
      expectStep(t, t, std::nextafter(inside, away), &badStep);
    }
    // The communication point, late and early.
    for (const double away : {t + 1.0, t - 1.0}) {
      const double inside = lastWithin(t, away, toleranceOf(t, 1e-3),
                                       [t](double p) { return pointWithinTolerance(t, p, 1e-3); });
      expectStep(t, inside, 1e-3, nullptr);
      expectStep(t, std::nextafter(inside, away), 1e-3, &badPoint);
    }
  }
}

TEST_F(DoStep, ANaNInstanceTimeMatchesNoCommunicationPoint) {
  ASSERT_EQ(unit.fmi.setDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
  setReal(timeReference, std::numeric_limits<double>::quiet_NaN());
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
  initialize(workedExampleInput);
  EXPECT_EQ(doStep(0.0, 1e-5), fmi2OK);
  EXPECT_EQ(doStep(0.0, -1.0), fmi2Error);
  EXPECT_TRUE(unit.recorder.stepsFinished.empty());
  EXPECT_EQ(getReal(yReference), workedExample[1].output);
}

TEST_F(DoStep, CancelStepDoesNothing) {
  EXPECT_EQ(unit.fmi.cancelStep(c), fmi2OK);
  EXPECT_EQ(unit.fmi.cancelStep(nullptr), fmi2OK);
  EXPECT_TRUE(logs().empty());
}

}  // namespace
