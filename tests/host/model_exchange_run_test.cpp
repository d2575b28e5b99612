// ostrel-host as a Model Exchange master of the test units with events: the
// bouncing ball's state events and the staircase's time events, by both
// solvers, against their exact solutions, and the runs it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host_process.h"
#include "local_step.h"

namespace {

struct Row {
  double time;
  std::vector<double> values;
};

std::vector<Row> rowsOf(const std::string& csv) {
  std::vector<Row> rows;
  const std::vector<std::string> all = lines(csv);
  for (std::size_t i = 1; i < all.size(); ++i) {
    const std::vector<std::string> f = fields(all[i]);
    Row row{std::stod(f.at(0)), {}};
    for (std::size_t j = 1; j < f.size(); ++j) row.values.push_back(std::stod(f[j]));
    rows.push_back(row);
  }
  return rows;
}

// The rows before and after each event share its time.
std::vector<std::size_t> eventRows(const std::vector<Row>& rows) {
  std::vector<std::size_t> before;
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    if (rows[i].time == rows[i + 1].time) before.push_back(i);
  }
  return before;
}

constexpr double g = 9.81;
constexpr double e = 0.5;
constexpr double vMin = 0.1;

// The ball's impacts, from h = 1 at rest, up to the one that leaves it
// slower than vMin, and the speed with which it meets the floor at each.
struct Impact {
  double time;
  double speed;
};

std::vector<Impact> impacts() {
  std::vector<Impact> found;
  double t = std::sqrt(2.0 / g);
  double speed = g * t;
  while (true) {
    found.push_back({t, speed});
    if (e * speed < vMin) return found;
    t += 2.0 * e * speed / g;
    speed = e * speed;
  }
}

// A ball of a millionth the size, with nominals to match, falls by the same
// times: its heights are held to as many digits as the metre ball's.
TEST_F(Host, BouncingBallBouncesAtItsExactImpactsAndEndsItself) {
  const struct {
    const char* fmu;  // the FMI 2.0 ball, or the FMI 3.0 one
    const char* solver;
    const char* stepSize;
    const char* relativeTolerance;
    double tolerance;  // of event times, and of heights at scale 1
    double scale;      // of h, g, vMin and the nominal
  } cases[] = {
      {bouncingBallArchive, "cvode", "0.01", "1e-6", 1e-4, 1.0},
      {bouncingBallArchive, "cvode", "0.01", "1e-9", 1e-7, 1.0},
      {bouncingBallArchive, "euler", "1e-5", "1e-6", 1e-3, 1.0},
      {bouncingBallArchive, "cvode", "0.01", "1e-6", 1e-4, 1e-6},
      {bouncingBallArchive, "cvode", "0.01", "1e-9", 1e-7, 1e-6},
      {fmi3BouncingBallArchive, "cvode", "0.01", "1e-9", 1e-7, 1.0},
      {fmi3BouncingBallArchive, "euler", "1e-5", "1e-6", 1e-3, 1.0},
  };
  const std::vector<Impact> exact = impacts();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fmu) + " " + c.solver + " " + c.relativeTolerance + " at scale " +
                 std::to_string(c.scale));
    const auto scaled = [&](const char* name, double value) {
      char text[64];
      std::snprintf(text, sizeof text, "%s=%.17g", name, value * c.scale);
      return std::string(text);
    };
    std::vector<std::string> arguments = {"run",
                                          c.fmu,
                                          "--interface-type",
                                          "me",
                                          "--solver",
                                          c.solver,
                                          "--step-size",
                                          c.stepSize,
                                          "--relative-tolerance",
                                          c.relativeTolerance,
                                          "--stop-time",
                                          "10"};
    if (c.scale != 1.0) {
      for (const std::string& start :
           {scaled("h", 1.0), scaled("g", g), scaled("vMin", vMin), scaled("nominal", 1.0)}) {
        arguments.push_back("--start-value");
        arguments.push_back(start);
      }
    }
    const HostResult r = run(arguments);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(lines(r.out).at(0), "time,h,v");
    const std::vector<Row> rows = rowsOf(r.out);
    const std::vector<std::size_t> events = eventRows(rows);
    ASSERT_EQ(events.size(), exact.size());
    for (std::size_t k = 0; k < events.size(); ++k) {
      SCOPED_TRACE(k);
      const Row& before = rows[events[k]];
      const Row& after = rows[events[k] + 1];
      EXPECT_NEAR(before.time, exact[k].time, c.tolerance);
      EXPECT_NEAR(before.values[0], 0.0, c.tolerance * c.scale);
      EXPECT_LT(before.values[1], 0.0);
      EXPECT_EQ(after.values[0], 0.0);
      EXPECT_EQ(after.values[1], -e * before.values[1]);
    }
    // The run ends on the last impact, which the unit ends the simulation at.
    EXPECT_EQ(events.back() + 2, rows.size());
    EXPECT_NE(r.err.find("the unit ended the simulation at t = "), std::string::npos) << r.err;
    // Between impacts the ball flies its parabola.
    for (const Row& row : rows) {
      double from = 0.0;
      double h0 = 1.0;
      double v0 = 0.0;
      for (const Impact& impact : exact) {
        if (row.time <= impact.time + c.tolerance) break;
        from = impact.time;
        h0 = 0.0;
        v0 = e * impact.speed;
      }
      const double s = row.time - from;
      EXPECT_NEAR(row.values[0], c.scale * (h0 + v0 * s - 0.5 * g * s * s),
                  10 * c.tolerance * c.scale)
          << row.time;
    }
  }
}

TEST_F(Host, StaircaseRisesAtEachTimeEventWithARowBeforeAndAfter) {
  // Steps of 0.25 on output points 0.1 apart: the event at 0.5 falls on a
  // point, which takes no third row; the one at 1 ends the run.
  const std::vector<std::pair<double, int>> expected = {
      {0.0, 0}, {0.1, 0}, {0.2, 0},  {0.25, 0}, {0.25, 1}, {0.3, 1}, {0.4, 1}, {0.5, 1}, {0.5, 2},
      {0.6, 2}, {0.7, 2}, {0.75, 2}, {0.75, 3}, {0.8, 3},  {0.9, 3}, {1.0, 3}, {1.0, 4}};
  for (const char* solver : {"cvode", "euler"}) {
    SCOPED_TRACE(solver);
    const HostResult r = run({"run", staircaseArchive, "--solver", solver});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "ostrel-host: the unit ended the simulation at t = 1\n");
    ASSERT_EQ(lines(r.out).at(0), "time,x,level");
    const std::vector<Row> rows = rowsOf(r.out);
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i);
      const double t = expected[i].first;
      EXPECT_NEAR(rows[i].time, t, 1e-12);
      EXPECT_EQ(rows[i].values[1], expected[i].second);
      // x' is the level: a ramp that steepens by one at each step of 0.25.
      double x = 0.0;
      for (int level = 0; level < 4; ++level) {
        x += level * std::max(0.0, std::min(t, 0.25 * (level + 1)) - 0.25 * level);
      }
      EXPECT_NEAR(rows[i].values[0], x, 1e-9);
    }
  }
}

// CVODE steps past the output points, whose rows are interpolated, and
// stops where the input steps; its global error is a few tolerances, and
// less with a longest step.
TEST_F(Host, OstrelByCvodeReachesTheExactStepResponse) {
  const struct {
    const char* relativeTolerance;
    double tolerance;
    const char* stepAt;   // empty: the input is 1 from the start
    double from;          // the first point at or after it, where it takes effect
    const char* maxStep;  // empty: none
  } cases[] = {
      {"1e-6", 2e-5, "", 0.0, ""},         {"1e-9", 2e-8, "", 0.0, ""},
      {"1e-6", 1e-6, "", 0.0, "0.001"},    {"1e-6", 2e-5, "0.5", 0.5, ""},
      {"1e-9", 2e-8, "2.0005", 2.001, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.relativeTolerance) + " " + c.stepAt + " " + c.maxStep);
    const std::vector<std::string> input =
        *c.stepAt ? std::vector<std::string>{"--input-step", std::string(c.stepAt) + ":1"}
                  : std::vector<std::string>{"--input", "1"};
    std::vector<std::string> args = {
        "run", fmuArchive, "--interface-type", "me", "--relative-tolerance", c.relativeTolerance};
    args.insert(args.end(), input.begin(), input.end());
    if (*c.maxStep) args.insert(args.end(), {"--max-step", c.maxStep});
    const HostResult r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<Row> rows = rowsOf(r.out);
    ASSERT_EQ(rows.size(), 10001u);
    EXPECT_EQ(rows.back().time, 10.0);
    for (const Row& row : rows) {
      const double exact = row.time < c.from ? 0.0 : 1.0 - std::exp(-(row.time - c.from));
      EXPECT_NEAR(row.values.at(0), exact, c.tolerance) << row.time;
    }
  }
}

// Against a run at a tolerance 10^5 times tighter, the oscillator's error
// stays a few tolerances over its 20 s, with its rows interpolated.
TEST_F(Host, VanDerPolByCvodeStaysCloseToATightSolution) {
  const auto rowsAt = [&](const char* relativeTolerance) {
    const HostResult r = run({"run", vanDerPolArchive, "--relative-tolerance", relativeTolerance,
                              "--output-interval", "0.01"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return rowsOf(r.out);
  };
  const std::vector<Row> rows = rowsAt("1e-6");
  const std::vector<Row> tight = rowsAt("1e-11");
  ASSERT_EQ(rows.size(), 2001u);
  ASSERT_EQ(tight.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].time, tight[i].time);
    for (std::size_t j = 0; j < 2; ++j) {
      EXPECT_NEAR(rows[i].values.at(j), tight[i].values.at(j), 2e-4) << rows[i].time;
    }
  }
}

// x' = 1: a solver free of the output grid takes a few steps for a hundred
// rows, and the unit hears of each; a step event is taken at the end of the
// step that asked for it, by either solver.
TEST_F(Host, EveryStepIsCompletedAndAStepEventTakenWhereItWasAsked) {
  const HostResult r = run({"run", waywardArchive, "--solver-statistics"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<Row> rows = rowsOf(r.out);
  ASSERT_EQ(rows.size(), 101u);
  long long steps = 0;
  ASSERT_EQ(std::sscanf(r.err.c_str(), "ostrel-host: cvode: %lld steps", &steps), 1) << r.err;
  EXPECT_LT(steps, 20);
  EXPECT_EQ(rows.back().values.at(1), static_cast<double>(steps));
  for (const Row& row : rows) EXPECT_NEAR(row.values.at(0), row.time, 1e-12);

  const struct {
    std::vector<std::string> args;
    double earliest;
    double latest;
  } cases[] = {
      {{"--max-step", "0.1"}, 0.5, 0.6},
      {{"--solver", "euler"}, 0.5, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.at(1));
    std::vector<std::string> args = {"run", waywardArchive, "--start-value", "fault=7"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostResult stepped = run(args);
    ASSERT_EQ(stepped.exitCode, 0) << stepped.err;
    const std::vector<Row> all = rowsOf(stepped.out);
    const std::vector<std::size_t> events = eventRows(all);
    ASSERT_EQ(events.size(), 1u);
    const double at = all[events[0]].time;
    EXPECT_GE(at, c.earliest);
    EXPECT_LE(at, c.latest + 1e-12);
    EXPECT_NEAR(all[events[0]].values.at(0), at, 1e-12);
    EXPECT_EQ(all[events[0] + 1].values.at(0), 0.0);
    for (std::size_t i = events[0] + 2; i < all.size(); ++i) {
      EXPECT_NEAR(all[i].values.at(0), all[i].time - at, 1e-9) << all[i].time;
    }
  }
}

// The value column of each row, as written.
std::vector<std::string> outputsOf(const std::string& csv) {
  std::vector<std::string> values;
  for (const std::string& line : lines(csv)) values.push_back(fields(line).at(1));
  return values;
}

// CVODE's absolute tolerances follow the nominals: read at the start and
// again after each event at which the staircase says they changed.
TEST_F(Host, CvodeTakesTheNominalsAgainWhereAnEventChangesThem) {
  const HostResult r = run({"run", staircaseArchive, "--log-fmi-calls"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> nominals;
  for (const std::string& line : lines(r.err)) {
    if (line.rfind("fmi2GetNominalsOfContinuousStates(", 0) != 0) continue;
    const std::size_t from = line.find("x_nominal={");
    ASSERT_NE(from, std::string::npos) << line;
    nominals.push_back(line.substr(from, line.find('}', from) + 1 - from));
  }
  // Levels 0 to 3; the rise to 4 ends the run.
  const std::vector<std::string> expected = {"x_nominal={1}", "x_nominal={2}", "x_nominal={3}",
                                             "x_nominal={4}"};
  EXPECT_EQ(nominals, expected);
}

TEST_F(Host, OstrelByEulerOfItsOwnStepIsItsCoSimulation) {
  const std::vector<std::string> modelExchange = {"--interface-type", "me", "--solver", "euler"};
  // The Real outputs: a discrete one changes in Model Exchange only at an
  // event, and an indicator that leaves zero at the start is none.
  std::string reals;
  for (const UnitVariable& v : unitVariables) {
    if (std::string(v.causality) == "output" && std::string(v.type) == "Real") {
      reals += (reals.empty() ? "" : ",") + std::string(v.name);
    }
  }
  const auto both = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"run", fmuArchive, "--step-size", localSteps(1), "--stop-time",
                               "0.01", "--output-variables", reals});
    const HostResult cs = run(args);
    args.insert(args.end(), modelExchange.begin(), modelExchange.end());
    const HostResult me = run(args);
    EXPECT_EQ(cs.exitCode, 0) << cs.err;
    EXPECT_EQ(me.exitCode, 0) << me.err;
    return std::make_pair(cs.out, me.out);
  };
  // A constant input: the same rows, bit for bit.
  const auto [constantCs, constantMe] = both({"--input", "1"});
  EXPECT_EQ(constantCs, constantMe);
  // An input stepped at a point: co-simulation uses it one local step later,
  // so each of its outputs from then on is the one Model Exchange wrote a
  // point before.
  const auto [steppedCs, steppedMe] = both({"--input-step", "0.005:1"});
  const std::vector<std::string> cs = outputsOf(steppedCs);
  const std::vector<std::string> me = outputsOf(steppedMe);
  ASSERT_EQ(cs.size(), me.size());
  // The header, then the rows up to 0.005.
  const std::size_t step = 1 + static_cast<std::size_t>(localStepsIn(0.005));
  for (std::size_t k = 0; k < cs.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(cs[k], k <= step ? me[k] : me[k - 1]);
  }
  EXPECT_EQ(me[step + 1], shortestText(localStepSize));
}

TEST_F(Host, RefusesAnInterfaceOrSolverItCannotRun) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* error;
  } cases[] = {
      {{"run", secondUnitArchive, "--interface-type", "me"},
       1,
       "ostrel-host: the unit does not offer model exchange\n"},
      {{"run", bouncingBallArchive, "--interface-type", "cs"},
       1,
       "ostrel-host: the unit does not offer co-simulation\n"},
      {{"run", staircaseArchive, "--final-state", "s.bin"},
       1,
       "ostrel-host: --final-state needs a unit that can get, set and serialize its state, and "
       "this one cannot\n"},
      {{"run", staircaseArchive, "--solver", "rk4"},
       2,
       "ostrel-host: --solver is euler or cvode, not 'rk4'\n"},
      {{"run", staircaseArchive, "--interface-type", "both"},
       2,
       "ostrel-host: --interface-type is me or cs, not 'both'\n"},
      {{"run", staircaseArchive, "--relative-tolerance", "0"},
       2,
       "ostrel-host: --relative-tolerance must be positive, got 0\n"},
      {{"run", staircaseArchive, "--max-step", "-1"},
       2,
       "ostrel-host: --max-step must be positive, got -1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[2]);
    const HostResult r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
  }
}

// A run split at a saved state: to the middle with --final-state, then from
// that file to the end with --initial-state, by either solver. The input
// steps at the split, so that CVODE starts afresh there in the whole run as
// it does from the state; the second half writes the whole run's rows. The
// input first drives the states below zero, so that an indicator of a
// state's sign that starts at zero stays in its domain (z <= 0): leaving zero
// upwards is an event the solvers' root finding does not report.
TEST_F(Host, AModelExchangeRunSplitAtASavedStateIsTheWholeRun) {
  const struct {
    const char* solver;
    const char* outputInterval;
  } cases[] = {{"euler", "0.001"}, {"euler", "0.25"}, {"cvode", "0.01"}, {"cvode", "0.25"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.solver) + " " + c.outputInterval);
    const auto hostRun = [&](std::vector<std::string> extra) {
      std::vector<std::string> args = {"run",
                                       fmuArchive,
                                       "--interface-type",
                                       "me",
                                       "--solver",
                                       c.solver,
                                       "--step-size",
                                       "0.001",
                                       "--input",
                                       "-0.25",
                                       "--input-step",
                                       "5:1",
                                       "--output-interval",
                                       c.outputInterval};
      args.insert(args.end(), extra.begin(), extra.end());
      return run(args);
    };
    const HostResult whole = hostRun({"--stop-time", "10"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::string state = (scratch / "middle.state").string();
    const HostResult first = hostRun({"--stop-time", "5", "--final-state", state});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const HostResult second = hostRun({"--stop-time", "10", "--initial-state", state});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.err, "");

    const std::vector<std::string> all = lines(whole.out);
    const std::vector<std::string> firstRows = lines(first.out);
    const std::vector<std::string> secondRows = lines(second.out);
    ASSERT_GT(firstRows.size(), 2u);
    ASSERT_GT(secondRows.size(), 2u);
    EXPECT_EQ(fields(secondRows[1])[0], "5");
    EXPECT_EQ(secondRows[1], firstRows.back());
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + firstRows.size()), firstRows);
    const std::vector<std::string> fromMiddle(all.end() - (secondRows.size() - 1), all.end());
    EXPECT_EQ(std::vector<std::string>(secondRows.begin() + 1, secondRows.end()), fromMiddle);
    EXPECT_EQ(firstRows.size() + secondRows.size() - 2, all.size());
  }
}

// The name of each traced call, in order.
std::vector<std::string> tracedCalls(const std::string& err) {
  std::vector<std::string> calls;
  for (const std::string& line : lines(err)) {
    if (line.rfind("fmi2", 0) == 0) calls.push_back(line.substr(0, line.find('(')));
  }
  return calls;
}

// Every call of a Model Exchange run is traced, from fmi2Instantiate to
// fmi2FreeInstance: each evaluation of the derivatives the solver counts,
// the events' calls, and the states' calls of --initial-state and
// --final-state.
TEST_F(Host, TheTraceOfAModelExchangeRunListsEveryCall) {
  const std::string state = (scratch / "ball.state").string();
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> among;
  } cases[] = {
      {{fmuArchive, "--interface-type", "me", "--solver", "euler", "--stop-time", "0.01",
        "--step-size", "0.001", "--final-state", state},
       {"fmi2SetupExperiment", "fmi2EnterInitializationMode", "fmi2ExitInitializationMode",
        "fmi2NewDiscreteStates", "fmi2EnterContinuousTimeMode", "fmi2GetContinuousStates",
        "fmi2SetTime", "fmi2SetContinuousStates", "fmi2GetDerivatives",
        "fmi2CompletedIntegratorStep", "fmi2GetReal", "fmi2GetFMUstate",
        "fmi2SerializedFMUstateSize", "fmi2SerializeFMUstate", "fmi2FreeFMUstate",
        "fmi2Terminate"}},
      {{fmuArchive, "--interface-type", "me", "--stop-time", "0.02", "--initial-state", state},
       {"fmi2DeSerializeFMUstate", "fmi2SetFMUstate", "fmi2FreeFMUstate", "fmi2EnterEventMode",
        "fmi2GetNominalsOfContinuousStates", "fmi2GetDirectionalDerivative", "fmi2GetDerivatives"}},
      {{bouncingBallArchive, "--stop-time", "1"},
       {"fmi2GetEventIndicators", "fmi2EnterEventMode", "fmi2NewDiscreteStates"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    std::vector<std::string> args = {"run", "--log-fmi-calls", "--solver-statistics"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostResult r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> calls = tracedCalls(r.err);
    ASSERT_GT(calls.size(), 2u);
    EXPECT_EQ(calls.front(), "fmi2Instantiate");
    EXPECT_EQ(calls[calls.size() - 2], "fmi2Terminate");
    EXPECT_EQ(calls.back(), "fmi2FreeInstance");
    for (const std::string& name : c.among) {
      EXPECT_NE(std::find(calls.begin(), calls.end(), name), calls.end()) << name;
    }
    const std::size_t at = r.err.find("ostrel-host: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    long long steps = 0;
    long long evaluations = 0;
    char solver[8] = {};
    ASSERT_EQ(std::sscanf(r.err.c_str() + at, "ostrel-host: %7[a-z]: %lld steps, %lld evaluations",
                          solver, &steps, &evaluations),
              3)
        << r.err;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "fmi2GetDerivatives"), evaluations);
    // Every line of the trace is a call's: none is cut or merged.
    for (const std::string& line : lines(r.err)) {
      if (line.rfind("ostrel-host: ", 0) == 0) continue;
      EXPECT_EQ(line.rfind("fmi2", 0), 0u) << line;
      EXPECT_NE(line.find(") -> "), std::string::npos) << line;
    }
  }
}

}  // namespace
