// Getting, setting, freeing and serializing FMU states: the instance's
// saved records, with the handles and the arguments checked here. A
// serialized state of this layer is the instance's form behind a tag of
// its own, so that the states of the FMI 2.0 unit, which lack it, are told
// apart and refused, and this layer's are refused there by their size.
#include "fmi/fmu_state.h"

#include <cstring>

#include "fmi3/layer.h"
#include "fmi3_functions.h"

namespace {

constexpr char stateTag[8] = {'O', 'S', 'T', 'R', 'E', 'L', '3', '0'};
constexpr size_t taggedStateSize = sizeof stateTag + serializedStateSize;

// A handle this instance issued and has not freed; otherwise refused.
bool isIssued(Fmi3Instance& in, const char* function, fmi3FMUState state) {
  if (findIssuedState(*in.core, state) != nullptr) return true;
  refuse(in, function, "The FMU state was not issued by this instance, or was freed.");
  return false;
}

bool isPresent(Fmi3Instance& in, const void* argument, const char* function, const char* name) {
  if (argument == nullptr) refuse(in, function, "Missing %s argument.", name);
  return argument != nullptr;
}

}  // namespace

extern "C" {

fmi3Status fmi3GetFMUState(fmi3Instance instance, fmi3FMUState* FMUState) {
  constexpr char function[] = "fmi3GetFMUState";
  Fmi3Instance* in = instanceIn(instance, inAnyMode, function);
  if (in == nullptr || !isPresent(*in, FMUState, function, "FMUState")) return fmi3Error;
  if (*FMUState != nullptr && !isIssued(*in, function, *FMUState)) return fmi3Error;
  const LiveWatch watch = watchLive();
  return settle(*in, watch, getFmuState(function, *in->core, *FMUState));
}

// The mode is the one the state was saved in only for the values; the
// master's calls go on from the mode it is in.
fmi3Status fmi3SetFMUState(fmi3Instance instance, fmi3FMUState FMUState) {
  constexpr char function[] = "fmi3SetFMUState";
  Fmi3Instance* in = instanceIn(instance, inAnyMode, function);
  if (in == nullptr || !isIssued(*in, function, FMUState)) return fmi3Error;
  const LiveWatch watch = watchLive();
  return settle(*in, watch, setFmuState(function, *in->core, FMUState));
}

fmi3Status fmi3FreeFMUState(fmi3Instance instance, fmi3FMUState* FMUState) {
  constexpr char function[] = "fmi3FreeFMUState";
  Fmi3Instance* in = instanceIn(instance, inAnyMode, function);
  if (in == nullptr || !isPresent(*in, FMUState, function, "FMUState")) return fmi3Error;
  if (*FMUState != nullptr && !isIssued(*in, function, *FMUState)) return fmi3Error;
  const LiveWatch watch = watchLive();
  return settle(*in, watch, freeFmuState(function, *in->core, *FMUState));
}

fmi3Status fmi3SerializedFMUStateSize(fmi3Instance instance, fmi3FMUState FMUState, size_t* size) {
  constexpr char function[] = "fmi3SerializedFMUStateSize";
  Fmi3Instance* in = instanceIn(instance, inAnyMode, function);
  if (in == nullptr || !isPresent(*in, size, function, "size") ||
      !isIssued(*in, function, FMUState)) {
    return fmi3Error;
  }
  *size = taggedStateSize;
  return fmi3OK;
}

fmi3Status fmi3SerializeFMUState(fmi3Instance instance, fmi3FMUState FMUState,
                                 fmi3Byte serializedState[], size_t size) {
  constexpr char function[] = "fmi3SerializeFMUState";
  Fmi3Instance* in = instanceIn(instance, inAnyMode, function);
  if (in == nullptr || !isPresent(*in, serializedState, function, "serializedState") ||
      !isIssued(*in, function, FMUState)) {
    return fmi3Error;
  }
  if (size < taggedStateSize) {
    return refuse(*in, function, "The buffer is smaller than the %d bytes of a state.",
                  static_cast<int>(taggedStateSize));
  }
  std::memcpy(serializedState, stateTag, sizeof stateTag);
  const LiveWatch watch = watchLive();
  return settle(*in, watch,
                serializeFmuState(function, *in->core, FMUState,
                                  reinterpret_cast<fmi2Byte*>(serializedState + sizeof stateTag),
                                  size - sizeof stateTag));
}

fmi3Status fmi3DeserializeFMUState(fmi3Instance instance, const fmi3Byte serializedState[],
                                   size_t size, fmi3FMUState* FMUState) {
  constexpr char function[] = "fmi3DeserializeFMUState";
  Fmi3Instance* in = instanceIn(instance, inAnyMode, function);
  if (in == nullptr || !isPresent(*in, serializedState, function, "serializedState") ||
      !isPresent(*in, FMUState, function, "FMUState")) {
    return fmi3Error;
  }
  if (*FMUState != nullptr && !isIssued(*in, function, *FMUState)) return fmi3Error;
  if (size >= sizeof stateMagic &&
      std::memcmp(serializedState, stateMagic, sizeof stateMagic) == 0) {
    return refuse(*in, function,
                  "The state was serialized by the FMI 2.0 unit; this unit reads only its own.");
  }
  if (size != taggedStateSize || std::memcmp(serializedState, stateTag, sizeof stateTag) != 0) {
    return refuse(*in, function, "The bytes are not a serialized state of this unit (%d bytes).",
                  static_cast<int>(taggedStateSize));
  }
  const LiveWatch watch = watchLive();
  return settle(
      *in, watch,
      deSerializeFmuState(function, *in->core,
                          reinterpret_cast<const fmi2Byte*>(serializedState + sizeof stateTag),
                          size - sizeof stateTag, *FMUState));
}
}
