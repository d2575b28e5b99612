// Console output that states the unit's costs in floor steps, so that one
// run gives figures that do not depend on the machine's speed, and closes
// with a summary of the figures the README quotes.
#ifndef OSTREL_BENCH_RATIO_REPORTER_H
#define OSTREL_BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// The benchmarks the reporter relates, by family name and argument.
constexpr char floorBenchmark[] = "floor_euler/100000";
constexpr char longStepBenchmark[] = "unit_do_step/100000";
constexpr char millionStepBenchmark[] = "unit_do_step/1000000";
constexpr char tenMillionStepBenchmark[] = "unit_do_step/10000000";
constexpr char exchangeBenchmark[] = "unit_exchange_single_step";

// Counters the benchmarks set: seconds per local step, or per exchange of
// one fmi2SetReal, one single-local-step fmi2DoStep and one fmi2GetReal;
// and the process's peak resident set before and after the timed loop, in
// bytes.
constexpr char perStepCounter[] = "per_step";
constexpr char perExchangeCounter[] = "per_exchange";
constexpr char peakBeforeCounter[] = "max_rss_before";
constexpr char peakMemoryCounter[] = "max_rss";

// The statistic of the fastest repetition.
constexpr char minimumStatistic[] = "min";

// Adds to every row with a cost the counter floor_ratio (its cost over the
// floor's cost per step in the same repetition or statistic), and to the
// 10^7-step row vs_10x_1e6 (its cost per step over the 10^6-step row's).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter();
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  void annotate(Run& run);
  // A recorded counter value, or -1 when there is none.
  double value(const std::string& benchmark, const char* counter, const std::string& row) const;
  // The median row when repetitions were aggregated, else the median of
  // the single runs; negative when the benchmark did not run.
  double typical(const std::string& benchmark, const char* counter) const;
  // The fastest repetition's row when repetitions were aggregated, else
  // negative.
  double fastest(const std::string& benchmark, const char* counter) const;

  // Counter values by benchmark, counter and row ("median", "mean", "min",
  // or the repetition index).
  std::map<std::string, std::map<std::string, std::map<std::string, double>>> values_;
};

#endif
