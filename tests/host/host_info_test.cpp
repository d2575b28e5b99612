// ostrel-host's info subcommand and its help.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "hand_made_zip.h"
#include "host_process.h"

namespace {

// Splits at runs of blanks, so "  a   0   Real" gives a, 0 and Real however wide the columns are.
// A blank cell leaves no word behind, and a cell that itself holds a blank comes apart into
// several words.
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
  // The comparison covers the order and the padding too. y and steps have no start value, so their
  // lines end right after the variability without trailing blanks. Value references repeat between
  // types: 0 stands here for a, steps, doubled and label.
  const std::vector<std::string> expected = {
      "model name:         SecondUnit",
      "FMI version:        2.0",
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
  // The folders are added to a copy, so the built unit that other tests use stays as it is. They
  // are left empty: a folder's name alone has to make a platform, and an empty sources folder has
  // to count as sources.
  const fs::path unit = copyOfFolder();
  fs::create_directories(unit / "binaries" / "aarch64-linux");
  fs::create_directories(unit / "binaries" / "win64");
  fs::create_directories(unit / "sources");
  const HostResult r = run({"info", unit.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> rows = lines(r.out);
  // Guards rows[4] and rows[5], which are read by position: the platforms, then the sources.
  ASSERT_GE(rows.size(), 10u);
  std::vector<std::string> platforms = words(rows[4]);
  ASSERT_FALSE(platforms.empty());
  // Drops the label "platforms:". The commas stay on the words, so the search below checks the
  // order as well: "aarch64-linux," needs something after it, and "win64" without a comma has to
  // come last.
  platforms.erase(platforms.begin());
  for (const char* platform : {"aarch64-linux,", "win64"}) {
    EXPECT_NE(std::find(platforms.begin(), platforms.end(), platform), platforms.end()) << rows[4];
  }
  EXPECT_EQ(rows[5], "sources:            yes");
  // The built unit's own variables, as its description declares them.
  for (const UnitVariable& v : unitVariables) {
    std::vector<std::string> variable = {v.name, std::to_string(v.valueReference), v.type,
                                         v.causality, v.variability};
    // A variable with an empty start shows a blank cell, from which words makes no word. An empty
    // string pushed here could not match such a row.
    if (*v.start != '\0') variable.push_back(v.start);
    SCOPED_TRACE(v.name);
    EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                           [&](const std::string& row) { return words(row) == variable; }),
              rows.end())
        << r.out;
  }
}

// info reads an archive where it lies: with no TMPDIR to write into it still
// tells the platforms and the sources from the archive's list.
TEST_F(Host, InfoOfAnArchiveWritesNothing) {
  // start hands this name to the host as TMPDIR in place of the fixture's own folder. The folder
  // is not created, so an attempt to unpack into it would find nothing there.
  temporaryName = (scratch / "absent").string();
  const std::string description = readFile(fs::path(fmuFolder) / "modelDescription.xml");
  const unsigned file = 0100644;
  const fs::path archive = scratch / "listed.fmu";
  // win64 appears through a file inside it, without an entry for the folder, and this platform
  // through a folder entry alone; both have to count. A plain file directly under binaries must
  // not count as a platform, and sources is known just from the file in it.
  writeFile(archive, handMadeZip({{"modelDescription.xml", description, file},
                                  {"binaries/win64/Ostrel.dll", "MZ", file},
                                  {"binaries/" + std::string(platformFolder) + "/", "", 040755},
                                  {"binaries/notes.txt", "not a platform", file},
                                  {"sources/model.c", "", file}}));
  const HostResult r = run({"info", archive.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> rows = lines(r.out);
  ASSERT_GE(rows.size(), 6u) << r.out;
  // win64 comes first in the archive but last here, so the order shown is not the archive's.
  EXPECT_EQ(rows[4], "platforms:          " + std::string(platformFolder) + ", win64");
  EXPECT_EQ(rows[5], "sources:            yes");

  const fs::path bare = scratch / "bare.fmu";
  writeFile(bare, handMadeZip({{"resources/", "", 040755}}));
  expectOneLineFailure({"info", bare.string()}, bare.string() + " has no modelDescription.xml");
  // run checks the fixture's own temporary folder, which this host was not told about, so the
  // absent one is checked here. It would exist if either call had created it.
  EXPECT_FALSE(fs::exists(temporaryName));
}

// One line an option: its placeholder, then a sentence that ends with its
// default.
TEST_F(Host, HelpListsEveryOptionWithItsPlaceholderAndDefault) {
  const HostResult r = run({"--help"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const struct {
    const char* option;
    const char* byDefault;
  } options[] = {
      {"--stop-time T", "the unit's stopTime"},
      {"--step-size H", "the unit's stepSize"},
      {"--input U", "its start"},
      {"--input-step T:V", "no step"},
      {"--input-file CSV", "none"},
      {"--start-value NAME=VALUE", "the unit's start"},
      {"--output-interval T", "a row every step"},
      {"--output-variables NAMES", "every output"},
      {"--output FILE", "standard output"},
      {"--initial-state FILE", "none"},
      {"--final-state FILE", "none"},
      {"--log", "off"},
      {"--log-fmi-calls", "off"},
  };
  const std::vector<std::string> help = lines(r.out);
  for (const auto& o : options) {
    SCOPED_TRACE(o.option);
    // The closing blank keeps "--log " from matching the line of --log-fmi-calls. rfind with
    // position 0 tries that one position, so it serves as a starts-with test.
    const std::string start = std::string("    ") + o.option + " ";
    const auto line = std::find_if(help.begin(), help.end(),
                                   [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    ASSERT_NE(line, help.end()) << r.out;
    const std::string end = std::string("(default: ") + o.byDefault + ")";
    // min keeps the position from wrapping below zero: a line of 10 characters against an ending
    // of 20 gives substr(0), which is compared and fails, instead of a huge position that makes
    // substr throw.
    EXPECT_EQ(line->substr(line->size() - std::min(line->size(), end.size())), end) << *line;
    // No "=default" after the placeholder, where it would read as part of it.
    std::string text = *line;
    const std::size_t pair = text.find("NAME=VALUE");
    // The = inside this placeholder belongs there, so its ten characters are cut out before the
    // search for a stray one.
    if (pair != std::string::npos) text.erase(pair, 10);
    EXPECT_EQ(text.find('='), std::string::npos) << *line;
  }
  for (const char* subcommand : {"run", "info"}) {
    EXPECT_NE(std::find(help.begin(), help.end(), subcommand), help.end()) << subcommand;
  }
}

// help reads as --help, for the host or one subcommand; sweep's help says
// what it needs unless --summary comes alone.
TEST_F(Host, HelpSubcommandVersionAndWhatASweepNeeds) {
  const struct {
    std::vector<std::string> help;
    std::vector<std::string> same;
  } pairs[] = {
      {{"help"}, {"--help"}},
      {{"help", "sweep"}, {"sweep", "--help"}},
      {{"help", "run"}, {"run", "--help"}},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.help.back());
    const HostResult help = run(p.help);
    const HostResult same = run(p.same);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_FALSE(help.out.empty());
    EXPECT_EQ(help.out, same.out);
  }
  const std::vector<std::string> sweep = lines(run({"sweep", "--help"}).out);
  // These are beginnings of lines. The blank after REQUIRED asks for more text on the line, and
  // where the lines stand in the help is not checked.
  for (const char* needed : {"Usage: ostrel-host sweep FMU --runs CSV --output-dir DIR [OPTIONS]",
                             "   or: ostrel-host sweep --summary DIR", "  FMU REQUIRED ",
                             "  --runs CSV REQUIRED ", "  --output-dir DIR REQUIRED "}) {
    EXPECT_NE(std::find_if(sweep.begin(), sweep.end(),
                           [&](const std::string& l) { return l.rfind(needed, 0) == 0; }),
              sweep.end())
        << needed;
  }
  const HostResult version = run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("ostrel-host ", 0), 0u) << version.out;
  EXPECT_EQ(lines(version.out).size(), 1u);
}

TEST_F(Host, RunIsTheSubcommandWhenNoneIsGiven) {
  const std::vector<std::string> options = {"--stop-time", "0.01", "--input", "1"};
  std::vector<std::string> withRun = {"run", fmuFolder};
  withRun.insert(withRun.end(), options.begin(), options.end());
  std::vector<std::string> without = {fmuFolder};
  without.insert(without.end(), options.begin(), options.end());
  std::vector<std::string> optionsFirst = options;
  // Here the first argument is an option and not the unit, so the host has to settle on run
  // without a path in front.
  optionsFirst.push_back(fmuFolder);
  const HostResult explicitRun = run(withRun);
  ASSERT_EQ(explicitRun.exitCode, 0) << explicitRun.err;
  // Header plus 11 points from 0 to 0.01, at the unit's own step size of 0.001, since none is
  // given.
  EXPECT_EQ(lines(explicitRun.out).size(), 12u);
  for (const auto& args : {without, optionsFirst}) {
    const HostResult r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, explicitRun.out);
  }
}

}  // namespace
