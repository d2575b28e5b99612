// The functions that answer without effect, as an importer calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "importer.h"
#include "library_loader.h"
#include "ostrel_interface.h"

namespace {

// Every out-argument and array an inert function is given, filled with
// sentinels before the call; afterwards each byte must be as it was.
struct Arguments {
  fmi2ValueReference vr[3];
  fmi2Integer order[3];
  fmi2Real reals[3];
  fmi2EventInfo eventInfo;
  fmi2Boolean enterEventMode;
  fmi2Boolean terminateSimulation;
  fmi2Status status;
  fmi2Real realStatus;
  fmi2Integer integerStatus;
  fmi2Boolean booleanStatus;
  fmi2String stringStatus;
};

Arguments sentinels() {
  Arguments a;
  std::memset(&a, 0xA5, sizeof a);  // padding included, so the bytes compare
  a.vr[0] = 0;
  a.vr[1] = 1;
  a.vr[2] = 1000;
  a.order[0] = 1;
  a.order[1] = 2;
  a.order[2] = 99;
  a.reals[0] = -1.5;
  a.reals[1] = 2.5;
  a.reals[2] = -3.5;
  a.eventInfo = fmi2EventInfo{7, 7, 7, 7, 7, 99.5};
  a.enterEventMode = 7;
  a.terminateSimulation = 9;
  a.status = fmi2Pending;
  a.realStatus = 42.5;
  a.integerStatus = -77;
  a.booleanStatus = 5;
  a.stringStatus = "sentinel";
  return a;
}

// The status queries are asked for every kind; all must answer fmi2OK.
template <class Query>
fmi2Status forEveryKind(Query query) {
  for (fmi2StatusKind s :
       {fmi2DoStepStatus, fmi2PendingStatus, fmi2LastSuccessfulTime, fmi2Terminated}) {
    const fmi2Status status = query(s);
    if (status != fmi2OK) return status;
  }
  return fmi2OK;
}

struct InertCall {
  const char* name;
  fmi2Status (*call)(const FmiFunctions& f, fmi2Component c, Arguments& a);
};

const InertCall inertCalls[] = {
    {"fmi2SetRealInputDerivatives",
     [](const FmiFunctions& f, fmi2Component c, Arguments& a) {
       return f.setRealInputDerivatives(c, a.vr, 3, a.order, a.reals);
     }},
    // With no elements asked for, nothing is written.
    {"fmi2GetRealOutputDerivatives",
     [](const FmiFunctions& f, fmi2Component c, Arguments& a) {
       return f.getRealOutputDerivatives(c, a.vr, 0, a.order, a.reals);
     }},
    {"fmi2GetStatus",
     [](const FmiFunctions& f, fmi2Component c, Arguments& a) {
       return forEveryKind([&](fmi2StatusKind s) { return f.getStatus(c, s, &a.status); });
     }},
    {"fmi2GetRealStatus",
     [](const FmiFunctions& f, fmi2Component c, Arguments& a) {
       return forEveryKind([&](fmi2StatusKind s) { return f.getRealStatus(c, s, &a.realStatus); });
     }},
    {"fmi2GetIntegerStatus",
     [](const FmiFunctions& f, fmi2Component c, Arguments& a) {
       return forEveryKind(
           [&](fmi2StatusKind s) { return f.getIntegerStatus(c, s, &a.integerStatus); });
     }},
    {"fmi2GetBooleanStatus",
     [](const FmiFunctions& f, fmi2Component c, Arguments& a) {
       return forEveryKind(
           [&](fmi2StatusKind s) { return f.getBooleanStatus(c, s, &a.booleanStatus); });
     }},
    {"fmi2GetStringStatus",
     [](const FmiFunctions& f, fmi2Component c, Arguments& a) {
       return forEveryKind(
           [&](fmi2StatusKind s) { return f.getStringStatus(c, s, &a.stringStatus); });
     }},
};

class Inert : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(unit.library, nullptr) << unit.loadError;
    // Logging on, so that a progress message would be seen too.
    live = unit.instantiate("unit", fmi2True);
    ASSERT_NE(live, nullptr);
    unit.recorder.clear();
  }
  void TearDown() override { unit.fmi.freeInstance(live); }

  // No handle is read: a null one, the live instance and a pointer to
  // something else are all the same to these functions.
  std::vector<fmi2Component> handles() { return {nullptr, live, &notAnInstance}; }

  Importer unit;
  fmi2Component live = nullptr;
  int notAnInstance = 0;
};

TEST_F(Inert, EachAnswersOkAndTouchesNothing) {
  for (const InertCall& inert : inertCalls) {
    SCOPED_TRACE(inert.name);
    ASSERT_NE(findSymbol(unit.library, inert.name), nullptr);
    for (fmi2Component c : handles()) {
      SCOPED_TRACE(c == nullptr ? "null handle" : c == live ? "live handle" : "foreign handle");
      Arguments arguments = sentinels();
      Arguments before;
      std::memcpy(&before, &arguments, sizeof arguments);
      EXPECT_EQ(inert.call(unit.fmi, c, arguments), fmi2OK);
      EXPECT_EQ(std::memcmp(&arguments, &before, sizeof arguments), 0);
    }
  }
  EXPECT_TRUE(unit.recorder.logs.empty());
  EXPECT_TRUE(unit.recorder.stepsFinished.empty());
}

TEST_F(Inert, GetRealOutputDerivativesWritesPositiveZeros) {
  // Any references and orders, in range or not, or none at all.
  const fmi2ValueReference vr[] = {yReference, 7, 1000};
  const fmi2Integer order[] = {1, 2, 99};
  for (fmi2Component c : handles()) {
    for (bool withReferences : {true, false}) {
      SCOPED_TRACE(withReferences);
      fmi2Real value[] = {-1.5, -2.5, -3.5, 4.5};
      EXPECT_EQ(unit.fmi.getRealOutputDerivatives(c, withReferences ? vr : nullptr, 3,
                                                  withReferences ? order : nullptr, value),
                fmi2OK);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(value[i], 0.0) << i;
        EXPECT_FALSE(std::signbit(value[i])) << i;
      }
      EXPECT_EQ(value[3], 4.5);  // only nvr elements
    }
  }
  EXPECT_EQ(unit.fmi.getRealOutputDerivatives(nullptr, vr, 0, order, nullptr), fmi2OK);
  EXPECT_TRUE(unit.recorder.logs.empty());
}

TEST_F(Inert, GetRealOutputDerivativesRefusesANullResultArray) {
  const fmi2ValueReference vr[] = {yReference, yReference};
  const fmi2Integer order[] = {1, 1};
  for (fmi2Component c : handles()) {
    EXPECT_EQ(unit.fmi.getRealOutputDerivatives(c, vr, 2, order, nullptr), fmi2Error);
  }
  // None of them reads its handle, so there is no logger to report to.
  EXPECT_TRUE(unit.recorder.logs.empty());
}

}  // namespace
