/*
 * Saves the model and the instance's share of it as a value, puts such a value back, and converts
 * it to and from bytes. The values live in heap blocks chained from the instance, and a block's
 * address is the handle the importer holds, so a handle is looked up in that chain before its
 * block is used. The model record and signals are global, so capture and restore work on the
 * library's one model and take only the variables, hold and interface from the instance. New
 * values are completed in a local first, so a failed call leaves an already issued state as it
 * was.
 */
#include "fmi/fmu_state.h"

#include "fmi/communication_step.h"
#include "fmi/instance.h"
#include "fmi/report.h"
#include "heap.h"
#include "model/model_data.h"
#include "ostrel_binding.h"
#include "ostrel_interface.h"

namespace {

constexpr char unknownState[] = "%s: Unknown FMU state: not issued by this instance, or freed.";

// A new state at the head of the instance's list, or null.
IssuedFmuState* issueState(FmuInstance& instance) {
  auto* issued = static_cast<IssuedFmuState*>(allocateZeroed(1, sizeof(IssuedFmuState)));
  if (issued == nullptr) return nullptr;
  // The old head is linked before it is replaced; the other way round, the block would point to
  // itself and the older states would be lost.
  issued->next = instance.issuedStates;
  instance.issuedStates = issued;
  return issued;
}

// The issued state that handle names, or null with the refusal reported.
// A null handle is refused too: it names no state.
IssuedFmuState* knownState(FmuInstance& instance, fmi2FMUstate handle, const char* function) {
  IssuedFmuState* issued = findIssuedState(instance, handle);
  if (issued == nullptr) failWith(instance, unknownState, function);
  return issued;
}

// The state to write into: the issued one that state names, or a new one
// when state is null. Null, with the refusal reported, otherwise.
IssuedFmuState* stateToFill(FmuInstance& instance, fmi2FMUstate state, const char* function) {
  // An unknown non-null handle does not fall back to a new block, so the importer must set its
  // variable to null before the first request.
  if (state != nullptr) return knownState(instance, state, function);
  IssuedFmuState* issued = issueState(instance);
  if (issued == nullptr) failWith(instance, "%s: Memory allocation error.", function);
  return issued;
}

}  // namespace

bool captureState(const FmuInstance& instance, StateValues& v) {
  const ModelRecord& model = modelRecord;
  // Passes null and the normal end, which fit in the one flag simulationFinished; other texts
  // would be lost.
  if (isModelError(model.errorStatus)) return false;
  v = StateValues{};
  // Pointers are saved only as whether they were set; restoreState binds them afresh, so the
  // values stay meaningful after serialization.
  v.modelBound = model.solverInfo.simTimeStepRef != nullptr;
  v.derivativesBound = model.derivatives != nullptr;
  v.simulationFinished = model.errorStatus != nullptr;
  v.modelExchange = instance.fmuType == fmi2ModelExchange;
// Expanded once for each entry of OSTREL_SAVED_RECORD, copying the record's field into the member
// of StateValues. restoreState expands the same list the other way, so an entry added there is
// both saved and restored.
#define OSTREL_CAPTURE(member, type, io, field) v.member = model.field;
  OSTREL_SAVED_RECORD(OSTREL_CAPTURE)
#undef OSTREL_CAPTURE
  v.modelState = modelState;
  captureVariables(instance, v.variables);
  // The bound comes from StateValues, while instantiate sized the instance's array by
  // realOutputReferences, so the first must not exceed the second.
  for (std::size_t k = 0; k < v.outputHolds.size(); ++k) v.outputHolds[k] = instance.outputHold[k];
  return true;
}

void restoreState(FmuInstance& instance, const StateValues& v) {
  // The record, the hold and the time change under the granted steps.
  settleUncheckedSteps(instance);
  ModelRecord& model = modelRecord;
  // Clears the whole record, so fields outside the saved list return to their defaults. The
  // bindings and errorStatus must be set after this, or they would be wiped.
  model = ModelRecord{};
  if (v.modelBound) bindModelReferences();
  // Points into the record's own work array, not at an address from the time of saving.
  if (v.derivativesBound) model.derivatives = model.derivativeWork.data();
  model.errorStatus = v.simulationFinished ? simulationFinishedText : nullptr;
#define OSTREL_RESTORE(member, type, io, field) model.field = v.member;
  OSTREL_SAVED_RECORD(OSTREL_RESTORE)
#undef OSTREL_RESTORE
  modelState = v.modelState;
  restoreVariables(instance, v.variables);
  for (std::size_t k = 0; k < v.outputHolds.size(); ++k) instance.outputHold[k] = v.outputHolds[k];
}

IssuedFmuState* findIssuedState(const FmuInstance& instance, fmi2FMUstate handle) {
  for (IssuedFmuState* issued = instance.issuedStates; issued != nullptr; issued = issued->next) {
    if (issued == handle) return issued;
  }
  return nullptr;
}

void releaseAllStates(FmuInstance& instance) {
  while (IssuedFmuState* issued = instance.issuedStates) {
    // The next pointer lies inside the block, so it is read before the block is released.
    instance.issuedStates = issued->next;
    releaseBlock(issued);
  }
}

fmi2Status getFmuState(const char* function, FmuInstance& instance, fmi2FMUstate& state) {
  StateValues values;
  if (!captureState(instance, values)) {
    // errorStatus is not null here, since captureState fails only for a text that is set.
    return failWith(
        instance, namedFormat("", function, ": The model's error status cannot be saved: %s").text,
        modelRecord.errorStatus);
  }
  IssuedFmuState* issued = stateToFill(instance, state, function);
  if (issued == nullptr) return fmi2Error;
  // Assigns the values alone, so a reused block keeps its link and its place in the list.
  issued->values = values;
  state = issued;
  return fmi2OK;
}

fmi2Status setFmuState(const char* function, FmuInstance& instance, fmi2FMUstate state) {
  const IssuedFmuState* issued = knownState(instance, state, function);
  if (issued == nullptr) return fmi2Error;
  // The issued state is only read, so it can be restored again until it is freed.
  restoreState(instance, issued->values);
  return fmi2OK;
}

fmi2Status freeFmuState(const char* function, FmuInstance& instance, fmi2FMUstate& state) {
  if (state == nullptr) return fmi2OK;
  // link is the address of the pointer that leads to the current block, so the head needs no case
  // of its own. With states C, B, A in the list, freeing B stops at C's next, which then receives
  // A.
  for (IssuedFmuState** link = &instance.issuedStates; *link != nullptr; link = &(*link)->next) {
    if (*link != state) continue;
    IssuedFmuState* issued = *link;
    *link = issued->next;
    releaseBlock(issued);
    // Clearing the importer's handle lets a later fmi2GetFMUstate allocate a new block; the old
    // address would be refused as unknown.
    state = nullptr;
    return fmi2OK;
  }
  return failWith(instance, unknownState, function);
}

fmi2Status serializedFmuStateSize(const char* function, FmuInstance& instance, fmi2FMUstate state,
                                  std::size_t& size) {
  if (knownState(instance, state, function) == nullptr) return fmi2Error;
  size = serializedStateSize;
  return fmi2OK;
}

fmi2Status serializeFmuState(const char* function, FmuInstance& instance, fmi2FMUstate state,
                             fmi2Byte bytes[], std::size_t size) {
  const IssuedFmuState* issued = knownState(instance, state, function);
  if (issued == nullptr) return fmi2Error;
  // serializeState is not told the size, so this is the test that keeps it inside the buffer. A
  // larger buffer is accepted.
  if (size < serializedStateSize) {
    return failWith(
        instance,
        namedFormat("", function, ": The buffer is smaller than the %d bytes of a state.").text,
        static_cast<int>(serializedStateSize));
  }
  serializeState(issued->values, reinterpret_cast<unsigned char*>(bytes));
  return fmi2OK;
}

fmi2Status deSerializeFmuState(const char* function, FmuInstance& instance, const fmi2Byte bytes[],
                               std::size_t size, fmi2FMUstate& state) {
  StateValues values;
  const char* what = nullptr;
  // Only StateReading::read leaves the switch; each refusal listed returns before a block is
  // allocated or overwritten.
  switch (deserializeState(reinterpret_cast<const unsigned char*>(bytes), size, values, &what)) {
    case StateReading::read:
      break;
    case StateReading::wrongSize:
      return failWith(instance, "%s: The size does not match a serialized state of %d bytes.",
                      function, static_cast<int>(serializedStateSize));
    case StateReading::wrongMagic:
      return failWith(instance, "%s: The bytes are not a serialized Ostrel state.", function);
    case StateReading::wrongVersion:
      return failWith(instance, "%s: The serialized state has another format version; expected %d.",
                      function, static_cast<int>(stateFormatVersion));
    case StateReading::wrongChecksum:
      return failWith(instance, "%s: The serialized state is damaged: its checksum does not match.",
                      function);
    case StateReading::wrongGuid:
      return failWith(instance, "%s: The serialized state is of another unit: its GUID is not %s.",
                      function, modelGuid);
    case StateReading::impossibleValue:
      return failWith(instance, "%s: The serialized state holds a %s that no run can produce.",
                      function, what);
  }
  // The two interfaces run the model apart (a co-simulation instance holds
  // its state one local step ahead), so a state goes back to its own; the
  // states an instance issues itself are all of its interface.
  const bool modelExchange = instance.fmuType == fmi2ModelExchange;
  if (values.modelExchange != modelExchange) {
    return failWith(instance, "%s: The state was saved by a %s instance, not a %s one.", function,
                    values.modelExchange ? "Model Exchange" : "co-simulation",
                    modelExchange ? "Model Exchange" : "co-simulation");
  }
  // Comes after the interface test, so a state of the other interface neither adds a block nor
  // replaces the values of an existing one.
  IssuedFmuState* issued = stateToFill(instance, state, function);
  if (issued == nullptr) return fmi2Error;
  issued->values = values;
  state = issued;
  return fmi2OK;
}
