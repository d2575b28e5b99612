// ostrel-host as an FMI 3.0 master: the FMI 3.0 Ostrel against the FMI 2.0
// one, the FMI 3.0 test units in both interfaces, Event Mode and early
// return in co-simulation, its states and its trace.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host_process.h"

namespace {

// Takes its first list by value and appends to that copy, so a shared list such as common can be
// extended for each run without changing.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Reads a CSV as numbers, leaving out the header, so row 0 is the first output point. A text with
// only a header gives no rows, and a field that does not start with a number makes std::stod
// throw, which fails the test.
std::vector<std::vector<double>> valuesOf(const std::string& csv) {
  std::vector<std::vector<double>> rows;
  const std::vector<std::string> all = lines(csv);
  for (std::size_t i = 1; i < all.size(); ++i) {
    std::vector<double> row;
    for (const std::string& field : fields(all[i])) row.push_back(std::stod(field));
    rows.push_back(row);
  }
  return rows;
}

// The function names of a --log-fmi-calls trace, in order.
std::vector<std::string> calls(const std::string& trace) {
  std::vector<std::string> names;
  // A line without a parenthesis is kept whole, as find then returns npos. Stray output thus stays
  // in the list, where the prefix check of the trace test can catch it.
  for (const std::string& line : lines(trace)) names.push_back(line.substr(0, line.find('(')));
  return names;
}

// Matches the full name, so a longer name that merely begins with it does not count.
bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(Host, Fmi3OstrelWritesTheFmi2OstrelsCsv) {
  const fs::path inputs = scratch / "inputs.csv";
  writeFile(inputs, "time,u\n0,0\n0.05,1\n0.1,-2\n");
  const struct {
    const char* label;
    std::vector<std::string> options;
    double tolerance;  // 0: byte for byte
  } cases[] = {
      {"input", {"--input", "1"}, 0.0},
      {"step and interval",
       {"--input-step", "0.03:2", "--output-interval", "0.01", "--step-size", "0.0025"},
       0.0},
      {"input file", {"--input-file", inputs.string()}, 0.0},
      {"start value and columns", {"--start-value", "u=0.5", "--output-variables", "u,y"}, 0.0},
      {"cvode",
       {"--interface-type", "me", "--input-step", "0.03:2", "--relative-tolerance", "1e-8"},
       1e-9},
      {"euler",
       {"--interface-type", "me", "--solver", "euler", "--input-file", inputs.string()},
       1e-12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The stop time lies past the last point of the input file, at 0.1, so the file cases also
    // cover the time after its end.
    const std::vector<std::string> common = concat({"--stop-time", "0.105"}, c.options);
    const HostResult two = run(concat({fmuArchive}, common));
    const HostResult three = run(concat({fmi3FmuArchive}, common));
    ASSERT_EQ(two.exitCode, 0) << two.err;
    ASSERT_EQ(three.exitCode, 0) << three.err;
    EXPECT_EQ(three.err, "");
    // Zero is the mark for comparing the output as text, header and digits included; the numeric
    // comparison below is then skipped.
    if (c.tolerance == 0.0) {
      EXPECT_EQ(three.out, two.out);
      continue;
    }
    EXPECT_EQ(lines(three.out).at(0), lines(two.out).at(0));
    const auto a = valuesOf(two.out);
    const auto b = valuesOf(three.out);
    // The loop indexes both tables with the same i, so unequal lengths must stop the test here.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i].size(), b[i].size());
      // The tolerance is for values only: both runs must write exactly the same times.
      EXPECT_EQ(a[i][0], b[i][0]);
      for (std::size_t j = 1; j < a[i].size(); ++j) EXPECT_NEAR(a[i][j], b[i][j], c.tolerance);
    }
  }
}

// A state saved at a point goes on as the whole run does, bit for bit; the
// other version's unit refuses it in one line.
TEST_F(Host, Fmi3StatesRoundTripAndTheOtherVersionRefusesThem) {
  for (const char* interface : {"cs", "me"}) {
    SCOPED_TRACE(interface);
    // Only the continuous output: a restored Model Exchange run updates its
    // discrete ones in the event it begins with.
    const std::vector<std::string> common = {"--interface-type",   interface, "--input",  "1",
                                             "--step-size",        "0.001",   "--solver", "euler",
                                             "--output-variables", "y"};
    // Named after the interface, so the second pass cannot pick up a state the first one saved.
    const fs::path state = scratch / (std::string(interface) + ".state");
    const HostResult first = run(
        concat({fmi3FmuArchive, "--stop-time", "0.05", "--final-state", state.string()}, common));
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const HostResult rest = run(
        concat({fmi3FmuArchive, "--stop-time", "0.1", "--initial-state", state.string()}, common));
    const HostResult whole = run(concat({fmi3FmuArchive, "--stop-time", "0.1"}, common));
    ASSERT_EQ(rest.exitCode, 0) << rest.err;
    const std::vector<std::string> wholeRows = lines(whole.out);
    const std::vector<std::string> restRows = lines(rest.out);
    // The rest runs from 0.05 to 0.1 in steps of 0.001: 50 steps and the starting point make 51
    // rows, and the header makes 52.
    ASSERT_EQ(restRows.size(), 52u);
    EXPECT_EQ(std::vector<std::string>(restRows.begin() + 1, restRows.end()),
              std::vector<std::string>(wholeRows.begin() + 51, wholeRows.end()));

    const fs::path state2 = scratch / (std::string(interface) + ".state2");
    // The same half run with the FMI 2.0 unit gives the state that the FMI 3.0 unit has to refuse
    // below.
    ASSERT_EQ(
        run(concat({fmuArchive, "--stop-time", "0.05", "--final-state", state2.string()}, common))
            .exitCode,
        0);
    // Each unit is paired with the state saved by the other one, so refusal is tested in both
    // directions.
    for (const auto& [fmu, saved] :
         {std::pair{fmuArchive, state}, std::pair{fmi3FmuArchive, state2}}) {
      const HostResult refused =
          run(concat({fmu, "--stop-time", "0.1", "--initial-state", saved.string()}, common));
      EXPECT_EQ(refused.exitCode, 1);
      EXPECT_EQ(lines(refused.err).size(), 1u) << refused.err;
      // The first letter is left out because the standards write it differently:
      // fmi2DeSerializeFMUstate and fmi3DeserializeFMUState both contain this piece.
      EXPECT_NE(refused.err.find("erialize"), std::string::npos) << refused.err;
    }
  }
}

// The trace names the fmi3 functions the host calls, and only those; the
// unit's messages come through FMI 3.0's logger with their statuses.
TEST_F(Host, Fmi3TraceNamesTheFmi3Calls) {
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> expected;
  } cases[] = {
      {{"--interface-type", "cs", "--input", "1"},
       {"fmi3InstantiateCoSimulation", "fmi3SetFloat64", "fmi3EnterInitializationMode",
        "fmi3ExitInitializationMode", "fmi3GetFloat64", "fmi3DoStep", "fmi3Terminate",
        "fmi3FreeInstance"}},
      {{"--interface-type", "me", "--input", "1"},
       {"fmi3InstantiateModelExchange", "fmi3UpdateDiscreteStates", "fmi3EnterContinuousTimeMode",
        "fmi3GetContinuousStateDerivatives", "fmi3GetDirectionalDerivative",
        "fmi3CompletedIntegratorStep", "fmi3SetTime", "fmi3SetContinuousStates",
        "fmi3GetContinuousStates"}},
  };
  for (const auto& c : cases) {
    // The second option is the interface type, which tells the two cases apart.
    SCOPED_TRACE(c.options[1]);
    const HostResult r = run(
        concat({fmi3FmuArchive, "--stop-time", "0.003", "--step-size", "0.001", "--log-fmi-calls"},
               c.options));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> names = calls(r.err);
    // rfind with position 0 can match only at the start, so a result of 0 means the name begins
    // with fmi3.
    for (const std::string& name : names) EXPECT_EQ(name.rfind("fmi3", 0), 0u) << name;
    // Tests only that each function was called, not how often or in what order.
    for (const std::string& name : c.expected) EXPECT_TRUE(has(names, name)) << name;
  }
  const HostResult r =
      run({fmi3FmuArchive, "--stop-time", "0.001", "--step-size", "0.001", "--log-fmi-calls"});
  // The instance address changes from run to run, so the call is matched in two pieces, one on
  // each side of it. The single step goes from 0 to 0.001, which is why the step size and the last
  // successful time are equal.
  EXPECT_NE(r.err.find("fmi3DoStep(instance=0x"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", communicationStepSize=0.001, noSetFMUStatePriorToCurrentPoint=fmi3True, "
                       "eventHandlingNeeded={fmi3False}, terminateSimulation={fmi3False}, "
                       "earlyReturn={fmi3False}, lastSuccessfulTime={0.001}) -> fmi3OK"),
            std::string::npos)
      << r.err;
  const HostResult logged = run({fmi3FmuArchive, "--stop-time", "0.001", "--log"});
  ASSERT_EQ(logged.exitCode, 0) << logged.err;
  EXPECT_NE(logged.err.find(" [fmi3OK] "), std::string::npos) << logged.err;
}

// The ball in co-simulation: with Event Mode and early return the unit
// stops at each impact, the host settles it there and goes on to the
// point; the rows stay on the grid and follow the Model Exchange solution.
TEST_F(Host, Fmi3BallBouncesInCoSimulationWithEventModeAndEarlyReturn) {
  const std::vector<std::string> common = {fmi3BouncingBallArchive, "--stop-time", "1.2",
                                           "--step-size", "0.05"};
  // The reference solution: integrated with a tight tolerance, on the same grid as the runs it is
  // compared with.
  const HostResult me = run(concat(common, {"--interface-type", "me", "--relative-tolerance",
                                            "1e-10", "--output-variables", "h"}));
  ASSERT_EQ(me.exitCode, 0) << me.err;
  std::vector<std::vector<double>> exact;
  for (const auto& row : valuesOf(me.out)) {
    // Keeps the first of several rows with the same time, as a Model Exchange run can write one
    // before and one after an event. The search below then finds a single row for each time.
    if (exact.empty() || row[0] != exact.back()[0]) exact.push_back(row);
  }
  const struct {
    std::vector<std::string> options;
    bool stopsAtImpacts;
  } cases[] = {
      {{}, false},
      {{"--event-mode-used"}, false},
      {{"--event-mode-used", "--early-return-allowed"}, true},
  };
  for (const auto& c : cases) {
    // The number of options, 0, 1 or 2, is enough to identify the case.
    SCOPED_TRACE(c.options.size());
    const HostResult r =
        run(concat(concat(common, {"--output-variables", "h", "--log-fmi-calls"}), c.options));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto rows = valuesOf(r.out);
    // 1.2 / 0.05 is 24 steps, and the row at time 0 makes 25. The impacts, near 0.45, 0.90 and
    // 1.13, must not add rows, even when the unit stops at them.
    ASSERT_EQ(rows.size(), 25u);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      EXPECT_NEAR(rows[k][0], 0.05 * static_cast<double>(k), 1e-12);
      // Looks the row up by time, not by index, because the reference may hold extra rows at the
      // impacts; the small margin allows for rounding in the grid times.
      const auto near = std::find_if(exact.begin(), exact.end(), [&](const auto& e) {
        return std::fabs(e[0] - rows[k][0]) < 1e-12;
      });
      ASSERT_NE(near, exact.end());
      EXPECT_NEAR(rows[k][1], (*near)[1], 1e-3) << rows[k][0];
    }
    const std::vector<std::string> names = calls(r.err);
    // Both cases that have options include --event-mode-used, so a list that is not empty means
    // Event Mode is in use.
    const bool eventMode = c.options.size() > 0;
    EXPECT_EQ(has(names, "fmi3EnterStepMode"), eventMode);
    // Event Mode alone is not enough: without early return the unit bounces inside its step and
    // never stops for the host to enter it.
    EXPECT_EQ(has(names, "fmi3EnterEventMode"), c.stopsAtImpacts);
    // Each early return goes on from where the unit got.
    if (c.stopsAtImpacts) {
      EXPECT_NE(r.err.find("earlyReturn={fmi3True}"), std::string::npos);
      EXPECT_NE(r.err.find("fmi3DoStep(instance=0x"), std::string::npos);
    }
  }
}

// The counter's count rises at each period, by time events in Model
// Exchange, with one column per element of its array output.
TEST_F(Host, Fmi3CounterCountsAtItsTimeEventsWithAColumnPerElement) {
  const struct {
    std::vector<std::string> options;
    bool rowsAtEvents;
  } cases[] = {
      {{"--interface-type", "me"}, true},
      {{"--interface-type", "me", "--solver", "euler"}, true},
      {{"--interface-type", "cs"}, false},
      {{"--interface-type", "cs", "--event-mode-used"}, false},
      {{"--interface-type", "cs", "--event-mode-used", "--early-return-allowed"}, false},
  };
  for (const auto& c : cases) {
    // The last option names the case; the first one would be the same in all of them.
    SCOPED_TRACE(c.options.back());
    const HostResult r =
        run(concat({fmi3CounterArchive, "--output-interval", "0.5", "--start-value", "weights[2]=5",
                    "--start-value", "period=0.5"},
                   c.options));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.out).at(0), "time,scaled[1],scaled[2],scaled[3],count");
    const auto rows = valuesOf(r.out);
    // The rows reach time 2. On the 0.5 grid that is 5 rows; in Model Exchange each of the four
    // events writes one row before it and one after, which with the row at time 0 makes 9.
    ASSERT_EQ(rows.size(), c.rowsAtEvents ? 9u : 5u);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const auto& row = rows[k];
      // After each event in Model Exchange, the count of the time; before
      // it, the one of the period before.
      const double count =
          c.rowsAtEvents ? std::floor(static_cast<double>(k) / 2.0) : static_cast<double>(k);
      // With rows at events, k = 1 is time 0.5 with count 0, k = 2 is time 0.5 with count 1, and k
      // = 8 is time 2 with count 4. Rounding up gives the time and rounding down the count.
      EXPECT_EQ(row[0], c.rowsAtEvents ? 0.5 * std::ceil(static_cast<double>(k) / 2.0)
                                       : 0.5 * static_cast<double>(k));
      EXPECT_EQ(row[4], count) << row[0];
      // The factors are the weights: they start as 1, 2, 3, and weights[2]=5 replaces the second,
      // as the host counts elements from 1.
      EXPECT_EQ(row[1], 1 * count);
      EXPECT_EQ(row[2], 5 * count);
      EXPECT_EQ(row[3], 3 * count);
    }
  }
}

TEST_F(Host, Fmi3SweepsReuseTheirInstance) {
  const fs::path table = scratch / "runs.csv";
  writeFile(table, "run,weights[3]\nlow,1\nhigh,4\n");
  const fs::path out = scratch / "out";
  // One job puts both runs in the same worker, so the second can reuse the instance of the first;
  // with more jobs the expected fmi3Reset might not appear.
  const HostResult r = run({"sweep", fmi3CounterArchive, "--runs", table.string(), "--output-dir",
                            out.string(), "--jobs", "1", "--log-fmi-calls"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(calls(r.err), "fmi3Reset")) << r.err;
  // Field 3 is scaled[3]. With the unit's own period of 0.25 the count reaches 8 at time 2, and 8
  // * 4 = 32; a count or weight carried over from the run low would give another number.
  EXPECT_EQ(fields(lines(readFile(out / "high.csv")).back()).at(3), "32");
}

TEST_F(Host, Fmi3OptionsAreRefusedWhereTheyDoNotApply) {
  // The counter's folder with a token that is not its library's.
  const fs::path unit = scratch / "counter";
  // Works on a copy in the scratch folder, so the edit below does not reach the unit the other
  // tests use.
  fs::copy(fs::path(fmi3CounterArchive).parent_path() / "fmi3_counter", unit,
           fs::copy_options::recursive);
  std::string description = readFile(unit / "modelDescription.xml");
  // The searched text is 21 characters long, so token is the index of the first character after
  // the brace.
  const std::size_t token = description.find("instantiationToken=\"{") + 21;
  // Picks a character that differs from the present one whatever it is, so the token stops
  // matching while its length and form stay the same.
  description[token] = description[token] == '0' ? '1' : '0';
  writeFile(unit / "modelDescription.xml", description);
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{fmuArchive, "--event-mode-used"},
       "--event-mode-used is an option of an FMI 3.0 unit's co-simulation"},
      {{fmi3FmuArchive, "--interface-type", "me", "--early-return-allowed"},
       "--early-return-allowed is an option of an FMI 3.0 unit's co-simulation"},
      {{fmi3CounterArchive, "--start-value", "scaled[1]=2"}, "scaled[1] may not be set"},
      {{fmi3CounterArchive, "--start-value", "weights[4]=2"},
       "the unit has no variable weights[4]"},
      {{unit.string(), "--interface-type", "me"},
       "fmi3InstantiateModelExchange failed: fmi3InstantiateModelExchange: the instantiation "
       "token is not this unit's"},
      {{unit.string()},
       "fmi3InstantiateCoSimulation failed: fmi3InstantiateCoSimulation: the "
       "instantiation token is not this unit's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    expectOneLineFailure(c.args, c.message);
  }
}

TEST_F(Host, InfoShowsTheFmiVersion) {
  const struct {
    std::string fmu;
    const char* version;
    const char* token;
  } cases[] = {
      {fmuArchive, "FMI version:        2.0", "GUID:               "},
      {fmi3FmuArchive, "FMI version:        3.0", "instantiationToken: "},
      {fmi3CounterArchive, "FMI version:        3.0", "instantiationToken: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fmu);
    const HostResult r = run({"info", c.fmu});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> rows = lines(r.out);
    // The checks below read up to row 3, so a shorter output has to stop the test first.
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[1], c.version);
    // Only the start of the row is compared, label and padding, because the identifier after it
    // differs from unit to unit.
    EXPECT_EQ(rows[3].rfind(c.token, 0), 0u) << rows[3];
  }
}

}  // namespace
