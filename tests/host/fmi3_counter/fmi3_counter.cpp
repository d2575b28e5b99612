// A counter as an FMI 3.0 unit for Model Exchange and co-simulation: the
// Int32 count rises by one at each time event k * period (k = 1, 2, ...),
// and the Float64 array scaled[3] is count * weights[3], weights a tunable
// array parameter. No continuous states: a master sees time events only,
// announced by fmi3UpdateDiscreteStates.
#include "unit_frame.h"

using frame::Access;
using frame::Row;
using frame::Type;

namespace {

enum : fmi3ValueReference { timeRef, periodRef, weightsRef, scaledRef, countRef };
// Places among the Float64 values: time, period, weights[3], scaled[3].
enum : std::size_t { timeAt = 0, periodAt = 1, weightsAt = 2, scaledAt = 5, float64s = 8 };
constexpr std::size_t countAt = 0;
constexpr std::size_t arraySize = 3;

// Events one update or step may pass: a tiny period over a long step would
// otherwise count for ever.
constexpr int maxEventsAtOnce = 1000000;

double nextEvent(const frame::Instance& in) {
  return (static_cast<double>(in.int32s[countAt]) + 1.0) * in.float64s[periodAt];
}

}  // namespace

namespace unit {

const char instantiationToken[] = "{a83c6e20-7f41-4d5b-b2e9-3c10d6f84a97}";
const Row rows[] = {
    {timeRef, Type::float64, 1, Access::independent, timeAt},
    {periodRef, Type::float64, 1, Access::fixedParameter, periodAt},
    {weightsRef, Type::float64, arraySize, Access::tunableParameter, weightsAt},
    {scaledRef, Type::float64, arraySize, Access::calculated, scaledAt},
    {countRef, Type::int32, 1, Access::calculated, countAt},
};
const std::size_t rowCount = sizeof rows / sizeof rows[0];
const std::size_t float64Count = float64s;
const std::size_t int32Count = 1;
const std::size_t stateCount = 0;
const std::size_t indicatorCount = 0;

void start(frame::Instance& in) {
  in.float64s[periodAt] = 0.25;
  for (std::size_t i = 0; i < arraySize; ++i) in.float64s[weightsAt + i] = 1.0 + i;
  in.int32s[countAt] = 0;
}

void refresh(frame::Instance& in) {
  in.float64s[timeAt] = in.time;
  const double count = in.int32s[countAt];
  for (std::size_t i = 0; i < arraySize; ++i) {
    in.float64s[scaledAt + i] = count * in.float64s[weightsAt + i];
  }
}

void getStates(const frame::Instance&, double[]) {}
void setStates(frame::Instance&, const double[]) {}
void getDerivatives(const frame::Instance&, double[]) {}
void getIndicators(const frame::Instance&, double[]) {}

frame::EventOutcome update(frame::Instance& in) {
  frame::EventOutcome outcome;
  if (!(in.float64s[periodAt] > 0.0)) {
    outcome.fault = "the period is not > 0";
    return outcome;
  }
  int events = 0;
  while (nextEvent(in) <= in.time) {
    if (++events > maxEventsAtOnce) {
      outcome.fault = "more than 1000000 time events at once";
      return outcome;
    }
    ++in.int32s[countAt];
  }
  outcome.nextEventDefined = true;
  outcome.nextEventTime = nextEvent(in);
  return outcome;
}

frame::StepOutcome step(frame::Instance& in, double end, bool stopAtEvent) {
  frame::StepOutcome outcome;
  if (!(in.float64s[periodAt] > 0.0)) {
    outcome.fault = "the period is not > 0";
    return outcome;
  }
  for (int events = 0; events <= maxEventsAtOnce; ++events) {
    const double next = nextEvent(in);
    if (next > end) {
      outcome.reached = end;
      return outcome;
    }
    if (stopAtEvent) {
      outcome.reached = next < in.time ? in.time : next;
      outcome.eventPending = true;
      return outcome;
    }
    ++in.int32s[countAt];
  }
  outcome.fault = "more than 1000000 time events in one step";
  return outcome;
}

}  // namespace unit
