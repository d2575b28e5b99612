// A bouncing ball, a Model Exchange unit for the tests of ostrel-host: height
// h and velocity v under gravity g, h' = v, v' = -g, from h = 1 at rest. The
// event indicator is h; when the ball reaches the floor moving down it
// bounces with v = -e * v, and it ends the simulation at the bounce that
// leaves it slower than vMin. It gives the exact Jacobian through
// fmi2GetDirectionalDerivative, and its parameter nominal as the nominal of
// both states. Test code, not the unit: it shares only the FMI declarations.
#include <new>
#include <string>

#include "fmi2_functions.h"

namespace {

// fmi2Instantiate compares this whole string, braces included, with the GUID it is given, so the
// two must agree character for character.
constexpr char unitGuid[] = "{3e0c9a71-5b2d-4f86-a1c4-7d92e06b58f3}";

// Value references: h, der(h), v, der(v), g, e, vMin, nominal.
enum : fmi2ValueReference {
  hRef,
  derHRef,
  vRef,
  derVRef,
  gRef,
  eRef,
  vMinRef,
  nominalRef,
  // One past the last reference, so 8 here: it sizes reals and is the bound known() checks
  // against. A new reference goes before it, and the positional start values in fmi2Instantiate
  // must follow the same order.
  realCount
};

struct Ball {
  // A copy of the caller's struct, so logging does not depend on that struct staying alive.
  fmi2CallbackFunctions callbacks;
  std::string name;
  double time;
  double reals[realCount];
  // The outcome of the latest bounce, rewritten by fmi2NewDiscreteStates at each one.
  bool terminated;
};

// The derivatives are stored beside the values they come from, so this must run after v or g
// changes and before they are read.
void refresh(Ball& b) {
  b.reals[derHRef] = b.reals[vRef];
  b.reals[derVRef] = -b.reals[gRef];
}

// Checks the whole list before the caller copies anything, so one bad reference leaves both the
// ball and the caller's array untouched. An empty list passes without vr being read.
bool known(Ball* b, const fmi2ValueReference vr[], std::size_t nvr) {
  for (std::size_t i = 0; i < nvr; ++i) {
    if (vr[i] >= realCount) {
      b->callbacks.logger(b->callbacks.componentEnvironment, b->name.c_str(), fmi2Error, "error",
                          "no such value reference %u", vr[i]);
      return false;
    }
  }
  return true;
}

// d der(h) / d v is 1; every other partial of the derivatives is 0.
double partial(fmi2ValueReference unknown, fmi2ValueReference known) {
  return unknown == derHRef && known == vRef ? 1.0 : 0.0;
}

}  // namespace

extern "C" {

fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type type, fmi2String guid, fmi2String,
                              const fmi2CallbackFunctions* functions, fmi2Boolean, fmi2Boolean) {
  // Errors are reported through the logger, and known() calls it without a check, so no ball is
  // made without one.
  if (functions == nullptr || functions->logger == nullptr) return nullptr;
  // The null test must come before the comparison, since building a std::string from a null
  // pointer is undefined.
  if (type != fmi2ModelExchange || guid == nullptr || std::string(guid) != unitGuid) {
    functions->logger(functions->componentEnvironment, instanceName, fmi2Error, "error",
                      "wrong type or GUID");
    return nullptr;
  }
  // Values stand in the order of the references: h = 1, v = 0, g = 9.81, e = 0.5, vMin = 0.1,
  // nominal = 1. The two derivatives start as 0 and get their real values from refresh below.
  Ball* b = new (std::nothrow) Ball{*functions,
                                    instanceName ? instanceName : "",
                                    0.0,
                                    {1.0, 0.0, 0.0, 0.0, 9.81, 0.5, 0.1, 1.0},
                                    false};
  if (b != nullptr) refresh(*b);
  return b;
}

void fmi2FreeInstance(fmi2Component c) { delete static_cast<Ball*>(c); }

fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean, fmi2Real, fmi2Real startTime,
                               fmi2Boolean, fmi2Real) {
  static_cast<Ball*>(c)->time = startTime;
  return fmi2OK;
}

fmi2Status fmi2EnterInitializationMode(fmi2Component) { return fmi2OK; }
fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
  refresh(*static_cast<Ball*>(c));
  return fmi2OK;
}
fmi2Status fmi2Terminate(fmi2Component) { return fmi2OK; }

fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       fmi2Real value[]) {
  Ball* b = static_cast<Ball*>(c);
  if (!known(b, vr, nvr)) return fmi2Error;
  refresh(*b);
  for (std::size_t i = 0; i < nvr; ++i) value[i] = b->reals[vr[i]];
  return fmi2OK;
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       const fmi2Real value[]) {
  Ball* b = static_cast<Ball*>(c);
  if (!known(b, vr, nvr)) return fmi2Error;
  // Writes go in list order, so a reference given twice keeps its last value. A value written to a
  // derivative does not last, as refresh computes it again.
  for (std::size_t i = 0; i < nvr; ++i) b->reals[vr[i]] = value[i];
  refresh(*b);
  return fmi2OK;
}

// The unit has only Real variables, so here and in the three functions below only an empty request
// succeeds.
fmi2Status fmi2GetInteger(fmi2Component, const fmi2ValueReference[], size_t nvr, fmi2Integer[]) {
  return nvr == 0 ? fmi2OK : fmi2Error;
}
fmi2Status fmi2SetInteger(fmi2Component, const fmi2ValueReference[], size_t nvr,
                          const fmi2Integer[]) {
  return nvr == 0 ? fmi2OK : fmi2Error;
}
fmi2Status fmi2GetBoolean(fmi2Component, const fmi2ValueReference[], size_t nvr, fmi2Boolean[]) {
  return nvr == 0 ? fmi2OK : fmi2Error;
}
fmi2Status fmi2SetBoolean(fmi2Component, const fmi2ValueReference[], size_t nvr,
                          const fmi2Boolean[]) {
  return nvr == 0 ? fmi2OK : fmi2Error;
}

fmi2Status fmi2SetTime(fmi2Component c, fmi2Real time) {
  static_cast<Ball*>(c)->time = time;
  return fmi2OK;
}

fmi2Status fmi2SetContinuousStates(fmi2Component c, const fmi2Real x[], size_t nx) {
  if (nx != 2) return fmi2Error;
  Ball* b = static_cast<Ball*>(c);
  // The state order is h, then v; the getter and fmi2GetDerivatives use the same order, and all
  // three must change together.
  b->reals[hRef] = x[0];
  b->reals[vRef] = x[1];
  refresh(*b);
  return fmi2OK;
}

fmi2Status fmi2GetContinuousStates(fmi2Component c, fmi2Real x[], size_t nx) {
  if (nx != 2) return fmi2Error;
  const Ball* b = static_cast<Ball*>(c);
  x[0] = b->reals[hRef];
  x[1] = b->reals[vRef];
  return fmi2OK;
}

fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component c, fmi2Real x[], size_t nx) {
  for (std::size_t i = 0; i < nx; ++i) x[i] = static_cast<Ball*>(c)->reals[nominalRef];
  return nx == 2 ? fmi2OK : fmi2Error;
}

fmi2Status fmi2GetDerivatives(fmi2Component c, fmi2Real dx[], size_t nx) {
  if (nx != 2) return fmi2Error;
  Ball* b = static_cast<Ball*>(c);
  refresh(*b);
  dx[0] = b->reals[derHRef];
  dx[1] = b->reals[derVRef];
  return fmi2OK;
}

fmi2Status fmi2GetEventIndicators(fmi2Component c, fmi2Real z[], size_t nz) {
  if (nz != 1) return fmi2Error;
  // Positive above the floor and negative below it, so an impact shows as a change of sign.
  z[0] = static_cast<Ball*>(c)->reals[hRef];
  return fmi2OK;
}

fmi2Status fmi2EnterEventMode(fmi2Component) { return fmi2OK; }

fmi2Status fmi2NewDiscreteStates(fmi2Component c, fmi2EventInfo* info) {
  Ball* b = static_cast<Ball*>(c);
  *info = fmi2EventInfo{fmi2False, fmi2False, fmi2False, fmi2False, fmi2False, 0.0};
  double& h = b->reals[hRef];
  double& v = b->reals[vRef];
  // Both conditions matter: just after a bounce h is 0 but v is upward, so calling this again does
  // not reverse the ball a second time.
  if (h <= 0.0 && v < 0.0) {
    // An integrator may overshoot the floor slightly; putting h back to 0 keeps that error out of
    // the next flight.
    h = 0.0;
    v = -b->reals[eRef] * v;
    info->valuesOfContinuousStatesChanged = fmi2True;
    // From h = 1 the ball lands at about 4.43, and e = 0.5 halves the speed each time: 2.21, 1.11,
    // 0.55, 0.28, 0.14, 0.07. The sixth bounce is the first below 0.1 and ends the run.
    b->terminated = v < b->reals[vMinRef];
    info->terminateSimulation = b->terminated ? fmi2True : fmi2False;
  }
  refresh(*b);
  return fmi2OK;
}

fmi2Status fmi2EnterContinuousTimeMode(fmi2Component) { return fmi2OK; }

// Asks for no event of its own: a bounce is announced by the indicator alone.
fmi2Status fmi2CompletedIntegratorStep(fmi2Component, fmi2Boolean, fmi2Boolean* enterEventMode,
                                       fmi2Boolean* terminateSimulation) {
  *enterEventMode = fmi2False;
  *terminateSimulation = fmi2False;
  return fmi2OK;
}

fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference unknown[],
                                        size_t nUnknown, const fmi2ValueReference knowns[],
                                        size_t nKnown, const fmi2Real dvKnown[],
                                        fmi2Real dvUnknown[]) {
  Ball* b = static_cast<Ball*>(c);
  if (!known(b, unknown, nUnknown) || !known(b, knowns, nKnown)) return fmi2Error;
  // Each result is a row of the Jacobian times the seed. For unknowns der(h), der(v), knowns h, v
  // and seed (3, 2), the result is (2, 0).
  for (std::size_t i = 0; i < nUnknown; ++i) {
    dvUnknown[i] = 0.0;
    for (std::size_t j = 0; j < nKnown; ++j) {
      dvUnknown[i] += partial(unknown[i], knowns[j]) * dvKnown[j];
    }
  }
  return fmi2OK;
}

}  // extern "C"
