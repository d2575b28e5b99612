// Initialization, the mode changes and termination.
#include "fmi/modes.h"

#include <limits>

#include "fmi/communication_step.h"
#include "fmi/model_exchange.h"
#include "fmi3/layer.h"
#include "fmi3_functions.h"
#include "model/model_data.h"

extern "C" {

// The tolerance is the master's for its own solver: the unit integrates
// with its fixed local step.
fmi3Status fmi3EnterInitializationMode(fmi3Instance instance, fmi3Boolean /*toleranceDefined*/,
                                       fmi3Float64 /*tolerance*/, fmi3Float64 startTime,
                                       fmi3Boolean stopTimeDefined, fmi3Float64 stopTime) {
  constexpr char function[] = "fmi3EnterInitializationMode";
  Fmi3Instance* in = instanceIn(instance, inInstantiated, function);
  if (in == nullptr) return fmi3Error;
  // Written so that NaN fails the test too.
  if (stopTimeDefined && !(stopTime >= startTime)) {
    // Equal times pass, and without a defined stop time neither value is compared here. A NaN
    // start time beside a defined stop time ends up here as well.
    return refuse(*in, function, "The stop time %.17g is before the start time %.17g.", stopTime,
                  startTime);
  }
  const LiveWatch watch = watchLive();
  const fmi2Status status = setupExperiment(*in->core, startTime);
  // Nothing in the instance has been changed by this function yet, so when the core rejects the
  // start time the mode and the stop time stay as they were.
  if (status != fmi2OK) return settle(*in, watch, status);
  modelInitialize();
  in->stopTimeDefined = stopTimeDefined;
  // An undefined stop time becomes infinity, so the value can be compared without asking the flag:
  // no finite time lies beyond it.
  in->stopTime = stopTimeDefined ? stopTime : std::numeric_limits<double>::infinity();
  // The core gets the same bound, so its unchecked steps and this layer agree on where the run
  // ends. Both must be changed together.
  in->core->uncheckedEndLimit = in->stopTime;
  setMode(*in, Fmi3Mode::initialization);
  return fmi3OK;
}

fmi3Status fmi3ExitInitializationMode(fmi3Instance instance) {
  Fmi3Instance* in = instanceIn(instance, inInitialization, "fmi3ExitInitializationMode");
  if (in == nullptr) return fmi3Error;
  const LiveWatch watch = watchLive();
  const fmi2Status status = exitInitializationMode("fmi3ExitInitializationMode", *in->core);
  if (status != fmi2OK) return settle(*in, watch, status);
  // The mode changes only after the core has left initialization. Model Exchange goes on in Event
  // Mode, and so does co-simulation whose master uses it; other co-simulation goes straight to
  // Step Mode.
  setMode(*in, (in->modelExchange || in->eventModeUsed) ? Fmi3Mode::event : Fmi3Mode::step);
  return fmi3OK;
}

// Model Exchange from Continuous-Time Mode; co-simulation from Step Mode
// where the master said it uses Event Mode.
fmi3Status fmi3EnterEventMode(fmi3Instance instance) {
  constexpr char function[] = "fmi3EnterEventMode";
  // The handle is resolved without a mode check, because the mode to ask for depends on the kind
  // of instance, and co-simulation without Event Mode gets a message of its own.
  Fmi3Instance* in = liveFmi3Instance(instance);
  if (in == nullptr) return fmi3Error;
  if (!in->modelExchange && !in->eventModeUsed) {
    return refuse(*in, function, "not allowed in co-simulation without Event Mode");
  }
  if (!allowedIn(*in, in->modelExchange ? inContinuousTime : inStep, function)) return fmi3Error;
  // Only Model Exchange involves the core here; for co-simulation the change is one of this
  // layer's mode alone.
  if (in->modelExchange) enterEventMode(*in->core);
  setMode(*in, Fmi3Mode::event);
  return fmi3OK;
}

fmi3Status fmi3Terminate(fmi3Instance instance) {
  // Initialization is not among the modes, so an instance cannot be terminated before leaving it.
  // The core is not called, and readableModes includes the terminated mode, so Model Exchange can
  // still read its final states.
  Fmi3Instance* in = instanceIn(instance, inEvent | inContinuousTime | inStep, "fmi3Terminate");
  if (in == nullptr) return fmi3Error;
  setMode(*in, Fmi3Mode::terminated);
  return fmi3OK;
}

// The model has no discrete states and no events: an update changes
// nothing and asks for none after it. In Model Exchange it computes the
// discrete outputs from the states, as at every event.
fmi3Status fmi3UpdateDiscreteStates(fmi3Instance instance, fmi3Boolean* discreteStatesNeedUpdate,
                                    fmi3Boolean* terminateSimulation,
                                    fmi3Boolean* nominalsOfContinuousStatesChanged,
                                    fmi3Boolean* valuesOfContinuousStatesChanged,
                                    fmi3Boolean* nextEventTimeDefined, fmi3Float64* nextEventTime) {
  constexpr char function[] = "fmi3UpdateDiscreteStates";
  Fmi3Instance* in = instanceIn(instance, inEvent, function);
  if (in == nullptr) return fmi3Error;
  // All six pointers are checked before the update runs, so a refused call neither changes the
  // instance nor writes some of the results.
  if (discreteStatesNeedUpdate == nullptr || terminateSimulation == nullptr ||
      nominalsOfContinuousStatesChanged == nullptr || valuesOfContinuousStatesChanged == nullptr ||
      nextEventTimeDefined == nullptr || nextEventTime == nullptr) {
    return refuse(*in, function, "Missing result argument.");
  }
  // Co-simulation skips the core, so these values are its answer: every flag false. The event time
  // of 0.0 then means nothing, as nextEventTimeDefined is false.
  fmi2EventInfo info{fmi2False, fmi2False, fmi2False, fmi2False, fmi2False, 0.0};
  if (in->modelExchange) {
    const LiveWatch watch = watchLive();
    const fmi2Status status = newDiscreteStates(function, *in->core, &info);
    // Returns before the results are copied, so on anything but fmi2OK the master's variables keep
    // their old values.
    if (status != fmi2OK) return settle(*in, watch, status);
  }
  *discreteStatesNeedUpdate = info.newDiscreteStatesNeeded != fmi2False;
  *terminateSimulation = info.terminateSimulation != fmi2False;
  *nominalsOfContinuousStatesChanged = info.nominalsOfContinuousStatesChanged != fmi2False;
  *valuesOfContinuousStatesChanged = info.valuesOfContinuousStatesChanged != fmi2False;
  *nextEventTimeDefined = info.nextEventTimeDefined != fmi2False;
  *nextEventTime = info.nextEventTime;
  return fmi3OK;
}

fmi3Status fmi3EnterContinuousTimeMode(fmi3Instance instance) {
  // Only Event Mode leads here, so Model Exchange must pass through it after initialization before
  // it can integrate.
  Fmi3Instance* in = modelExchangeInstance(instance, inEvent, "fmi3EnterContinuousTimeMode");
  if (in == nullptr) return fmi3Error;
  enterContinuousTimeMode(*in->core);
  setMode(*in, Fmi3Mode::continuousTime);
  return fmi3OK;
}

fmi3Status fmi3EnterStepMode(fmi3Instance instance) {
  // The co-simulation counterpart of fmi3EnterContinuousTimeMode. With the mode changes above,
  // only an instance created with eventModeUsed gets into Event Mode, so other co-simulation is
  // refused here.
  Fmi3Instance* in = coSimulationInstance(instance, inEvent, "fmi3EnterStepMode");
  if (in == nullptr) return fmi3Error;
  setMode(*in, Fmi3Mode::step);
  return fmi3OK;
}
}
