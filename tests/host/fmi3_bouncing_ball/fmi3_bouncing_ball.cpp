// A bouncing ball as an FMI 3.0 unit for Model Exchange and co-simulation:
// height h and velocity v under gravity g, h' = v, v' = -g, from h = 1 at
// rest. The event indicator is h; when the ball reaches the floor moving
// down it bounces with v = -e * v, and it ends the simulation at the bounce
// that leaves it slower than vMin. In co-simulation it flies each step in
// closed form, so its bounces fall at their exact times: with Event Mode and
// early return it stops at a bounce and leaves it to Event Mode, otherwise
// it bounces within the step.
#include <cmath>
#include <limits>

#include "unit_frame.h"

using frame::Access;
using frame::Row;
using frame::Type;

namespace {

// Value references and places: time, h, der(h), v, der(v), g, e, vMin.
enum : std::size_t { timeAt, hAt, derHAt, vAt, derVAt, gAt, eAt, vMinAt, valueCount };

// Bounces within one step; a ball that bounces more often (vMin = 0, say)
// comes to rest in ever shorter hops and would never finish the step.
constexpr int maxBouncesPerStep = 1000;

// The time until the ball, flying freely, reaches the floor moving down; an
// infinite or NaN time when it does not.
double timeToFloor(double h, double v, double g) {
  if (!(g > 0.0)) return std::numeric_limits<double>::infinity();
  const double root = std::sqrt(v * v + 2.0 * g * h);
  return (v + root) / g;
}

void fly(frame::Instance& in, double dt) {
  double& h = in.float64s[hAt];
  double& v = in.float64s[vAt];
  const double g = in.float64s[gAt];
  h = h + v * dt - 0.5 * g * dt * dt;
  v = v - g * dt;
}

}  // namespace

namespace unit {

const char instantiationToken[] = "{5d1f0b7e-2c94-4a3b-9e61-8f0a4c7d2b15}";
const Row rows[] = {
    {timeAt, Type::float64, 1, Access::independent, timeAt},
    {hAt, Type::float64, 1, Access::state, hAt},
    {derHAt, Type::float64, 1, Access::calculated, derHAt},
    {vAt, Type::float64, 1, Access::state, vAt},
    {derVAt, Type::float64, 1, Access::calculated, derVAt},
    {gAt, Type::float64, 1, Access::fixedParameter, gAt},
    {eAt, Type::float64, 1, Access::tunableParameter, eAt},
    {vMinAt, Type::float64, 1, Access::tunableParameter, vMinAt},
};
const std::size_t rowCount = sizeof rows / sizeof rows[0];
const std::size_t float64Count = valueCount;
const std::size_t int32Count = 0;
const std::size_t stateCount = 2;
const std::size_t indicatorCount = 1;

void start(frame::Instance& in) {
  in.float64s[hAt] = 1.0;
  in.float64s[vAt] = 0.0;
  in.float64s[gAt] = 9.81;
  in.float64s[eAt] = 0.5;
  in.float64s[vMinAt] = 0.1;
}

void refresh(frame::Instance& in) {
  in.float64s[timeAt] = in.time;
  in.float64s[derHAt] = in.float64s[vAt];
  in.float64s[derVAt] = -in.float64s[gAt];
}

void getStates(const frame::Instance& in, double x[]) {
  x[0] = in.float64s[hAt];
  x[1] = in.float64s[vAt];
}

void setStates(frame::Instance& in, const double x[]) {
  in.float64s[hAt] = x[0];
  in.float64s[vAt] = x[1];
}

void getDerivatives(const frame::Instance& in, double dx[]) {
  dx[0] = in.float64s[vAt];
  dx[1] = -in.float64s[gAt];
}

void getIndicators(const frame::Instance& in, double z[]) { z[0] = in.float64s[hAt]; }

frame::EventOutcome update(frame::Instance& in) {
  frame::EventOutcome outcome;
  double& h = in.float64s[hAt];
  double& v = in.float64s[vAt];
  if (h <= 0.0 && v < 0.0) {
    h = 0.0;
    v = -in.float64s[eAt] * v;
    outcome.statesChanged = true;
    outcome.terminate = v < in.float64s[vMinAt];
  }
  return outcome;
}

frame::StepOutcome step(frame::Instance& in, double end, bool stopAtEvent) {
  frame::StepOutcome outcome;
  double t = in.time;
  for (int bounces = 0; bounces < maxBouncesPerStep; ++bounces) {
    const double left = end - t;
    const double dt = timeToFloor(in.float64s[hAt], in.float64s[vAt], in.float64s[gAt]);
    if (!(dt <= left)) {
      fly(in, left);
      outcome.reached = end;
      return outcome;
    }
    fly(in, dt);
    in.float64s[hAt] = 0.0;
    t = dt == left ? end : t + dt;
    in.time = t;
    if (stopAtEvent) {
      outcome.reached = t;
      outcome.eventPending = true;
      return outcome;
    }
    if (update(in).terminate) {
      outcome.reached = t;
      outcome.terminate = true;
      return outcome;
    }
  }
  outcome.fault = "the ball bounced more than 1000 times in one step";
  return outcome;
}

}  // namespace unit
