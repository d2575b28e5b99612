// ostrel-host's info subcommand and its help.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "host_process.h"

namespace {

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> result;
  std::istringstream in(line);
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

TEST_F(Host, InfoShowsTheSecondUnitWhole) {
  const HostResult r = run({"info", secondUnitArchive});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> expected = {
      "model name:         SecondUnit",
      "model identifier:   SecondUnit",
      "GUID:               {6a1f3c52-0d4e-4b8a-9e27-5c0b13f2a9d4}",
      "platforms:          " + std::string(platformFolder),
      "sources:            no",
      "default experiment: startTime 0, stopTime 1, stepSize 0.1",
      "interfaces:         co-simulation (SecondUnit)",
      "variables:",
      "  name                value reference  type         causality  variability  start",
      "  a                   0                Real         input      continuous   0",
      "  b                   1                Real         input      continuous   0",
      "  y                   2                Real         output     continuous",
      "  endTime             3                Real         parameter  fixed        1e9",
      "  wallSecondsPerStep  4                Real         parameter  fixed        0",
      "  steps               0                Integer      output     discrete",
      "  doubled             0                Boolean      parameter  fixed        false",
      "  label               0                String       parameter  fixed        second unit",
      "  sign                1                Enumeration  parameter  fixed        1",
  };
  EXPECT_EQ(lines(r.out), expected);
}

TEST_F(Host, InfoShowsAModelExchangeUnitsStatesAndEventIndicators) {
  const HostResult r = run({"info", bouncingBallArchive});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> rows = lines(r.out);
  EXPECT_NE(std::find(rows.begin(), rows.end(),
                      "interfaces:         model exchange (BouncingBall, 2 states, 1 event "
                      "indicator)"),
            rows.end())
      << r.out;
}

TEST_F(Host, InfoListsEveryPlatformAndTheSources) {
  const fs::path unit = copyOfFolder();
  fs::create_directories(unit / "binaries" / "aarch64-linux");
  fs::create_directories(unit / "binaries" / "win64");
  fs::create_directories(unit / "sources");
  const HostResult r = run({"info", unit.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> rows = lines(r.out);
  ASSERT_GE(rows.size(), 10u);
  std::vector<std::string> platforms = words(rows[3]);
  ASSERT_FALSE(platforms.empty());
  platforms.erase(platforms.begin());
  for (const char* platform : {"aarch64-linux,", "win64"}) {
    EXPECT_NE(std::find(platforms.begin(), platforms.end(), platform), platforms.end()) << rows[3];
  }
  EXPECT_EQ(rows[4], "sources:            yes");
  // The built unit's own variables, as its description declares them.
  const std::vector<std::vector<std::string>> variables = {
      {"u", "0", "Real", "input", "continuous", "0"},
      {"y", "1", "Real", "output", "continuous"},
      {"time", "2", "Real", "independent", "continuous"},
  };
  for (const auto& variable : variables) {
    SCOPED_TRACE(variable[0]);
    EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                           [&](const std::string& row) { return words(row) == variable; }),
              rows.end())
        << r.out;
  }
}

TEST_F(Host, HelpListsEveryOptionWithItsDefault) {
  const HostResult r = run({"--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* option :
       {"run", "info", "--stop-time T=the unit's stopTime", "--step-size H=the unit's stepSize",
        "--input U=its start value", "--input-step T:V=none", "--input-file CSV=none",
        "--start-value NAME=VALUE=the unit's start values",
        "--output-interval T=every communication point", "--output-variables a,b,...=every output",
        "--output FILE=standard output", "--log ", "--log-fmi-calls "}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

TEST_F(Host, RunIsTheSubcommandWhenNoneIsGiven) {
  const std::vector<std::string> options = {"--stop-time", "0.01", "--input", "1"};
  std::vector<std::string> withRun = {"run", fmuFolder};
  withRun.insert(withRun.end(), options.begin(), options.end());
  std::vector<std::string> without = {fmuFolder};
  without.insert(without.end(), options.begin(), options.end());
  std::vector<std::string> optionsFirst = options;
  optionsFirst.push_back(fmuFolder);
  const HostResult explicitRun = run(withRun);
  ASSERT_EQ(explicitRun.exitCode, 0) << explicitRun.err;
  EXPECT_EQ(lines(explicitRun.out).size(), 12u);
  for (const auto& args : {without, optionsFirst}) {
    const HostResult r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, explicitRun.out);
  }
}

}  // namespace
