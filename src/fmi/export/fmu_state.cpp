// Getting, setting, freeing and serializing FMU states.
#include "fmi/fmu_state.h"

#include "fmi/instance.h"
#include "fmi/report.h"
#include "fmi2_functions.h"

namespace {

// A missing pointer argument is refused with one message.
bool isPresent(const FmuInstance& instance, const void* argument, const char* function,
               const char* name) {
  // With function "fmi2GetFMUstate" and name "FMUstate" the text is "fmi2GetFMUstate: Missing
  // FMUstate argument." The result below depends on the argument alone, so the instance is not
  // read again after a message whose logger may have freed it.
  if (argument == nullptr) failWith(instance, "%s: Missing %s argument.", function, name);
  return argument != nullptr;
}

}  // namespace

extern "C" {

fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
  FmuInstance* instance = liveInstance(c);
  if (instance == nullptr) return fmi2Error;
  // Tested before the call because the call dereferences the pointer; the handle it points at is
  // not examined here.
  if (!isPresent(*instance, FMUstate, "fmi2GetFMUstate", "FMUstate")) return fmi2Error;
  return getFmuState("fmi2GetFMUstate", *instance, *FMUstate);
}

fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate) {
  FmuInstance* instance = liveInstance(c);
  if (instance == nullptr) return fmi2Error;
  // The state comes by value, so there is no pointer to test first; a null state goes on to
  // setFmuState as it is.
  return setFmuState("fmi2SetFMUstate", *instance, FMUstate);
}

fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
  FmuInstance* instance = liveInstance(c);
  if (instance == nullptr) return fmi2Error;
  // Only the pointer to the handle is tested: a null handle behind a valid pointer still reaches
  // freeFmuState.
  if (!isPresent(*instance, FMUstate, "fmi2FreeFMUstate", "FMUstate")) return fmi2Error;
  return freeFmuState("fmi2FreeFMUstate", *instance, *FMUstate);
}

fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate FMUstate, size_t* size) {
  FmuInstance* instance = liveInstance(c);
  if (instance == nullptr) return fmi2Error;
  if (!isPresent(*instance, size, "fmi2SerializedFMUstateSize", "size")) return fmi2Error;
  return serializedFmuStateSize("fmi2SerializedFMUstateSize", *instance, FMUstate, *size);
}

fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate, fmi2Byte serializedState[],
                                 size_t size) {
  FmuInstance* instance = liveInstance(c);
  if (instance == nullptr) return fmi2Error;
  // Only the buffer's presence is settled here; its size goes on with it to serializeFmuState.
  if (!isPresent(*instance, serializedState, "fmi2SerializeFMUstate", "serializedState")) {
    return fmi2Error;
  }
  return serializeFmuState("fmi2SerializeFMUstate", *instance, FMUstate, serializedState, size);
}

fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[], size_t size,
                                   fmi2FMUstate* FMUstate) {
  FmuInstance* instance = liveInstance(c);
  if (instance == nullptr) return fmi2Error;
  // The order matters: || stops at the first missing argument, so with both null only
  // serializedState is reported, and the second test never uses an instance that the first
  // message's logger may have freed.
  if (!isPresent(*instance, serializedState, "fmi2DeSerializeFMUstate", "serializedState") ||
      !isPresent(*instance, FMUstate, "fmi2DeSerializeFMUstate", "FMUstate")) {
    return fmi2Error;
  }
  return deSerializeFmuState("fmi2DeSerializeFMUstate", *instance, serializedState, size,
                             *FMUstate);
}
}
