// libFuzzer target: random bytes as a serialized FMU state of the FMI 3.0
// unit, given to fmi3DeserializeFMUState in a block of exactly their size,
// so that ASan reports any read past it. A refusal must leave the state as
// it was and send one message; since an error leaves the instance
// Terminated, it is reset and brought back to Step Mode. An accepted state
// must serialize to the very same bytes, be set and taken again unchanged,
// and, after a step, still be a state the unit accepts. Bytes of a state's
// size are tried a second time with the checksum behind the unit's tag made
// right, so that mutations reach the checks behind it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fmi/state_serialization.h"
#include "fmi3_functions.h"
#include "fmi3_state_driver.h"

namespace {

// The unit's tag before the instance's own form.
constexpr size_t tagSize = 8;

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fmi3DeserializeFMUState: %s\n", property);
  std::abort();
}

std::vector<fmi3Byte> serialized(fmi3Instance c, fmi3FMUState state) {
  size_t size = 0;
  require(fmi3SerializedFMUStateSize(c, state, &size) == fmi3OK, "no size of an issued state");
  std::vector<fmi3Byte> bytes(size);
  require(fmi3SerializeFMUState(c, state, bytes.data(), size) == fmi3OK,
          "an issued state is not serialized");
  return bytes;
}

// Back to Step Mode after an error left the instance Terminated.
void startAgain(fmi3Instance c) {
  require(fmi3Reset(c) == fmi3OK &&
              fmi3EnterInitializationMode(c, false, 0.0, 0.0, false, 0.0) == fmi3OK &&
              fmi3ExitInitializationMode(c) == fmi3OK,
          "the instance cannot start again");
  takeFmi3MessageCount();
}

void deserializeOnce(const fmi3Byte* bytes, size_t size) {
  const fmi3Instance c = fuzzedFmi3Instance();
  takeFmi3MessageCount();
  fmi3FMUState state = nullptr;
  const fmi3Status status = fmi3DeserializeFMUState(c, bytes, size, &state);
  if (status != fmi3OK) {
    require(status == fmi3Error, "a status other than fmi3OK or fmi3Error");
    require(state == nullptr, "a refused state was handed out");
    require(takeFmi3MessageCount() == 1, "a refusal without exactly one message");
    startAgain(c);
    return;
  }
  require(state != nullptr, "no state for accepted bytes");
  require(takeFmi3MessageCount() == 0, "a message for accepted bytes");
  const std::vector<fmi3Byte> original(bytes, bytes + size);
  require(serialized(c, state) == original, "the state serializes to other bytes");

  require(fmi3SetFMUState(c, state) == fmi3OK, "an issued state is not set");
  fmi3FMUState taken = nullptr;
  require(fmi3GetFMUState(c, &taken) == fmi3OK, "the set state cannot be taken");
  require(serialized(c, taken) == original, "the set state is taken back changed");

  // A step from whatever time the state holds; it may be refused.
  fmi3Boolean event = false, terminate = false, early = false;
  double last = 0.0;
  const fmi3Status step = fmi3DoStep(c, fmi3Time(c), 1e-4, true, &event, &terminate, &early, &last);
  require(step == fmi3OK || step == fmi3Error, "a step status other than fmi3OK or fmi3Error");
  require(fmi3GetFMUState(c, &taken) == fmi3OK, "the state after a step cannot be taken");
  const std::vector<fmi3Byte> after = serialized(c, taken);
  fmi3FMUState again = nullptr;
  require(fmi3DeserializeFMUState(c, after.data(), after.size(), &again) == fmi3OK,
          "the state after a step is refused");

  for (fmi3FMUState* held : {&state, &taken, &again}) {
    require(fmi3FreeFMUState(c, held) == fmi3OK && *held == nullptr, "a state is not freed");
  }
  if (step != fmi3OK) startAgain(c);
  takeFmi3MessageCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  deserializeOnce(reinterpret_cast<const fmi3Byte*>(data), size);
  if (size == tagSize + serializedStateSize) {
    std::vector<unsigned char> sealed(data, data + size);
    const uint32_t crc = crc32(sealed.data() + tagSize, serializedStateSize - 4);
    for (int i = 0; i < 4; ++i) sealed[size - 4 + i] = static_cast<unsigned char>(crc >> (8 * i));
    deserializeOnce(reinterpret_cast<const fmi3Byte*>(sealed.data()), size);
  }
  return 0;
}
