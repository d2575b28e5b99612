// The sequence fuzzer's oracle: what the unit holds after each call, as far
// as the checks need it, and from that what each call must answer and send.
// It judges a call by its FMI arguments alone, whoever chose them.
#ifndef OSTREL_TESTS_SEQUENCE_FUZZ_ORACLE_H
#define OSTREL_TESTS_SEQUENCE_FUZZ_ORACLE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "fmi2_types.h"
#include "ostrel_interface.h"
#include "ostrel_state_layout.h"
#include "random.h"

constexpr double timeTolerance = 1e-11;
constexpr double startTimeTolerance = 1e-7;
// The bytes of a serialized FMU state, as the build computes them.
constexpr std::size_t serializedStateSize = builtSerializedStateSize;

bool sameReal(double a, double b);

// The step count as an importer derives it: the quotient plus a half,
// truncated; a value that is NaN or does not fit 32 bits counts as the
// smallest one.
std::int32_t localStepsOf(double stepSize);
// Both tests of a step allow 1e-11 up to 1 s, relative beyond, and half a
// spacing of doubles for each step since the master set the time (steps),
// at most a twentieth of a local step.
double toleranceOf(double point, double stepSize, std::uint64_t steps = 0);
bool isAcceptedStep(double point, double stepSize, std::uint64_t steps = 0);

// What one call is allowed to send.
struct Expected {
  bool statusKnown = true;
  fmi2Status status = fmi2OK;
  int errorLogs = 0;
  int infoLogs = 0;  // -1: any number, when infoAllowed
  bool infoAllowed = false;
  std::string name;
  int stepsFinished = 0;
};

// An FMU state the live instance issued, with the communication time it
// holds; a serialized state with the time it holds.
struct IssuedState {
  fmi2FMUstate handle;
  double time;
};
struct Blob {
  std::vector<fmi2Byte> bytes;
  double time;
};

// How the arguments of fmi2Instantiate were chosen: each may be one the
// unit must refuse; a location may also be one whose outcome is only
// checked for consistency.
enum class Location { fits, refused, unknown };
struct InstantiateChoice {
  const char* name;
  bool nameRefused;
  bool guidRefused;
  Location location;
  bool silent;  // no record or no logger: nothing to report with
};

// What the unit should hold, as far as the checks need it.
struct Known {
  fmi2Component live = nullptr;
  std::string liveName;
  bool loggingOn = false;
  bool stepFinishedSet = false;
  double time = 0.0;
  // The instance's time once fmi2DoStep has done its work, for the calls
  // made from stepFinished.
  double timeAfterStep = 0.0;
  // What the unit counts from the time the master last set: that time, the
  // end of the last accepted step, the steps and local steps since.
  // Whether fmi2ExitInitializationMode has begun the run since the last
  // fmi2Reset: the fixed parameters are refused then.
  bool runBegun = false;
  double timeSetAt = 0.0;
  double stepEndTime = 0.0;
  std::uint64_t stepsSinceSet = 0;
  std::uint64_t localStepsSinceSet = 0;
  std::vector<fmi2Component> freed;
  // The states the live instance has issued, with the communication time
  // each holds; states freed or of earlier instances; serialized forms with
  // the time they hold.
  std::vector<IssuedState> states;
  std::vector<fmi2FMUstate> oldStates;
  std::vector<Blob> blobs;

  bool isLive(fmi2Component c) const { return c != nullptr && c == live; }
  // Whether a state is issued is judged by the list alone, since a freed
  // block's address may be issued again.
  const IssuedState* issued(fmi2FMUstate s) const;
};

class Oracle {
 public:
  explicit Oracle(Random& random) : random(random) {}
  const Known& known() const { return k; }

  // A function that uses its handle: a handle that is not the live
  // instance is refused without a callback; on the live instance every
  // error is reported once.
  Expected onHandle(fmi2Component c, fmi2Status actual) const;
  // A mode change of the instance: refused for any handle but the live
  // one, and, since the model never reports an error or asks to stop,
  // fmi2OK for it.
  Expected onLiveInstance(fmi2Component c, fmi2Status actual) const;
  // An FMU-state call: on the live instance, fmi2OK when accepted, else one
  // error; never a progress message.
  Expected onStateCall(fmi2Component c, fmi2Status actual, bool accepted) const;

  Expected setDebugLogging(fmi2Component c, fmi2Boolean on, fmi2Status actual);
  // Whether the call must be refused, and what it must send; refused may
  // follow the result where the location's outcome is not predicted.
  Expected instantiate(const InstantiateChoice& choice, fmi2Component result, bool& refused) const;
  void instantiated(fmi2Component c, const char* name, fmi2Boolean loggingOn,
                    bool withStepFinished);
  // The live instance is gone, freed by a call or from a callback.
  void forgetLive(fmi2Component c);
  Expected setupExperiment(fmi2Component c, double start, fmi2Status actual);

  template <class T>
  Expected get(fmi2Component c, const fmi2ValueReference* vr, std::size_t n, const T* value,
               fmi2ValueReference count, fmi2Status actual) const;
  template <class T>
  Expected set(fmi2Component c, const fmi2ValueReference* vr, std::size_t n, const T* value,
               fmi2ValueReference count, const fmi2ValueReference* fixed, std::size_t fixedCount,
               fmi2Status actual);
  // fmi2ExitInitializationMode and fmi2Reset on c, as they answered.
  void exitedInitialization(fmi2Component c, fmi2Status actual);
  void wasReset(fmi2Component c, fmi2Status actual);

  // Before fmi2DoStep: whether the step must be accepted; the time it will
  // reach is known from then on.
  bool beginStep(double point, double stepSize);
  Expected endStep(fmi2Component c, bool accepted, fmi2Status actual);
  // A step from stepFinished, at the time the outer step reached.
  bool nestedStep(double stepSize, int& errors, int& infos, int& stepsFinished);
  // An FMU state set or taken from stepFinished.
  void nestedStateSet(const IssuedState& state);
  void nestedStateTaken(fmi2FMUstate state);

  // Whether the live instance accepts a state to fill (or free) in out: one
  // it issued, or null for a new one; and a state to read, one it issued.
  bool fillsState(fmi2Component c, const fmi2FMUstate* out) const;
  bool readsState(fmi2Component c, fmi2FMUstate s) const;
  // The states a call filled or freed, once it is judged.
  void stateTaken(fmi2FMUstate result, fmi2FMUstate given, double heldTime);
  void stateSet(fmi2FMUstate given);
  void stateFreed(fmi2FMUstate given);
  void serialized(const fmi2Byte* bytes, fmi2FMUstate given);
  void deserialized(fmi2FMUstate result, fmi2FMUstate given, const Blob& source);

  std::size_t instancesMade = 0;
  std::size_t stepsAccepted = 0;
  std::size_t statesSet = 0;
  std::size_t statesDeserialized = 0;

 private:
  void retire(fmi2FMUstate s);
  IssuedState* issued(fmi2FMUstate s);

  Random& random;
  Known k;
};

// What a getter or setter on the live instance gets through: a null array
// with elements refuses them all; otherwise the elements before the first
// reference out of range are read or stored, and a reference out of range
// fails the call.
struct Access {
  bool ok;
  std::size_t done;
};
Access accessOf(const fmi2ValueReference* vr, std::size_t n, bool valuesNull,
                fmi2ValueReference count);

template <class T>
Expected Oracle::get(fmi2Component c, const fmi2ValueReference* vr, std::size_t n, const T* value,
                     fmi2ValueReference count, fmi2Status actual) const {
  Expected e = onHandle(c, actual);
  if (k.isLive(c)) {
    const Access access = accessOf(vr, n, value == nullptr, count);
    e.statusKnown = true;
    e.status = access.ok ? fmi2OK : fmi2Error;
    e.infoLogs = access.ok && k.loggingOn ? static_cast<int>(n) : 0;
  }
  return e;
}

template <class T>
Expected Oracle::set(fmi2Component c, const fmi2ValueReference* vr, std::size_t n, const T* value,
                     fmi2ValueReference count, const fmi2ValueReference* fixed,
                     std::size_t fixedCount, fmi2Status actual) {
  Expected e = onHandle(c, actual);
  if (k.isLive(c)) {
    Access access = accessOf(vr, n, value == nullptr, count);
    // Once the run has begun, the first fixed parameter fails the call.
    for (std::size_t i = 0; k.runBegun && i < access.done; ++i) {
      if (std::find(fixed, fixed + fixedCount, vr[i]) != fixed + fixedCount) {
        access = Access{false, i};
      }
    }
    e.statusKnown = true;
    e.status = access.ok ? fmi2OK : fmi2Error;
    e.infoLogs = k.loggingOn ? static_cast<int>(access.done) : 0;
    if constexpr (std::is_same_v<T, fmi2Real>) {
      for (std::size_t i = 0; i < access.done; ++i) {
        if (vr[i] == timeReference && !(k.time == value[i])) k.time = value[i];
      }
    }
  }
  return e;
}

#endif
