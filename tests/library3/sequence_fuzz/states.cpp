// The FMU state functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "buffer.h"
#include "fuzzer.h"

// Fuzzes taking, restoring, freeing, measuring and serializing FMU states. States obtained here or
// by deserialize are recorded through takeState; freeing moves a handle from k.states to
// k.oldStates, after which using it must be refused. serialize stores its bytes in k.blobs, and
// deserialize draws from there, whole or spoiled. A state carries its time along this path, so
// that k.time is right again once the state is set.
void Fmi3SequenceFuzzer::getFMUState() {
  const Handle h = anyHandle();
  const bool nullOut = random.percent(5);
  fmi3FMUState given = random.percent(60) ? nullptr : anyState();
  begin(h, std::string("fmi3GetFMUState(") + h.kind + (nullOut ? ", null)" : ", state)"));
  Expected e;
  if (reaches(h.value, ruleOf("fmi3GetFMUState"), e)) {
    // A null state asks for a new one and a held state is filled again; a handle that is not
    // currently held must be refused.
    if (nullOut || (given != nullptr && k.issued(given) == nullptr)) e = reported();
  }
  // Starts as given, so that a refused call that writes to it is noticed.
  fmi3FMUState out = given;
  const fmi3Status status = f.getFMUState(h.value, nullOut ? nullptr : &out);
  if (status != fmi3OK) {
    EXPECT_EQ(out, given) << "a refused call changed its state argument";
  }
  if (!verify(h.value, true, status, e)) return;
  if (given != nullptr) {
    EXPECT_EQ(out, given) << "the state given is the one filled";
  } else {
    // Has to come before takeState, which records the handle as held.
    EXPECT_EQ(k.issued(out), nullptr) << "a new state has the address of a held one";
  }
  takeState(out, k.time, k.timeKnown);
}

void Fmi3SequenceFuzzer::setFMUState() {
  const Handle h = anyHandle();
  const fmi3FMUState state = anyState();
  begin(h, std::string("fmi3SetFMUState(") + h.kind + ")");
  Expected e;
  const IssuedState* issued = k.issued(state);
  if (reaches(h.value, ruleOf("fmi3SetFMUState"), e) && issued == nullptr) e = reported();
  // Copied before the call, so that what is used afterwards does not hang on a pointer into
  // k.states.
  const IssuedState held = issued != nullptr ? *issued : IssuedState{};
  const fmi3Status status = f.setFMUState(h.value, state);
  if (!verify(h.value, true, status, e)) return;
  // Only the time is taken over from the state; k.mode stays as it is.
  k.time = held.time;
  k.timeKnown = held.timeKnown;
  ++statesSet;
}

void Fmi3SequenceFuzzer::freeFMUState() {
  const Handle h = anyHandle();
  const bool nullArgument = random.percent(5);
  fmi3FMUState state = anyState();
  // The call clears state, so the handle is kept here to find its entry afterwards.
  const fmi3FMUState given = state;
  begin(h, std::string("fmi3FreeFMUState(") + h.kind + ")");
  Expected e;
  if (reaches(h.value, ruleOf("fmi3FreeFMUState"), e)) {
    // A null pointer argument is refused, but a pointer to a null state is accepted as nothing to
    // free.
    if (nullArgument || (state != nullptr && k.issued(state) == nullptr)) e = reported();
  }
  const fmi3Status status = f.freeFMUState(h.value, nullArgument ? nullptr : &state);
  if (!verify(h.value, true, status, e)) return;
  EXPECT_EQ(state, nullptr) << "a freed state's handle is not cleared";
  if (given == nullptr) return;
  k.states.erase(std::remove_if(k.states.begin(), k.states.end(),
                                [given](const IssuedState& s) { return s.handle == given; }),
                 k.states.end());
  k.oldStates.push_back(given);
}

void Fmi3SequenceFuzzer::serializedSize() {
  const Handle h = anyHandle();
  const fmi3FMUState state = anyState();
  Buffer<std::size_t> size(1, random.percent(5));
  begin(h, std::string("fmi3SerializedFMUStateSize(") + h.kind + ")");
  Expected e;
  if (reaches(h.value, ruleOf("fmi3SerializedFMUStateSize"), e)) {
    if (size.isNull() || k.issued(state) == nullptr) e = reported();
  }
  const fmi3Status status = f.serializedFMUStateSize(h.value, state, size.data());
  if (!verify(h.value, true, status, e)) return;
  EXPECT_EQ(*size.data(), stateSize);
}

void Fmi3SequenceFuzzer::serialize() {
  const Handle h = anyHandle();
  const fmi3FMUState state = anyState();
  const std::size_t r = random.below(100);
  // 80% of buffers fit exactly, 10% are 7 bytes too long and 10% too short. Only the short ones
  // must be refused.
  const std::size_t n = r < 80 ? stateSize : r < 90 ? stateSize + 7 : random.below(stateSize);
  Buffer<fmi3Byte> bytes(n, random.percent(5));
  begin(h, std::string("fmi3SerializeFMUState(") + h.kind + ", " + std::to_string(n) + " bytes)");
  Expected e;
  const IssuedState* issued = k.issued(state);
  if (reaches(h.value, ruleOf("fmi3SerializeFMUState"), e)) {
    if (bytes.isNull() || issued == nullptr || n < stateSize) e = reported();
  }
  const IssuedState held = issued != nullptr ? *issued : IssuedState{};
  const fmi3Status status = f.serializeFMUState(h.value, state, bytes.data(), n);
  if (!verify(h.value, true, status, e)) return;
  const auto* written = reinterpret_cast<const unsigned char*>(bytes.data());
  // Runs only for the longer buffer: its 7 extra bytes must still hold the fill pattern.
  for (std::size_t i = stateSize; i < n; ++i) {
    EXPECT_EQ(written[i], Buffer<fmi3Byte>::pattern) << "a byte written past the state";
  }
  // Keeps exactly stateSize bytes even from a longer buffer, as a blob with a tail would no longer
  // count as whole. The interface is stored because the other one must refuse the bytes.
  k.blobs.push_back(Blob{std::vector<fmi3Byte>(bytes.data(), bytes.data() + stateSize),
                         k.modelExchange, held.time, held.timeKnown});
  // Holds at most 32 blobs, dropping the oldest.
  if (k.blobs.size() > 32) k.blobs.erase(k.blobs.begin());
}

void Fmi3SequenceFuzzer::deserialize() {
  const Handle h = anyHandle();
  const std::size_t r = random.below(100);
  const Blob* whole = nullptr;
  const char* kind;
  std::vector<fmi3Byte> source;
  // With blobs at hand, r gives 50% whole, 15% damaged, 6% cut, 4% lengthened, 10% FMI 2.0 and 15%
  // random bytes. Without any, all r below 85 fall to the FMI 2.0 state.
  if (!k.blobs.empty() && r < 75) {
    const Blob& blob = k.blobs[random.below(k.blobs.size())];
    source = blob.bytes;
    if (r < 50) {
      whole = &blob;
      kind = "serialized state";
    } else if (r < 65) {
      // The mask runs from 1 to 255 and is never 0, so the byte really changes.
      source[random.below(source.size())] ^= static_cast<fmi3Byte>(1 + random.below(255));
      kind = "damaged state";
    } else if (r < 71) {
      source.resize(random.below(source.size()));
      kind = "cut state";
    } else {
      source.push_back(0);
      kind = "state with a byte more";
    }
  } else if (r < 85) {
    source = fmi2StateBytes;
    kind = "FMI 2.0 state";
  } else {
    source.resize(r < 93 ? stateSize : random.below(64));
    for (fmi3Byte& b : source) b = static_cast<fmi3Byte>(random.bits());
    kind = "random bytes";
  }
  Buffer<fmi3Byte> bytes(source.size(), random.percent(4));
  if (!bytes.isNull() && !source.empty()) std::memcpy(bytes.data(), source.data(), source.size());
  const bool nullOut = random.percent(4);
  const fmi3FMUState given = random.percent(60) ? nullptr : anyState();
  begin(h, std::string("fmi3DeserializeFMUState(") + h.kind + ", " + kind + ", " +
               std::to_string(source.size()) + " bytes)");
  Expected e;
  if (reaches(h.value, ruleOf("fmi3DeserializeFMUState"), e)) {
    // Only whole bytes written by the same interface may be accepted; whole stays null for the
    // other kinds.
    if (bytes.isNull() || nullOut || (given != nullptr && k.issued(given) == nullptr) ||
        whole == nullptr || whole->modelExchange != k.modelExchange) {
      e = reported();
    }
  }
  const Blob blob = whole != nullptr ? *whole : Blob{};
  fmi3FMUState out = given;
  const fmi3Status status =
      f.deserializeFMUState(h.value, bytes.data(), source.size(), nullOut ? nullptr : &out);
  if (status != fmi3OK) {
    EXPECT_EQ(out, given) << "a refused call changed its state argument";
  }
  if (!verify(h.value, true, status, e)) return;
  if (given != nullptr) {
    EXPECT_EQ(out, given);
  }
  // The new state holds the time of the blob, not the present one. k.time itself does not change
  // until the state is set.
  takeState(out, blob.time, blob.timeKnown);
  ++statesDeserialized;
}
