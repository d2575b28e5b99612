/*
 * Records the cost and memory counters of the benchmark rows as they are reported, adds cost
 * ratios to the rows before the console prints them, and ends with a summary. ReportRuns passes a
 * copy of each run to annotate, which stores its counters in values_ and looks up the reference
 * costs there. Finalize reads the same map once the runs are over. A ratio can only use what is
 * already recorded, so the floor has to run before the other benchmarks and the 10^6-step row
 * before the 10^7-step one.
 */
#include "ratio_reporter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace {

// Leaves out the other parts of the run name, such as repetitions or minimum time, so that the key
// equals the header's constants: "unit_do_step" with args "100000" gives "unit_do_step/100000".
std::string benchmarkKey(const benchmark::BenchmarkReporter::Run& run) {
  const std::string& args = run.run_name.args;
  return args.empty() ? run.run_name.function_name : run.run_name.function_name + "/" + args;
}

// Only the single runs and the location statistics are costs; a ratio of
// two deviations means nothing.
bool rowKey(const benchmark::BenchmarkReporter::Run& run, std::string& key) {
  // The repetition index serves as the row, so repetition 2 of a benchmark is set against
  // repetition 2 of the floor.
  if (run.run_type == benchmark::BenchmarkReporter::Run::RT_Iteration) {
    key = std::to_string(run.repetition_index);
    return true;
  }
  // The key is written even when the row is refused, so callers must look at the result first.
  key = run.aggregate_name;
  return key == "median" || key == "mean" || key == minimumStatistic;
}

benchmark::ConsoleReporter::OutputOptions consoleOptions() {
  // Colour codes go only to a terminal, which keeps redirected output plain.
  return isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                               : benchmark::ConsoleReporter::OO_None;
}

}  // namespace

RatioReporter::RatioReporter() : benchmark::ConsoleReporter(consoleOptions()) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  // The runs arrive const, so the ratio counters are added to a copy.
  std::vector<Run> shown = runs;
  for (Run& run : shown) annotate(run);
  benchmark::ConsoleReporter::ReportRuns(shown);
}

void RatioReporter::annotate(Run& run) {
  std::string row;
  if (run.error_occurred || !rowKey(run, row)) return;
  const std::string name = benchmarkKey(run);
  for (const char* counter :
       {perStepCounter, perExchangeCounter, peakBeforeCounter, peakMemoryCounter}) {
    // Storing comes before the lookups below, which find the run's own cost in values_ too.
    auto found = run.counters.find(counter);
    if (found != run.counters.end()) values_[name][counter][row] = found->second.value;
  }
  double cost = value(name, perStepCounter, row);
  // A negative value stands for "not recorded"; a row with neither cost gets no ratio.
  if (cost < 0.0) cost = value(name, perExchangeCounter, row);
  if (cost < 0.0) return;

  const double floor = value(floorBenchmark, perStepCounter, row);
  // The test for a positive floor rules out both the -1 of a missing row and a division by zero. A
  // cost of 3 ns over a floor of 2 ns gives 1.5.
  if (name != floorBenchmark && floor > 0.0) run.counters["floor_ratio"] = cost / floor;
  const double million = value(millionStepBenchmark, perStepCounter, row);
  if (name == tenMillionStepBenchmark && million > 0.0) {
    run.counters["vs_10x_1e6"] = cost / million;
  }
}

double RatioReporter::value(const std::string& benchmark, const char* counter,
                            const std::string& row) const {
  // Uses find at each level because operator[] would insert empty entries and is not available on
  // a const map.
  auto byBenchmark = values_.find(benchmark);
  if (byBenchmark == values_.end()) return -1.0;
  auto byCounter = byBenchmark->second.find(counter);
  if (byCounter == byBenchmark->second.end()) return -1.0;
  auto byRow = byCounter->second.find(row);
  return byRow == byCounter->second.end() ? -1.0 : byRow->second;
}

double RatioReporter::typical(const std::string& benchmark, const char* counter) const {
  auto byBenchmark = values_.find(benchmark);
  if (byBenchmark == values_.end()) return -1.0;
  auto byCounter = byBenchmark->second.find(counter);
  if (byCounter == byBenchmark->second.end()) return -1.0;
  const auto& rows = byCounter->second;
  if (auto median = rows.find("median"); median != rows.end()) return median->second;
  std::vector<double> single;
  for (const auto& [row, value] : rows) {
    // A mean is no single run and would shift the median taken from the others.
    if (row != "mean") single.push_back(value);
  }
  if (single.empty()) return -1.0;
  std::sort(single.begin(), single.end());
  const std::size_t middle = single.size() / 2;
  // An odd count has a middle element: 1, 2, 4 gives index 1, so 2. An even count averages the two
  // around the middle: 1, 2, 4, 8 gives (2 + 4) / 2 = 3.
  return single.size() % 2 == 1 ? single[middle] : (single[middle - 1] + single[middle]) / 2.0;
}

double RatioReporter::fastest(const std::string& benchmark, const char* counter) const {
  return value(benchmark, counter, minimumStatistic);
}

void RatioReporter::Finalize() {
  // The base class finishes its own output first, so that the summary comes last.
  benchmark::ConsoleReporter::Finalize();
  const double floor = typical(floorBenchmark, perStepCounter);
  const double longStep = typical(longStepBenchmark, perStepCounter);
  const double exchange = typical(exchangeBenchmark, perExchangeCounter);
  const double million = typical(millionStepBenchmark, perStepCounter);
  const double tenMillion = typical(tenMillionStepBenchmark, perStepCounter);
  const double millionBefore = typical(millionStepBenchmark, peakBeforeCounter);
  const double millionPeak = typical(millionStepBenchmark, peakMemoryCounter);
  const double tenMillionBefore = typical(tenMillionStepBenchmark, peakBeforeCounter);
  const double tenMillionPeak = typical(tenMillionStepBenchmark, peakMemoryCounter);

  std::ostream& out = GetOutputStream();
  char line[160];
  auto print = [&](const char* format, auto... values) {
    // snprintf cuts a line off at the buffer's 159 characters rather than overrunning it.
    std::snprintf(line, sizeof line, format, values...);
    out << line << '\n';
  };
  out << "\nSummary (medians when repetitions are aggregated, and the fastest ones)\n";
  if (floor > 0.0) print("  floor, per local step                      %8.3f ns", floor * 1e9);
  // A benchmark left out by a filter yields -1 here, and its summary line is dropped.
  if (floor > 0.0 && longStep > 0.0) {
    print("  fmi2DoStep of 1.0, per local step          %8.3f ns  %6.2f x floor  (target <= 1.05)",
          longStep * 1e9, longStep / floor);
  }
  const double fastestFloor = fastest(floorBenchmark, perStepCounter);
  const double fastestLongStep = fastest(longStepBenchmark, perStepCounter);
  if (fastestFloor > 0.0 && fastestLongStep > 0.0) {
    print("    fastest repetitions                      %8.3f ns  %6.2f x floor's %.3f ns",
          fastestLongStep * 1e9, fastestLongStep / fastestFloor, fastestFloor * 1e9);
  }
  if (floor > 0.0 && exchange > 0.0) {
    print("  SetReal + DoStep(1e-5) + GetReal           %8.3f ns  %6.2f x floor  (target <= 12)",
          exchange * 1e9, exchange / floor);
  }
  if (million > 0.0 && tenMillion > 0.0) {
    // Both costs are already per local step, so the factor of 10 is contained in the plain
    // quotient, and 1.0 means that time grows in proportion to the steps.
    print("  10^7 local steps / (10 x 10^6 local steps) %8.3f                  (target 0.9 to 1.1)",
          tenMillion / million);
  }
  if (millionPeak > 0.0 && tenMillionPeak > 0.0) {
    // The counters hold bytes; dividing by 1024 gives the KiB printed.
    print("  peak RSS before -> after 10^6 local steps  %8.0f -> %.0f KiB", millionBefore / 1024.0,
          millionPeak / 1024.0);
    print("  peak RSS before -> after 10^7 local steps  %8.0f -> %.0f KiB",
          tenMillionBefore / 1024.0, tenMillionPeak / 1024.0);
  }
  out.flush();
}
