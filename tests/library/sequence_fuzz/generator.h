// The sequence fuzzer's generator: which call comes next and with what
// arguments. It mixes valid and invalid handles (null, freed, never
// issued), null and exact-size arrays, in-range and out-of-range value
// references, NaN, infinities and huge step sizes, and FMU states issued,
// freed, of earlier instances or never issued, with serialized forms whole,
// damaged or random. It reads what the oracle knows, so that most calls aim
// at the live instance and the states it holds.
#ifndef OSTREL_TESTS_SEQUENCE_FUZZ_GENERATOR_H
#define OSTREL_TESTS_SEQUENCE_FUZZ_GENERATOR_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "buffer.h"
#include "fmi2_types.h"
#include "oracle.h"
#include "random.h"

// Accepted steps stay short so that a run is bounded in time; huge steps
// are passed only where the unit must refuse them.
constexpr std::int32_t maxLocalSteps = 2000;

struct Handle {
  fmi2Component value;
  const char* kind;
};

// The callback record fmi2Instantiate is given.
enum class Record { full, withoutStepFinished, none, withoutLogger };

// The arguments of fmi2Instantiate; its texts point into the record, so it
// is filled in place.
struct InstantiateCall {
  InstantiateCall() = default;
  InstantiateCall(const InstantiateCall&) = delete;
  InstantiateCall& operator=(const InstantiateCall&) = delete;
  InstantiateChoice choice{};
  const char* guid = nullptr;
  const char* resourceLocation = nullptr;
  Record record = Record::full;
  fmi2Type type = fmi2CoSimulation;
  fmi2Boolean visible = fmi2False;
  fmi2Boolean loggingOn = fmi2False;
  std::string upper, shortGuid, longGuid, resources, randomLocation;
};

struct DebugLoggingCall {
  Handle h;
  fmi2Boolean on;
  std::vector<fmi2String> categories;
  bool nullCategories;
};

struct ExperimentCall {
  Handle h;
  fmi2Boolean toleranceDefined;
  fmi2Boolean stopDefined;
  double tolerance;
  double start;
  double stop;
};

// fmi2Get... and fmi2Set... of one type.
template <class T>
struct ValuesCall {
  Handle h;
  std::size_t n;
  Buffer<fmi2ValueReference> vr;
  Buffer<T> value;
};

struct StepCall {
  Handle h;
  double point;
  double stepSize;
  fmi2Boolean noPriorState;
};

// The FMU-state calls: the state given (or put in the out-argument), the
// out-argument or size, and for the serialized forms their bytes.
struct StateCall {
  Handle h;
  fmi2FMUstate given;
  Buffer<fmi2FMUstate> out;
};
struct SizeCall {
  Handle h;
  Buffer<std::size_t> size;
  fmi2FMUstate given;
};
struct SerializeCall {
  Handle h;
  std::size_t n;
  Buffer<fmi2Byte> bytes;
  fmi2FMUstate given;
};
struct DeserializeCall {
  Handle h;
  const Blob* valid;  // the serialized state the bytes are, if they are one
  const char* kind;
  std::vector<fmi2Byte> source;
  Buffer<fmi2Byte> bytes;
  Buffer<fmi2FMUstate> out;
  fmi2FMUstate given;
};

// The functions without effect.
struct DirectionalDerivativeCall {
  Handle h;
  std::size_t unknowns;
  std::size_t knowns;
  Buffer<fmi2ValueReference> unknownRefs;
  Buffer<fmi2ValueReference> knownRefs;
  Buffer<fmi2Real> seeds;
  Buffer<fmi2Real> result;
};
struct NewDiscreteStatesCall {
  Handle h;
  Buffer<fmi2EventInfo> info;
};
struct IntegratorStepCall {
  Handle h;
  Buffer<fmi2Boolean> enterEvent;
  Buffer<fmi2Boolean> terminate;
  fmi2Boolean noSetPrior;
};
struct RealVectorCall {
  Handle h;
  std::size_t n;
  Buffer<fmi2Real> x;
};
struct InputDerivativesCall {
  Handle h;
  std::size_t n;
  Buffer<fmi2ValueReference> vr;
  Buffer<fmi2Integer> order;
  Buffer<fmi2Real> value;
};
template <class T>
struct StatusCall {
  Handle h;
  Buffer<T> value;
  fmi2StatusKind kind;
};

// A call back into the unit from one of its callbacks.
enum class Reentry { none, free, getter, step, state };

class Generator {
 public:
  Generator(Random& random, const Known& known, const char* guid, std::string resources);

  // Picks one of weights.size() calls, each as likely as its weight.
  std::size_t nextCall(const std::vector<unsigned>& weights, unsigned totalWeight);
  // The live instance when this call's handle was chosen as the live one;
  // a freed handle that meets it again by address is not aimed at it.
  fmi2Component aimed() const { return aimedAt; }
  std::size_t liveCalls() const { return liveChosen; }

  Handle anyHandle();
  fmi2FMUstate anyState();

  DebugLoggingCall setDebugLogging();
  void instantiate(InstantiateCall& call);
  ExperimentCall setupExperiment();
  template <class T>
  ValuesCall<T> get(fmi2ValueReference count);
  template <class T>
  ValuesCall<T> set(fmi2ValueReference count);
  StepCall doStep();

  StateCall getFMUstate();
  StateCall setFMUstate();
  StateCall freeFMUstate();
  SizeCall serializedFMUstateSize();
  SerializeCall serializeFMUstate();
  DeserializeCall deSerializeFMUstate();

  DirectionalDerivativeCall getDirectionalDerivative();
  NewDiscreteStatesCall newDiscreteStates();
  IntegratorStepCall completedIntegratorStep();
  double anyReal();
  RealVectorCall realVector();
  InputDerivativesCall setRealInputDerivatives();
  InputDerivativesCall getRealOutputDerivatives();
  template <class T>
  StatusCall<T> statusQuery();

  // Whether a callback of a call on the live instance calls back, and how;
  // only stepFinished takes a further step or an FMU state.
  Reentry reentry(bool fromStepFinished);
  fmi2ValueReference nestedGetterReference();
  double nestedStepSize();
  // From stepFinished: an issued state to roll back to, or null to take a
  // new one.
  const IssuedState* nestedStateToSet();

 private:
  fmi2ValueReference anyReference(fmi2ValueReference count);
  std::size_t anyCount();
  fmi2Integer anyInteger();
  fmi2String anyText();
  template <class T>
  T anyValue();
  std::vector<fmi2Byte> anyBlob(const Blob*& valid, const char*& kind);

  Random& random;
  const Known& known;
  const char* const guid;
  const std::string resources;
  std::unique_ptr<unsigned char[]> neverIssued;
  fmi2Component aimedAt = nullptr;
  std::size_t liveChosen = 0;
};

template <>
fmi2Real Generator::anyValue<fmi2Real>();
template <>
fmi2Integer Generator::anyValue<fmi2Integer>();
template <>
fmi2String Generator::anyValue<fmi2String>();

template <class T>
ValuesCall<T> Generator::get(fmi2ValueReference count) {
  const Handle h = anyHandle();
  const std::size_t n = anyCount();
  ValuesCall<T> call{h, n, Buffer<fmi2ValueReference>(n, random.percent(10)),
                     Buffer<T>(n, random.percent(10))};
  for (std::size_t i = 0; i < n && !call.vr.isNull(); ++i) call.vr.data()[i] = anyReference(count);
  return call;
}

template <class T>
ValuesCall<T> Generator::set(fmi2ValueReference count) {
  const Handle h = anyHandle();
  const std::size_t n = anyCount();
  ValuesCall<T> call{h, n, Buffer<fmi2ValueReference>(n, random.percent(10)),
                     Buffer<T>(n, random.percent(10))};
  for (std::size_t i = 0; i < n; ++i) {
    if (!call.vr.isNull()) call.vr.data()[i] = anyReference(count);
    if (!call.value.isNull()) call.value.data()[i] = anyValue<T>();
  }
  return call;
}

template <class T>
StatusCall<T> Generator::statusQuery() {
  const Handle h = anyHandle();
  const fmi2StatusKind kinds[] = {fmi2DoStepStatus, fmi2PendingStatus, fmi2LastSuccessfulTime,
                                  fmi2Terminated};
  Buffer<T> value(1, random.percent(20));
  return StatusCall<T>{h, std::move(value), random.pick(kinds)};
}

#endif
