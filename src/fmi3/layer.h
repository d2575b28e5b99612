// What the FMI 3.0 functions keep beside the one instance: the interface
// the master chose, the mode of the FMI 3.0 state machine, the stop time
// and the master's logger. Every call is checked here against the mode
// before it reaches the instance; a call the mode does not allow is refused
// with one message, and the instance is Terminated, as after any error.
#ifndef OSTREL_FMI3_LAYER_H
#define OSTREL_FMI3_LAYER_H

#include <cstdint>

#include "fmi/fmu_instance.h"
#include "fmi3_types.h"
#include "ostrel_fmi3_interface.h"

enum class Fmi3Mode : uint8_t {
  instantiated,
  initialization,
  event,
  continuousTime,
  step,
  terminated,
};

// The modes as bits, for the set of modes a function is allowed in.
constexpr uint8_t inInstantiated = 1u << static_cast<unsigned>(Fmi3Mode::instantiated);
constexpr uint8_t inInitialization = 1u << static_cast<unsigned>(Fmi3Mode::initialization);
constexpr uint8_t inEvent = 1u << static_cast<unsigned>(Fmi3Mode::event);
constexpr uint8_t inContinuousTime = 1u << static_cast<unsigned>(Fmi3Mode::continuousTime);
constexpr uint8_t inStep = 1u << static_cast<unsigned>(Fmi3Mode::step);
constexpr uint8_t inTerminated = 1u << static_cast<unsigned>(Fmi3Mode::terminated);
constexpr uint8_t inAnyMode = 0x3f;

struct Fmi3Instance {
  FmuInstance* core;
  fmi3InstanceEnvironment environment;
  fmi3LogMessageCallback logMessage;
  bool modelExchange;
  bool eventModeUsed;
  Fmi3Mode mode;
  // The settable bits of the variables that the mode lets a master set
  // (ostrel_fmi3_interface.h), kept with the mode by setMode.
  uint8_t settableNow;
  // Per value reference, the instance's reference of a Float64 whose
  // one-value set is the write alone now (the mode lets a master set it,
  // co-simulation, logging off), else noFloat64Reference; and of a stored
  // Float64 whose one-value get is the read alone now (logging off). The
  // fast paths look up type, mode and the instance's state at once; kept
  // by refreshFastAccess.
  const fmi2ValueReference* float64SetAlone;
  const fmi2ValueReference* float64GetAlone;
  bool stopTimeDefined;
  // The stop time, or +infinity while none is defined.
  double stopTime;
};

// What the per-reference tables hold for a reference that is not there.
constexpr fmi2ValueReference noFloat64Reference = 0xffffffffu;

// The mode and what may be set in it, changed together.
void setMode(Fmi3Instance& instance, Fmi3Mode mode);

// Decides the fast paths' tables from the mode and the instance; run
// whenever either changes (setMode runs it).
void refreshFastAccess(Fmi3Instance& instance);

// The live instance, or noLiveLayer while there is none: a record never
// handed out, so that a handle (null or any other) that equals liveLayer is
// the live instance, with one comparison. Hidden in their declarations, as
// every object of the unit, so that they are reached directly.
#pragma GCC visibility push(hidden)
extern Fmi3Instance* liveLayer;
extern Fmi3Instance noLiveLayer;
#pragma GCC visibility pop

// Whether an instance is live.
inline bool anyLiveLayer() { return liveLayer != &noLiveLayer; }

// Whether handle is the live FMI 3.0 instance: one comparison, for the
// fast paths.
inline bool isLiveLayer(fmi3Instance handle) { return handle == liveLayer; }

// The handle as the live FMI 3.0 instance, or null for any other (null,
// freed, never issued). It returns the handle itself, so that the caller
// goes on with the register it came in.
inline Fmi3Instance* liveFmi3Instance(fmi3Instance handle) {
  return handle == liveLayer ? static_cast<Fmi3Instance*>(handle) : nullptr;
}

// Whether the instance that was live when released was taken is still: a
// logger may free it while it is told.
struct LiveWatch {
  uint64_t released;
};
LiveWatch watchLive();
bool stillLive(LiveWatch watch);

// The instance's bit in a set of modes.
inline uint8_t modeBit(const Fmi3Instance& instance) {
  return static_cast<uint8_t>(1u << static_cast<unsigned>(instance.mode));
}

// Sends one error line "<function>: <text>" (printf format) and leaves the
// instance Terminated if the logger left it live; always fmi3Error.
[[gnu::cold, gnu::format(printf, 3, 4)]] fmi3Status refuse(Fmi3Instance& instance,
                                                           const char* function, const char* format,
                                                           ...);

[[gnu::cold, gnu::noinline]] void refuseMode(Fmi3Instance& instance, const char* function);

// True when the instance's mode is one of modes; otherwise refuses.
inline bool allowedIn(Fmi3Instance& instance, uint8_t modes, const char* function) {
  if ((modeBit(instance) & modes) != 0) return true;
  refuseMode(instance, function);
  return false;
}

// The live instance when it serves Model Exchange (or co-simulation) and
// its mode is one of modes; null, reported, otherwise.
Fmi3Instance* modelExchangeInstance(fmi3Instance handle, uint8_t modes, const char* function);
Fmi3Instance* coSimulationInstance(fmi3Instance handle, uint8_t modes, const char* function);
// The live instance in one of modes, either interface.
Fmi3Instance* instanceIn(fmi3Instance handle, uint8_t modes, const char* function);

// The status of a call that reached the instance: an error leaves the
// instance Terminated, where it is still live.
fmi3Status settle(Fmi3Instance& instance, LiveWatch watch, fmi2Status status);

// The same for a call on handle that did not watch: the instance is
// Terminated if handle is still live. Out of line, for the fast paths.
[[gnu::cold, gnu::noinline]] fmi3Status settleFailed(fmi3Instance handle, fmi2Status status);

// The work of the instantiation functions and of fmi3FreeInstance.
Fmi3Instance* instantiateFmi3(const char* function, fmi3String instanceName,
                              fmi3String instantiationToken, fmi3String resourcePath,
                              fmi3Boolean visible, fmi3Boolean loggingOn, bool modelExchange,
                              bool eventModeUsed, fmi3InstanceEnvironment environment,
                              fmi3LogMessageCallback logMessage);
void freeFmi3Instance(fmi3Instance handle);

#endif
