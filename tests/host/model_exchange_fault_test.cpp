// ostrel-host as a Model Exchange master of units that misbehave: every
// loop a unit drives ends, a value that is not finite ends the run, and a
// failed run ends in one line with only the rows of times it reached and
// an existing output left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host_process.h"

namespace {

TEST_F(Host, AModelExchangeUnitThatMisbehavesEndsTheRunInOneLine) {
  const struct {
    std::vector<std::string> args;
    const char* message;
    double reached;  // the last row's time at most
  } cases[] = {
      {{"--start-value", "fault=1"},
       "fmi2NewDiscreteStates still needs new discrete states after 1000 rounds at t = 0.5",
       0.5},
      {{"--start-value", "fault=1", "--solver", "euler"},
       "fmi2NewDiscreteStates still needs new discrete states after 1000 rounds at t = 0.5",
       0.5},
      {{"--start-value", "fault=2"},
       "fmi2NewDiscreteStates gives a next time event at t = 0.5, not after t = 0.5",
       0.5},
      {{"--start-value", "fault=2", "--solver", "euler"},
       "fmi2NewDiscreteStates gives a next time event at t = 0.5, not after t = 0.5",
       0.5},
      {{"--start-value", "fault=3"},
       "the unit gives more than 10000 events between two output points, the last at t = 0.5",
       0.51},
      {{"--start-value", "fault=4"}, "fmi2GetDerivatives gives der(x) = nan at t = 0.5", 0.5},
      {{"--start-value", "fault=4", "--solver", "euler"},
       "fmi2GetDerivatives gives der(x) = nan at t = 0.5",
       0.5},
      {{"--start-value", "fault=5"}, "fmi2GetContinuousStates gives x = inf at t = 0.5", 0.5},
      {{"--start-value", "fault=5", "--solver", "euler"},
       "fmi2GetContinuousStates gives x = inf at t = 0.5",
       0.5},
      {{"--start-value", "fault=6"}, "the corrector convergence test failed", 0.0},
      {{"--start-value", "fault=6", "--solver", "euler", "--stop-time", "2"},
       "an Euler step gives x = inf at t = 1.8",
       1.8},
      // Ostrel's x' = -x + u with u = 1e308: CVODE's first step underflows.
      {{"--input", "1e308", "--step-size", "0.01", "--stop-time", "0.05"},
       "CVODE cannot advance from t = 0",
       0.0},
  };
  const std::string existing = (scratch / "kept.csv").string();
  writeFile(existing, "an earlier run\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"run", c.args[0] == "--input" ? fmuArchive : waywardArchive,
                                     "--interface-type", "me"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostResult r = run(args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("ostrel-host: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    const std::vector<std::string> rows = lines(r.out);
    ASSERT_GE(rows.size(), 2u) << r.out;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      EXPECT_LE(std::stod(fields(rows[i]).at(0)), c.reached) << rows[i];
    }
    args.insert(args.end(), {"--output", existing});
    const HostResult kept = run(args);
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_EQ(kept.err, r.err);
    EXPECT_EQ(readFile(existing), "an earlier run\n");
  }
}

// The counts cover the whole run, across every restart at an event.
TEST_F(Host, SolverStatisticsCountTheWholeRun) {
  const HostResult r = run({"run", bouncingBallArchive, "--max-step", "0.01", "--solver-statistics",
                            "--stop-time", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const double end = std::stod(fields(lines(r.out).back()).at(0));
  long long steps = 0;
  long long evaluations = 0;
  const std::size_t at = r.err.find("ostrel-host: cvode: ");
  ASSERT_NE(at, std::string::npos) << r.err;
  ASSERT_EQ(std::sscanf(r.err.c_str() + at, "ostrel-host: cvode: %lld steps, %lld evaluations",
                        &steps, &evaluations),
            2)
      << r.err;
  // No step is longer than 0.01.
  EXPECT_GE(steps, static_cast<long long>(end / 0.01)) << r.err;
  EXPECT_GE(evaluations, steps);
}

}  // namespace
