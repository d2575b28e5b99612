// A Model Exchange unit that misbehaves as its Integer parameter fault
// says, for the tests of ostrel-host: from t = onset (a time event there,
// or a state event where x reaches onset) it
//   1 needs new discrete states at every round of the event iteration,
//   2 asks for its time event at onset again and again, after onset,
//   3 chatters: each event at x = onset turns x' around and puts x 1e-9
//     before onset on its new way, so that events come 1e-9 s apart,
//   4 gives a derivative of NaN,
//   5 sets its state to infinity at the event,
//   6 (from the start) gives a derivative of 1e308, which overflows x,
//   7 asks for a step event at the end of its first step past onset, and
//     sets x back to 0 there,
// and otherwise integrates x' = 1 from x = 0. Its output completions counts
// the calls of fmi2CompletedIntegratorStep. Test code only.
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "fmi2_functions.h"

namespace {

constexpr char unitGuid[] = "{6f1a2d93-0c47-4b8e-b5d2-91e3c7a40f58}";

enum : fmi2ValueReference { xRef, derXRef, onsetRef, realCount };
enum Fault : fmi2Integer {
  none,
  endlessIteration,
  staleTimeEvent,
  chatter,
  nanDerivative,
  infiniteState,
  hugeDerivative,
  stepEvent
};

struct Unit {
  fmi2CallbackFunctions callbacks;
  std::string name;
  double time;
  double reals[realCount];
  fmi2Integer fault;
  double slope;  // x' as the chattering turns it
  fmi2Integer completions;
  bool stepped;  // the step event has been asked for
};

bool timed(const Unit& u) {
  return u.fault == endlessIteration || u.fault == staleTimeEvent || u.fault == infiniteState;
}

double derivative(const Unit& u) {
  if (u.fault == hugeDerivative) return 1e308;
  if (u.fault == nanDerivative && u.time >= u.reals[onsetRef]) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return u.slope;
}

}  // namespace

extern "C" {

fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type type, fmi2String guid, fmi2String,
                              const fmi2CallbackFunctions* functions, fmi2Boolean, fmi2Boolean) {
  if (functions == nullptr || functions->logger == nullptr) return nullptr;
  if (type != fmi2ModelExchange || guid == nullptr || std::string(guid) != unitGuid) return nullptr;
  return new (std::nothrow)
      Unit{*functions, instanceName ? instanceName : "", 0.0, {0.0, 1.0, 0.5}, none, 1.0, 0, false};
}

void fmi2FreeInstance(fmi2Component c) { delete static_cast<Unit*>(c); }

fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean, fmi2Real, fmi2Real startTime,
                               fmi2Boolean, fmi2Real) {
  static_cast<Unit*>(c)->time = startTime;
  return fmi2OK;
}

fmi2Status fmi2EnterInitializationMode(fmi2Component) { return fmi2OK; }
fmi2Status fmi2ExitInitializationMode(fmi2Component) { return fmi2OK; }
fmi2Status fmi2Terminate(fmi2Component) { return fmi2OK; }

fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       fmi2Real value[]) {
  Unit* u = static_cast<Unit*>(c);
  u->reals[derXRef] = derivative(*u);
  for (std::size_t i = 0; i < nvr; ++i) {
    if (vr[i] >= realCount) return fmi2Error;
    value[i] = u->reals[vr[i]];
  }
  return fmi2OK;
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       const fmi2Real value[]) {
  Unit* u = static_cast<Unit*>(c);
  for (std::size_t i = 0; i < nvr; ++i) {
    if (vr[i] >= realCount) return fmi2Error;
    u->reals[vr[i]] = value[i];
  }
  return fmi2OK;
}

fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Integer value[]) {
  const Unit* u = static_cast<Unit*>(c);
  for (std::size_t i = 0; i < nvr; ++i) {
    if (vr[i] > 1) return fmi2Error;
    value[i] = vr[i] == 0 ? u->fault : u->completions;
  }
  return fmi2OK;
}

fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Integer value[]) {
  for (std::size_t i = 0; i < nvr; ++i) {
    if (vr[i] != 0) return fmi2Error;
    static_cast<Unit*>(c)->fault = value[i];
  }
  return fmi2OK;
}

fmi2Status fmi2GetBoolean(fmi2Component, const fmi2ValueReference[], size_t nvr, fmi2Boolean[]) {
  return nvr == 0 ? fmi2OK : fmi2Error;
}
fmi2Status fmi2SetBoolean(fmi2Component, const fmi2ValueReference[], size_t nvr,
                          const fmi2Boolean[]) {
  return nvr == 0 ? fmi2OK : fmi2Error;
}

fmi2Status fmi2SetTime(fmi2Component c, fmi2Real time) {
  static_cast<Unit*>(c)->time = time;
  return fmi2OK;
}

fmi2Status fmi2SetContinuousStates(fmi2Component c, const fmi2Real x[], size_t nx) {
  if (nx != 1) return fmi2Error;
  static_cast<Unit*>(c)->reals[xRef] = x[0];
  return fmi2OK;
}

fmi2Status fmi2GetContinuousStates(fmi2Component c, fmi2Real x[], size_t nx) {
  if (nx != 1) return fmi2Error;
  x[0] = static_cast<Unit*>(c)->reals[xRef];
  return fmi2OK;
}

fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component, fmi2Real x[], size_t nx) {
  if (nx != 1) return fmi2Error;
  x[0] = 1.0;
  return fmi2OK;
}

fmi2Status fmi2GetDerivatives(fmi2Component c, fmi2Real dx[], size_t nx) {
  if (nx != 1) return fmi2Error;
  dx[0] = derivative(*static_cast<Unit*>(c));
  return fmi2OK;
}

fmi2Status fmi2GetEventIndicators(fmi2Component c, fmi2Real z[], size_t nz) {
  if (nz != 1) return fmi2Error;
  const Unit* u = static_cast<Unit*>(c);
  z[0] = u->fault == chatter ? u->reals[xRef] - u->reals[onsetRef] : 1.0;
  return fmi2OK;
}

fmi2Status fmi2EnterEventMode(fmi2Component) { return fmi2OK; }

fmi2Status fmi2NewDiscreteStates(fmi2Component c, fmi2EventInfo* info) {
  Unit* u = static_cast<Unit*>(c);
  const bool due = u->fault == chatter ? std::fabs(u->reals[xRef] - u->reals[onsetRef]) < 1e-6
                                       : u->time >= u->reals[onsetRef];
  *info = fmi2EventInfo{fmi2False, fmi2False, fmi2False, fmi2False, fmi2False, 0.0};
  if (timed(*u) && (!due || u->fault == staleTimeEvent)) {
    info->nextEventTimeDefined = fmi2True;
    info->nextEventTime = u->reals[onsetRef];
  }
  if (!due) return fmi2OK;
  if (u->fault == endlessIteration) info->newDiscreteStatesNeeded = fmi2True;
  if (u->fault == chatter) {
    u->slope = -u->slope;
    u->reals[xRef] = u->reals[onsetRef] - u->slope * 1e-9;
    info->valuesOfContinuousStatesChanged = fmi2True;
  }
  if (u->fault == stepEvent && u->stepped) {
    u->reals[xRef] = 0.0;
    info->valuesOfContinuousStatesChanged = fmi2True;
  }
  if (u->fault == infiniteState) {
    u->reals[xRef] = std::numeric_limits<double>::infinity();
    info->valuesOfContinuousStatesChanged = fmi2True;
  }
  return fmi2OK;
}

fmi2Status fmi2EnterContinuousTimeMode(fmi2Component) { return fmi2OK; }

fmi2Status fmi2CompletedIntegratorStep(fmi2Component c, fmi2Boolean, fmi2Boolean* enterEventMode,
                                       fmi2Boolean* terminateSimulation) {
  Unit* u = static_cast<Unit*>(c);
  ++u->completions;
  const bool ask = u->fault == stepEvent && !u->stepped && u->time >= u->reals[onsetRef];
  u->stepped = u->stepped || ask;
  *enterEventMode = ask ? fmi2True : fmi2False;
  *terminateSimulation = fmi2False;
  return fmi2OK;
}

}  // extern "C"
