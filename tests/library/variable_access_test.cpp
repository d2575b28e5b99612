// Reading and writing the unit's variables by value reference.
#include <cmath>
#include <limits>

#include "unit_fixture.h"
#include "worked_example.h"

namespace {

// Calls the getters and setters with empty, missing, out-of-range, repeated and mixed references,
// and checks the status, the arrays and the exact log each time. Logging is on from the start, so
// each successful element leaves an info record, and its absence proves that an element was not
// processed. Reading through getReal() therefore adds a record too, which is why logs are compared
// before values are read back or cleared first.
class VariableAccess : public UnitTest {
 protected:
  VariableAccess() { loggingOnAtStart = fmi2True; }
  // Both records are built during construction, before SetUp(). That works because the base class,
  // with the recorder they use, is already complete.
  const LogRecord outOfRange = error("valueReference out of range", "valueReference out of range");
  const LogRecord invalidMemory = error("invalid memory access", "invalid memory access");
};

TEST_F(VariableAccess, EmptyCallsSucceedSilentlyWhateverTheArrays) {
  fmi2ValueReference vr = 0;
  double real = 0.0;
  auto& f = unit.fmi;
  // The casts give both elements one type, which the braced list needs. The loop covers a null
  // reference array as well as a usable one.
  for (const fmi2ValueReference* refs : {static_cast<const fmi2ValueReference*>(nullptr),
                                         static_cast<const fmi2ValueReference*>(&vr)}) {
    EXPECT_EQ(f.getReal(c, refs, 0, nullptr), fmi2OK);
    EXPECT_EQ(f.getInteger(c, refs, 0, nullptr), fmi2OK);
    EXPECT_EQ(f.getBoolean(c, refs, 0, nullptr), fmi2OK);
    EXPECT_EQ(f.getString(c, refs, 0, nullptr), fmi2OK);
    EXPECT_EQ(f.setReal(c, refs, 0, &real), fmi2OK);
    EXPECT_EQ(f.setInteger(c, refs, 0, nullptr), fmi2OK);
    EXPECT_EQ(f.setBoolean(c, refs, 0, nullptr), fmi2OK);
    EXPECT_EQ(f.setString(c, refs, 0, nullptr), fmi2OK);
  }
  // Logging is on, so this also rules out info messages for a count of zero.
  EXPECT_TRUE(logs().empty());
}

TEST_F(VariableAccess, MissingArraysAreInvalidMemoryAccess) {
  fmi2ValueReference vr = 0;
  double real = 0.0;
  fmi2Integer integer = 0;
  fmi2Boolean boolean = 0;
  fmi2String text = "";
  auto& f = unit.fmi;
  // Each row leaves out the value array, then the reference array, of one function. The elements
  // of a braced list are evaluated in order.
  const fmi2Status results[] = {
      f.getReal(c, &vr, 1, nullptr),    f.getReal(c, nullptr, 1, &real),
      f.getInteger(c, &vr, 1, nullptr), f.getInteger(c, nullptr, 1, &integer),
      f.getBoolean(c, &vr, 1, nullptr), f.getBoolean(c, nullptr, 1, &boolean),
      f.getString(c, &vr, 1, nullptr),  f.getString(c, nullptr, 1, &text),
      f.setReal(c, &vr, 1, nullptr),    f.setReal(c, nullptr, 1, &real),
      f.setInteger(c, &vr, 1, nullptr), f.setInteger(c, nullptr, 1, &integer),
      f.setBoolean(c, &vr, 1, nullptr), f.setBoolean(c, nullptr, 1, &boolean),
      f.setString(c, &vr, 1, nullptr),  f.setString(c, nullptr, 1, &text),
  };
  for (fmi2Status status : results) EXPECT_EQ(status, fmi2Error);
  // One record per call, 16 in all, and each is the memory error. So the missing array is reported
  // rather than the range of reference 0, whatever the type.
  EXPECT_EQ(logs(), std::vector<LogRecord>(std::size(results), invalidMemory));
}

// Each type's references end at its count, zero where it has no variable.
TEST_F(VariableAccess, ReferencesPastTheCountOfEachOtherTypeAreRefused) {
  // References count from 0, so the count itself is the first one out of range.
  const fmi2ValueReference integerVr = integerVariableCount;
  const fmi2ValueReference booleanVr = booleanVariableCount;
  const fmi2ValueReference stringVr = stringVariableCount;
  // The markers 7 and "kept" show whether a refused getter wrote to its output.
  fmi2Integer integer = 7;
  fmi2Boolean boolean = 7;
  fmi2String text = "kept";
  auto& f = unit.fmi;
  EXPECT_EQ(f.getInteger(c, &integerVr, 1, &integer), fmi2Error);
  EXPECT_EQ(f.getBoolean(c, &booleanVr, 1, &boolean), fmi2Error);
  EXPECT_EQ(f.getString(c, &stringVr, 1, &text), fmi2Error);
  EXPECT_EQ(f.setInteger(c, &integerVr, 1, &integer), fmi2Error);
  EXPECT_EQ(f.setBoolean(c, &booleanVr, 1, &boolean), fmi2Error);
  EXPECT_EQ(f.setString(c, &stringVr, 1, &text), fmi2Error);
  EXPECT_EQ(integer, 7);
  EXPECT_EQ(boolean, 7);
  EXPECT_STREQ(text, "kept");
  EXPECT_EQ(logs(), std::vector<LogRecord>(6, outOfRange));
}

TEST_F(VariableAccess, GetterChecksEveryReferenceBeforeWritingAny) {
  // The first reference past the end, and the largest 32-bit one. The latter would turn into -1 in
  // a signed comparison and slip below the count.
  for (fmi2ValueReference bad : {realVariableCount, 4294967295u}) {
    logs().clear();
    // The valid reference comes first, so a getter that wrote as it went would already have
    // replaced values[0] on reaching the bad one.
    const fmi2ValueReference vr[] = {uReference, bad};
    double values[] = {-1.0, -1.0};
    EXPECT_EQ(unit.fmi.getReal(c, vr, 2, values), fmi2Error);
    EXPECT_EQ(values[0], -1.0);
    // The valid element must not be logged either, since nothing was read.
    EXPECT_EQ(logs(), std::vector<LogRecord>{outOfRange});
  }
}

TEST_F(VariableAccess, SetterKeepsTheElementsBeforeABadReference) {
  // Unlike the getters, setReal works element by element: 1.5 is stored and logged, then the bad
  // reference ends the call with an error and nothing is undone.
  const fmi2ValueReference vr[] = {uReference, realVariableCount};
  const double values[] = {1.5, 2.0};
  EXPECT_EQ(unit.fmi.setReal(c, vr, 2, values), fmi2Error);
  EXPECT_EQ(logs(),
            (std::vector<LogRecord>{
                info("setReal vr:%d, value:%lf", "setReal vr:0, value:1.500000"), outOfRange}));
  EXPECT_EQ(getReal(uReference), 1.5);
}

TEST_F(VariableAccess, SetterAppliesRepeatedReferencesInOrder) {
  const fmi2ValueReference vr[] = {uReference, uReference};
  const double values[] = {1.0, 2.0};
  EXPECT_EQ(unit.fmi.setReal(c, vr, 2, values), fmi2OK);
  EXPECT_EQ(logs(), (std::vector<LogRecord>{
                        info("setReal vr:%d, value:%lf", "setReal vr:0, value:1.000000"),
                        info("setReal vr:%d, value:%lf", "setReal vr:0, value:2.000000")}));
  // The last value given for a repeated reference stays.
  EXPECT_EQ(getReal(uReference), 2.0);
}

TEST_F(VariableAccess, NegativeZeroLeavesPositiveZeroAndNaNIsAlwaysStored) {
  setReal(uReference, -0.0);
  // Logged although nothing changed.
  EXPECT_EQ(logs().at(0), info("setReal vr:%d, value:%lf", "setReal vr:0, value:-0.000000"));
  // -0.0 == 0.0 holds, so EXPECT_EQ could not tell the two apart and the sign bit is checked
  // instead. The input was already zero, and the write must leave its positive sign.
  EXPECT_FALSE(std::signbit(getReal(uReference)));
  setReal(uReference, std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(std::isnan(getReal(uReference)));
  // NaN differs even from itself, so a check for a changed value sees a change here again. The
  // write of 0.5 that follows shows that a stored NaN does not block later values.
  setReal(uReference, std::numeric_limits<double>::quiet_NaN());
  setReal(uReference, 0.5);
  EXPECT_EQ(getReal(uReference), 0.5);
}

TEST_F(VariableAccess, ReadsTimeOutputAndInputInTheOrderAsked) {
  ASSERT_EQ(unit.fmi.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
  // The three values differ, so a mix-up of order shows, and each is an exact binary fraction, so
  // it can be compared with EXPECT_EQ.
  setReal(uReference, 2.5);
  setReal(yReference, 0.25);
  setReal(timeReference, 0.125);
  // Drops the records of the three writes, leaving those of the read.
  logs().clear();
  const fmi2ValueReference vr[] = {timeReference, yReference, uReference};
  double values[3] = {};
  ASSERT_EQ(unit.fmi.getReal(c, vr, 3, values), fmi2OK);
  EXPECT_EQ(values[0], 0.125);
  EXPECT_EQ(values[1], 0.25);
  EXPECT_EQ(values[2], 2.5);
  const auto read = [&](fmi2ValueReference reference, const char* value) {
    return info("getReal vr:%d, value:%lf",
                "getReal vr:" + std::to_string(reference) + ", value:" + value);
  };
  EXPECT_EQ(logs(),
            (std::vector<LogRecord>{read(timeReference, "0.125000"), read(yReference, "0.250000"),
                                    read(uReference, "2.500000")}));
}

TEST_F(VariableAccess, TheNextStepOverwritesAWrittenOutput) {
  ASSERT_EQ(unit.fmi.setDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
  initialize(workedExampleInput);
  // Writing the output is accepted, but the value lasts only until doStep computes it anew.
  setReal(yReference, 99.0);
  ASSERT_EQ(doStep(0.0, localStepSize), fmi2OK);
  EXPECT_EQ(getReal(yReference), workedExample[1].output);
}

}  // namespace
