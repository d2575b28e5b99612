// A staircase, a Model Exchange unit for the tests of ostrel-host: an
// Integer level that rises by one at every multiple of the parameter
// period, by time events, and a state x with x' = level, from x = 0. It ends
// the simulation at the event that raises the level to lastLevel. The
// nominal of x is 1 + level, told as changed at each rise. Test code, not
// the unit: it shares only the FMI declarations.
#include <new>
#include <string>

#include "fmi2_functions.h"

namespace {

constexpr char unitGuid[] = "{b81d4c07-9a3e-4e52-8f61-2c5d7a09e4b6}";

// Real value references: x, der(x), period; Integer: level, lastLevel.
enum : fmi2ValueReference { xRef, derXRef, periodRef, realCount };
enum : fmi2ValueReference { levelRef, lastLevelRef, integerCount };

struct Staircase {
  fmi2CallbackFunctions callbacks;
  std::string name;
  double time;
  double reals[realCount];
  fmi2Integer integers[integerCount];
};

// The time of the next rise comes from the level, not from the current time: at level 0 and period
// 0.25 it is 0.25, at level 2 it is 0.75. A level or period set by the caller therefore moves the
// next event.
double nextStep(const Staircase& s) { return (s.integers[levelRef] + 1) * s.reals[periodRef]; }

// Serves the four Real and Integer getters and setters; set chooses the direction of the copy, and
// count bounds the references into array.
template <class T>
fmi2Status access(Staircase* s, const fmi2ValueReference vr[], std::size_t nvr, T* values, T* array,
                  std::size_t count, bool set) {
  // All references are checked before anything is copied, so a refused call leaves both the unit
  // and the caller's values as they were.
  for (std::size_t i = 0; i < nvr; ++i) {
    if (vr[i] >= count) {
      s->callbacks.logger(s->callbacks.componentEnvironment, s->name.c_str(), fmi2Error, "error",
                          "no such value reference %u", vr[i]);
      return fmi2Error;
    }
  }
  // The stored der(x) is refreshed before the copy, so a read sees the current level even after a
  // rise or a set of level. A value written to der(x) lasts only until the next call.
  s->reals[derXRef] = s->integers[levelRef];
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

fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type type, fmi2String guid, fmi2String,
                              const fmi2CallbackFunctions* functions, fmi2Boolean, fmi2Boolean) {
  // Without a logger the refusals below could not be reported, so this test comes first.
  if (functions == nullptr || functions->logger == nullptr) return nullptr;
  // The null test must precede the std::string, which may not be built from a null pointer.
  if (type != fmi2ModelExchange || guid == nullptr || std::string(guid) != unitGuid) {
    functions->logger(functions->componentEnvironment, instanceName, fmi2Error, "error",
                      "wrong type or GUID");
    return nullptr;
  }
  // The callbacks and the name are copied into the instance. With these start values the level
  // rises at 0.25, 0.5, 0.75 and 1, and the run ends at 1, where it reaches 4.
  return new (std::nothrow)
      Staircase{*functions, instanceName ? instanceName : "", 0.0, {0.0, 0.0, 0.25}, {0, 4}};
}

void fmi2FreeInstance(fmi2Component c) { delete static_cast<Staircase*>(c); }

fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean, fmi2Real, fmi2Real startTime,
                               fmi2Boolean, fmi2Real) {
  // The stop time is ignored, and the steps stay at multiples of period whatever the start time
  // is.
  static_cast<Staircase*>(c)->time = startTime;
  return fmi2OK;
}

fmi2Status fmi2EnterInitializationMode(fmi2Component) { return fmi2OK; }
fmi2Status fmi2ExitInitializationMode(fmi2Component) { return fmi2OK; }
fmi2Status fmi2Terminate(fmi2Component) { return fmi2OK; }

fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       fmi2Real value[]) {
  Staircase* s = static_cast<Staircase*>(c);
  return access(s, vr, nvr, value, s->reals, realCount, false);
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       const fmi2Real value[]) {
  Staircase* s = static_cast<Staircase*>(c);
  // The cast only fits the shared signature: with set true, access reads values and never writes
  // them.
  return access(s, vr, nvr, const_cast<fmi2Real*>(value), s->reals, realCount, true);
}

fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Integer value[]) {
  Staircase* s = static_cast<Staircase*>(c);
  return access(s, vr, nvr, value, s->integers, integerCount, false);
}

fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Integer value[]) {
  Staircase* s = static_cast<Staircase*>(c);
  return access(s, vr, nvr, const_cast<fmi2Integer*>(value), s->integers, integerCount, true);
}

fmi2Status fmi2GetBoolean(fmi2Component, const fmi2ValueReference[], size_t nvr, fmi2Boolean[]) {
  // There are no Boolean variables, so only an empty request succeeds.
  return nvr == 0 ? fmi2OK : fmi2Error;
}
fmi2Status fmi2SetBoolean(fmi2Component, const fmi2ValueReference[], size_t nvr,
                          const fmi2Boolean[]) {
  return nvr == 0 ? fmi2OK : fmi2Error;
}

fmi2Status fmi2SetTime(fmi2Component c, fmi2Real time) {
  static_cast<Staircase*>(c)->time = time;
  return fmi2OK;
}

fmi2Status fmi2SetContinuousStates(fmi2Component c, const fmi2Real x[], size_t nx) {
  if (nx != 1) return fmi2Error;
  static_cast<Staircase*>(c)->reals[xRef] = x[0];
  return fmi2OK;
}

fmi2Status fmi2GetContinuousStates(fmi2Component c, fmi2Real x[], size_t nx) {
  if (nx != 1) return fmi2Error;
  x[0] = static_cast<Staircase*>(c)->reals[xRef];
  return fmi2OK;
}

fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component c, fmi2Real x[], size_t nx) {
  if (nx != 1) return fmi2Error;
  x[0] = 1.0 + static_cast<Staircase*>(c)->integers[levelRef];
  return fmi2OK;
}

fmi2Status fmi2GetDerivatives(fmi2Component c, fmi2Real dx[], size_t nx) {
  if (nx != 1) return fmi2Error;
  // Taken from the level itself, since the stored der(x) is refreshed only in access.
  dx[0] = static_cast<Staircase*>(c)->integers[levelRef];
  return fmi2OK;
}

fmi2Status fmi2GetEventIndicators(fmi2Component, fmi2Real[], size_t nz) {
  // The rises are time events, so there are no indicators to give.
  return nz == 0 ? fmi2OK : fmi2Error;
}

fmi2Status fmi2EnterEventMode(fmi2Component) { return fmi2OK; }

// The first call of a run, at the end of initialization, only announces the
// first step.
fmi2Status fmi2NewDiscreteStates(fmi2Component c, fmi2EventInfo* info) {
  Staircase* s = static_cast<Staircase*>(c);
  // At time 0.25 and level 0 this is true, as the comparison includes the step's own time. One
  // call raises the level by one at most.
  const bool rises = s->time >= nextStep(*s);
  if (rises) s->integers[levelRef] += 1;
  // Tested after the rise, so the event that reaches lastLevel ends the run, as does a level that
  // starts there or above. Otherwise nextStep below, using the raised level, announces the
  // following step: after the rise at 0.25 it gives 0.5.
  const bool last = s->integers[levelRef] >= s->integers[lastLevelRef];
  *info = fmi2EventInfo{fmi2False, last ? fmi2True : fmi2False, rises ? fmi2True : fmi2False,
                        fmi2False, last ? fmi2False : fmi2True, last ? 0.0 : nextStep(*s)};
  return fmi2OK;
}

fmi2Status fmi2EnterContinuousTimeMode(fmi2Component) { return fmi2OK; }

fmi2Status fmi2CompletedIntegratorStep(fmi2Component, fmi2Boolean, fmi2Boolean* enterEventMode,
                                       fmi2Boolean* terminateSimulation) {
  *enterEventMode = fmi2False;
  *terminateSimulation = fmi2False;
  return fmi2OK;
}

}  // extern "C"
