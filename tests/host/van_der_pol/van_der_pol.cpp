// Van der Pol's oscillator, a Model Exchange unit for the tests and the
// benchmark of ostrel-host: x0' = x1, x1' = mu (1 - x0^2) x1 - x0, from
// x0 = 2, x1 = 0, without events. It gives the exact Jacobian through
// fmi2GetDirectionalDerivative. Test code only.
#include <new>
#include <string>

#include "fmi2_functions.h"

namespace {

// fmi2Instantiate compares this text whole, braces included, so a host that passes another GUID
// gets a null component.
constexpr char unitGuid[] = "{c4e17a2b-8d35-4f09-9b6e-5a0f3d81c27e}";

// Value references: x0, der(x0), x1, der(x1), mu.
enum : fmi2ValueReference { x0Ref, derX0Ref, x1Ref, derX1Ref, muRef, realCount };

// The value reference is the index into reals, so states and derivatives alternate: the states sit
// at 0 and 2, their derivatives at 1 and 3. The derivative slots hold derived values and must
// agree with the states and mu, so code that writes one of those calls refresh afterwards.
struct Oscillator {
  double time;
  double reals[realCount];
};

// Recomputes both derivative slots from the states and mu. It writes none of its own inputs, so
// calling it again changes nothing. At the start values x0 = 2, x1 = 0, mu = 1 it gives der(x0) =
// 0 and der(x1) = 1 * (1 - 4) * 0 - 2 = -2.
void refresh(Oscillator& o) {
  const double* r = o.reals;
  o.reals[derX0Ref] = r[x1Ref];
  o.reals[derX1Ref] = r[muRef] * (1.0 - r[x0Ref] * r[x0Ref]) * r[x1Ref] - r[x0Ref];
}

// Callers run this over a whole list before they touch a value, so one bad reference fails the
// call with nothing read or written. An empty list passes. References are unsigned, so the upper
// bound is the only one to test.
bool known(const fmi2ValueReference vr[], std::size_t nvr) {
  for (std::size_t i = 0; i < nvr; ++i) {
    if (vr[i] >= realCount) return false;
  }
  return true;
}

// The partial of a derivative by a state; 0 for anything else.
double partial(const Oscillator& o, fmi2ValueReference unknown, fmi2ValueReference state) {
  const double* r = o.reals;
  if (unknown == derX0Ref) return state == x1Ref ? 1.0 : 0.0;
  // A state or mu asked for as the unknown has no partial here, so only der(x1) goes on to the
  // lines below.
  if (unknown != derX1Ref) return 0.0;
  // Product rule on mu (1 - x0^2) x1 - x0: with mu = 1, x0 = 2 and x1 = 1 this is -4 - 1 = -5.
  if (state == x0Ref) return -2.0 * r[muRef] * r[x0Ref] * r[x1Ref] - 1.0;
  // With mu = 1 and x0 = 2 the partial by x1 is 1 - 4 = -3. A known that is no state, mu included,
  // counts as 0.
  return state == x1Ref ? r[muRef] * (1.0 - r[x0Ref] * r[x0Ref]) : 0.0;
}

}  // namespace

extern "C" {

fmi2Component fmi2Instantiate(fmi2String, fmi2Type type, fmi2String guid, fmi2String,
                              const fmi2CallbackFunctions* functions, fmi2Boolean, fmi2Boolean) {
  // The logger is required although this unit never calls it.
  if (functions == nullptr || functions->logger == nullptr) return nullptr;
  // The null test must come before std::string is built from guid, since building one from a null
  // pointer is undefined.
  if (type != fmi2ModelExchange || guid == nullptr || std::string(guid) != unitGuid) return nullptr;
  // The initializers follow the order of the references: x0 = 2, x1 = 0, mu = 1, with zeros in the
  // derivative slots until refresh fills them. The nothrow form turns a failed allocation into a
  // null component instead of an exception crossing the C interface.
  Oscillator* o = new (std::nothrow) Oscillator{0.0, {2.0, 0.0, 0.0, 0.0, 1.0}};
  if (o != nullptr) refresh(*o);
  return o;
}

void fmi2FreeInstance(fmi2Component c) { delete static_cast<Oscillator*>(c); }

fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean, fmi2Real, fmi2Real startTime,
                               fmi2Boolean, fmi2Real) {
  // The time is only stored: neither derivative depends on it.
  static_cast<Oscillator*>(c)->time = startTime;
  return fmi2OK;
}

fmi2Status fmi2EnterInitializationMode(fmi2Component) { return fmi2OK; }
fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
  refresh(*static_cast<Oscillator*>(c));
  return fmi2OK;
}
fmi2Status fmi2Terminate(fmi2Component) { return fmi2OK; }

fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       fmi2Real value[]) {
  Oscillator* o = static_cast<Oscillator*>(c);
  if (!known(vr, nvr)) return fmi2Error;
  refresh(*o);
  for (std::size_t i = 0; i < nvr; ++i) value[i] = o->reals[vr[i]];
  return fmi2OK;
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       const fmi2Real value[]) {
  Oscillator* o = static_cast<Oscillator*>(c);
  if (!known(vr, nvr)) return fmi2Error;
  // For a reference given twice the last value wins. A value written to a derivative's reference
  // lasts only until the refresh below computes it anew.
  for (std::size_t i = 0; i < nvr; ++i) o->reals[vr[i]] = value[i];
  refresh(*o);
  return fmi2OK;
}

fmi2Status fmi2GetInteger(fmi2Component, const fmi2ValueReference[], size_t nvr, fmi2Integer[]) {
  // The unit has no Integer variables, so only an empty request can succeed; the Integer setter
  // and both Boolean calls follow the same rule.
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
  static_cast<Oscillator*>(c)->time = time;
  return fmi2OK;
}

fmi2Status fmi2SetContinuousStates(fmi2Component c, const fmi2Real x[], size_t nx) {
  if (nx != 2) return fmi2Error;
  Oscillator* o = static_cast<Oscillator*>(c);
  // The states are not neighbours in reals (slots 0 and 2), so they are copied one by one rather
  // than as a block.
  o->reals[x0Ref] = x[0];
  o->reals[x1Ref] = x[1];
  refresh(*o);
  return fmi2OK;
}

fmi2Status fmi2GetContinuousStates(fmi2Component c, fmi2Real x[], size_t nx) {
  if (nx != 2) return fmi2Error;
  const Oscillator* o = static_cast<Oscillator*>(c);
  x[0] = o->reals[x0Ref];
  x[1] = o->reals[x1Ref];
  return fmi2OK;
}

fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component, fmi2Real x[], size_t nx) {
  for (std::size_t i = 0; i < nx; ++i) x[i] = 1.0;
  return nx == 2 ? fmi2OK : fmi2Error;
}

fmi2Status fmi2GetDerivatives(fmi2Component c, fmi2Real dx[], size_t nx) {
  if (nx != 2) return fmi2Error;
  Oscillator* o = static_cast<Oscillator*>(c);
  refresh(*o);
  dx[0] = o->reals[derX0Ref];
  dx[1] = o->reals[derX1Ref];
  return fmi2OK;
}

fmi2Status fmi2GetEventIndicators(fmi2Component, fmi2Real[], size_t nz) {
  return nz == 0 ? fmi2OK : fmi2Error;
}

fmi2Status fmi2EnterEventMode(fmi2Component) { return fmi2OK; }

// Every flag is false: one round ends the event iteration, the states stay as they are and no time
// event is announced, which leaves the 0.0 at the end without meaning.
fmi2Status fmi2NewDiscreteStates(fmi2Component, fmi2EventInfo* info) {
  *info = fmi2EventInfo{fmi2False, fmi2False, fmi2False, fmi2False, fmi2False, 0.0};
  return fmi2OK;
}

fmi2Status fmi2EnterContinuousTimeMode(fmi2Component) { return fmi2OK; }

fmi2Status fmi2CompletedIntegratorStep(fmi2Component, fmi2Boolean, fmi2Boolean* enterEventMode,
                                       fmi2Boolean* terminateSimulation) {
  *enterEventMode = fmi2False;
  *terminateSimulation = fmi2False;
  return fmi2OK;
}

// Multiplies the Jacobian by the seed vector dvKnown. At x0 = 2, x1 = 0, mu = 1, asking for
// der(x1) with seeds 1 and 1 for x0 and x1 gives -1 + -3 = -4. No refresh is needed, as partial
// reads only the states and mu.
fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference unknown[],
                                        size_t nUnknown, const fmi2ValueReference knowns[],
                                        size_t nKnown, const fmi2Real dvKnown[],
                                        fmi2Real dvUnknown[]) {
  const Oscillator* o = static_cast<Oscillator*>(c);
  if (!known(unknown, nUnknown) || !known(knowns, nKnown)) return fmi2Error;
  for (std::size_t i = 0; i < nUnknown; ++i) {
    // The sum starts from 0, so an empty list of knowns yields zeros, and a known listed twice
    // adds both its seeds.
    dvUnknown[i] = 0.0;
    for (std::size_t j = 0; j < nKnown; ++j) {
      dvUnknown[i] += partial(*o, unknown[i], knowns[j]) * dvKnown[j];
    }
  }
  return fmi2OK;
}

}  // extern "C"
