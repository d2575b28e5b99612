// Two threads instantiating at once, as two masters of one process may: the
// model exists once, so each round gives one instance and one refusal.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "importer.h"
#include "unit_under_test.h"

namespace {

// The recorder of the importer is not for two threads; this logger only
// counts the refusals it is told.
std::atomic<int> refusals{0};

void countingLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status status, fmi2String,
                    fmi2String message, ...) {
  if (status == fmi2Error &&
      std::strcmp(message, "fmi2Instantiate: Only one instance can be live at a time.") == 0) {
    refusals.fetch_add(1);
  }
}

TEST(ConcurrentInstantiation, TwoThreadsRacingGetOneInstanceEachRound) {
  Importer unit;
  ASSERT_NE(unit.library, nullptr) << unit.loadError;
  fmi2CallbackFunctions callbacks{};
  callbacks.logger = countingLogger;
  const std::string location = unitResourceUri();
  constexpr int rounds = 2000;
  for (int round = 0; round < rounds; ++round) {
    std::atomic<int> ready{0};
    std::array<fmi2Component, 2> made{};
    const auto racer = [&](std::size_t k) {
      ready.fetch_add(1);
      // Yielding lets the other thread run where threads take turns
      // (valgrind), and costs nothing to the race elsewhere.
      while (ready.load() < 2) std::this_thread::yield();
      made[k] = unit.fmi.instantiate("unit", fmi2CoSimulation, unitGuid, location.c_str(),
                                     &callbacks, fmi2False, fmi2False);
    };
    std::thread first(racer, 0);
    std::thread second(racer, 1);
    first.join();
    second.join();
    const int live = (made[0] != nullptr) + (made[1] != nullptr);
    ASSERT_EQ(live, 1) << "round " << round;
    unit.fmi.freeInstance(made[0] != nullptr ? made[0] : made[1]);
  }
  EXPECT_EQ(refusals.load(), rounds);
}

}  // namespace
