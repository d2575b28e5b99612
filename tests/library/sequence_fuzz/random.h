// The sequence fuzzer's one source of chance: a seeded engine, so that a
// seed replays the same sequence. The generator draws from it, and so do the
// oracle's bounded pools when one entry must give way.
#ifndef OSTREL_TESTS_SEQUENCE_FUZZ_RANDOM_H
#define OSTREL_TESTS_SEQUENCE_FUZZ_RANDOM_H

#include <cstddef>
#include <cstdint>
#include <random>

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine(seed) {}
  std::uint64_t bits() { return engine(); }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(engine() % n); }
  bool percent(unsigned p) { return below(100) < p; }
  double uniform(double low, double high) {
    return low + (high - low) * (static_cast<double>(engine() >> 11) * 0x1.0p-53);
  }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::mt19937_64 engine;
};

#endif
