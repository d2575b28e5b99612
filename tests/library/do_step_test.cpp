// The communication step: its local step count, its two tests and the
// callback that ends every call.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <string>

#include "unit_fixture.h"
#include "unit_under_test.h"
#include "worked_example.h"

namespace {

// A message as the unit formats it.
template <class... Arguments>
std::string printed(const char* format, Arguments... arguments) {
  char text[200];
  std::snprintf(text, sizeof text, format, arguments...);
  return text;
}

class DoStep : public UnitTest {
 protected:
  DoStep() { loggingOnAtStart = fmi2True; }
  void SetUp() override {
    UnitTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(initialize(workedExampleInput));
    logs().clear();
  }
  const LogRecord badStep =
      error("Stepsize must be non-negative and divisible by %.16g",
            printed("Stepsize must be non-negative and divisible by %.16g", localStepSize));
  const LogRecord badPoint = error("CurrentCommunicationPoint is not equal to FMU time",
                                   "CurrentCommunicationPoint is not equal to FMU time");
  std::vector<StepFinishedRecord> finished(fmi2Status status) {
    return {StepFinishedRecord{&unit.recorder, status}};
  }
};

TEST_F(DoStep, TakesAWholeNumberOfLocalSteps) {
  double t = 0.0;
  for (const int count : {0, 100, 1000, 100000}) {
    const double h = count * localStepSize;
    SCOPED_TRACE(h);
    logs().clear();
    ASSERT_EQ(doStep(t, h), fmi2OK);
    EXPECT_EQ(logs(),
              (std::vector<LogRecord>{
                  info("CommunicationStepSize=%.16g, LocalSolverStepSize=%.16g",
                       printed("CommunicationStepSize=%.16g, LocalSolverStepSize=%.16g", h,
                               localStepSize)),
                  info("Local solver will do %d steps from t = %.16g.",
                       printed("Local solver will do %d steps from t = %.16g.", count, t))}));
    t = getReal(timeReference);
  }
  EXPECT_EQ(unit.recorder.stepsFinished,
            std::vector<StepFinishedRecord>(4, {&unit.recorder, fmi2OK}));
}

TEST_F(DoStep, RefusesStepsThatAreNotWholeNonNegativeLocalSteps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double h1 = localStepSize;
  // Half and four tenths of a step, one back, a step and a little, and the
  // first count past 32 bits.
  for (double h : {h1 / 2, h1 * 0.4, -h1, h1 + 2e-11, 2147483648.0 * h1, nan, inf, -inf}) {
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
  ASSERT_EQ(doStep(0.0, localStepSize), fmi2OK);
  EXPECT_EQ(getReal(yReference), workedExample[1].output);
}

TEST_F(DoStep, CommunicationPointMustBeTheInstanceTime) {
  ASSERT_EQ(unit.fmi.setDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double t : {2e-11, -2e-11, localStepSize, nan}) {
    SCOPED_TRACE(t);
    unit.recorder.clear();
    EXPECT_EQ(doStep(t, localStepSize), fmi2Error);
    EXPECT_EQ(logs(), std::vector<LogRecord>{badPoint});
    EXPECT_EQ(unit.recorder.stepsFinished, finished(fmi2Error));
    EXPECT_EQ(getReal(timeReference), 0.0);
  }
  // Within tolerance the importer's point is adopted, so small differences
  // do not add up.
  ASSERT_EQ(doStep(1e-11, localStepSize), fmi2OK);
  EXPECT_EQ(getReal(timeReference), 1e-11 + localStepSize);
}

// The tolerance of both tests as the rule states it, for the first step
// after the master set the time: 1e-11 for steps ending within 1 s, growing
// with the time, at least half the spacing of doubles there, and never above
// a twentieth of a local step.
double toleranceOf(double point, double step) {
  const double end = std::fabs(point + step);
  const double spacing = std::nextafter(end, 2 * end + 1) - end;
  return std::min(localStepSize / 10 / 2, std::max(1e-11 * std::max(1.0, end), spacing / 2));
}

bool stepWithinTolerance(double point, double step) {
  return std::fabs(step - 100 * localStepSize) <= toleranceOf(point, step);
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

// Each sum rounds the time by up to half its spacing; after an hour of
// steps of 1e-3 the last step is short by a few 1e-7.
TEST_F(LongRun, AMasterThatSumsItsTimeAndShortensTheLastStepPassesEveryStep) {
  const double stop = 3600.0;
  double h = 1e-3;
  double t = 0.0;
  while (t < stop) {
    if (t + h > stop) h = stop - t;
    ASSERT_EQ(doStep(t, h), fmi2OK) << std::setprecision(17) << "t = " << t << ", h = " << h;
    t = t + h;
  }
  // Further off its whole local steps than a first step there may be.
  EXPECT_GT(std::fabs(h - std::round(h / localStepSize) * localStepSize), toleranceOf(stop - h, h));
  EXPECT_EQ(getReal(timeReference), stop);
  EXPECT_TRUE(logs().empty());
}

// A master off the same way every step passes each step's tests; the drift
// of its time from the integrated time ends it before a tenth of a step.
TEST_F(LongRun, AMasterOffTheSameWayEveryStepIsRefusedBeforeItDriftsATenthOfALocalStep) {
  const double start = 2000.0;
  const double whole = 100 * localStepSize;
  const double h = whole + 9e-4 * localStepSize;
  ASSERT_LE(h - whole, toleranceOf(start, h));
  setReal(timeReference, start);
  double t = start;
  int accepted = 0;
  while (accepted < 1000 && doStep(t, h) == fmi2OK) {
    ++accepted;
    t = t + h;
  }
  ASSERT_LT(accepted, 1000);
  EXPECT_LT(std::fabs(t - (start + accepted * whole)), localStepSize / 10);
  ASSERT_EQ(logs().size(), 1u);
  EXPECT_EQ(logs()[0].format,
            "Communication time %.16g would drift from the integrated time by %.3g, more than "
            "%.16g");
  EXPECT_EQ(getReal(timeReference), t);
}

// Far out, a master that sums steps of one local step rounds its time by
// up to half a spacing each step. The steps the unit takes without testing
// them again end in time for a tested one to refuse the step that would
// drift past a tenth of a local step.
TEST_F(LongRun, UntestedStepsNeverLetTheTimeDriftPastItsBound) {
  const double start = 1e6 + 0.3;
  setReal(timeReference, start);
  double t = start;
  long accepted = 0;
  while (accepted < 1000000 && doStep(t, localStepSize) == fmi2OK) {
    ++accepted;
    t = t + localStepSize;
    if (accepted % 1000 == 0) {
      ASSERT_LE(std::fabs(t - (start + accepted * localStepSize)), localStepSize / 10)
          << accepted << " steps";
    }
  }
  ASSERT_LT(accepted, 1000000);
  EXPECT_LE(std::fabs(t - (start + accepted * localStepSize)), localStepSize / 10);
  ASSERT_EQ(logs().size(), 1u);
  EXPECT_EQ(logs()[0].format,
            "Communication time %.16g would drift from the integrated time by %.3g, more than "
            "%.16g");
}

// Points computed as start + k * H are each rounded once, so they never
// drift: they keep passing far out.
TEST_F(LongRun, AMasterThatMultipliesItsStepsPassesOnTo1e7Seconds) {
  const double stop = 1e7;
  const double h = 1e-3;
  const double start = stop - 5.0 - h / 2;
  setReal(timeReference, start);
  double t = start;
  for (int k = 1; t + h <= stop; ++k) {
    ASSERT_EQ(doStep(t, h), fmi2OK) << std::setprecision(17) << "t = " << t;
    t = start + static_cast<double>(k) * h;
  }
  ASSERT_EQ(doStep(t, stop - t), fmi2OK) << std::setprecision(17) << "t = " << t;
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

TEST_F(LongRun, AStepOrPointATenthOfALocalStepOffIsRefusedAtAnyTime) {
  const double off = localStepSize / 10;
  const double h = 100 * localStepSize;
  for (const double t : {0.0, 30.0, 3000.0, 70000.0, 1e6}) {
    struct Case {
      double point;
      double step;
      const LogRecord* refusal;
    };
    const Case cases[] = {
        {t, h, nullptr},
        {std::nextafter(t, -1.0), h, nullptr},
        {std::nextafter(t, 2 * t + 1), h, nullptr},
        {t + off, h, &badPoint},
        {t - off, h, &badPoint},
        {t, h + off, &badStep},
        {t, h - off, &badStep},
        {t, localStepSize * 1.5, &badStep},
    };
    for (const Case& k : cases) expectStep(t, k.point, k.step, k.refusal);
  }
}

TEST_F(LongRun, ToleranceBoundariesAtTheFirstValuePastThem) {
  const double h = 100 * localStepSize;
  for (const double t : {0.0, 30.0, 70000.0, 1e6}) {
    // The step, longer and shorter than 100 local steps.
    for (const double away : {1.0, 0.0}) {
      const double inside = lastWithin(100 * localStepSize, away, toleranceOf(t, h),
                                       [t](double h) { return stepWithinTolerance(t, h); });
      expectStep(t, t, inside, nullptr);
      expectStep(t, t, std::nextafter(inside, away), &badStep);
    }
    // The communication point, late and early.
    for (const double away : {t + 1.0, t - 1.0}) {
      const double inside = lastWithin(t, away, toleranceOf(t, h),
                                       [t, h](double p) { return pointWithinTolerance(t, p, h); });
      expectStep(t, inside, h, nullptr);
      expectStep(t, std::nextafter(inside, away), h, &badPoint);
    }
  }
}

TEST_F(DoStep, ANaNInstanceTimeMatchesNoCommunicationPoint) {
  ASSERT_EQ(unit.fmi.setDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
  setReal(timeReference, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(doStep(0.0, localStepSize), fmi2Error);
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
  EXPECT_EQ(doStep(0.0, localStepSize), fmi2OK);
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
