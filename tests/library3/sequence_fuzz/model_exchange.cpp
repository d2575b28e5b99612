// The Model Exchange functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "buffer.h"
#include "fuzzer.h"

// The Model Exchange vectors: states set, and the states, derivatives,
// nominals and event indicators read.
void Fmi3SequenceFuzzer::stateVector() {
  const Handle h = anyHandle();
  const std::size_t which = random.below(5);
  const char* names[] = {"fmi3SetContinuousStates", "fmi3GetContinuousStates",
                         "fmi3GetContinuousStateDerivatives", "fmi3GetNominalsOfContinuousStates",
                         "fmi3GetEventIndicators"};
  // Only the last of the five functions is sized by event indicators; the other four take one
  // value per continuous state.
  const std::size_t expected = which == 4 ? eventIndicatorCount : stateCount;
  const std::size_t n = nearly(expected);
  Buffer<double> values(n, random.percent(5));
  // The array is filled for the getters too, but finite matters only when states are set.
  bool finite = true;
  for (std::size_t i = 0; i < n && !values.isNull(); ++i) {
    values.data()[i] = anyValue();
    finite &= std::isfinite(values.data()[i]);
  }
  begin(h, std::string(names[which]) + "(" + h.kind + ", " + (values.isNull() ? "null" : "array") +
               ", " + std::to_string(n) + ")");
  Expected e;
  if (reaches(h.value, ruleOf(names[which]), e)) {
    // Size and null are judged first, as they must be refused whatever the values are. A null
    // array with n of 0 is no fault. Setting NaN or infinity is left open: the instance may take
    // it or report it.
    if (n != expected || (n != 0 && values.isNull())) {
      e = reported();
    } else if (which == 0 && !finite) {
      e = eitherWay;
    }
  }
  fmi3Status status;
  switch (which) {
    case 0:
      status = f.setContinuousStates(h.value, values.data(), n);
      break;
    case 1:
      status = f.getContinuousStates(h.value, values.data(), n);
      break;
    case 2:
      status = f.getContinuousStateDerivatives(h.value, values.data(), n);
      break;
    case 3:
      status = f.getNominalsOfContinuousStates(h.value, values.data(), n);
      break;
    default:
      status = f.getEventIndicators(h.value, values.data(), n);
      break;
  }
  if (!verify(h.value, true, status, e)) return;
  ++modelExchangeTaken;
  if (which == 3) {
    // The array held random values before the call, so a nominal the unit failed to write can show
    // up here as zero or negative.
    for (std::size_t i = 0; i < n; ++i) EXPECT_GT(values.data()[i], 0.0) << "a nominal";
  }
}

void Fmi3SequenceFuzzer::setTime() {
  const Handle h = anyHandle();
  // About 90% of the times are finite, 5% NaN and 5% minus infinity. Finite times are drawn
  // without regard to k.time, so time may also run backwards and must still be taken.
  const double time = random.percent(90)   ? random.uniform(0.0, 5.0)
                      : random.percent(50) ? notANumber
                                           : -infinity;
  begin(h, "fmi3SetTime(" + std::string(h.kind) + ", " + std::to_string(time) + ")");
  Expected e;
  if (reaches(h.value, ruleOf("fmi3SetTime"), e) && !std::isfinite(time)) e = reported();
  const fmi3Status status = f.setTime(h.value, time);
  if (!verify(h.value, true, status, e)) return;
  k.time = time;
  k.timeKnown = true;
  ++modelExchangeTaken;
}

void Fmi3SequenceFuzzer::completedIntegratorStep() {
  const Handle h = anyHandle();
  // Each result pointer is null in 5% of calls, so nearly 10% of calls carry at least one null and
  // must be refused.
  Buffer<fmi3Boolean> enter(1, random.percent(5));
  Buffer<fmi3Boolean> terminate(1, random.percent(5));
  begin(h, std::string("fmi3CompletedIntegratorStep(") + h.kind + ")");
  Expected e;
  if (reaches(h.value, ruleOf("fmi3CompletedIntegratorStep"), e) &&
      (enter.isNull() || terminate.isNull())) {
    e = reported();
  }
  const fmi3Status status =
      f.completedIntegratorStep(h.value, random.percent(50), enter.data(), terminate.data());
  if (!verify(h.value, true, status, e)) return;
  // Reading through the pointers relies on the expectation above: a call with a null result is
  // refused and has returned by now.
  EXPECT_FALSE(*enter.data());
  EXPECT_FALSE(*terminate.data());
  ++modelExchangeTaken;
}

// Passes six result pointers, five flags and the next event time. Each is null in 3% of calls, so
// about 17% of calls have a null among them, and a single one is enough for a refusal.
void Fmi3SequenceFuzzer::updateDiscreteStates() {
  const Handle h = anyHandle();
  std::vector<Buffer<fmi3Boolean>> flags;
  bool anyNull = false;
  for (int i = 0; i < 5; ++i) {
    flags.emplace_back(1, random.percent(3));
    anyNull |= flags.back().isNull();
  }
  Buffer<double> next(1, random.percent(3));
  anyNull |= next.isNull();
  begin(h,
        std::string("fmi3UpdateDiscreteStates(") + h.kind + (anyNull ? ", a null result)" : ")"));
  Expected e;
  if (reaches(h.value, ruleOf("fmi3UpdateDiscreteStates"), e) && anyNull) e = reported();
  const fmi3Status status =
      f.updateDiscreteStates(h.value, flags[0].data(), flags[1].data(), flags[2].data(),
                             flags[3].data(), flags[4].data(), next.data());
  if (!verify(h.value, true, status, e)) return;
  // The model has no discrete states and no time events.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(*flags[i].data());
}

void Fmi3SequenceFuzzer::sizes() {
  const Handle h = anyHandle();
  const bool indicators = random.percent(50);
  Buffer<std::size_t> n(1, random.percent(8));
  // The name also picks the rule, so it must match the function called below: the two counts are
  // looked up as separate rules.
  const char* name =
      indicators ? "fmi3GetNumberOfEventIndicators" : "fmi3GetNumberOfContinuousStates";
  begin(h, std::string(name) + "(" + h.kind + (n.isNull() ? ", null)" : ")"));
  Expected e;
  // The null pointer counts only once reaches has found that the call gets as far as its
  // arguments; otherwise the answer reaches chose stands.
  if (reaches(h.value, ruleOf(name), e) && n.isNull()) e = reported();
  const fmi3Status status = indicators ? f.getNumberOfEventIndicators(h.value, n.data())
                                       : f.getNumberOfContinuousStates(h.value, n.data());
  if (!verify(h.value, true, status, e)) return;
  EXPECT_EQ(*n.data(), indicators ? eventIndicatorCount : stateCount);
}
