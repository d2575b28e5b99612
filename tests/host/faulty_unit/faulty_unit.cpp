// A unit that misbehaves on request, for the tests of ostrel-host. Its
// folder's resources/fault.txt, read when the library loads, names one fault
// and a time: "segfault T", "abort T" or "exit T" end the process in the
// first step that ends at or after T; "constructor" crashes while the
// library loads; "warn T" logs a warning on every step while returning
// fmi2OK and fails the step at T; "terminate T" ends the simulation at T in
// the step that would pass it, answering fmi2Discard, fmi2Terminated and T
// as its last successful time; "escape T" logs terminal escape sequences
// on every step and fails the step at T with one; "huge-state" reports a serialized state too
// large to hold. Otherwise it integrates its Real input, y' = r, echoes its Integer and Boolean
// inputs, and saves its state as 16 bytes (time, y). Its time is the
// communication point plus the step, as a unit's usually is. Test code only.
#include <dlfcn.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "fmi2_functions.h"

namespace {

constexpr char unitGuid[] = "{0b7d6c1e-9a43-4f52-8e1d-3c6a2f9b7e10}";

enum class Fault { none, segfault, abort, exit, warn, terminate, escape, hugeState, destructor };

Fault fault = Fault::none;
double faultTime = 0.0;

struct Unit {
  fmi2CallbackFunctions callbacks;
  std::string name;
  fmi2Real reals[3];        // r, y, time
  fmi2Integer integers[2];  // k, kOut
  fmi2Boolean booleans[2];  // on, onOut
  bool ended;               // by "terminate"
};

struct State {
  double time;
  double y;
};

void say(Unit* unit, fmi2Status status, const char* message) {
  unit->callbacks.logger(unit->callbacks.componentEnvironment, unit->name.c_str(), status,
                         status == fmi2OK ? "info" : "error", "%s", message);
}

// The folder of the unit is three levels above binaries/<platform>/<file>.
std::string unitFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&unitFolder), &info) == 0 || info.dli_fname == nullptr) {
    return "";
  }
  std::string path = info.dli_fname;
  for (int level = 0; level < 3; ++level) path = path.substr(0, path.find_last_of('/'));
  return path;
}

// By the signal's default action, which a sanitizer's handler would
// otherwise turn into an exit of its own.
void crash() {
  std::signal(SIGSEGV, SIG_DFL);
  std::raise(SIGSEGV);
}

__attribute__((constructor)) void readFault() {
  std::ifstream in(unitFolder() + "/resources/fault.txt");
  std::string name;
  if (!(in >> name)) return;
  in >> faultTime;
  if (name == "constructor") crash();
  fault = name == "segfault"     ? Fault::segfault
          : name == "abort"      ? Fault::abort
          : name == "exit"       ? Fault::exit
          : name == "warn"       ? Fault::warn
          : name == "terminate"  ? Fault::terminate
          : name == "escape"     ? Fault::escape
          : name == "huge-state" ? Fault::hugeState
          : name == "destructor" ? Fault::destructor
                                 : Fault::none;
}

// "destructor" crashes while the library is unloaded.
__attribute__((destructor)) void crashOnUnload() {
  if (fault == Fault::destructor) crash();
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

fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type, fmi2String guid, fmi2String,
                              const fmi2CallbackFunctions* functions, fmi2Boolean, fmi2Boolean) {
  if (functions == nullptr || functions->logger == nullptr) return nullptr;
  if (guid == nullptr || std::string(guid) != unitGuid) return nullptr;
  return new (std::nothrow) Unit{*functions, instanceName ? instanceName : "", {}, {}, {}, false};
}

void fmi2FreeInstance(fmi2Component c) { delete static_cast<Unit*>(c); }

fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean, fmi2Real, fmi2Real start, fmi2Boolean,
                               fmi2Real) {
  static_cast<Unit*>(c)->reals[2] = start;
  return fmi2OK;
}

fmi2Status fmi2EnterInitializationMode(fmi2Component) { return fmi2OK; }
fmi2Status fmi2ExitInitializationMode(fmi2Component) { return fmi2OK; }
fmi2Status fmi2Terminate(fmi2Component) { return fmi2OK; }

fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       fmi2Real value[]) {
  Unit* unit = static_cast<Unit*>(c);
  return access(unit, vr, nvr, value, 3, false, unit->reals);
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       const fmi2Real value[]) {
  Unit* unit = static_cast<Unit*>(c);
  return access(unit, vr, nvr, const_cast<fmi2Real*>(value), 1, true, unit->reals);
}

fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Integer value[]) {
  Unit* unit = static_cast<Unit*>(c);
  return access(unit, vr, nvr, value, 2, false, unit->integers);
}

fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Integer value[]) {
  Unit* unit = static_cast<Unit*>(c);
  const fmi2Status status =
      access(unit, vr, nvr, const_cast<fmi2Integer*>(value), 1, true, unit->integers);
  unit->integers[1] = unit->integers[0];
  return status;
}

fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Boolean value[]) {
  Unit* unit = static_cast<Unit*>(c);
  return access(unit, vr, nvr, value, 2, false, unit->booleans);
}

fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Boolean value[]) {
  Unit* unit = static_cast<Unit*>(c);
  const fmi2Status status =
      access(unit, vr, nvr, const_cast<fmi2Boolean*>(value), 1, true, unit->booleans);
  unit->booleans[1] = unit->booleans[0];
  return status;
}

fmi2Status fmi2DoStep(fmi2Component c, fmi2Real point, fmi2Real h, fmi2Boolean) {
  Unit* unit = static_cast<Unit*>(c);
  if (fault == Fault::terminate && (unit->ended || point + h > faultTime)) {
    if (!unit->ended) unit->reals[1] = unit->reals[1] + (faultTime - point) * unit->reals[0];
    unit->reals[2] = faultTime;
    unit->ended = true;
    return fmi2Discard;
  }
  unit->reals[1] = unit->reals[1] + h * unit->reals[0];
  unit->reals[2] = point + h;
  const bool due = unit->reals[2] >= faultTime;
  if (fault == Fault::warn) {
    if (due) {
      say(unit, fmi2Error, "the step failed");
      return fmi2Error;
    }
    say(unit, fmi2Warning, "a warning of a step that still succeeds");
  }
  if (fault == Fault::escape) {
    say(unit, due ? fmi2Error : fmi2OK, due ? "\x1b[2Jfailed\a" : "\x1b]0;owned\x07\x1b[31mred");
    if (due) return fmi2Error;
  }
  if (due && fault == Fault::segfault) crash();
  if (due && fault == Fault::abort) std::abort();
  if (due && fault == Fault::exit) std::exit(0);
  return fmi2OK;
}

fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Boolean* value) {
  *value = kind == fmi2Terminated && static_cast<Unit*>(c)->ended ? fmi2True : fmi2False;
  return fmi2OK;
}

fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind kind, fmi2Real* value) {
  if (kind != fmi2LastSuccessfulTime) return fmi2Discard;
  *value = static_cast<Unit*>(c)->reals[2];
  return fmi2OK;
}

fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* state) {
  const Unit* unit = static_cast<Unit*>(c);
  if (*state == nullptr) *state = new (std::nothrow) State{};
  if (*state == nullptr) return fmi2Error;
  *static_cast<State*>(*state) = State{unit->reals[2], unit->reals[1]};
  return fmi2OK;
}

fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate state) {
  Unit* unit = static_cast<Unit*>(c);
  const State* saved = static_cast<const State*>(state);
  unit->reals[2] = saved->time;
  unit->reals[1] = saved->y;
  return fmi2OK;
}

fmi2Status fmi2FreeFMUstate(fmi2Component, fmi2FMUstate* state) {
  delete static_cast<State*>(*state);
  *state = nullptr;
  return fmi2OK;
}

fmi2Status fmi2SerializedFMUstateSize(fmi2Component, fmi2FMUstate, size_t* size) {
  *size = fault == Fault::hugeState ? SIZE_MAX / 2 : sizeof(State);
  return fmi2OK;
}

fmi2Status fmi2SerializeFMUstate(fmi2Component, fmi2FMUstate state, fmi2Byte bytes[], size_t size) {
  if (size < sizeof(State)) return fmi2Error;
  std::memcpy(bytes, state, sizeof(State));
  return fmi2OK;
}

fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte bytes[], size_t size,
                                   fmi2FMUstate* state) {
  if (size != sizeof(State)) {
    say(static_cast<Unit*>(c), fmi2Error, "a state is 16 bytes");
    return fmi2Error;
  }
  if (*state == nullptr) *state = new (std::nothrow) State{};
  if (*state == nullptr) return fmi2Error;
  std::memcpy(*state, bytes, sizeof(State));
  return fmi2OK;
}

}  // extern "C"
