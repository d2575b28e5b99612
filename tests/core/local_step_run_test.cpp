// A run of local steps, as fmi2DoStep takes it, must leave exactly what the
// same number of single steps leaves, whichever way it reaches the record's
// objects, and must stop where the model asks.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core_instance_test.h"
#include "fmi/communication_step.h"
#include "fmi/instance.h"
#include "model/model_data.h"
#include "model/model_step.h"
#include "ostrel_binding.h"
#include "ostrel_interface.h"
#include "recording_callbacks.h"
#include "worked_example.h"

namespace {

// Everything a step may write, byte for byte: every variable and every
// output's hold among it.
struct Snapshot {
  ModelRecord record;
  VariableValues variables;
  StateVector state;
  std::array<double, realOutputReferences.size()> holds;
  double elsewhere;
};

class LocalStepRun : public CoreInstanceTest {
 protected:
  void SetUp() override {
    modelInput = modelOutput = 0.0;
    modelState.fill(0.0);
    CoreInstanceTest::SetUp();
  }

  // A record as fmi2ExitInitializationMode leaves it, with the counts moved
  // to where a case starts; or, unprepared, all zero but for the state.
  void prepare(bool prepared, uint32_t clockTick0, uint32_t clockTickHigh0, uint32_t clockTick1,
               bool outputElsewhere) {
    modelRecord = ModelRecord{};
    if (prepared) modelInitialize();
    modelInput = 0.75;
    modelState.fill(prepared ? 0.0 : 0.5);
    modelRecord.clockTick0 = clockTick0;
    modelRecord.clockTickHigh0 = clockTickHigh0;
    modelRecord.clockTick1 = clockTick1;
    bindVariables(*instance);
    if (outputElsewhere) {
      instance->realVars[realOutputReferences[0]] = &elsewhere;
      decideStepWay(outputHoldOf(*instance));
    }
    elsewhere = -2.0;
    for (std::size_t k = 0; k < realOutputReferences.size(); ++k) {
      instance->outputHold[k] = -1.0 - static_cast<double>(k);
    }
    if (prepared) advanceOneStep(&modelRecord, outputHoldOf(*instance));
  }

  Snapshot capture() const {
    Snapshot snapshot{};
    std::memcpy(&snapshot.record, &modelRecord, sizeof snapshot.record);
    captureVariables(*instance, snapshot.variables);
    snapshot.state = modelState;
    for (std::size_t k = 0; k < snapshot.holds.size(); ++k) {
      snapshot.holds[k] = instance->outputHold[k];
    }
    snapshot.elsewhere = elsewhere;
    return snapshot;
  }

  void restore(const Snapshot& snapshot) {
    std::memcpy(&modelRecord, &snapshot.record, sizeof modelRecord);
    restoreVariables(*instance, snapshot.variables);
    modelState = snapshot.state;
    for (std::size_t k = 0; k < snapshot.holds.size(); ++k) {
      instance->outputHold[k] = snapshot.holds[k];
    }
    elsewhere = snapshot.elsewhere;
  }

  double elsewhere = 0.0;
};

bool sameBytes(const Snapshot& a, const Snapshot& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(LocalStepRun, LeavesWhatSingleStepsLeaveBitForBit) {
  struct Case {
    const char* name;
    bool prepared;
    uint32_t clockTick0;
    uint32_t clockTickHigh0;
    uint32_t clockTick1;
    bool outputElsewhere;  // the instance's output reference moved off the model's output
    int32_t steps;
  };
  const Case cases[] = {
      {"after initialization", true, 0, 0, 0, false, 1000},
      {"across the wrap of both counts", true, 4294967290u, 0, 4294967292u, false, 12},
      {"with a high half", true, 4294967295u, 41, 17, false, 3},
      // Only the last step of a run computes the times: here it wraps.
      {"the last step across the wrap", true, 4294967293u, 2, 5, false, 3},
      {"one step", true, 0, 0, 0, false, 1},
      {"one step across the wrap", true, 4294967295u, 7, 4294967295u, false, 1},
      {"no step", true, 0, 0, 0, false, 0},
      {"a negative count", true, 0, 0, 0, false, -5},
      {"an unprepared record", false, 0, 0, 0, false, 4},
      {"one step on an unprepared record", false, 0, 0, 0, false, 1},
      {"the output reference moved", true, 0, 0, 0, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.prepared, c.clockTick0, c.clockTickHigh0, c.clockTick1, c.outputElsewhere);
    const Snapshot start = capture();
    EXPECT_EQ(advanceLocalSteps(&modelRecord, c.steps, outputHoldOf(*instance)),
              c.steps < 0 ? 0 : c.steps);
    const Snapshot run = capture();
    restore(start);
    for (int32_t i = 0; i < c.steps; ++i) advanceOneStep(&modelRecord, outputHoldOf(*instance));
    const Snapshot single = capture();
    EXPECT_EQ(run.state, single.state);
    for (std::size_t k = 0; k < run.holds.size(); ++k) {
      EXPECT_EQ(run.holds[k], single.holds[k]) << "hold " << k;
      EXPECT_EQ(*instance->realVars[realOutputReferences[k]], single.holds[k]) << "output " << k;
    }
    EXPECT_EQ(run.elsewhere, single.elsewhere);
    EXPECT_EQ(run.record.timeArray[0], single.record.timeArray[0]);
    EXPECT_TRUE(sameBytes(run, single));
  }
}

TEST_F(LocalStepRun, AStopRequestedBeforeTheFirstStepRunsNone) {
  for (const bool outputElsewhere : {false, true}) {
    SCOPED_TRACE(outputElsewhere ? "output reference moved" : "bound as initialized");
    prepare(true, 0, 0, 0, outputElsewhere);
    modelRecord.stopRequested = 1;
    const Snapshot start = capture();
    EXPECT_EQ(advanceLocalSteps(&modelRecord, 100, outputHoldOf(*instance)), 0);
    EXPECT_TRUE(sameBytes(capture(), start));
  }
}

TEST(LocalStepRunAlone, WithoutALiveInstanceMatchesTheWorkedExample) {
  ASSERT_EQ(currentInstance, nullptr);
  // The starts an instantiation gives, which initialization keeps.
  startMasterSignals();
  modelInitialize();
  modelInput = workedExampleInput;
  advanceOneStep(&modelRecord, OutputHold{});
  EXPECT_EQ(advanceLocalSteps(&modelRecord, 100, OutputHold{}), 100);
  EXPECT_EQ(modelOutput, workedExampleHundred.output);
  EXPECT_EQ(modelState[0], workedExampleHundred.state);
  EXPECT_EQ(modelRecord.timeArray[0], workedExampleHundred.modelTime);
  modelRecord = ModelRecord{};
}

// The one local step of a tightly coupled master takes the way decided when
// the output reference was bound, and leaves what single steps leave, also
// where the repeated steps carry a count into its high half.
TEST_F(LocalStepRun, OneStepExchangesLeaveWhatSingleStepsLeave) {
  struct Counts {
    const char* name;
    uint32_t clockTick0;
    uint32_t clockTickHigh0;
    uint32_t clockTick1;
  };
  const Counts starts[] = {{"from the start", 0, 0, 0},
                           {"across the wrap of both counts", 4294967293u, 0, 4294967294u},
                           {"with a high half", 4294967294u, 5, 3}};
  for (const Counts& counts : starts) {
    for (const bool outputElsewhere : {false, true}) {
      SCOPED_TRACE(std::string(counts.name) +
                   (outputElsewhere ? ", output reference moved" : ", bound as initialized"));
      prepare(true, counts.clockTick0, counts.clockTickHigh0, counts.clockTick1, outputElsewhere);
      instance->time = 0.0;
      const Snapshot start = capture();
      // The first call passes the full tests; the size it passed takes the short way after.
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(
            doStep(*instance, static_cast<double>(i) * localStepSize, localStepSize, "fmi2DoStep"),
            fmi2OK);
      }
      const Snapshot run = capture();
      const double communicationTime = instance->time;
      restore(start);
      for (int i = 0; i < 3; ++i) advanceOneStep(&modelRecord, outputHoldOf(*instance));
      // Single steps leave the communication time to their caller.
      instance->time = communicationTime;
      EXPECT_TRUE(sameBytes(run, capture()));
    }
  }
}

}  // namespace
