// What the unit costs a master, against the bare arithmetic of its local
// step: through the real shared library, loaded as an importer loads it,
// with logging off and no stepFinished callback.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "euler_floor.h"
#include "importer.h"
#include "ostrel_interface.h"
#include "ratio_reporter.h"

namespace {

constexpr fmi2ValueReference inputVr = uReference;
constexpr fmi2ValueReference outputVr = yReference;
constexpr fmi2ValueReference timeVr = timeReference;
constexpr double unitInput = 1.0;

// Loaded once by main, for every benchmark.
Importer* unit = nullptr;

// One instance, set up from 0.0 with the input set in initialization mode
// and initialization left, freed at the end of the benchmark.
struct Session {
  explicit Session(benchmark::State& state) {
    c = unit->instantiate("bench", fmi2False);
    const FmiFunctions& fmi = unit->fmi;
    if (c == nullptr || fmi.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) != fmi2OK ||
        fmi.enterInitializationMode(c) != fmi2OK ||
        fmi.setReal(c, &inputVr, 1, &unitInput) != fmi2OK ||
        fmi.exitInitializationMode(c) != fmi2OK) {
      state.SkipWithError("the unit did not initialize");
    }
  }
  ~Session() {
    if (c != nullptr) unit->fmi.freeInstance(c);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  fmi2Component c = nullptr;
};

double peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

void reportPerStep(benchmark::State& state, int64_t stepsPerIteration) {
  state.SetItemsProcessed(state.iterations() * stepsPerIteration);
  state.counters[perStepCounter] = benchmark::Counter(
      static_cast<double>(stepsPerIteration),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void reportMemory(benchmark::State& state, double before) {
  const double after = peakResidentBytes();
  state.counters[peakMemoryCounter] =
      benchmark::Counter(after, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  state.counters[peakBeforeCounter] =
      benchmark::Counter(before, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

// The floor: range(0) local steps per iteration on local doubles.
void floorEuler(benchmark::State& state) {
  const int64_t steps = state.range(0);
  // Read through volatile so that the compiler knows neither value and
  // cannot fold the loop.
  volatile double start = 0.0;
  volatile double input = unitInput;
  double x = start;
  const double u = input;
  for (auto _ : state) x = eulerFloor(x, u, steps);
  benchmark::DoNotOptimize(std::as_const(x));
  reportPerStep(state, steps);
}

// One fmi2DoStep of range(0) local steps per iteration.
void unitDoStep(benchmark::State& state) {
  const int64_t steps = state.range(0);
  const double stepSize = static_cast<double>(steps) * localStepSize;
  Session session(state);
  const fmi2DoStepTYPE* doStep = unit->fmi.doStep;
  double t = 0.0;
  int failed = 0;
  const double before = peakResidentBytes();
  for (auto _ : state) {
    failed |= doStep(session.c, t, stepSize, fmi2True);
    t = t + stepSize;
  }
  if (failed != 0) state.SkipWithError("fmi2DoStep failed");
  reportPerStep(state, steps);
  reportMemory(state, before);
}

// A tightly coupled master: new input, one local step, read the output.
void unitExchangeSingleStep(benchmark::State& state) {
  Session session(state);
  const FmiFunctions& fmi = unit->fmi;
  const fmi2SetRealTYPE* setReal = fmi.setReal;
  const fmi2DoStepTYPE* doStep = fmi.doStep;
  const fmi2GetRealTYPE* getReal = fmi.getReal;
  double t = 0.0;
  double u = unitInput;
  double y = 0.0;
  int failed = 0;
  long sinceSet = 0;
  const double before = peakResidentBytes();
  for (auto _ : state) {
    // The master sums its time, which drifts from the steps' by up to half
    // a spacing each sum; the unit refuses a drift of a tenth of a local
    // step, which a run of 10^7 sums stays far from. The master then sets
    // its time afresh, as one that restarts its clock does.
    if (++sinceSet == 10000000) {
      sinceSet = 0;
      t = 0.0;
      failed |= setReal(session.c, &timeVr, 1, &t);
    }
    failed |= setReal(session.c, &inputVr, 1, &u);
    failed |= doStep(session.c, t, localStepSize, fmi2True);
    t = t + localStepSize;
    failed |= getReal(session.c, &outputVr, 1, &y);
    benchmark::DoNotOptimize(std::as_const(y));
    u = -u;  // a new value every time, as a master's coupling gives
  }
  if (failed != 0) state.SkipWithError("a call of the exchange failed");
  state.SetItemsProcessed(state.iterations());
  state.counters[perExchangeCounter] = benchmark::Counter(
      1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  reportMemory(state, before);
}

// The floor must be the unit's arithmetic and nothing less: after the same
// steps from the same start, it must hold the unit's output bit for bit.
bool floorMatchesUnit() {
  fmi2Component c = unit->instantiate("check", fmi2False);
  const FmiFunctions& fmi = unit->fmi;
  constexpr int64_t steps = 1000000;
  double y = -1.0;
  const bool ran =
      c != nullptr && fmi.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) == fmi2OK &&
      fmi.enterInitializationMode(c) == fmi2OK &&
      fmi.setReal(c, &inputVr, 1, &unitInput) == fmi2OK &&
      fmi.exitInitializationMode(c) == fmi2OK &&
      fmi.doStep(c, 0.0, static_cast<double>(steps) * localStepSize, fmi2True) == fmi2OK &&
      fmi.getReal(c, &outputVr, 1, &y) == fmi2OK;
  if (c != nullptr) fmi.freeInstance(c);
  // The output after n local steps is the state before the step that
  // leaving initialization took ahead.
  const double expected = floorOutputGain * eulerFloor(0.0, unitInput, steps);
  const bool same = ran && std::memcmp(&y, &expected, sizeof y) == 0;
  std::printf("unit output after %lld local steps: %.17g, floor: %.17g (%s)\n",
              static_cast<long long>(steps), y, expected, same ? "bit for bit equal" : "DIFFERENT");
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  Importer importer;
  if (importer.library == nullptr) {
    std::fprintf(stderr, "cannot load the unit: %s\n", importer.loadError.c_str());
    return 1;
  }
  importer.callbacks.stepFinished = nullptr;
  unit = &importer;
  if (!floorMatchesUnit()) return 1;

  // The floor runs first: the reporter states the others in its terms.
  // The fastest repetition is a cost with the least of the machine's
  // interference in it, so the rows report it beside the mean and median.
  const auto fastest = [](const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
  };
  benchmark::RegisterBenchmark("floor_euler", floorEuler)
      ->Arg(100000)
      ->ComputeStatistics(minimumStatistic, fastest);
  benchmark::RegisterBenchmark("unit_do_step", unitDoStep)
      ->Arg(100000)
      ->Arg(1000000)
      ->Arg(10000000)
      ->ComputeStatistics(minimumStatistic, fastest);
  benchmark::RegisterBenchmark(exchangeBenchmark, unitExchangeSingleStep)
      ->ComputeStatistics(minimumStatistic, fastest);

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
