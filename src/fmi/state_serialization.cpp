#include "fmi/state_serialization.h"

#include <cstring>

#include "model/model_data.h"
#include "ostrel_interface.h"

static_assert(sizeof(modelGuid) - 1 == 38, "the layout holds a GUID of 38 characters");

namespace {

uint64_t bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double doubleOf(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

constexpr std::size_t versionOffset = stateVersionOffset;
constexpr std::size_t guidOffset = stateGuidOffset;
constexpr std::size_t payloadOffset = stateFlagsOffset;
constexpr std::size_t checksumOffset = stateChecksumOffset;

constexpr uint8_t modelBoundFlag = 1;
constexpr uint8_t derivativesBoundFlag = 2;
constexpr uint8_t modelExchangeFlag = 4;

struct Writer {
  unsigned char* out;
  void byte(uint8_t value) { *out++ = value; }
  void text(const char* value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) byte(static_cast<uint8_t>(value[i]));
  }
  void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
  void u32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) byte(static_cast<uint8_t>(value >> shift));
  }
  void u64(uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) byte(static_cast<uint8_t>(value >> shift));
  }
  void real(double value) { u64(bitsOf(value)); }
  void reals(const StateVector& values) {
    for (double value : values) real(value);
  }
};

struct Reader {
  const unsigned char* in;
  uint8_t byte() { return *in++; }
  void text(char* value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) value[i] = static_cast<char>(byte());
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  uint32_t u32() {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) value |= static_cast<uint32_t>(byte()) << shift;
    return value;
  }
  uint64_t u64() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 8) value |= static_cast<uint64_t>(byte()) << shift;
    return value;
  }
  double real() { return doubleOf(u64()); }
  StateVector reals() {
    StateVector values{};
    for (double& value : values) value = real();
    return values;
  }
};

uint32_t readU32At(const unsigned char* bytes, std::size_t offset) {
  return Reader{bytes + offset}.u32();
}

// Whether the GUID bytes, which must be there, are this unit's.
bool holdsThisGuid(const unsigned char* bytes) {
  return std::memcmp(bytes + guidOffset, modelGuid, 38) == 0;
}

// A record that was never initialized is all zero; only the signals and the
// instance's own values can differ.
bool isZero(double value) { return bitsOf(value) == 0; }
bool isZero(const StateVector& values) {
  for (double value : values) {
    if (!isZero(value)) return false;
  }
  return true;
}
template <class Integer>
bool isZero(Integer value) {
  return value == 0;
}

bool isClearedRecord(const StateValues& v) {
  bool cleared = !v.derivativesBound && !v.simulationFinished;
#define OSTREL_CLEARED(member, type, io, field) cleared = cleared && isZero(v.member);
  OSTREL_SAVED_RECORD(OSTREL_CLEARED)
#undef OSTREL_CLEARED
  return cleared;
}

// The name of a value that no run of this unit produces, or null.
const char* impossibleValue(const StateValues& v, uint8_t flags, uint8_t errorStatus) {
  if ((flags & ~(modelBoundFlag | derivativesBoundFlag | modelExchangeFlag)) != 0 ||
      ((flags & derivativesBoundFlag) != 0 && (flags & modelBoundFlag) == 0)) {
    return "binding flags";
  }
  if (errorStatus > 1) return "error status";
  // The format can carry the end of a simulation, but no routine of this
  // model ends one; a unit that took such a state could never reset.
  if (errorStatus == 1) return "\"Simulation finished\" error status";
  // Nor does any routine request a stop, which no reset clears either.
  if (v.stopRequested != 0) return "stop flag";
  if (v.simTimeStep != minorTimeStep && v.simTimeStep != majorTimeStep) return "mode";
  if (const char* name = impossibleVariable(v.variables)) return name;
  if (!v.modelBound) return isClearedRecord(v) ? nullptr : "uninitialized model record";
  // Minor mode lasts only while a step evaluates the derivative: no call
  // sees it in an initialized record.
  if (v.simTimeStep != majorTimeStep) return "minor mode in an initialized record";
  if (bitsOf(v.stepSize) != bitsOf(localStepSize)) {
    return "step size";
  }
  // The first step binds derivatives, and nothing but initialization unbinds
  // it. A bound record may show no steps: the count wraps to zero after 2^64.
  if (!v.derivativesBound && (v.clockTick0 != 0 || v.clockTickHigh0 != 0)) {
    return "derivatives binding";
  }
  return nullptr;
}

}  // namespace

uint32_t crc32(const unsigned char* bytes, std::size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void serializeState(const StateValues& v, unsigned char* out) {
  Writer w{out};
  for (char c : stateMagic) w.byte(static_cast<uint8_t>(c));
  w.u32(stateFormatVersion);
  for (std::size_t i = 0; i < 38; ++i) w.byte(static_cast<uint8_t>(modelGuid[i]));
  w.byte(static_cast<uint8_t>((v.modelBound ? modelBoundFlag : 0) |
                              (v.derivativesBound ? derivativesBoundFlag : 0) |
                              (v.modelExchange ? modelExchangeFlag : 0)));
  w.byte(v.simulationFinished ? 1 : 0);
#define OSTREL_WRITE(member, type, io, field) w.io(v.member);
  OSTREL_SAVED_RECORD(OSTREL_WRITE)
#undef OSTREL_WRITE
  writeModelVariables(w, v.variables);
  w.reals(v.modelState);
  writeInstanceVariables(w, v.variables);
  for (double hold : v.outputHolds) w.real(hold);
  w.u32(crc32(out, checksumOffset));
}

StateReading deserializeState(const unsigned char* bytes, std::size_t size, StateValues& values,
                              const char** what) {
  // Each test reads only bytes that the size tests before it have shown to
  // be there.
  if (size < sizeof(stateMagic)) return StateReading::wrongSize;
  if (std::memcmp(bytes, stateMagic, sizeof(stateMagic)) != 0) return StateReading::wrongMagic;
  if (size < guidOffset) return StateReading::wrongSize;
  if (readU32At(bytes, versionOffset) != stateFormatVersion) return StateReading::wrongVersion;
  if (size != serializedStateSize) {
    // A unit with other variables saves states of another size; its GUID,
    // not the size, is what to tell.
    if (size >= payloadOffset && !holdsThisGuid(bytes)) {
      return StateReading::wrongGuid;
    }
    return StateReading::wrongSize;
  }
  if (readU32At(bytes, checksumOffset) != crc32(bytes, checksumOffset)) {
    return StateReading::wrongChecksum;
  }
  if (!holdsThisGuid(bytes)) return StateReading::wrongGuid;

  Reader r{bytes + payloadOffset};
  StateValues v{};
  const uint8_t flags = r.byte();
  const uint8_t errorStatus = r.byte();
  v.modelBound = (flags & modelBoundFlag) != 0;
  v.derivativesBound = (flags & derivativesBoundFlag) != 0;
  v.modelExchange = (flags & modelExchangeFlag) != 0;
  v.simulationFinished = errorStatus == 1;
#define OSTREL_READ(member, type, io, field) v.member = r.io();
  OSTREL_SAVED_RECORD(OSTREL_READ)
#undef OSTREL_READ
  readModelVariables(r, v.variables);
  v.modelState = r.reals();
  readInstanceVariables(r, v.variables);
  for (double& hold : v.outputHolds) hold = r.real();
  if (const char* name = impossibleValue(v, flags, errorStatus)) {
    *what = name;
    return StateReading::impossibleValue;
  }
  values = v;
  return StateReading::read;
}
