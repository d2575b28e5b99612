/*
 * Carries a unit's state between runs as bytes. Restoring deserializes the plan's bytes into the
 * unit, asks the unit itself what time it then stands at, and sets run.steps to the points left
 * from there. Saving takes the state, serializes it, gives it back and only then writes to the
 * plan's open descriptor. Failures end up in run.error, and the functions return false.
 */
#include "run/state_files.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "files/numbers.h"

namespace {

bool writeStateFile(int fd, const std::vector<char>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write wrote nothing, so the same range is tried again; a short write moves
    // done on, and the loop sends the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The state's bytes, from a state taken of the unit.
bool serializeState(SessionRun& run, void* state, std::vector<char>& bytes, double time) {
  std::size_t size = 0;
  if (!run.calls.serializedSize(run, state, size, time)) return false;
  // Checked before the resize, so that an absurd size from the unit allocates nothing. Exactly
  // 268435456 bytes still pass.
  if (size > maxStateBytes) {
    return fail(run, std::string(run.calls.serializedSizeName) + " gives a state of " +
                         std::to_string(size) + " bytes, more than the host holds (" +
                         std::to_string(maxStateBytes) + ")");
  }
  bytes.resize(size);
  return run.calls.serialize(run, state, bytes.data(), bytes.size(), time);
}

// The unit set to the plan's serialized state, and the time it tells.
bool setState(SessionRun& run, double time, double& stateTime) {
  const RunPlan& p = run.plan;
  void* state = nullptr;
  if (!run.calls.deserialize(run, p.initialState.data(), p.initialState.size(), state, time)) {
    return false;
  }
  if (!run.calls.setState(run, state, time) || !run.calls.freeState(run, state, time)) return false;
  // A group of this one variable has slot 0, hence value[0] below.
  const VariableGroups independent = groupByType(run.calls, {p.independent});
  std::vector<double> value(1, 0.0);
  if (!getGroups(run, independent, value, time)) return false;
  stateTime = value[0];
  return true;
}

}  // namespace

bool restoreInitialState(SessionRun& run, double& time) {
  const RunPlan& p = run.plan;
  // Without an initial state, time and the planned steps stay as they are.
  if (p.independent == nullptr) return true;
  double stateTime = time;
  if (!setState(run, time, stateTime)) return false;
  if (!((stateTime >= p.startTime || samePoint(stateTime, p.startTime)) &&
        (stateTime <= p.stopTime || samePoint(stateTime, p.stopTime)))) {
    return fail(run, "the initial state's time " + shortestText(stateTime) +
                         " lies outside the run from " + shortestText(p.startTime) + " to " +
                         shortestText(p.stopTime));
  }
  // Rounded, as the quotient may fall just short: 0.3 / 0.1 gives 2.9999999999999996, which is
  // point 3.
  const long long k = std::llround((stateTime - p.startTime) / p.stepSize);
  const double point = gridPoint(p.grid, k);
  if (k <= p.fullSteps && samePoint(point, stateTime)) {
    run.steps.first = k;
    time = point;
  } else {
    // Off the grid, the steps count afresh from the state's time: with start 0, stop 1 and step
    // 0.4, a state at 0.5 goes on to 0.9, then takes a last step of 0.1.
    run.steps = Steps{{}, 0, 0, 0.0};
    divideIntoSteps(stateTime, p.stopTime, p.stepSize, run.steps.grid, run.steps.fullSteps,
                    run.steps.lastStep);
    time = stateTime;
  }
  *run.reached = time;
  // All inputs, not just the varying ones, since the restored state brought its own input values
  // with it.
  return setInputs(run, time);
}

bool saveFinalState(SessionRun& run, double time) {
  void* state = nullptr;
  if (!run.calls.getState(run, state, time)) return false;
  std::vector<char> bytes;
  const bool serialized = serializeState(run, state, bytes, time);
  // The state goes back to the unit whether or not it was serialized.
  if (!run.calls.freeState(run, state, time) || !serialized) return false;
  if (!writeStateFile(run.plan.finalStateFd, bytes)) {
    return fail(run, "cannot write the final state " + run.plan.finalStatePath);
  }
  return true;
}
