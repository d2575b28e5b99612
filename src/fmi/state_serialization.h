// The values of a saved FMU state and their serialized form: a fixed
// little-endian layout, written byte by byte with doubles as their IEEE
// bits, so that a state written by one platform's library reads in another's.
#ifndef OSTREL_STATE_SERIALIZATION_H
#define OSTREL_STATE_SERIALIZATION_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "fmi/saved_record.h"
#include "ostrel_interface.h"
#include "ostrel_state_layout.h"

// What a later call reads and a run changes. References are not values:
// the record is either unbound (never initialized) or bound as
// modelInitialize binds it, with derivatives bound after the first step.
struct StateValues {
  bool modelBound;
  bool derivativesBound;
  bool simulationFinished;  // errorStatus is "Simulation finished", else null
  bool modelExchange;       // saved by a Model Exchange instance, else co-simulation
#define OSTREL_STATE_MEMBER(member, type, io, field) type member;
  OSTREL_SAVED_RECORD(OSTREL_STATE_MEMBER)
#undef OSTREL_STATE_MEMBER
  StateVector modelState;
  VariableValues variables;
  std::array<double, realOutputReferences.size()> outputHolds;
};

constexpr char stateMagic[8] = {'O', 'S', 'T', 'R', 'E', 'L', 'S', 'T'};
constexpr uint32_t stateFormatVersion = 1;

// The serialized form, in order: magic, version, GUID (38 characters), the
// binding flags, the error status, the record's saved values, the model's
// variables, the state, the instance's variables, the output holds and the
// checksum.
constexpr std::size_t stateVersionOffset = sizeof(stateMagic);
constexpr std::size_t stateGuidOffset = stateVersionOffset + 4;
constexpr std::size_t stateFlagsOffset = stateGuidOffset + 38;
constexpr std::size_t stateErrorStatusOffset = stateFlagsOffset + 1;
constexpr std::size_t stateRecordOffset = stateErrorStatusOffset + 1;

// The offset of each saved value of the record in the serialized form.
struct SavedRecordOffsets {
#define OSTREL_OFFSET_MEMBER(member, type, io, field) std::size_t member;
  OSTREL_SAVED_RECORD(OSTREL_OFFSET_MEMBER)
#undef OSTREL_OFFSET_MEMBER
  std::size_t end;
};
constexpr SavedRecordOffsets savedRecordOffsets = [] {
  SavedRecordOffsets offsets{};
  std::size_t offset = stateRecordOffset;
#define OSTREL_OFFSET_OF(member, type, io, field) \
  offsets.member = offset;                        \
  offset += sizeof(type);
  OSTREL_SAVED_RECORD(OSTREL_OFFSET_OF)
#undef OSTREL_OFFSET_OF
  offsets.end = offset;
  return offsets;
}();
constexpr std::size_t stateModelVariablesOffset = savedRecordOffsets.end;
constexpr std::size_t stateStateOffset = stateModelVariablesOffset + modelVariableBytes;
constexpr std::size_t stateInstanceVariablesOffset = stateStateOffset + 8 * stateCount;
constexpr std::size_t stateOutputHoldsOffset = stateInstanceVariablesOffset + instanceVariableBytes;
constexpr std::size_t stateChecksumOffset =
    stateOutputHoldsOffset + 8 * realOutputReferences.size();
constexpr std::size_t serializedStateSize = stateChecksumOffset + 4;
// The size the build computed from the interface source, and documents.
static_assert(serializedStateSize == builtSerializedStateSize,
              "the build and the code must agree on the size of a serialized state");

// CRC-32 (the reflected polynomial 0xEDB88320 of zip and PNG) of size bytes.
uint32_t crc32(const unsigned char* bytes, std::size_t size);

// Writes the serializedStateSize bytes of values into out.
void serializeState(const StateValues& values, unsigned char* out);

enum class StateReading {
  read,
  wrongSize,
  wrongMagic,
  wrongVersion,
  wrongChecksum,
  wrongGuid,
  impossibleValue,
};

// Reads a serialized state of this unit into values, reading no byte at or
// past size. On impossibleValue, *what names the value that no run makes.
StateReading deserializeState(const unsigned char* bytes, std::size_t size, StateValues& values,
                              const char** what);

#endif
