// libFuzzer target: random bytes as a serialized FMU state, given to
// fmi2DeSerializeFMUstate in a block of exactly their size, so that ASan
// reports any read past it. A refusal must leave the state null and send
// one message. An accepted state must serialize to the very same bytes, be
// set and taken again unchanged, and, after a step, still be a state the
// unit accepts. Bytes of a state's size are tried a second time with their
// checksum made right, so that mutations reach the checks behind it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fmi/state_serialization.h"
#include "fmi2_functions.h"
#include "fmu_state_driver.h"
#include "ostrel_interface.h"

namespace {

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fmi2DeSerializeFMUstate: %s\n", property);
  std::abort();
}

std::vector<fmi2Byte> serialized(fmi2Component c, fmi2FMUstate state) {
  size_t size = 0;
  require(fmi2SerializedFMUstateSize(c, state, &size) == fmi2OK, "no size of an issued state");
  std::vector<fmi2Byte> bytes(size);
  require(fmi2SerializeFMUstate(c, state, bytes.data(), size) == fmi2OK,
          "an issued state is not serialized");
  return bytes;
}

void deSerializeOnce(const fmi2Byte* bytes, size_t size) {
  const fmi2Component c = fuzzedInstance();
  takeMessageCount();
  fmi2FMUstate state = nullptr;
  const fmi2Status status = fmi2DeSerializeFMUstate(c, bytes, size, &state);
  if (status != fmi2OK) {
    require(status == fmi2Error, "a status other than fmi2OK or fmi2Error");
    require(state == nullptr, "a refused state was handed out");
    require(takeMessageCount() == 1, "a refusal without exactly one message");
    return;
  }
  require(state != nullptr, "no state for accepted bytes");
  require(takeMessageCount() == 0, "a message for accepted bytes");
  const std::vector<fmi2Byte> original(bytes, bytes + size);
  require(serialized(c, state) == original, "the state serializes to other bytes");

  require(fmi2SetFMUstate(c, state) == fmi2OK, "an issued state is not set");
  fmi2FMUstate taken = nullptr;
  require(fmi2GetFMUstate(c, &taken) == fmi2OK, "the set state cannot be taken");
  require(serialized(c, taken) == original, "the set state is taken back changed");

  // A step from whatever time the state holds; it may be refused.
  fmi2Real time = 0.0;
  require(fmi2GetReal(c, &timeReference, 1, &time) == fmi2OK, "the time cannot be read");
  const fmi2Status step = fmi2DoStep(c, time, 1e-4, fmi2True);
  require(step == fmi2OK || step == fmi2Error, "a step status other than fmi2OK or fmi2Error");
  require(fmi2GetFMUstate(c, &taken) == fmi2OK, "the state after a step cannot be taken");
  const std::vector<fmi2Byte> after = serialized(c, taken);
  fmi2FMUstate again = nullptr;
  require(fmi2DeSerializeFMUstate(c, after.data(), after.size(), &again) == fmi2OK,
          "the state after a step is refused");
  takeMessageCount();

  for (fmi2FMUstate* held : {&state, &taken, &again}) {
    require(fmi2FreeFMUstate(c, held) == fmi2OK && *held == nullptr, "a state is not freed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  deSerializeOnce(reinterpret_cast<const fmi2Byte*>(data), size);
  if (size == serializedStateSize) {
    std::vector<unsigned char> sealed(data, data + size);
    const uint32_t crc = crc32(sealed.data(), size - 4);
    for (int i = 0; i < 4; ++i) sealed[size - 4 + i] = static_cast<unsigned char>(crc >> (8 * i));
    deSerializeOnce(reinterpret_cast<const fmi2Byte*>(sealed.data()), size);
  }
  return 0;
}
