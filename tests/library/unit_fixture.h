// A freshly loaded unit with one live instance, and short forms of the
// calls an importer makes most.
#ifndef OSTREL_TESTS_UNIT_FIXTURE_H
#define OSTREL_TESTS_UNIT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importer.h"
#include "log_records.h"
#include "ostrel_interface.h"

// Loads the library through the Importer member and keeps one instance in c from SetUp() to
// TearDown(). The helpers act on c and add a test failure if a call does not return fmi2OK, except
// doStep(), which hands its status to the test. A derived fixture chooses logging in its
// constructor, before SetUp() reads the flag. A test that frees c itself must set it to null.
class UnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(unit.library, nullptr) << unit.loadError;
    c = unit.instantiate("unit", loggingOnAtStart);
    ASSERT_NE(c, nullptr);
  }
  void TearDown() override {
    if (c != nullptr) unit.fmi.freeInstance(c);
  }

  // Set up from start time 0, enter initialization, set the input, leave.
  void initialize(double input = 0.0) {
    // A failed ASSERT here returns from initialize() but not from the test that called it.
    ASSERT_EQ(unit.fmi.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
    ASSERT_EQ(unit.fmi.enterInitializationMode(c), fmi2OK);
    setReal(uReference, input);
    ASSERT_EQ(unit.fmi.exitInitializationMode(c), fmi2OK);
  }

  double getReal(fmi2ValueReference vr) {
    // An unlikely value, so that a call that writes nothing does not pass for a plausible result.
    double value = -12345.0;
    EXPECT_EQ(unit.fmi.getReal(c, &vr, 1, &value), fmi2OK);
    return value;
  }

  void setReal(fmi2ValueReference vr, double value) {
    EXPECT_EQ(unit.fmi.setReal(c, &vr, 1, &value), fmi2OK);
  }

  fmi2Status doStep(double t, double h) { return unit.fmi.doStep(c, t, h, fmi2True); }

  LogRecord error(const std::string& format, const std::string& message) {
    // "unit" must match the instance name given in SetUp(), or the expected records will not
    // compare equal.
    return errorRecord(unit.recorder, "unit", format, message);
  }
  LogRecord info(const std::string& format, const std::string& message) {
    return infoRecord(unit.recorder, "unit", format, message);
  }
  std::vector<LogRecord>& logs() { return unit.recorder.logs; }

  fmi2Boolean loggingOnAtStart = fmi2False;
  Importer unit;
  fmi2Component c = nullptr;
};

#endif
