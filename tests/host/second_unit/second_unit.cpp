// A second co-simulation unit, for the tests of ostrel-host: two Real inputs
// a and b, a Real output y that sums gain * (a + b) over each communication
// step from the offset in resources/offset.txt, an Integer output counting
// the steps, a Boolean parameter doubled that makes the gain 2 and an
// Enumeration parameter sign whose item minus makes it negative. It ends
// the simulation itself (fmi2Discard, then fmi2Terminated) at the parameter
// endTime, refuses a negative endTime in initialization, has no fmi2Reset
// (a master makes a new instance for each run), and discards, without
// ending, any step longer than 0.5. Test
// code, not the unit: it shares only the FMI declarations.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <thread>

#include "fmi2_functions.h"

namespace {

constexpr char unitGuid[] = "{6a1f3c52-0d4e-4b8a-9e27-5c0b13f2a9d4}";
constexpr double longestStep = 0.5;

struct Unit {
  fmi2CallbackFunctions callbacks;
  std::string name;
  fmi2Real reals[5];        // a, b, y, endTime, wallSecondsPerStep
  fmi2Integer integers[2];  // steps, sign
  fmi2Boolean doubled;
  std::string label;
  bool terminated;
};

void say(Unit* unit, fmi2Status status, const char* message) {
  unit->callbacks.logger(unit->callbacks.componentEnvironment, unit->name.c_str(), status,
                         status == fmi2OK ? "info" : "error", "%s", message);
}

// The resource location is a file URI of a plain path in these tests.
bool readOffset(fmi2String location, double& offset) {
  const std::string prefix = "file://";
  if (location == nullptr || std::string(location).rfind(prefix, 0) != 0) return false;
  std::ifstream in(std::string(location).substr(prefix.size()) + "/offset.txt");
  return static_cast<bool>(in >> offset);
}

template <class T>
fmi2Status access(Unit* unit, const fmi2ValueReference vr[], std::size_t nvr, T* values,
                  std::size_t count, bool set, T* array) {
  for (std::size_t i = 0; i < nvr; ++i) {
    if (vr[i] >= count) {
      say(unit, fmi2Error, "no such value reference");
      return fmi2Error;
    }
  }
  for (std::size_t i = 0; i < nvr; ++i) {
    if (set) {
      array[vr[i]] = values[i];
    } else {
      values[i] = array[vr[i]];
    }
  }
  return fmi2OK;
}

}  // namespace

extern "C" {

fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type type, fmi2String guid,
                              fmi2String resourceLocation, const fmi2CallbackFunctions* functions,
                              fmi2Boolean, fmi2Boolean) {
  if (functions == nullptr || functions->logger == nullptr) return nullptr;
  Unit probe{*functions, instanceName ? instanceName : "", {}, {0, 1}, fmi2False, "", false};
  if (type != fmi2CoSimulation || guid == nullptr || std::string(guid) != unitGuid) {
    say(&probe, fmi2Error, "wrong type or GUID");
    return nullptr;
  }
  double offset = 0.0;
  if (!readOffset(resourceLocation, offset)) {
    say(&probe, fmi2Error, "cannot read offset.txt in the resource location");
    return nullptr;
  }
  Unit* unit = new (std::nothrow) Unit(probe);
  if (unit == nullptr) return nullptr;
  unit->reals[0] = 0.0;
  unit->reals[1] = 0.0;
  unit->reals[2] = offset;
  unit->reals[3] = 1e9;
  unit->reals[4] = 0.0;
  unit->label = "second unit";
  return unit;
}

void fmi2FreeInstance(fmi2Component c) { delete static_cast<Unit*>(c); }

fmi2Status fmi2SetupExperiment(fmi2Component, fmi2Boolean, fmi2Real, fmi2Real, fmi2Boolean,
                               fmi2Real) {
  return fmi2OK;
}

fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
  Unit* unit = static_cast<Unit*>(c);
  if (unit->reals[3] < 0.0) {
    say(unit, fmi2Error, "endTime must not be negative");
    return fmi2Error;
  }
  return fmi2OK;
}
fmi2Status fmi2ExitInitializationMode(fmi2Component) { return fmi2OK; }
fmi2Status fmi2Terminate(fmi2Component) { return fmi2OK; }

fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       fmi2Real value[]) {
  Unit* unit = static_cast<Unit*>(c);
  return access(unit, vr, nvr, value, 5, false, unit->reals);
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       const fmi2Real value[]) {
  Unit* unit = static_cast<Unit*>(c);
  return access(unit, vr, nvr, const_cast<fmi2Real*>(value), 5, true, unit->reals);
}

fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Integer value[]) {
  Unit* unit = static_cast<Unit*>(c);
  return access(unit, vr, nvr, value, 2, false, unit->integers);
}

fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Integer value[]) {
  Unit* unit = static_cast<Unit*>(c);
  return access(unit, vr, nvr, const_cast<fmi2Integer*>(value), 2, true, unit->integers);
}

fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Boolean value[]) {
  Unit* unit = static_cast<Unit*>(c);
  return access(unit, vr, nvr, value, 1, false, &unit->doubled);
}

fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Boolean value[]) {
  Unit* unit = static_cast<Unit*>(c);
  return access(unit, vr, nvr, const_cast<fmi2Boolean*>(value), 1, true, &unit->doubled);
}

fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                      fmi2Real communicationStepSize, fmi2Boolean) {
  Unit* unit = static_cast<Unit*>(c);
  if (communicationStepSize > longestStep) {
    say(unit, fmi2Discard, "the step is longer than 0.5");
    return fmi2Discard;
  }
  if (currentCommunicationPoint + communicationStepSize > unit->reals[3] + 1e-9) {
    unit->terminated = true;
    say(unit, fmi2Discard, "endTime reached");
    return fmi2Discard;
  }
  const double magnitude = unit->doubled ? 2.0 : 1.0;
  const double gain = unit->integers[1] == 2 ? -magnitude : magnitude;
  const double sum = unit->reals[0] + unit->reals[1];
  unit->reals[2] = unit->reals[2] + communicationStepSize * (gain * sum);
  unit->integers[0] += 1;
  if (unit->reals[4] > 0.0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(unit->reals[4]));
  }
  return fmi2OK;
}

fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Boolean* value) {
  if (kind != fmi2Terminated) return fmi2Discard;
  *value = static_cast<Unit*>(c)->terminated ? fmi2True : fmi2False;
  return fmi2OK;
}

}  // extern "C"
