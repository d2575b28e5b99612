#include "run/state_files.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "files/numbers.h"

namespace {

bool writeStateFile(int fd, const std::vector<fmi2Byte>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool freeState(SessionRun& run, fmi2FMUstate& state, double time) {
  const fmi2Status freed = call(
      run, "fmi2FreeFMUstate", [&] { return run.fmi.freeFMUstate(run.c, &state); },
      [&] { return component(run) + ", FMUstate={" + tracePointer(state) + "}"; });
  return accept(run, "fmi2FreeFMUstate", freed, time);
}

// The state's bytes, from a state taken of the unit.
bool serializeState(SessionRun& run, fmi2FMUstate state, std::vector<fmi2Byte>& bytes,
                    double time) {
  const auto& f = run.fmi;
  size_t size = 0;
  const fmi2Status sized = call(
      run, "fmi2SerializedFMUstateSize",
      [&] { return f.serializedFMUstateSize(run.c, state, &size); },
      [&] {
        return component(run) + ", FMUstate=" + tracePointer(state) + ", size={" +
               std::to_string(size) + "}";
      });
  if (!accept(run, "fmi2SerializedFMUstateSize", sized, time)) return false;
  if (size > maxStateBytes) {
    return fail(run, "fmi2SerializedFMUstateSize gives a state of " + std::to_string(size) +
                         " bytes, more than the host holds (" + std::to_string(maxStateBytes) +
                         ")");
  }
  bytes.resize(size);
  const fmi2Status serialized = call(
      run, "fmi2SerializeFMUstate",
      [&] { return f.serializeFMUstate(run.c, state, bytes.data(), bytes.size()); },
      [&] {
        return component(run) + ", FMUstate=" + tracePointer(state) +
               ", serializedState=" + tracePointer(bytes.data()) +
               ", size=" + std::to_string(bytes.size());
      });
  return accept(run, "fmi2SerializeFMUstate", serialized, time);
}

// The unit set to the plan's serialized state, and the time it tells.
bool setState(SessionRun& run, double time, double& stateTime) {
  const RunPlan& p = run.plan;
  const auto& f = run.fmi;
  fmi2FMUstate state = nullptr;
  const fmi2Status read = call(
      run, "fmi2DeSerializeFMUstate",
      [&] {
        return f.deSerializeFMUstate(run.c, p.initialState.data(), p.initialState.size(), &state);
      },
      [&] {
        return component(run) + ", serializedState=" + tracePointer(p.initialState.data()) +
               ", size=" + std::to_string(p.initialState.size()) + ", FMUstate={" +
               tracePointer(state) + "}";
      });
  if (!accept(run, "fmi2DeSerializeFMUstate", read, time)) return false;
  const fmi2Status set = call(
      run, "fmi2SetFMUstate", [&] { return f.setFMUstate(run.c, state); },
      [&] { return component(run) + ", FMUstate=" + tracePointer(state); });
  if (!accept(run, "fmi2SetFMUstate", set, time) || !freeState(run, state, time)) return false;
  const VariableGroups independent = groupByType({p.independent});
  std::vector<double> value(1, 0.0);
  if (!getGroups(run, independent, value, time)) return false;
  stateTime = value[0];
  return true;
}

}  // namespace

bool restoreInitialState(SessionRun& run, double& time) {
  const RunPlan& p = run.plan;
  if (p.independent == nullptr) return true;
  double stateTime = time;
  if (!setState(run, time, stateTime)) return false;
  if (!((stateTime >= p.startTime || samePoint(stateTime, p.startTime)) &&
        (stateTime <= p.stopTime || samePoint(stateTime, p.stopTime)))) {
    return fail(run, "the initial state's time " + shortestText(stateTime) +
                         " lies outside the run from " + shortestText(p.startTime) + " to " +
                         shortestText(p.stopTime));
  }
  const long long k = std::llround((stateTime - p.startTime) / p.stepSize);
  const double point = gridPoint(p.grid, k);
  if (k <= p.fullSteps && samePoint(point, stateTime)) {
    run.steps.first = k;
    time = point;
  } else {
    run.steps = Steps{{}, 0, 0, 0.0};
    divideIntoSteps(stateTime, p.stopTime, p.stepSize, run.steps.grid, run.steps.fullSteps,
                    run.steps.lastStep);
    time = stateTime;
  }
  *run.reached = time;
  return setInputs(run, time);
}

bool saveFinalState(SessionRun& run, double time) {
  fmi2FMUstate state = nullptr;
  const fmi2Status got = call(
      run, "fmi2GetFMUstate", [&] { return run.fmi.getFMUstate(run.c, &state); },
      [&] { return component(run) + ", FMUstate={" + tracePointer(state) + "}"; });
  if (!accept(run, "fmi2GetFMUstate", got, time)) return false;
  std::vector<fmi2Byte> bytes;
  const bool serialized = serializeState(run, state, bytes, time);
  // The state goes back to the unit whether or not it was serialized.
  if (!freeState(run, state, time) || !serialized) return false;
  if (!writeStateFile(run.plan.finalStateFd, bytes)) {
    return fail(run, "cannot write the final state " + run.plan.finalStatePath);
  }
  return true;
}
