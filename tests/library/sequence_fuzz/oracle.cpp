/*
 * Predicts how the unit should answer each call (status, log messages, callbacks) from a record of
 * the live instance, its issued states and its time. Queries such as accessOf, fillsState and
 * readsState judge a call without changing the record; other methods move the record on. A step
 * comes in two halves: beginStep settles acceptance and the time that follows, calls made from
 * stepFinished may shift that time, and endStep commits it.
 */
#include "oracle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Bitwise, so 0.0 and -0.0 differ; two NaNs count as the same whatever their payload.
bool sameReal(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

std::int32_t localStepsOf(double stepSize) {
  const double whole = std::trunc(stepSize / localStepSize + 0.5);
  // Negated so that NaN lands here too. The minimum is a marker: multiplied back in isAcceptedStep
  // it lies far from any step size that is not negative, so the step is refused.
  if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(whole);
}

// Rounding grows with the number of steps summed, half a spacing of doubles each, so the allowance
// grows too. The cap of a twentieth of a local step keeps it from ever reaching a neighbouring
// step count.
double toleranceOf(double point, double stepSize, std::uint64_t steps) {
  const double end = std::fabs(point + stepSize);
  const double spacing = std::nextafter(end, std::numeric_limits<double>::infinity()) - end;
  double tolerance = timeTolerance * (end > 1.0 ? end : 1.0);
  const double summed = static_cast<double>(steps + 1) * (spacing / 2.0);
  if (summed > tolerance) tolerance = summed;
  return std::min(tolerance, localStepSize / 10.0 / 2.0);
}

bool isAcceptedStep(double point, double stepSize, std::uint64_t steps) {
  const std::int32_t n = localStepsOf(stepSize);
  return stepSize >= 0.0 && std::fabs(stepSize - static_cast<double>(n) * localStepSize) <=
                                toleranceOf(point, stepSize, steps);
}

namespace {

// Both tests and the drift bound, for an instance at time; an accepted step
// is counted.
bool acceptStep(Known& k, double time, double point, double stepSize) {
  // The time was moved by something other than a step, such as a new start time or a restored
  // state: the drift is measured afresh from here. This stays in force even if the step is then
  // refused.
  if (!(time == k.stepEndTime)) {
    k.timeSetAt = k.stepEndTime = time;
    k.stepsSinceSet = k.localStepsSinceSet = 0;
  }
  const double tolerance = toleranceOf(point, stepSize, k.stepsSinceSet);
  if (!isAcceptedStep(point, stepSize, k.stepsSinceSet) ||
      !(std::fabs(time - point) <= tolerance)) {
    return false;
  }
  // The cast is sound because an accepted step has a count of zero or more.
  const std::uint64_t local =
      k.localStepsSinceSet + static_cast<std::uint64_t>(localStepsOf(stepSize));
  // Steps that each pass can still add up. If the tolerance lets through steps 0.04 of a local
  // step too long, the third brings the drift to 0.12, over the tenth allowed, and is refused.
  const double drift =
      (point + stepSize) - (k.timeSetAt + static_cast<double>(local) * localStepSize);
  if (!(std::fabs(drift) <= localStepSize / 10.0)) return false;
  k.stepsSinceSet += 1;
  k.localStepsSinceSet = local;
  // Built from the caller's point with the same additions as timeAfterStep, since the next step
  // compares the two exactly.
  k.stepEndTime = point;
  k.stepEndTime = k.stepEndTime + stepSize;
  return true;
}

}  // namespace

// The second result is how many leading references are in range. With a count of 5, references 1,
// 4, 7, 2 give false and 2. An empty request is accepted even with null arrays.
Access accessOf(const fmi2ValueReference* vr, std::size_t n, bool valuesNull,
                fmi2ValueReference count) {
  if (n != 0 && (vr == nullptr || valuesNull)) return {false, 0};
  std::size_t outside = 0;
  while (outside < n && vr[outside] < count) ++outside;
  return {outside == n, outside};
}

// The pointer goes stale once a state is added to or erased from the list.
const IssuedState* Known::issued(fmi2FMUstate s) const {
  for (const IssuedState& i : states) {
    if (i.handle == s) return &i;
  }
  return nullptr;
}

IssuedState* Oracle::issued(fmi2FMUstate s) { return const_cast<IssuedState*>(k.issued(s)); }

// The common base: a handle that is not live must give fmi2Error. For the live one the status is
// left open and the error log follows the actual status, until a caller that knows more overwrites
// these fields.
Expected Oracle::onHandle(fmi2Component c, fmi2Status actual) const {
  Expected e;
  if (!k.isLive(c)) {
    e.status = fmi2Error;
    return e;
  }
  e.statusKnown = false;
  e.errorLogs = actual == fmi2Error ? 1 : 0;
  e.infoAllowed = k.loggingOn;
  e.infoLogs = -1;
  e.name = k.liveName;
  return e;
}

Expected Oracle::onLiveInstance(fmi2Component c, fmi2Status actual) const {
  Expected e = onHandle(c, actual);
  if (k.isLive(c)) {
    e.statusKnown = true;
    e.infoLogs = 0;
  }
  return e;
}

Expected Oracle::onStateCall(fmi2Component c, fmi2Status actual, bool accepted) const {
  Expected e = onHandle(c, actual);
  if (k.isLive(c)) {
    e.statusKnown = true;
    e.status = accepted ? fmi2OK : fmi2Error;
    e.infoLogs = 0;
  }
  return e;
}

Expected Oracle::setDebugLogging(fmi2Component c, fmi2Boolean on, fmi2Status actual) {
  Expected e = onHandle(c, actual);
  if (k.isLive(c)) {
    e.statusKnown = true;
    e.status = fmi2OK;
    e.infoLogs = 0;
    // Changed last: onHandle has already copied the previous setting into infoAllowed.
    k.loggingOn = on != 0;
  }
  return e;
}

// The order of the tests matters: a refused name is reported under "?" before anything else is
// looked at. Only for an unknown location does the actual result decide.
Expected Oracle::instantiate(const InstantiateChoice& choice, fmi2Component result,
                             bool& refused) const {
  Expected e;
  refused = true;
  if (choice.silent) {
    // Nothing to report with.
  } else if (choice.nameRefused) {
    e.errorLogs = 1;
    e.name = "?";
  } else {
    e.name = choice.name;
    if (choice.guidRefused || k.live != nullptr || choice.location == Location::refused) {
      e.errorLogs = 1;
    } else if (choice.location == Location::unknown) {
      refused = result == nullptr;
      e.errorLogs = refused ? 1 : 0;
    } else {
      refused = false;
    }
  }
  return e;
}

void Oracle::instantiated(fmi2Component c, const char* name, fmi2Boolean loggingOn,
                          bool withStepFinished) {
  k.live = c;
  k.liveName = name;
  k.loggingOn = loggingOn != 0;
  k.stepFinishedSet = withStepFinished;
  k.runBegun = false;
  k.time = 0.0;
  k.timeSetAt = k.stepEndTime = 0.0;
  k.stepsSinceSet = k.localStepsSinceSet = 0;
  ++instancesMade;
}

void Oracle::forgetLive(fmi2Component c) {
  k.live = nullptr;
  // States end with their instance; their handles are kept as stale ones before the list is
  // cleared.
  for (const IssuedState& state : k.states) retire(state.handle);
  k.states.clear();
  if (k.freed.size() < 16) {
    k.freed.push_back(c);
  } else {
    k.freed[random.below(k.freed.size())] = c;
  }
}

void Oracle::exitedInitialization(fmi2Component c, fmi2Status actual) {
  if (k.isLive(c) && actual != fmi2Fatal) k.runBegun = true;
}

void Oracle::wasReset(fmi2Component c, fmi2Status actual) {
  if (k.isLive(c) && actual == fmi2OK) k.runBegun = false;
}

Expected Oracle::setupExperiment(fmi2Component c, double start, fmi2Status actual) {
  Expected e = onHandle(c, actual);
  if (k.isLive(c)) {
    // A NaN start fails this comparison and is refused, leaving the time as it was.
    const bool accepted = std::fabs(start) <= startTimeTolerance;
    e.statusKnown = true;
    e.status = accepted ? fmi2OK : fmi2Error;
    e.infoLogs = 0;
    if (accepted) k.time = start;
  }
  return e;
}

// Runs before the unit's step, so that nested calls find timeAfterStep ready. A refused step
// leaves it at the current time.
bool Oracle::beginStep(double point, double stepSize) {
  const bool accepted = acceptStep(k, k.time, point, stepSize);
  k.timeAfterStep = k.time;
  if (accepted) {
    k.timeAfterStep = point;
    k.timeAfterStep = k.timeAfterStep + stepSize;
  }
  return accepted;
}

Expected Oracle::endStep(fmi2Component c, bool accepted, fmi2Status actual) {
  Expected e = onHandle(c, actual);
  if (k.isLive(c)) {
    e.statusKnown = true;
    e.status = accepted ? fmi2OK : fmi2Error;
    // The step size is always announced; the local steps only when both
    // tests pass.
    e.infoLogs = k.loggingOn ? (accepted ? 2 : 1) : 0;
    e.stepsFinished = k.stepFinishedSet ? 1 : 0;
    // Steps taken from stepFinished have moved the time on.
    k.time = k.timeAfterStep;
    if (accepted) ++stepsAccepted;
  }
  return e;
}

bool Oracle::nestedStep(double stepSize, int& errors, int& infos, int& stepsFinished) {
  // The point is the predicted time itself, so it is the step size or the drift that can refuse a
  // nested step.
  const double point = k.timeAfterStep;
  const bool accepted = acceptStep(k, k.timeAfterStep, point, stepSize);
  errors = accepted ? 0 : 1;
  infos = k.loggingOn ? (accepted ? 2 : 1) : 0;
  stepsFinished = k.stepFinishedSet ? 1 : 0;
  if (accepted) {
    k.timeAfterStep = point;
    k.timeAfterStep = k.timeAfterStep + stepSize;
  }
  return accepted;
}

// A null *out asks for a new state and an issued one is overwritten; any other value is refused.
bool Oracle::fillsState(fmi2Component c, const fmi2FMUstate* out) const {
  return k.isLive(c) && out != nullptr && (*out == nullptr || k.issued(*out) != nullptr);
}

bool Oracle::readsState(fmi2Component c, fmi2FMUstate s) const {
  return k.isLive(c) && k.issued(s) != nullptr;
}

// Sets timeAfterStep rather than time, because endStep would overwrite the latter.
void Oracle::nestedStateSet(const IssuedState& state) { k.timeAfterStep = state.time; }

void Oracle::nestedStateTaken(fmi2FMUstate state) {
  if (state != nullptr) k.states.push_back({state, k.timeAfterStep});
}

void Oracle::stateTaken(fmi2FMUstate result, fmi2FMUstate given, double heldTime) {
  if (given == nullptr) {
    k.states.push_back({result, heldTime});
  } else {
    // An overwritten state keeps its handle and its entry. The handle must be an issued one, as
    // fillsState checks.
    issued(given)->time = heldTime;
  }
}

void Oracle::stateSet(fmi2FMUstate given) {
  k.time = issued(given)->time;
  ++statesSet;
}

void Oracle::stateFreed(fmi2FMUstate given) {
  if (given == nullptr) return;
  // The pointer into the vector gives the index to erase, so the state must still be listed.
  k.states.erase(k.states.begin() + (issued(given) - k.states.data()));
  retire(given);
}

void Oracle::serialized(const fmi2Byte* bytes, fmi2FMUstate given) {
  // Copies the bytes along with the time the state holds, which deserialized later hands to the
  // state made from them.
  Blob blob{std::vector<fmi2Byte>(bytes, bytes + serializedStateSize), issued(given)->time};
  if (k.blobs.size() < 16) {
    k.blobs.push_back(std::move(blob));
  } else {
    k.blobs[random.below(k.blobs.size())] = std::move(blob);
  }
}

void Oracle::deserialized(fmi2FMUstate result, fmi2FMUstate given, const Blob& source) {
  stateTaken(result, given, source.time);
  ++statesDeserialized;
}

// Once 64 are held, a random one is replaced, so the pool stays bounded yet mixes old and recent
// handles.
void Oracle::retire(fmi2FMUstate s) {
  if (k.oldStates.size() < 64) {
    k.oldStates.push_back(s);
  } else {
    k.oldStates[random.below(k.oldStates.size())] = s;
  }
}
