/*
 * Draws random calls to the FMI 2.0 functions, mixing arguments that should work with ones that
 * should not. A round starts with nextCall, which picks the call and clears aimedAt; the matching
 * builder then assembles its arguments. Builders for calls on an instance draw a handle through
 * anyHandle, which records in aimedAt when the live instance was chosen. Handles, states and blobs
 * come from known, so that record has to be current before a builder runs. All choices consume one
 * random stream, so adding, removing or reordering a draw changes everything generated after it.
 */
#include "generator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

}  // namespace

// The guid is kept as a pointer and read again by instantiate, so the string has to outlive the
// generator. It needs at least one character, and one lowercase letter, or the spoilt variants
// built there would not differ from it as intended.
Generator::Generator(Random& random, const Known& known, const char* guid, std::string resources)
    : random(random),
      known(known),
      guid(guid),
      resources(std::move(resources)),
      neverIssued(new unsigned char[256]) {
  // The block is real memory with known contents, so a read through these pointers stays in bounds
  // and finds a fixed, non-zero pattern. The largest offset handed out is 25, in anyState, which
  // leaves 231 bytes behind it.
  std::memset(neverIssued.get(), 0xA5, 256);
}

// Walks the weights, subtracting each one the roll has passed. With weights 3, 0, 2 and a total of
// 5, a roll of 3 passes the first entry and becomes 0, is not below the 0 of the second, and lands
// on index 2. An entry of weight 0 is therefore never picked by the loop.
std::size_t Generator::nextCall(const std::vector<unsigned>& weights, unsigned totalWeight) {
  // Cleared for each call, since anyHandle only sets it for a live handle and would otherwise
  // leave the previous call's target in place.
  aimedAt = nullptr;
  std::size_t roll = random.below(totalWeight);
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (roll < weights[i]) return i;
    roll -= weights[i];
  }
  // Reached only if totalWeight exceeds the sum of the weights; the surplus then goes to the first
  // call.
  return 0;
}

// With a live instance, 65% of draws take it and each of the five cases below gets 7%; without
// one, each gets 20%. While nothing has been freed, the second case yields null as well, so the
// result is usable in every state of known.
Handle Generator::anyHandle() {
  if (known.live != nullptr && random.percent(65)) {
    ++liveChosen;
    aimedAt = known.live;
    return {known.live, "live"};
  }
  switch (random.below(5)) {
    case 0:
      return {nullptr, "null"};
    case 1:
      if (!known.freed.empty()) return {known.freed[random.below(known.freed.size())], "freed"};
      return {nullptr, "null"};
    case 2:
      return {neverIssued.get(), "never issued"};
    case 3:
      // Storage from new is aligned for ordinary objects, so an offset of 3 gives an address that
      // no instance could have.
      return {neverIssued.get() + 3, "never issued, misaligned"};
    default:
      return {reinterpret_cast<fmi2Component>(std::uintptr_t{16}), "never issued, unmapped"};
  }
}

// Twelve equally likely sources, from special values to ordinary ones. The default case stands for
// the single roll of 11 and gives 0 to 999 whole local steps.
double Generator::anyReal() {
  switch (random.below(12)) {
    case 0:
      return 0.0;
    case 1:
      return -0.0;
    case 2:
      return notANumber;
    case 3:
      return infinity;
    case 4:
      return -infinity;
    case 5:
      return std::numeric_limits<double>::max();
    case 6:
      return std::numeric_limits<double>::lowest();
    case 7:
      return std::numeric_limits<double>::denorm_min();
    case 8:
      return random.uniform(-10.0, 10.0);
    case 9:
      return random.uniform(-1e6, 1e6);
    case 10: {
      // Any 64-bit pattern is a double, so this reaches subnormals, NaNs with unusual payloads and
      // magnitudes the ranges above rarely produce. Copying the bytes avoids the undefined
      // behaviour of a pointer cast.
      const std::uint64_t bits = random.bits();
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    default:
      return static_cast<double>(random.below(1000)) * localStepSize;
  }
}

fmi2ValueReference Generator::anyReference(fmi2ValueReference count) {
  // The count is tested first because an empty range has no index to draw. For a count of 0, every
  // result comes from the list below.
  if (count > 0 && random.percent(70)) {
    return static_cast<fmi2ValueReference>(random.below(count));
  }
  // The first entry is the smallest invalid reference. The last one is unrestricted and can land
  // below count by chance, so a caller must not assume that this branch yields an invalid
  // reference.
  const fmi2ValueReference outside[] = {count, count + 1, 0xFFFFFFFFu, 0x80000000u,
                                        static_cast<fmi2ValueReference>(random.bits())};
  return random.pick(outside);
}

std::size_t Generator::anyCount() {
  // Repeated entries act as weights: 1 comes up three times in eight, the others once each. Zero
  // is included so that empty arrays are tried too.
  const std::size_t counts[] = {0, 1, 1, 1, 2, 3, 4, 7};
  return random.pick(counts);
}

fmi2Integer Generator::anyInteger() {
  // The array is built before the pick, so the random bits are consumed even when another entry is
  // chosen.
  const fmi2Integer values[] = {0,
                                1,
                                2,
                                -1,
                                std::numeric_limits<fmi2Integer>::min(),
                                std::numeric_limits<fmi2Integer>::max(),
                                static_cast<fmi2Integer>(random.bits())};
  return random.pick(values);
}

fmi2String Generator::anyText() {
  // Static, so that the pointer returned stays valid after the call, as those to the literals do.
  static const std::string longText(3000, 't');
  const fmi2String texts[] = {"", "text", "%s%n%d", longText.c_str(), nullptr};
  return random.pick(texts);
}

template <>
fmi2Real Generator::anyValue<fmi2Real>() {
  return anyReal();
}
// fmi2Boolean is fmi2Integer's type, and draws from the same values.
template <>
fmi2Integer Generator::anyValue<fmi2Integer>() {
  return anyInteger();
}
template <>
fmi2String Generator::anyValue<fmi2String>() {
  return anyText();
}

// Null, an issued state, a freed one or one of an earlier instance, or a
// pointer that was never a state.
fmi2FMUstate Generator::anyState() {
  // An issued state has two of the six cases. While none exist those give null, raising its share
  // from one in six to one in two.
  switch (random.below(6)) {
    case 0:
      return nullptr;
    case 1:
    case 2:
      if (!known.states.empty()) return known.states[random.below(known.states.size())].handle;
      return nullptr;
    case 3:
      if (!known.oldStates.empty()) return known.oldStates[random.below(known.oldStates.size())];
      return neverIssued.get();
    case 4:
      // Gives offsets 0, 1, 8, 9, 16, 17, 24 and 25; the odd ones are misaligned.
      return neverIssued.get() + 8 * random.below(4) + random.below(2);
    default:
      return reinterpret_cast<fmi2FMUstate>(std::uintptr_t{16});
  }
}

// Bytes for fmi2DeSerializeFMUstate: a serialized state, one with a bit
// flipped, cut or lengthened, or random bytes; valid tells which.
std::vector<fmi2Byte> Generator::anyBlob(const Blob*& valid, const char*& kind) {
  // Set again only for an untouched blob. It then points into known.blobs, so it must not be used
  // after that container changes.
  valid = nullptr;
  const Blob* blob = known.blobs.empty() ? nullptr : &known.blobs[random.below(known.blobs.size())];
  // With a blob at hand, rolls 0 to 3 return it intact, 4 and 5 flip a bit, 6 changes the length
  // and 7 to 9 make random bytes. Without one, every roll ends in random bytes.
  const std::size_t roll = random.below(10);
  if (blob != nullptr && roll < 4) {
    valid = blob;
    kind = "serialized state";
    return blob->bytes;
  }
  if (blob != nullptr && roll < 6) {
    std::vector<fmi2Byte> bytes = blob->bytes;
    // The exclusive or changes exactly one bit, so the result always differs from the source. The
    // blob must not be empty, as an index is drawn from its size.
    bytes[random.below(bytes.size())] ^= static_cast<fmi2Byte>(1u << random.below(8));
    kind = "serialized state with a bit flipped";
    return bytes;
  }
  if (blob != nullptr && roll < 7) {
    std::vector<fmi2Byte> bytes = blob->bytes;
    // Never keeps the original length: 100 bytes become 0 to 99, or 101 to 108 with zeros
    // appended.
    bytes.resize(random.percent(50) ? random.below(bytes.size())
                                    : bytes.size() + 1 + random.below(8));
    kind = "serialized state cut or lengthened";
    return bytes;
  }
  // The true size is listed twice, so that a quarter of these get past a check of the length
  // alone.
  const std::size_t sizes[] = {0, 1, 7, 8, 12, serializedStateSize, serializedStateSize, 300};
  std::vector<fmi2Byte> bytes(random.pick(sizes));
  for (fmi2Byte& b : bytes) b = static_cast<fmi2Byte>(random.bits());
  // Often behind a real header, so that the later checks are reached.
  if (blob != nullptr && random.percent(50)) {
    // The minimum keeps the copy inside short buffers: with 7 bytes, only 7 are copied. Stored
    // blobs must hold at least 50 bytes for the longer ones. The result is still reported as not
    // valid.
    std::copy(blob->bytes.begin(), blob->bytes.begin() + std::min<std::size_t>(50, bytes.size()),
              bytes.begin());
  }
  kind = "random bytes";
  return bytes;
}

DebugLoggingCall Generator::setDebugLogging() {
  DebugLoggingCall call{anyHandle(), fmi2False, {}, false};
  // The last two are neither fmi2False nor fmi2True.
  const fmi2Boolean values[] = {fmi2False, fmi2True, 2, -1};
  call.on = random.pick(values);
  const std::size_t n = random.below(4);
  const fmi2String names[] = {"logAll", "logStatusError", "info", "%s"};
  for (std::size_t i = 0; i < n; ++i) call.categories.push_back(random.pick(names));
  // Drawn separately from the list, so null can be combined with a non-zero number of categories.
  call.nullCategories = random.percent(20);
  return call;
}

// A call that would succeed, with some of its arguments then spoilt.
void Generator::instantiate(InstantiateCall& call) {
  // Half of the calls skip every spoiling branch below. In the rest each argument is spoilt by its
  // own draw, so several can be wrong at once. The choice member records what was done to each,
  // for the outcome to be judged by.
  const bool spoil = random.percent(50);

  static const std::string longName(300, 'n');
  const char* goodNames[] = {"unit",           "sequence",          "x%s%n%d",
                             longName.c_str(), "\xc3\xa9t\xc3\xa9", "?"};
  const char* badNames[] = {nullptr, ""};
  InstantiateChoice& choice = call.choice;
  choice.nameRefused = spoil && random.percent(25);
  choice.name = choice.nameRefused ? random.pick(badNames) : random.pick(goodNames);

  // The variants live in the call because call.guid may point into them. That is why the call is
  // filled in place: copying or moving it afterwards could leave such pointers aimed at the old
  // object.
  call.upper = guid;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& ch : call.upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  call.shortGuid = std::string(guid).substr(0, std::strlen(guid) - 1);
  call.longGuid = std::string(guid) + "0";
  const char* badGuids[] = {nullptr,
                            "",
                            call.upper.c_str(),
                            call.shortGuid.c_str(),
                            call.longGuid.c_str(),
                            "{00000000-0000-0000-0000-000000000000}"};
  choice.guidRefused = spoil && random.percent(25);
  call.guid = choice.guidRefused ? random.pick(badGuids) : guid;

  call.resources = resources;
  static const std::string longPath(1024, 'p');
  static const std::string longUri = "file:///" + std::string(1100, 'q');
  const char* goodLocations[] = {call.resources.c_str(),
                                 nullptr,
                                 "file:///tmp/ostrel/resources",
                                 "file:/tmp/x",
                                 "file://localhost/tmp/x",
                                 "/tmp/plain path",
                                 "relative/dir"};
  const char* badLocations[] = {"",
                                "http://host/resources",
                                "https://host",
                                "ftp://host/r",
                                longPath.c_str(),
                                longUri.c_str()};
  // Empty with one separator, not with the other: only checked for
  // consistency.
  const char* platformLocations[] = {"file:///",    "file:/",      "file://localhost/",
                                     "file:///%zz", "file:///%2F", "file:////"};
  choice.location = Location::fits;
  call.resourceLocation = random.pick(goodLocations);
  // The branches are tried in turn, so later ones share what is left: of the spoilt calls 25% are
  // refused, 7.5% take a platform location and about 10% a random one.
  if (spoil && random.percent(25)) {
    choice.location = Location::refused;
    call.resourceLocation = random.pick(badLocations);
  } else if (spoil && random.percent(10)) {
    choice.location = Location::unknown;
    call.resourceLocation = random.pick(platformLocations);
  } else if (spoil && random.percent(15)) {
    // Random bytes behind a random prefix: the outcome is not predicted,
    // only checked for consistency.
    const char* prefixes[] = {"", "file:///", "file:/", "file://localhost/", "http", "ftp"};
    call.randomLocation = random.pick(prefixes);
    const std::size_t length = random.below(1200);
    for (std::size_t i = 0; i < length; ++i) {
      // Draws 1 to 255, leaving out 0, which would end the C string early.
      call.randomLocation.push_back(static_cast<char>(1 + random.below(255)));
    }
    // Taken only after the loop, since appending may move the string's storage.
    call.resourceLocation = call.randomLocation.c_str();
    choice.location = Location::unknown;
  }

  const Record goodRecords[] = {Record::full, Record::withoutStepFinished};
  const Record silentRecords[] = {Record::none, Record::withoutLogger};
  call.record = spoil && random.percent(20) ? random.pick(silentRecords) : random.pick(goodRecords);
  choice.silent = call.record == Record::none || call.record == Record::withoutLogger;
  call.type = random.percent(50) ? fmi2CoSimulation : fmi2ModelExchange;
  call.visible = random.percent(50) ? fmi2True : fmi2False;
  const fmi2Boolean loggingValues[] = {fmi2False, fmi2True, 2};
  call.loggingOn = random.pick(loggingValues);
}

ExperimentCall Generator::setupExperiment() {
  ExperimentCall call{};
  call.h = anyHandle();
  const double starts[] = {0.0,    -0.0,    1e-7,       -1e-7,    5e-8,
                           1.5e-7, -1.5e-7, notANumber, infinity, 1.0};
  // Four in five starts come from the list, which clusters on both sides of zero and of 1e-7 in
  // either sign.
  call.start = random.percent(80) ? random.pick(starts) : anyReal();
  call.toleranceDefined = random.percent(50);
  call.stopDefined = random.percent(50);
  // Tolerance and stop are drawn whatever the two flags say, so a value marked as undefined may
  // well be NaN or infinite.
  call.tolerance = anyReal();
  call.stop = anyReal();
  return call;
}

StepCall Generator::doStep() {
  StepCall call{};
  call.h = anyHandle();
  double stepSize = 0.0;
  // Four rolls in ten give a whole number of local steps, from 0 up to and including
  // maxLocalSteps; the others aim at rounding, sign, range and special values.
  switch (random.below(10)) {
    case 0:
    case 1:
    case 2:
    case 3:
      stepSize = static_cast<double>(random.below(maxLocalSteps + 1)) * localStepSize;
      break;
    case 4:
      // The multiple stops at maxLocalSteps - 1, so the small excess cannot push it past the
      // maximum. With a multiple of 0, the negative offset gives a size just below zero.
      stepSize = static_cast<double>(random.below(maxLocalSteps)) * localStepSize +
                 random.pick({4e-12, -4e-12});
      break;
    case 5:
      stepSize = random.pick({-1e-5, 5e-6, 4e-6, 1e-5 + 2e-11, -0.0});
      break;
    case 6:
      // Huge steps that must be refused.
      stepSize = random.pick(
          {21474.83648, 21475.83647, 42949.67296, 1e300, std::numeric_limits<double>::max()});
      break;
    case 7:
      stepSize = random.pick({notANumber, infinity, -infinity});
      break;
    case 8:
      stepSize = random.uniform(0.0, 1e5);
      break;
    default:
      stepSize = anyReal();
      break;
  }
  // A step that would be accepted with too many local steps, at any point
  // (so under the largest tolerance), is replaced.
  if (isAcceptedStep(infinity, stepSize) && localStepsOf(stepSize) > maxLocalSteps) {
    stepSize = static_cast<double>(random.below(maxLocalSteps + 1)) * localStepSize;
  }
  call.stepSize = stepSize;
  double point = anyReal();
  // known.time is used only when the handle drawn is live. The remaining quarter, and all other
  // handles, keep the arbitrary point.
  if (known.isLive(call.h.value) && random.percent(75)) {
    const double offsets[] = {0.0, 0.0, 0.0, 5e-12, -5e-12, 2e-11, -1e-3, 5e-9, -2e-8};
    point = known.time + random.pick(offsets);
    // One rounding off, as a master that multiplies its steps is.
    if (random.percent(10)) {
      // Replaces the offset point instead of adding to it. From a time of 1.0 it gives the next
      // double, 1 + 2^-52, or the previous one, 1 - 2^-53.
      point = std::nextafter(known.time, random.percent(50) ? infinity : -infinity);
    }
  }
  call.point = point;
  call.noPriorState = random.percent(50);
  return call;
}

StateCall Generator::getFMUstate() {
  const Handle h = anyHandle();
  Buffer<fmi2FMUstate> out(1, random.percent(10));
  const fmi2FMUstate given = anyState();
  // The function receives a pointer to a state that may already hold one, so the element is filled
  // beforehand. The same value is kept in the call, as the element may be overwritten.
  if (!out.isNull()) *out.data() = given;
  return StateCall{h, given, std::move(out)};
}

StateCall Generator::setFMUstate() {
  const Handle h = anyHandle();
  const fmi2FMUstate given = anyState();
  // This function takes the state by value, so the buffer is an empty null one that only fills the
  // shared call type.
  return StateCall{h, given, Buffer<fmi2FMUstate>(0, true)};
}

// Freeing also takes a pointer to a state, so the arguments have the same form.
StateCall Generator::freeFMUstate() { return getFMUstate(); }

SizeCall Generator::serializedFMUstateSize() {
  const Handle h = anyHandle();
  Buffer<std::size_t> size(1, random.percent(10));
  const fmi2FMUstate given = anyState();
  return SizeCall{h, std::move(size), given};
}

SerializeCall Generator::serializeFMUstate() {
  const Handle h = anyHandle();
  // Two entries in five are the exact size; the others are 1 to 16 bytes too long, one byte short,
  // or a multiple of 16 from 0 to 112. The buffer is created with the same n, so the size passed
  // matches its storage.
  const std::size_t sizes[] = {serializedStateSize, serializedStateSize,
                               serializedStateSize + 1 + random.below(16), serializedStateSize - 1,
                               anyCount() * 16};
  const std::size_t n = random.pick(sizes);
  Buffer<fmi2Byte> bytes(n, random.percent(10));
  const fmi2FMUstate given = anyState();
  return SerializeCall{h, n, std::move(bytes), given};
}

DeserializeCall Generator::deSerializeFMUstate() {
  const Handle h = anyHandle();
  const Blob* valid = nullptr;
  const char* kind = "";
  std::vector<fmi2Byte> source = anyBlob(valid, kind);
  // The buffer can be null even when valid is set, and so can the handle or the output. A non-null
  // valid therefore describes the bytes alone and does not promise success.
  Buffer<fmi2Byte> bytes(source.size(), random.percent(10));
  if (!bytes.isNull()) std::copy(source.begin(), source.end(), bytes.data());
  Buffer<fmi2FMUstate> out(1, random.percent(10));
  const fmi2FMUstate given = anyState();
  if (!out.isNull()) *out.data() = given;
  // Moving source here leaves valid intact, since that points into known.blobs and not into this
  // copy.
  return DeserializeCall{h,    valid, kind, std::move(source), std::move(bytes), std::move(out),
                         given};
}

DirectionalDerivativeCall Generator::getDirectionalDerivative() {
  const Handle h = anyHandle();
  const std::size_t unknowns = anyCount();
  const std::size_t knowns = anyCount();
  // The four arrays become null independently, so all are present in about 41% of calls (0.8 to
  // the fourth power). The braces matter: they fix the order of the draws from left to right,
  // which parentheses would not.
  DirectionalDerivativeCall call{h,
                                 unknowns,
                                 knowns,
                                 Buffer<fmi2ValueReference>(unknowns, random.percent(20)),
                                 Buffer<fmi2ValueReference>(knowns, random.percent(20)),
                                 Buffer<fmi2Real>(knowns, random.percent(20)),
                                 Buffer<fmi2Real>(unknowns, random.percent(20))};
  // Half of the calls ask for the outputs by the inputs, as a master of
  // either interface may; the others keep the pattern, which names no
  // variable.
  if (random.percent(50)) {
    if (!call.unknownRefs.isNull()) std::fill_n(call.unknownRefs.data(), unknowns, yReference);
    if (!call.knownRefs.isNull()) std::fill_n(call.knownRefs.data(), knowns, uReference);
    if (!call.seeds.isNull()) {
      for (std::size_t j = 0; j < knowns; ++j) call.seeds.data()[j] = anyReal();
    }
  }
  return call;
}

NewDiscreteStatesCall Generator::newDiscreteStates() {
  // Drawn in its own statement, as in the other builders, so that the handle comes first in the
  // random stream.
  const Handle h = anyHandle();
  return NewDiscreteStatesCall{h, Buffer<fmi2EventInfo>(1, random.percent(20))};
}

IntegratorStepCall Generator::completedIntegratorStep() {
  const Handle h = anyHandle();
  Buffer<fmi2Boolean> enterEvent(1, random.percent(20));
  Buffer<fmi2Boolean> terminate(1, random.percent(20));
  const fmi2Boolean noSetPrior = random.percent(50);
  return IntegratorStepCall{h, std::move(enterEvent), std::move(terminate), noSetPrior};
}

RealVectorCall Generator::realVector() {
  const Handle h = anyHandle();
  const std::size_t n = anyCount();
  return RealVectorCall{h, n, Buffer<fmi2Real>(n, random.percent(20))};
}

InputDerivativesCall Generator::setRealInputDerivatives() {
  const Handle h = anyHandle();
  const std::size_t n = anyCount();
  // All three arrays have n elements, and each can be null by itself. Nothing is written to them,
  // so they keep the contents Buffer gives them.
  return InputDerivativesCall{h, n, Buffer<fmi2ValueReference>(n, random.percent(20)),
                              Buffer<fmi2Integer>(n, random.percent(20)),
                              Buffer<fmi2Real>(n, random.percent(20))};
}

// The values array is never null here, since the function does not test
// it.
InputDerivativesCall Generator::getRealOutputDerivatives() {
  const Handle h = anyHandle();
  const std::size_t n = anyCount();
  InputDerivativesCall call{h, n, Buffer<fmi2ValueReference>(n, random.percent(20)),
                            Buffer<fmi2Integer>(n, random.percent(20)), Buffer<fmi2Real>(n, false)};
  // The null test in the condition skips the whole loop when there is no reference array. Only the
  // references are filled; the orders stay as Buffer leaves them.
  for (std::size_t i = 0; i < n && !call.vr.isNull(); ++i) {
    call.vr.data()[i] = anyReference(realVariableCount);
  }
  return call;
}

Reentry Generator::reentry(bool fromStepFinished) {
  // Applies to 4% of callbacks; the switch then shares these out. From stepFinished, free and
  // state get one part in six each, getter and step two each. From elsewhere only rolls 0 to 2
  // occur, so the choice is free or, twice as often, getter.
  if (!random.percent(4)) return Reentry::none;
  switch (random.below(fromStepFinished ? 6 : 3)) {
    case 0:
      return Reentry::free;
    case 1:
    case 2:
      return Reentry::getter;
    case 5:
      return Reentry::state;
    default:
      return Reentry::step;
  }
}

fmi2ValueReference Generator::nestedGetterReference() {
  // Always in range, unlike anyReference, and it needs realVariableCount to be above zero.
  return static_cast<fmi2ValueReference>(random.below(realVariableCount));
}

double Generator::nestedStepSize() {
  // A whole number of local steps from 0 to 100, with none of the spoilt sizes that doStep can
  // draw.
  return static_cast<double>(random.below(101)) * localStepSize;
}

const IssuedState* Generator::nestedStateToSet() {
  if (!known.states.empty() && random.percent(50)) {
    // Points into known.states, so it must be used before states are added or removed. Null means
    // that there is none to set, either by chance or because none was issued.
    return &known.states[random.below(known.states.size())];
  }
  return nullptr;
}
