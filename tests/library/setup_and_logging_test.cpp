// Inquiry, experiment setup, debug logging, and the refusal of handles that
// are not the live instance.
#include <cmath>
#include <limits>

#include "unit_fixture.h"

namespace {

using ExperimentSetup = UnitTest;

// Neither inquiry takes a handle. EXPECT_STREQ compares the characters, so the library may return
// any pointer to equal text.
TEST_F(ExperimentSetup, InquiryTexts) {
  EXPECT_STREQ(unit.fmi.getTypesPlatform(), "default");
  EXPECT_STREQ(unit.fmi.getVersion(), "2.0");
}

TEST_F(ExperimentSetup, StartTimeMustBeZeroWithinTolerance) {
  // NaN makes each ordered comparison false, so a check of the form "refuse if beyond the
  // tolerance" would let it through. Its row demands a refusal.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double start;
    bool accepted;
  };
  // The first representable values past the tolerance are refused, so a
  // tolerance even slightly too loose shows.
  const Case cases[] = {{1e-7, true},
                        {-1e-7, true},
                        {0.0, true},
                        {std::nextafter(1e-7, 1.0), false},
                        {std::nextafter(-1e-7, -1.0), false},
                        {1.5e-7, false},
                        {-1.5e-7, false},
                        {nan, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.start);
    // The record list lives as long as the fixture. Without this, the second refused case would
    // find two errors where one is expected.
    logs().clear();
    // 42 is a marker in the time variable. It shows below whether setupExperiment wrote the time.
    setReal(timeReference, 42.0);
    const fmi2Status status = unit.fmi.setupExperiment(c, fmi2False, 0.0, k.start, fmi2False, 0.0);
    if (k.accepted) {
      EXPECT_EQ(status, fmi2OK);
      // An accepted start is stored as given: 1e-7 reads back as 1e-7 and is not rounded to zero.
      EXPECT_EQ(getReal(timeReference), k.start);
      EXPECT_TRUE(logs().empty());
    } else {
      EXPECT_EQ(status, fmi2Error);
      // A refused start must leave the time as it was, so the marker is still there.
      EXPECT_EQ(getReal(timeReference), 42.0);
      EXPECT_EQ(logs(), std::vector<LogRecord>{
                            error("start time is not zero.", "start time is not zero.")});
    }
  }
}

TEST_F(ExperimentSetup, ToleranceAndStopTimeAreIgnored) {
  // Both "defined" flags are true, so the negative tolerance and the stop time before the start
  // are really offered. The NaN call then does the same with values that no comparison can accept.
  EXPECT_EQ(unit.fmi.setupExperiment(c, fmi2True, -1.0, 0.0, fmi2True, -5.0), fmi2OK);
  EXPECT_EQ(unit.fmi.setupExperiment(c, fmi2True, std::nan(""), 0.0, fmi2True, std::nan("")),
            fmi2OK);
  EXPECT_TRUE(logs().empty());
}

TEST_F(ExperimentSetup, DebugLoggingSwitchesInfoMessagesButNeverErrors) {
  const fmi2String categories[] = {"unknownCategory"};
  // 7 is neither fmi2True nor fmi2False, and must switch logging on all the same. The unknown
  // category must not make the call fail.
  ASSERT_EQ(unit.fmi.setDebugLogging(c, 7, 1, categories), fmi2OK);
  // Called for the message it logs, so the value is dropped.
  getReal(uReference);
  EXPECT_EQ(logs(), std::vector<LogRecord>{
                        info("getReal vr:%d, value:%lf", "getReal vr:0, value:0.000000")});
  logs().clear();
  ASSERT_EQ(unit.fmi.setDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
  getReal(uReference);
  // A start of 1.0 lies far outside the tolerance. The single record expected below proves two
  // things at once: the read before it was silent, and the error came through with logging off.
  EXPECT_EQ(unit.fmi.setupExperiment(c, fmi2False, 0.0, 1.0, fmi2False, 0.0), fmi2Error);
  EXPECT_EQ(logs(),
            std::vector<LogRecord>{error("start time is not zero.", "start time is not zero.")});
}

class LoggingFromInstantiation : public UnitTest {
 protected:
  // GoogleTest constructs the fixture before it calls SetUp(), which passes this flag to
  // instantiate(). Setting it later would have no effect on the instance.
  LoggingFromInstantiation() { loggingOnAtStart = fmi2True; }
};

TEST_F(LoggingFromInstantiation, InfoMessagesNeedNoSetDebugLogging) {
  getReal(timeReference);
  EXPECT_EQ(logs(), std::vector<LogRecord>{
                        info("getReal vr:%d, value:%lf",
                             "getReal vr:" + std::to_string(timeReference) + ", value:0.000000")});
}

// Every function that uses its handle refuses one that is not live, and
// says nothing, since it has no instance to speak for.
TEST_F(ExperimentSetup, HandlesThatAreNotLiveAreRefusedSilently) {
  // Its address is a valid pointer that is not null and that the library did not hand out.
  int neverIssued = 0;
  fmi2Component freed = c;
  unit.fmi.freeInstance(c);
  // TearDown() frees c unless it is null, so this prevents a second free of the same instance.
  c = nullptr;
  // The arguments are well formed, so a refusal below can come from the handle alone.
  fmi2ValueReference vr = 0;
  double real = 0.0;
  fmi2Integer integer = 0;
  fmi2Boolean boolean = 0;
  fmi2String text = "";
  for (fmi2Component handle : {fmi2Component{nullptr}, freed, fmi2Component{&neverIssued}}) {
    SCOPED_TRACE(handle);
    auto& f = unit.fmi;
    EXPECT_EQ(f.setDebugLogging(handle, fmi2True, 0, nullptr), fmi2Error);
    EXPECT_EQ(f.setupExperiment(handle, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2Error);
    EXPECT_EQ(f.exitInitializationMode(handle), fmi2Error);
    EXPECT_EQ(f.reset(handle), fmi2Error);
    EXPECT_EQ(f.getReal(handle, &vr, 1, &real), fmi2Error);
    EXPECT_EQ(f.getInteger(handle, &vr, 1, &integer), fmi2Error);
    EXPECT_EQ(f.getBoolean(handle, &vr, 1, &boolean), fmi2Error);
    EXPECT_EQ(f.getString(handle, &vr, 1, &text), fmi2Error);
    EXPECT_EQ(f.setReal(handle, &vr, 1, &real), fmi2Error);
    EXPECT_EQ(f.setInteger(handle, &vr, 1, &integer), fmi2Error);
    EXPECT_EQ(f.setBoolean(handle, &vr, 1, &boolean), fmi2Error);
    EXPECT_EQ(f.setString(handle, &vr, 1, &text), fmi2Error);
    EXPECT_EQ(f.doStep(handle, 0.0, 1e-5, fmi2True), fmi2Error);
    // These act on the library's one model and ignore the handle.
    EXPECT_EQ(f.enterInitializationMode(handle), fmi2OK);
    EXPECT_EQ(f.terminate(handle), fmi2OK);
    EXPECT_EQ(f.cancelStep(handle), fmi2OK);
  }
  // Errors are logged even with debug logging off, so an empty list means that none was raised.
  EXPECT_TRUE(logs().empty());
  EXPECT_TRUE(unit.recorder.stepsFinished.empty());
}

}  // namespace
