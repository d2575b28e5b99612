// The values of a saved FMU state and their serialized form: a fixed
// little-endian layout, written byte by byte with doubles as their IEEE
// bits, so that a state written by one platform's library reads in another's.
#ifndef OSTREL_STATE_SERIALIZATION_H
#define OSTREL_STATE_SERIALIZATION_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "ostrel_interface.h"
#include "ostrel_state_layout.h"

// What a later call reads and a run changes. References are not values:
// the record is either unbound (never initialized) or bound as
// modelInitialize binds it, with derivatives bound after the first step.
struct StateValues {
  bool modelBound;
  bool derivativesBound;
  bool simulationFinished;  // errorStatus is "Simulation finished", else null
  uint8_t stopRequested;
  int32_t simTimeStep;
  uint32_t clockTick0;
  uint32_t clockTickHigh0;
  uint32_t clockTick1;
  uint32_t clockTickHigh1;
  double targetTime;
  double derivativeWork;
  double stepSize;
  double modelTime;
  double modelState;
  VariableValues variables;
  std::array<double, realOutputReferences.size()> outputHolds;
};

constexpr char stateMagic[8] = {'O', 'S', 'T', 'R', 'E', 'L', 'S', 'T'};
constexpr uint32_t stateFormatVersion = 1;
// Magic, version, GUID (38 characters), flags, error status, stop flag, mode,
// four counts, the record's four doubles, the model's variables, the state,
// the instance's variables, the output holds, checksum.
constexpr std::size_t serializedStateSize = 8 + 4 + 38 + 1 + 1 + 1 + 4 + 4 * 4 + 4 * 8 +
                                            modelVariableBytes + 8 + instanceVariableBytes +
                                            8 * realOutputReferences.size() + 4;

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
