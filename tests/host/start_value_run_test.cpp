// Start values as masters give them: every variable a master may set
// before initialization, in run and in a sweep's table, by both interfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_process.h"
#include "ostrel_interface.h"

namespace {

double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

bool is(const char* text, const char* value) { return std::string(text) == value; }

// States and outputs of initial exact: the run starts from the value given,
// not from the description's start.
TEST_F(Host, StartValuesOfStatesAndOutputsAreWhereTheRunStarts) {
  const struct {
    const char* fmu;
    const char* assignment;
    std::vector<std::string> rows;
  } cases[] = {
      {bouncingBallArchive, "h=2", {"time,h,v", "0,2,0"}},
      // From level 2, x' = 2 up to the next step at 0.75.
      {staircaseArchive, "level=2", {"time,x,level", "0,0,2", "0.5,1,2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    const HostResult r = run({"run", c.fmu, "--start-value", c.assignment, "--solver", "euler",
                              "--stop-time", "0.5", "--output-interval", "0.5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> rows = lines(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    EXPECT_EQ(rows[0], c.rows[0]);
    EXPECT_EQ(rows[1], c.rows[1]);
    if (c.rows.size() > 2) {
      const std::vector<std::string> last = fields(rows[2]);
      const std::vector<std::string> expected = fields(c.rows[2]);
      EXPECT_EQ(last[0], expected[0]);
      EXPECT_NEAR(number(last[1]), number(expected[1]), 1e-12);
      EXPECT_EQ(last[2], expected[2]);
    }
  }
}

// Ostrel from its first state at 0.5 with no input: y = 0.5 e^-t, within
// Euler's error in co-simulation (its local steps) and in Model Exchange by
// either solver.
TEST_F(Host, OstrelFromAStartOfItsStateDecaysFromThere) {
  std::string state;
  for (const UnitVariable& v : unitVariables) {
    if (is(v.type, "Real") && v.valueReference == stateReferences[0]) state = v.name;
  }
  ASSERT_FALSE(state.empty());
  const std::vector<std::vector<std::string>> interfaces = {
      {"--interface-type", "cs"},
      {"--interface-type", "me", "--solver", "euler", "--step-size", "1e-4"},
      {"--interface-type", "me", "--solver", "cvode"},
  };
  for (const auto& interface : interfaces) {
    SCOPED_TRACE(interface.back());
    std::vector<std::string> args = {"run",         fmuArchive, "--start-value",     state + "=0.5",
                                     "--stop-time", "2",        "--output-interval", "0.5"};
    args.insert(args.end(), interface.begin(), interface.end());
    const HostResult r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> rows = lines(r.out);
    ASSERT_EQ(rows.size(), 6u) << r.out;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const std::vector<std::string> row = fields(rows[i]);
      const double t = number(row[0]);
      EXPECT_NEAR(number(row[1]), 0.5 * std::exp(-t), 1e-5) << rows[i];
    }
  }
}

// Outputs, the time and whatever else the unit computes (for Ostrel y, time
// and der(x)).
TEST_F(Host, WhatAMasterMayNotSetBeforeInitializationIsRefused) {
  std::vector<std::string> names;
  for (const UnitVariable& v : unitVariables) {
    if (is(v.causality, "output") || is(v.causality, "independent") ||
        is(v.initial, "calculated")) {
      names.push_back(v.name);
    }
  }
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    expectOneLineFailure({"run", fmuArchive, "--start-value", std::string(name) + "=1"},
                         std::string(name) + " may not be set before initialization");
  }
}

// A sweep's table takes the same variables, each run as run takes them.
TEST_F(Host, ASweepTableSetsStatesAsRunDoes) {
  const fs::path table = scratch / "runs.csv";
  writeFile(table, "run,h,e\nhigh,2,\nlow,0.5,0.8\n");
  const fs::path out = scratch / "out";
  const HostResult r = run({"sweep", bouncingBallArchive, "--runs", table.string(), "--output-dir",
                            out.string(), "--jobs", "1", "--stop-time", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const HostResult high =
      run({"run", bouncingBallArchive, "--start-value", "h=2", "--stop-time", "1"});
  ASSERT_EQ(high.exitCode, 0) << high.err;
  EXPECT_EQ(readFile(out / "high.csv"), high.out);
  EXPECT_EQ(lines(readFile(out / "low.csv")).at(1), "0,0.5,0");
}

}  // namespace
