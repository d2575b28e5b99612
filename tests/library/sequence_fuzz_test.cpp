// A long, seeded, random sequence of FMI calls through the real library. It
// mixes valid and invalid handles (null, freed, never issued), null and
// exact-size arrays, in-range and out-of-range value references, NaN,
// infinities and huge step sizes, logging on and off, instances made and
// freed in any order, and FMU states issued, freed, of earlier instances or
// never issued, with serialized forms whole, damaged or random. After every
// call it checks what an importer relies on: the status is fmi2OK or
// fmi2Error and the one the call deserves; an error on the live instance
// made exactly one error message; a handle that is not the live instance
// made no callback at all; info messages came only with logging on; and the
// process is still there. Now and then a callback calls back into the unit,
// as real masters do: it frees the live instance (the call must then return
// fmi2Error with no callback after that one), reads a value, or takes a
// further step from stepFinished; those calls are judged as exactly. Run
// under the sanitizers and valgrind, it also proves that no call reads or
// writes what it must not.
//
// CI runs one fixed sequence. OSTREL_FUZZ_SEED and OSTREL_FUZZ_CALLS choose
// another, longer one; a failure names the seed and the call to replay. A
// seed replays the same sequence on the same build; the sanitizers' heap
// reuses addresses differently, so a freed handle that meets the live one
// again, and with it the rest of the sequence, can differ between builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "importer.h"
#include "unit_under_test.h"

namespace {

constexpr std::uint64_t defaultSeed = 20240611;
constexpr std::size_t defaultCalls = 100000;
// Accepted steps stay short so that a run is bounded in time; huge steps
// are passed only where the unit must refuse them.
constexpr std::int32_t maxLocalSteps = 2000;
// Below this many calls a sequence need not reach every function.
constexpr std::size_t callsForFullCoverage = 2000;

constexpr double localStepSize = 1e-5;
constexpr double timeTolerance = 1e-11;
constexpr double startTimeTolerance = 1e-7;
constexpr fmi2ValueReference realCount = 3;
constexpr fmi2ValueReference timeVr = 2;
// The bytes of a serialized FMU state, as the README documents them.
constexpr std::size_t serializedStateSize = 149;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

std::uint64_t fromEnvironment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || text[0] == '\0') return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (*end != '\0') {
    ADD_FAILURE() << name << " is not a number: " << text;
    return fallback;
  }
  return value;
}

std::string formatList(const char* pattern, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, pattern, args);
  return text;
}

[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  std::string text = formatList(pattern, args);
  va_end(args);
  return text;
}

bool sameReal(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// The step count as an importer derives it: the quotient plus a half,
// truncated; a value that is NaN or does not fit 32 bits counts as the
// smallest one.
std::int32_t localStepsOf(double stepSize) {
  const double whole = std::trunc(stepSize / localStepSize + 0.5);
  if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(whole);
}

// Both tests of a step allow 1e-11 up to 1 s, relative beyond, at most 1e-8.
double toleranceOf(double point, double stepSize) {
  return std::min(1e-8, timeTolerance * std::max(1.0, std::fabs(point + stepSize)));
}

bool isAcceptedStep(double point, double stepSize) {
  const std::int32_t n = localStepsOf(stepSize);
  return stepSize >= 0.0 && std::fabs(stepSize - static_cast<double>(n) * localStepSize) <=
                                toleranceOf(point, stepSize);
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine(seed) {}
  std::uint64_t bits() { return engine(); }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(engine() % n); }
  bool percent(unsigned p) { return below(100) < p; }
  double uniform(double low, double high) {
    return low + (high - low) * (static_cast<double>(engine() >> 11) * 0x1.0p-53);
  }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::mt19937_64 engine;
};

// An array of exactly count elements on the heap, so that the sanitizers
// and valgrind see any access past its end, or a null pointer. Its bytes
// start as a known pattern, so that a write the unit must not make shows.
template <class T>
class Buffer {
 public:
  static constexpr unsigned char pattern = 0xA5;
  Buffer(std::size_t n, bool null) : count(n), storage(null ? nullptr : new T[n]) {
    if (storage) std::memset(static_cast<void*>(storage.get()), pattern, n * sizeof(T));
  }
  T* data() { return storage.get(); }
  bool isNull() const { return storage == nullptr; }
  bool untouched() const {
    if (!storage) return true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(storage.get());
    for (std::size_t i = 0; i < count * sizeof(T); ++i) {
      if (bytes[i] != pattern) return false;
    }
    return true;
  }
  const std::size_t count;

 private:
  std::unique_ptr<T[]> storage;
};

// What one call is allowed to send.
struct Expected {
  bool statusKnown = true;
  fmi2Status status = fmi2OK;
  int errorLogs = 0;
  int infoLogs = 0;  // -1: any number, when infoAllowed
  bool infoAllowed = false;
  std::string name;
  int stepsFinished = 0;
};

struct Handle {
  fmi2Component value;
  const char* kind;
};

class SequenceFuzzer;

// The fuzzer that the unit's callbacks reach; the library takes one
// callback record per instance and no state of the test's own.
SequenceFuzzer* callbackTarget = nullptr;

extern "C" void fuzzLogger(fmi2ComponentEnvironment environment, fmi2String instanceName,
                           fmi2Status status, fmi2String category, fmi2String message, ...);
extern "C" void fuzzStepFinished(fmi2ComponentEnvironment environment, fmi2Status status);

class SequenceFuzzer {
 public:
  SequenceFuzzer(Importer& importer, std::uint64_t seed)
      : unit(importer), f(importer.fmi), random(seed), neverIssued(new unsigned char[256]) {
    std::memset(neverIssued.get(), 0xA5, 256);
    withStepFinished =
        fmi2CallbackFunctions{fuzzLogger, nullptr, nullptr, fuzzStepFinished, &unit.recorder};
    withoutStepFinished = withStepFinished;
    withoutStepFinished.stepFinished = nullptr;
    withoutLogger = withStepFinished;
    withoutLogger.logger = nullptr;
  }

  void run(std::size_t calls, std::uint64_t seed);

  // What the unit's callbacks bring; the fuzzer's own calls from inside a
  // callback are recorded apart.
  void onMessage(LogRecord record);
  void onStepFinished(StepFinishedRecord record);

 private:
  // An FMU state the live instance issued, with the communication time it
  // holds; a serialized state with the time it holds.
  struct IssuedState {
    fmi2FMUstate handle;
    double time;
  };
  struct Blob {
    std::vector<fmi2Byte> bytes;
    double time;
  };
  using Drive = void (SequenceFuzzer::*)();
  struct Entry {
    const char* name;
    bool present;
    unsigned weight;
    Drive drive;
    std::size_t calls = 0;
  };
  std::vector<Entry> entries();

  bool isLive(fmi2Component c) const { return c != nullptr && c == live; }

  Handle anyHandle() {
    if (live != nullptr && random.percent(65)) {
      ++liveCalls;
      callTarget = live;
      return {live, "live"};
    }
    switch (random.below(5)) {
      case 0:
        return {nullptr, "null"};
      case 1:
        if (!freed.empty()) return {freed[random.below(freed.size())], "freed"};
        return {nullptr, "null"};
      case 2:
        return {neverIssued.get(), "never issued"};
      case 3:
        return {neverIssued.get() + 3, "never issued, misaligned"};
      default:
        return {reinterpret_cast<fmi2Component>(std::uintptr_t{16}), "never issued, unmapped"};
    }
  }

  double anyReal() {
    switch (random.below(12)) {
      case 0:
        return 0.0;
      case 1:
        return -0.0;
      case 2:
        return nan;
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
        const std::uint64_t bits = random.bits();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }
      default:
        return static_cast<double>(random.below(1000)) * localStepSize;
    }
  }

  fmi2ValueReference anyReference(fmi2ValueReference count) {
    if (count > 0 && random.percent(70)) {
      return static_cast<fmi2ValueReference>(random.below(count));
    }
    const fmi2ValueReference outside[] = {count, count + 1, 0xFFFFFFFFu, 0x80000000u,
                                          static_cast<fmi2ValueReference>(random.bits())};
    return random.pick(outside);
  }

  std::size_t anyCount() {
    const std::size_t counts[] = {0, 1, 1, 1, 2, 3, 4, 7};
    return random.pick(counts);
  }

  IssuedState* issued(fmi2FMUstate s) {
    for (IssuedState& i : states) {
      if (i.handle == s) return &i;
    }
    return nullptr;
  }

  // Null, an issued state, a freed one or one of an earlier instance, or a
  // pointer that was never a state. Whether it is issued is judged by the
  // list alone, since a freed block's address may be issued again.
  fmi2FMUstate anyState() {
    switch (random.below(6)) {
      case 0:
        return nullptr;
      case 1:
      case 2:
        if (!states.empty()) return states[random.below(states.size())].handle;
        return nullptr;
      case 3:
        if (!oldStates.empty()) return oldStates[random.below(oldStates.size())];
        return neverIssued.get();
      case 4:
        return neverIssued.get() + 8 * random.below(4) + random.below(2);
      default:
        return reinterpret_cast<fmi2FMUstate>(std::uintptr_t{16});
    }
  }

  const char* kindOf(fmi2FMUstate s) {
    return s == nullptr ? "null state" : issued(s) != nullptr ? "issued state" : "foreign state";
  }

  // Expectations of an FMU-state call: on the live instance, fmi2OK when
  // accepted, else one error; never a progress message.
  Expected onStateCall(fmi2Component c, fmi2Status actual, bool accepted) const {
    Expected e = onHandle(c, actual);
    if (isLive(c)) {
      e.statusKnown = true;
      e.status = accepted ? fmi2OK : fmi2Error;
      e.infoLogs = 0;
    }
    return e;
  }

  // After a call that fills the state given in out: a new state when given
  // was null, the same one otherwise, holding time; out unchanged when the
  // call was refused.
  void filled(Buffer<fmi2FMUstate>& out, fmi2FMUstate given, bool accepted, double heldTime) {
    if (out.isNull()) return;
    if (!accepted) {
      EXPECT_EQ(*out.data(), given);
    } else if (given == nullptr) {
      EXPECT_NE(*out.data(), nullptr);
      EXPECT_EQ(issued(*out.data()), nullptr) << "a new state has the address of a held one";
      states.push_back({*out.data(), heldTime});
    } else {
      EXPECT_EQ(*out.data(), given);
      issued(given)->time = heldTime;
    }
  }

  void retire(fmi2FMUstate s) {
    if (oldStates.size() < 64) {
      oldStates.push_back(s);
    } else {
      oldStates[random.below(oldStates.size())] = s;
    }
  }

  // Bytes for fmi2DeSerializeFMUstate: a serialized state, one with a bit
  // flipped, cut or lengthened, or random bytes; valid tells which.
  std::vector<fmi2Byte> anyBlob(const Blob*& valid, const char*& kind) {
    valid = nullptr;
    const Blob* blob = blobs.empty() ? nullptr : &blobs[random.below(blobs.size())];
    const std::size_t roll = random.below(10);
    if (blob != nullptr && roll < 4) {
      valid = blob;
      kind = "serialized state";
      return blob->bytes;
    }
    if (blob != nullptr && roll < 6) {
      std::vector<fmi2Byte> bytes = blob->bytes;
      bytes[random.below(bytes.size())] ^= static_cast<fmi2Byte>(1u << random.below(8));
      kind = "serialized state with a bit flipped";
      return bytes;
    }
    if (blob != nullptr && roll < 7) {
      std::vector<fmi2Byte> bytes = blob->bytes;
      bytes.resize(random.percent(50) ? random.below(bytes.size())
                                      : bytes.size() + 1 + random.below(8));
      kind = "serialized state cut or lengthened";
      return bytes;
    }
    const std::size_t sizes[] = {0, 1, 7, 8, 12, serializedStateSize, serializedStateSize, 300};
    std::vector<fmi2Byte> bytes(random.pick(sizes));
    for (fmi2Byte& b : bytes) b = static_cast<fmi2Byte>(random.bits());
    // Often behind a real header, so that the later checks are reached.
    if (blob != nullptr && random.percent(50)) {
      std::copy(blob->bytes.begin(), blob->bytes.begin() + std::min<std::size_t>(50, bytes.size()),
                bytes.begin());
    }
    kind = "random bytes";
    return bytes;
  }

  // Expectations of a function that uses its handle: a handle that is not
  // the live instance is refused without a callback; on the live instance
  // every error is reported once.
  Expected onHandle(fmi2Component c, fmi2Status actual) const {
    Expected e;
    if (!isLive(c)) {
      e.status = fmi2Error;
      return e;
    }
    e.statusKnown = false;
    e.errorLogs = actual == fmi2Error ? 1 : 0;
    e.infoAllowed = loggingOn;
    e.infoLogs = -1;
    e.name = liveName;
    return e;
  }

  void verify(bool hasStatus, fmi2Status status, const Expected& e);

  // The live instance is gone, freed by a call or from a callback.
  void forgetLive(fmi2Component c);
  // Maybe calls back into the unit from a callback of a call on the live
  // instance: a free, a getter, or, from stepFinished, a further step.
  void reenter(bool fromStepFinished);
  void reenterFree();
  void reenterGetter(bool fromStepFinished);
  void reenterStep();
  // Judges what the unit sent to the callbacks during a call made from one.
  void verifyNested(int errors, int infos, int stepsFinished);

  void getTypesPlatform();
  void getVersion();
  void setDebugLogging();
  void instantiate();
  void freeInstance();
  void setupExperiment();
  void modelWide(const char* name, fmi2Status (*call)(fmi2Component));
  void onLiveInstance(const char* name, fmi2Status (*call)(fmi2Component));
  void enterInitializationMode();
  void exitInitializationMode();
  void terminate();
  void reset();
  template <class T, class Function>
  void get(Function* function, fmi2ValueReference count, const char* name);
  template <class T, class Function>
  void set(Function* function, fmi2ValueReference count, const char* name,
           T (SequenceFuzzer::*value)());
  void getReal() { get<fmi2Real>(f.getReal, realCount, "fmi2GetReal"); }
  void getInteger() { get<fmi2Integer>(f.getInteger, 0, "fmi2GetInteger"); }
  void getBoolean() { get<fmi2Boolean>(f.getBoolean, 0, "fmi2GetBoolean"); }
  void getString() { get<fmi2String>(f.getString, 0, "fmi2GetString"); }
  void setReal() { set<fmi2Real>(f.setReal, realCount, "fmi2SetReal", &SequenceFuzzer::anyReal); }
  void setInteger() {
    set<fmi2Integer>(f.setInteger, 0, "fmi2SetInteger", &SequenceFuzzer::anyInteger);
  }
  void setBoolean() {
    set<fmi2Boolean>(f.setBoolean, 0, "fmi2SetBoolean", &SequenceFuzzer::anyInteger);
  }
  void setString() { set<fmi2String>(f.setString, 0, "fmi2SetString", &SequenceFuzzer::anyText); }
  void doStep();
  void cancelStep();
  void inert(const char* name, fmi2Status status, const Handle& h, bool untouched);
  void getFMUstate();
  void setFMUstate();
  void freeFMUstate();
  void serializedFMUstateSize();
  void serializeFMUstate();
  void deSerializeFMUstate();
  void getDirectionalDerivative();
  void enterEventMode();
  void newDiscreteStates();
  void enterContinuousTimeMode();
  void completedIntegratorStep();
  void setTime();
  template <class Call>
  void realVectorCall(const char* name, Call* call);
  void setContinuousStates();
  void getDerivatives();
  void getEventIndicators();
  void getContinuousStates();
  void getNominalsOfContinuousStates();
  void setRealInputDerivatives();
  void getRealOutputDerivatives();
  template <class T, class Function>
  void statusQuery(Function* function, const char* name);
  void getStatus() { statusQuery<fmi2Status>(f.getStatus, "fmi2GetStatus"); }
  void getRealStatus() { statusQuery<fmi2Real>(f.getRealStatus, "fmi2GetRealStatus"); }
  void getIntegerStatus() { statusQuery<fmi2Integer>(f.getIntegerStatus, "fmi2GetIntegerStatus"); }
  void getBooleanStatus() { statusQuery<fmi2Boolean>(f.getBooleanStatus, "fmi2GetBooleanStatus"); }
  void getStringStatus() { statusQuery<fmi2String>(f.getStringStatus, "fmi2GetStringStatus"); }

  fmi2Integer anyInteger() {
    const fmi2Integer values[] = {0,
                                  1,
                                  2,
                                  -1,
                                  std::numeric_limits<fmi2Integer>::min(),
                                  std::numeric_limits<fmi2Integer>::max(),
                                  static_cast<fmi2Integer>(random.bits())};
    return random.pick(values);
  }
  fmi2String anyText() {
    static const std::string longText(3000, 't');
    const fmi2String texts[] = {"", "text", "%s%n%d", longText.c_str(), nullptr};
    return random.pick(texts);
  }

  Importer& unit;
  const FmiFunctions& f;
  Random random;
  std::unique_ptr<unsigned char[]> neverIssued;
  fmi2CallbackFunctions withStepFinished{};
  fmi2CallbackFunctions withoutStepFinished{};
  fmi2CallbackFunctions withoutLogger{};

  // What the library should hold, as far as the checks need it.
  fmi2Component live = nullptr;
  std::string liveName;
  bool loggingOn = false;
  bool stepFinishedSet = false;
  double time = 0.0;
  std::vector<fmi2Component> freed;
  // The states the live instance has issued, with the communication time
  // each holds; states freed or of earlier instances; serialized forms with
  // the time they hold.
  std::vector<IssuedState> states;
  std::vector<fmi2FMUstate> oldStates;
  std::vector<Blob> blobs;

  // Calls back into the unit from callbacks: the handle the current call
  // was given when it was the live instance, how deep the fuzzer is in its
  // own callbacks, and, once a callback freed the instance, how many
  // callbacks the call had made by then. timeAfterStep is the instance's
  // time once fmi2DoStep has done its work, for steps from stepFinished.
  fmi2Component callTarget = nullptr;
  int depth = 0;
  bool freedInCallback = false;
  std::size_t callbacksAtFree = 0;
  double timeAfterStep = 0.0;
  Recorder nested;
  std::size_t reentrantFrees = 0;
  std::size_t reentrantGets = 0;
  std::size_t reentrantSteps = 0;

  // The call in progress, for the failure message.
  std::string trace;
  std::size_t liveCalls = 0;
  std::size_t instancesMade = 0;
  std::size_t stepsAccepted = 0;
  std::size_t statesSet = 0;
  std::size_t statesDeserialized = 0;
};

extern "C" void fuzzLogger(fmi2ComponentEnvironment environment, fmi2String instanceName,
                           fmi2Status status, fmi2String category, fmi2String message, ...) {
  va_list args;
  va_start(args, message);
  std::string text = message ? formatList(message, args) : "<null>";
  va_end(args);
  callbackTarget->onMessage(LogRecord{environment, instanceName ? instanceName : "<null>", status,
                                      category ? category : "<null>", message ? message : "<null>",
                                      std::move(text)});
}

extern "C" void fuzzStepFinished(fmi2ComponentEnvironment environment, fmi2Status status) {
  callbackTarget->onStepFinished(StepFinishedRecord{environment, status});
}

void SequenceFuzzer::verify(bool hasStatus, fmi2Status status, const Expected& e) {
  if (freedInCallback) {
    // The call ended where its callback freed the instance.
    if (hasStatus) {
      EXPECT_EQ(status, fmi2Error) << "a call whose callback freed the instance";
    }
    EXPECT_EQ(unit.recorder.logs.size() + unit.recorder.stepsFinished.size(), callbacksAtFree)
        << "callbacks after the instance was freed";
    unit.recorder.clear();
    return;
  }
  if (hasStatus) {
    EXPECT_TRUE(status == fmi2OK || status == fmi2Error) << "status " << status;
    if (e.statusKnown) {
      EXPECT_EQ(status, e.status);
    }
  }
  int errors = 0;
  int infos = 0;
  for (const LogRecord& r : unit.recorder.logs) {
    EXPECT_EQ(r.environment, &unit.recorder);
    EXPECT_EQ(r.instanceName, e.name);
    if (r.status == fmi2Error) {
      ++errors;
      EXPECT_EQ(r.category, "error") << r.message;
    } else {
      ++infos;
      EXPECT_EQ(r.status, fmi2OK) << r.message;
      EXPECT_EQ(r.category, "info") << r.message;
    }
  }
  EXPECT_EQ(errors, e.errorLogs) << "error messages";
  if (!e.infoAllowed) {
    EXPECT_EQ(infos, 0) << "info messages without logging on";
  } else if (e.infoLogs >= 0) {
    EXPECT_EQ(infos, e.infoLogs) << "info messages";
  }
  EXPECT_EQ(unit.recorder.stepsFinished.size(), static_cast<std::size_t>(e.stepsFinished));
  for (const StepFinishedRecord& r : unit.recorder.stepsFinished) {
    EXPECT_EQ(r.environment, &unit.recorder);
    EXPECT_EQ(r.status, status);
  }
  unit.recorder.clear();
}

void SequenceFuzzer::getTypesPlatform() {
  trace = "fmi2GetTypesPlatform()";
  EXPECT_STREQ(f.getTypesPlatform(), "default");
  verify(false, fmi2OK, Expected{});
}

void SequenceFuzzer::getVersion() {
  trace = "fmi2GetVersion()";
  EXPECT_STREQ(f.getVersion(), "2.0");
  verify(false, fmi2OK, Expected{});
}

void SequenceFuzzer::setDebugLogging() {
  const Handle h = anyHandle();
  const fmi2Boolean values[] = {fmi2False, fmi2True, 2, -1};
  const fmi2Boolean on = random.pick(values);
  const std::size_t n = random.below(4);
  const fmi2String names[] = {"logAll", "logStatusError", "info", "%s"};
  std::vector<fmi2String> categories;
  for (std::size_t i = 0; i < n; ++i) categories.push_back(random.pick(names));
  const bool nullCategories = random.percent(20);
  trace = format("fmi2SetDebugLogging(%s, %d, %u, %s)", h.kind, on, static_cast<unsigned>(n),
                 nullCategories ? "null" : "categories");
  const fmi2Status status =
      f.setDebugLogging(h.value, on, n, nullCategories ? nullptr : categories.data());
  Expected e = onHandle(h.value, status);
  if (isLive(h.value)) {
    e.statusKnown = true;
    e.status = fmi2OK;
    e.infoLogs = 0;
    loggingOn = on != 0;
  }
  verify(true, status, e);
}

void SequenceFuzzer::instantiate() {
  // A call that would succeed, with some of its arguments then spoilt.
  const bool spoil = random.percent(50);
  enum class Outcome { fits, refused, unknown };

  static const std::string longName(300, 'n');
  const char* goodNames[] = {"unit",           "sequence",          "x%s%n%d",
                             longName.c_str(), "\xc3\xa9t\xc3\xa9", "?"};
  const char* badNames[] = {nullptr, ""};
  const bool nameRefused = spoil && random.percent(25);
  const char* name = nameRefused ? random.pick(badNames) : random.pick(goodNames);

  std::string upper = unitGuid;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string shortGuid = std::string(unitGuid).substr(0, std::strlen(unitGuid) - 1);
  const std::string longGuid = std::string(unitGuid) + "0";
  const char* badGuids[] = {nullptr,          "",
                            upper.c_str(),    shortGuid.c_str(),
                            longGuid.c_str(), "{00000000-0000-0000-0000-000000000000}"};
  const bool guidRefused = spoil && random.percent(25);
  const char* guid = guidRefused ? random.pick(badGuids) : unitGuid;

  const std::string resources = unitResourceUri();
  static const std::string longPath(1024, 'p');
  static const std::string longUri = "file:///" + std::string(1100, 'q');
  const char* goodLocations[] = {resources.c_str(),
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
  Outcome location = Outcome::fits;
  const char* resourceLocation = random.pick(goodLocations);
  std::string randomLocation;
  if (spoil && random.percent(25)) {
    location = Outcome::refused;
    resourceLocation = random.pick(badLocations);
  } else if (spoil && random.percent(10)) {
    location = Outcome::unknown;
    resourceLocation = random.pick(platformLocations);
  } else if (spoil && random.percent(15)) {
    // Random bytes behind a random prefix: the outcome is not predicted,
    // only checked for consistency.
    const char* prefixes[] = {"", "file:///", "file:/", "file://localhost/", "http", "ftp"};
    randomLocation = random.pick(prefixes);
    const std::size_t length = random.below(1200);
    for (std::size_t i = 0; i < length; ++i) {
      randomLocation.push_back(static_cast<char>(1 + random.below(255)));
    }
    resourceLocation = randomLocation.c_str();
    location = Outcome::unknown;
  }

  const fmi2CallbackFunctions* goodRecords[] = {&withStepFinished, &withoutStepFinished};
  const fmi2CallbackFunctions* silentRecords[] = {nullptr, &withoutLogger};
  const fmi2CallbackFunctions* functions =
      spoil && random.percent(20) ? random.pick(silentRecords) : random.pick(goodRecords);
  const fmi2Type type = random.percent(50) ? fmi2CoSimulation : fmi2ModelExchange;
  const fmi2Boolean visible = random.percent(50) ? fmi2True : fmi2False;
  const fmi2Boolean loggingValues[] = {fmi2False, fmi2True, 2};
  const fmi2Boolean logging = random.pick(loggingValues);

  trace = format("fmi2Instantiate(%s, %d, %s, %.60s%s, %s, %d, %d)", name ? name : "null", type,
                 guid ? guid : "null", resourceLocation ? resourceLocation : "null",
                 resourceLocation && std::strlen(resourceLocation) > 60 ? "..." : "",
                 functions == nullptr                ? "null record"
                 : functions == &withoutLogger       ? "record without logger"
                 : functions == &withoutStepFinished ? "record without stepFinished"
                                                     : "record",
                 visible, logging);
  const fmi2Component c =
      f.instantiate(name, type, guid, resourceLocation, functions, visible, logging);

  Expected e;
  const bool silent = functions == nullptr || functions->logger == nullptr;
  bool refused = true;
  if (silent) {
    // Nothing to report with.
  } else if (nameRefused) {
    e.errorLogs = 1;
    e.name = "?";
  } else {
    e.name = name;
    if (guidRefused || live != nullptr || location == Outcome::refused) {
      e.errorLogs = 1;
    } else if (location == Outcome::unknown) {
      refused = c == nullptr;
      e.errorLogs = refused ? 1 : 0;
    } else {
      refused = false;
    }
  }
  if (refused) {
    EXPECT_EQ(c, nullptr) << "instantiation should have been refused";
  } else {
    EXPECT_NE(c, nullptr) << "instantiation should have succeeded";
  }
  verify(false, fmi2OK, e);
  if (c != nullptr && !refused) {
    live = c;
    liveName = name;
    loggingOn = logging != 0;
    stepFinishedSet = functions->stepFinished != nullptr;
    time = 0.0;
    ++instancesMade;
  }
}

void SequenceFuzzer::freeInstance() {
  const Handle h = anyHandle();
  trace = format("fmi2FreeInstance(%s)", h.kind);
  const bool wasLive = isLive(h.value);
  f.freeInstance(h.value);
  verify(false, fmi2OK, Expected{});
  if (wasLive) forgetLive(h.value);
}

void SequenceFuzzer::forgetLive(fmi2Component c) {
  live = nullptr;
  for (const IssuedState& state : states) retire(state.handle);
  states.clear();
  if (freed.size() < 16) {
    freed.push_back(c);
  } else {
    freed[random.below(freed.size())] = c;
  }
}

void SequenceFuzzer::onMessage(LogRecord record) {
  if (depth > 0) {
    nested.logs.push_back(std::move(record));
    return;
  }
  unit.recorder.logs.push_back(std::move(record));
  reenter(false);
}

void SequenceFuzzer::onStepFinished(StepFinishedRecord record) {
  if (depth > 0) {
    nested.stepsFinished.push_back(record);
    return;
  }
  unit.recorder.stepsFinished.push_back(record);
  reenter(true);
}

void SequenceFuzzer::reenter(bool fromStepFinished) {
  if (callTarget == nullptr || callTarget != live || freedInCallback || !random.percent(4)) {
    return;
  }
  ++depth;
  switch (random.below(fromStepFinished ? 5 : 3)) {
    case 0:
      reenterFree();
      break;
    case 1:
    case 2:
      reenterGetter(fromStepFinished);
      break;
    default:
      reenterStep();
      break;
  }
  --depth;
}

void SequenceFuzzer::reenterFree() {
  const fmi2Component c = live;
  f.freeInstance(c);
  callbacksAtFree = unit.recorder.logs.size() + unit.recorder.stepsFinished.size();
  freedInCallback = true;
  forgetLive(c);
  verifyNested(0, 0, 0);
  ++reentrantFrees;
}

void SequenceFuzzer::reenterGetter(bool fromStepFinished) {
  const fmi2ValueReference vr = static_cast<fmi2ValueReference>(random.below(realCount));
  double value = -1.0;
  EXPECT_EQ(f.getReal(live, &vr, 1, &value), fmi2OK)
      << "fmi2GetReal of " << vr << " from a callback";
  // Only once the step is done is the instance's time known here.
  if (fromStepFinished && vr == timeVr) {
    EXPECT_TRUE(sameReal(value, timeAfterStep))
        << "time reads " << value << " in stepFinished, expected " << timeAfterStep;
  }
  verifyNested(0, loggingOn ? 1 : 0, 0);
  ++reentrantGets;
}

void SequenceFuzzer::reenterStep() {
  const double point = timeAfterStep;
  const double stepSize = static_cast<double>(random.below(101)) * localStepSize;
  const bool accepted = isAcceptedStep(point, stepSize) &&
                        std::fabs(timeAfterStep - point) <= toleranceOf(point, stepSize);
  EXPECT_EQ(f.doStep(live, point, stepSize, fmi2True), accepted ? fmi2OK : fmi2Error)
      << "fmi2DoStep(" << point << ", " << stepSize << ") from stepFinished";
  verifyNested(accepted ? 0 : 1, loggingOn ? (accepted ? 2 : 1) : 0, stepFinishedSet ? 1 : 0);
  if (accepted) {
    timeAfterStep = point;
    timeAfterStep = timeAfterStep + stepSize;
  }
  ++reentrantSteps;
}

void SequenceFuzzer::verifyNested(int errors, int infos, int stepsFinished) {
  int errorsSeen = 0;
  int infosSeen = 0;
  for (const LogRecord& r : nested.logs) {
    EXPECT_EQ(r.environment, &unit.recorder);
    EXPECT_EQ(r.instanceName, liveName);
    EXPECT_EQ(r.category, r.status == fmi2Error ? "error" : "info") << r.message;
    (r.status == fmi2Error ? errorsSeen : infosSeen) += 1;
  }
  EXPECT_EQ(errorsSeen, errors) << "error messages of a call from a callback";
  EXPECT_EQ(infosSeen, infos) << "info messages of a call from a callback";
  EXPECT_EQ(nested.stepsFinished.size(), static_cast<std::size_t>(stepsFinished))
      << "stepFinished of a call from a callback";
  nested.clear();
}

void SequenceFuzzer::setupExperiment() {
  const Handle h = anyHandle();
  const double starts[] = {0.0, -0.0, 1e-7, -1e-7, 5e-8, 1.5e-7, -1.5e-7, nan, infinity, 1.0};
  const double start = random.percent(80) ? random.pick(starts) : anyReal();
  const fmi2Boolean toleranceDefined = random.percent(50);
  const fmi2Boolean stopDefined = random.percent(50);
  const double tolerance = anyReal();
  const double stop = anyReal();
  trace = format("fmi2SetupExperiment(%s, %d, %.17g, %.17g, %d, %.17g)", h.kind, toleranceDefined,
                 tolerance, start, stopDefined, stop);
  const fmi2Status status =
      f.setupExperiment(h.value, toleranceDefined, tolerance, start, stopDefined, stop);
  Expected e = onHandle(h.value, status);
  if (isLive(h.value)) {
    const bool accepted = std::fabs(start) <= startTimeTolerance;
    e.statusKnown = true;
    e.status = accepted ? fmi2OK : fmi2Error;
    e.infoLogs = 0;
    if (accepted) time = start;
  }
  verify(true, status, e);
}

// A mode change on the one model: it ignores its handle and cannot fail.
void SequenceFuzzer::modelWide(const char* name, fmi2Status (*call)(fmi2Component)) {
  const Handle h = anyHandle();
  trace = format("%s(%s)", name, h.kind);
  verify(true, call(h.value), Expected{});
}

// A mode change of the instance: refused for any handle but the live one,
// and, since the model never reports an error or asks to stop, fmi2OK for it.
void SequenceFuzzer::onLiveInstance(const char* name, fmi2Status (*call)(fmi2Component)) {
  const Handle h = anyHandle();
  trace = format("%s(%s)", name, h.kind);
  const fmi2Status status = call(h.value);
  Expected e = onHandle(h.value, status);
  if (isLive(h.value)) {
    e.statusKnown = true;
    e.infoLogs = 0;
  }
  verify(true, status, e);
}

void SequenceFuzzer::enterInitializationMode() {
  modelWide("fmi2EnterInitializationMode", f.enterInitializationMode);
}

void SequenceFuzzer::exitInitializationMode() {
  onLiveInstance("fmi2ExitInitializationMode", f.exitInitializationMode);
}

void SequenceFuzzer::terminate() { modelWide("fmi2Terminate", f.terminate); }

void SequenceFuzzer::reset() { onLiveInstance("fmi2Reset", f.reset); }

template <class T, class Function>
void SequenceFuzzer::get(Function* function, fmi2ValueReference count, const char* name) {
  const Handle h = anyHandle();
  const std::size_t n = anyCount();
  Buffer<fmi2ValueReference> vr(n, random.percent(10));
  Buffer<T> value(n, random.percent(10));
  std::string refs;
  std::size_t outside = n;
  for (std::size_t i = 0; i < n && !vr.isNull(); ++i) {
    vr.data()[i] = anyReference(count);
    if (vr.data()[i] >= count && outside == n) outside = i;
    refs += format(" %u", vr.data()[i]);
  }
  trace = format("%s(%s, {%s }%s, %u, %s)", name, h.kind, refs.c_str(), vr.isNull() ? " null" : "",
                 static_cast<unsigned>(n), value.isNull() ? "null" : "values");
  const fmi2Status status = function(h.value, vr.data(), n, value.data());
  Expected e = onHandle(h.value, status);
  if (isLive(h.value)) {
    e.statusKnown = true;
    const bool pointerRefused = n != 0 && (vr.isNull() || value.isNull());
    e.status = pointerRefused || outside < n ? fmi2Error : fmi2OK;
    e.infoLogs = e.status == fmi2OK && loggingOn ? static_cast<int>(n) : 0;
    if constexpr (std::is_same_v<T, fmi2Real>) {
      for (std::size_t i = 0; i < n && status == fmi2OK; ++i) {
        if (vr.data()[i] == timeVr) {
          EXPECT_TRUE(sameReal(value.data()[i], time))
              << "time reads " << value.data()[i] << ", expected " << time;
        }
      }
    }
  }
  // A getter whose logger freed the instance has written the values before.
  if (status != fmi2OK && !freedInCallback) {
    EXPECT_TRUE(value.untouched()) << "a refused getter wrote its values";
  }
  verify(true, status, e);
}

template <class T, class Function>
void SequenceFuzzer::set(Function* function, fmi2ValueReference count, const char* name,
                         T (SequenceFuzzer::*anyValue)()) {
  const Handle h = anyHandle();
  const std::size_t n = anyCount();
  Buffer<fmi2ValueReference> vr(n, random.percent(10));
  Buffer<T> value(n, random.percent(10));
  std::size_t outside = n;
  std::string refs;
  for (std::size_t i = 0; i < n; ++i) {
    if (!vr.isNull()) {
      vr.data()[i] = anyReference(count);
      if (vr.data()[i] >= count && outside == n) outside = i;
      refs += format(" %u", vr.data()[i]);
    }
    if (!value.isNull()) value.data()[i] = (this->*anyValue)();
  }
  trace = format("%s(%s, {%s }%s, %u, %s)", name, h.kind, refs.c_str(), vr.isNull() ? " null" : "",
                 static_cast<unsigned>(n), value.isNull() ? "null" : "values");
  const fmi2Status status = function(h.value, vr.data(), n, value.data());
  Expected e = onHandle(h.value, status);
  if (isLive(h.value)) {
    e.statusKnown = true;
    const bool pointerRefused = n != 0 && (vr.isNull() || value.isNull());
    e.status = pointerRefused || outside < n ? fmi2Error : fmi2OK;
    // Elements before the first reference out of range are stored and
    // logged.
    const std::size_t stored = pointerRefused ? 0 : outside;
    e.infoLogs = loggingOn ? static_cast<int>(stored) : 0;
    if constexpr (std::is_same_v<T, fmi2Real>) {
      for (std::size_t i = 0; i < stored; ++i) {
        if (vr.data()[i] == timeVr && !(time == value.data()[i])) time = value.data()[i];
      }
    }
  }
  verify(true, status, e);
}

void SequenceFuzzer::doStep() {
  const Handle h = anyHandle();
  double stepSize = 0.0;
  switch (random.below(10)) {
    case 0:
    case 1:
    case 2:
    case 3:
      stepSize = static_cast<double>(random.below(maxLocalSteps + 1)) * localStepSize;
      break;
    case 4:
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
      stepSize = random.pick({nan, infinity, -infinity});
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
  double point = anyReal();
  if (isLive(h.value) && random.percent(75)) {
    const double offsets[] = {0.0, 0.0, 0.0, 5e-12, -5e-12, 2e-11, -1e-3, 5e-9, -2e-8};
    point = time + random.pick(offsets);
    // One rounding off, as a master that multiplies its steps is.
    if (random.percent(10)) point = std::nextafter(time, random.percent(50) ? infinity : -infinity);
  }
  const fmi2Boolean noPriorState = random.percent(50);
  trace = format("fmi2DoStep(%s, %.17g, %.17g, %d) at time %.17g", h.kind, point, stepSize,
                 noPriorState, time);
  const bool stepAccepted = isAcceptedStep(point, stepSize);
  const bool pointAccepted = std::fabs(time - point) <= toleranceOf(point, stepSize);
  const bool accepted = stepAccepted && pointAccepted;
  timeAfterStep = time;
  if (accepted) {
    timeAfterStep = point;
    timeAfterStep = timeAfterStep + stepSize;
  }
  const fmi2Status status = f.doStep(h.value, point, stepSize, noPriorState);
  Expected e = onHandle(h.value, status);
  if (isLive(h.value)) {
    e.statusKnown = true;
    e.status = accepted ? fmi2OK : fmi2Error;
    // The step size is always announced; the local steps only when both
    // tests pass.
    e.infoLogs = loggingOn ? (accepted ? 2 : 1) : 0;
    e.stepsFinished = stepFinishedSet ? 1 : 0;
    // Steps taken from stepFinished have moved the time on.
    time = timeAfterStep;
    if (accepted) ++stepsAccepted;
  }
  verify(true, status, e);
}

void SequenceFuzzer::cancelStep() {
  const Handle h = anyHandle();
  trace = format("fmi2CancelStep(%s)", h.kind);
  verify(true, f.cancelStep(h.value), Expected{});
}

// The functions without effect: fmi2OK and no callback whatever the handle,
// and nothing written that the caller did not ask for (untouched is judged
// after the call).
void SequenceFuzzer::inert(const char* name, fmi2Status status, const Handle& h, bool untouched) {
  trace = format("%s(%s, ...)", name, h.kind);
  EXPECT_TRUE(untouched) << "an out-argument was written";
  verify(true, status, Expected{});
}

// The FMU-state functions: on the live instance a state it issued is
// taken, anything else refused with one message; an issued state holds the
// communication time it was taken at.
void SequenceFuzzer::getFMUstate() {
  const Handle h = anyHandle();
  Buffer<fmi2FMUstate> out(1, random.percent(10));
  const fmi2FMUstate given = anyState();
  if (!out.isNull()) *out.data() = given;
  trace = format("fmi2GetFMUstate(%s, %s)", h.kind, out.isNull() ? "null" : kindOf(given));
  const bool accepted =
      isLive(h.value) && !out.isNull() && (given == nullptr || issued(given) != nullptr);
  const fmi2Status status = f.getFMUstate(h.value, out.data());
  const Expected e = onStateCall(h.value, status, accepted);
  filled(out, given, accepted, time);
  verify(true, status, e);
}

void SequenceFuzzer::setFMUstate() {
  const Handle h = anyHandle();
  const fmi2FMUstate given = anyState();
  trace = format("fmi2SetFMUstate(%s, %s)", h.kind, kindOf(given));
  const bool accepted = isLive(h.value) && issued(given) != nullptr;
  const fmi2Status status = f.setFMUstate(h.value, given);
  const Expected e = onStateCall(h.value, status, accepted);
  if (accepted) {
    time = issued(given)->time;
    ++statesSet;
  }
  verify(true, status, e);
}

void SequenceFuzzer::freeFMUstate() {
  const Handle h = anyHandle();
  Buffer<fmi2FMUstate> out(1, random.percent(10));
  const fmi2FMUstate given = anyState();
  if (!out.isNull()) *out.data() = given;
  trace = format("fmi2FreeFMUstate(%s, %s)", h.kind, out.isNull() ? "null" : kindOf(given));
  const bool accepted =
      isLive(h.value) && !out.isNull() && (given == nullptr || issued(given) != nullptr);
  const fmi2Status status = f.freeFMUstate(h.value, out.data());
  const Expected e = onStateCall(h.value, status, accepted);
  if (!out.isNull()) {
    EXPECT_EQ(*out.data(), accepted ? nullptr : given);
  }
  if (accepted && given != nullptr) {
    states.erase(states.begin() + (issued(given) - states.data()));
    retire(given);
  }
  verify(true, status, e);
}

void SequenceFuzzer::serializedFMUstateSize() {
  const Handle h = anyHandle();
  Buffer<std::size_t> size(1, random.percent(10));
  const fmi2FMUstate given = anyState();
  trace = format("fmi2SerializedFMUstateSize(%s, %s, %s)", h.kind, kindOf(given),
                 size.isNull() ? "null" : "size");
  const bool accepted = isLive(h.value) && !size.isNull() && issued(given) != nullptr;
  const fmi2Status status = f.serializedFMUstateSize(h.value, given, size.data());
  const Expected e = onStateCall(h.value, status, accepted);
  if (accepted) {
    EXPECT_EQ(*size.data(), serializedStateSize);
  } else {
    EXPECT_TRUE(size.untouched()) << "an out-argument was written";
  }
  verify(true, status, e);
}

void SequenceFuzzer::serializeFMUstate() {
  const Handle h = anyHandle();
  const std::size_t sizes[] = {serializedStateSize, serializedStateSize,
                               serializedStateSize + 1 + random.below(16), serializedStateSize - 1,
                               anyCount() * 16};
  const std::size_t n = random.pick(sizes);
  Buffer<fmi2Byte> bytes(n, random.percent(10));
  const fmi2FMUstate given = anyState();
  trace = format("fmi2SerializeFMUstate(%s, %s, %s, %u)", h.kind, kindOf(given),
                 bytes.isNull() ? "null" : "bytes", static_cast<unsigned>(n));
  const bool accepted =
      isLive(h.value) && !bytes.isNull() && issued(given) != nullptr && n >= serializedStateSize;
  const fmi2Status status = f.serializeFMUstate(h.value, given, bytes.data(), n);
  const Expected e = onStateCall(h.value, status, accepted);
  if (accepted) {
    Blob blob{std::vector<fmi2Byte>(bytes.data(), bytes.data() + serializedStateSize),
              issued(given)->time};
    for (std::size_t i = serializedStateSize; i < n; ++i) {
      EXPECT_EQ(static_cast<unsigned char>(bytes.data()[i]), Buffer<fmi2Byte>::pattern)
          << "a byte past the state was written";
    }
    if (blobs.size() < 16) {
      blobs.push_back(std::move(blob));
    } else {
      blobs[random.below(blobs.size())] = std::move(blob);
    }
  } else {
    EXPECT_TRUE(bytes.untouched()) << "bytes were written";
  }
  verify(true, status, e);
}

void SequenceFuzzer::deSerializeFMUstate() {
  const Handle h = anyHandle();
  const Blob* valid = nullptr;
  const char* kind = "";
  const std::vector<fmi2Byte> source = anyBlob(valid, kind);
  Buffer<fmi2Byte> bytes(source.size(), random.percent(10));
  if (!bytes.isNull()) std::copy(source.begin(), source.end(), bytes.data());
  Buffer<fmi2FMUstate> out(1, random.percent(10));
  const fmi2FMUstate given = anyState();
  if (!out.isNull()) *out.data() = given;
  trace = format("fmi2DeSerializeFMUstate(%s, %s, %u, %s)", h.kind, bytes.isNull() ? "null" : kind,
                 static_cast<unsigned>(source.size()), out.isNull() ? "null" : kindOf(given));
  const bool accepted = isLive(h.value) && !bytes.isNull() && valid != nullptr && !out.isNull() &&
                        (given == nullptr || issued(given) != nullptr);
  const fmi2Status status = f.deSerializeFMUstate(h.value, bytes.data(), source.size(), out.data());
  const Expected e = onStateCall(h.value, status, accepted);
  filled(out, given, accepted, accepted ? valid->time : 0.0);
  if (accepted)
    ++statesDeserialized;
  else if (!out.isNull()) {
    EXPECT_EQ(*out.data(), given);
  }
  verify(true, status, e);
}

void SequenceFuzzer::getDirectionalDerivative() {
  const Handle h = anyHandle();
  const std::size_t unknowns = anyCount();
  const std::size_t knowns = anyCount();
  Buffer<fmi2ValueReference> unknownRefs(unknowns, random.percent(20));
  Buffer<fmi2ValueReference> knownRefs(knowns, random.percent(20));
  Buffer<fmi2Real> seeds(knowns, random.percent(20));
  Buffer<fmi2Real> result(unknowns, random.percent(20));
  const fmi2Status status = f.getDirectionalDerivative(
      h.value, unknownRefs.data(), unknowns, knownRefs.data(), knowns, seeds.data(), result.data());
  inert("fmi2GetDirectionalDerivative", status, h, result.untouched());
}

void SequenceFuzzer::enterEventMode() {
  const Handle h = anyHandle();
  const fmi2Status status = f.enterEventMode(h.value);
  inert("fmi2EnterEventMode", status, h, true);
}

void SequenceFuzzer::newDiscreteStates() {
  const Handle h = anyHandle();
  Buffer<fmi2EventInfo> info(1, random.percent(20));
  const fmi2Status status = f.newDiscreteStates(h.value, info.data());
  inert("fmi2NewDiscreteStates", status, h, info.untouched());
}

void SequenceFuzzer::enterContinuousTimeMode() {
  const Handle h = anyHandle();
  const fmi2Status status = f.enterContinuousTimeMode(h.value);
  inert("fmi2EnterContinuousTimeMode", status, h, true);
}

void SequenceFuzzer::completedIntegratorStep() {
  const Handle h = anyHandle();
  Buffer<fmi2Boolean> enterEvent(1, random.percent(20));
  Buffer<fmi2Boolean> terminate(1, random.percent(20));
  const fmi2Status status =
      f.completedIntegratorStep(h.value, random.percent(50), enterEvent.data(), terminate.data());
  inert("fmi2CompletedIntegratorStep", status, h, enterEvent.untouched() && terminate.untouched());
}

void SequenceFuzzer::setTime() {
  // The instance's time must stay as it is; the next read of value
  // reference 2 checks that.
  const Handle h = anyHandle();
  const fmi2Status status = f.setTime(h.value, anyReal());
  inert("fmi2SetTime", status, h, true);
}

// The model-exchange calls that take one array of reals and its length.
template <class Call>
void SequenceFuzzer::realVectorCall(const char* name, Call* call) {
  const Handle h = anyHandle();
  const std::size_t n = anyCount();
  Buffer<fmi2Real> x(n, random.percent(20));
  const fmi2Status status = call(h.value, x.data(), n);
  inert(name, status, h, x.untouched());
}

void SequenceFuzzer::setContinuousStates() {
  realVectorCall("fmi2SetContinuousStates", f.setContinuousStates);
}

void SequenceFuzzer::getDerivatives() { realVectorCall("fmi2GetDerivatives", f.getDerivatives); }

void SequenceFuzzer::getEventIndicators() {
  realVectorCall("fmi2GetEventIndicators", f.getEventIndicators);
}

void SequenceFuzzer::getContinuousStates() {
  realVectorCall("fmi2GetContinuousStates", f.getContinuousStates);
}

void SequenceFuzzer::getNominalsOfContinuousStates() {
  realVectorCall("fmi2GetNominalsOfContinuousStates", f.getNominalsOfContinuousStates);
}

void SequenceFuzzer::setRealInputDerivatives() {
  const Handle h = anyHandle();
  const std::size_t n = anyCount();
  Buffer<fmi2ValueReference> vr(n, random.percent(20));
  Buffer<fmi2Integer> order(n, random.percent(20));
  Buffer<fmi2Real> value(n, random.percent(20));
  const fmi2Status status =
      f.setRealInputDerivatives(h.value, vr.data(), n, order.data(), value.data());
  inert("fmi2SetRealInputDerivatives", status, h, true);
}

void SequenceFuzzer::getRealOutputDerivatives() {
  // Writes +0.0 into each of the first nvr values, whatever the references
  // and orders; value is never null here, since the function does not test
  // it.
  const Handle h = anyHandle();
  const std::size_t n = anyCount();
  Buffer<fmi2ValueReference> vr(n, random.percent(20));
  Buffer<fmi2Integer> order(n, random.percent(20));
  Buffer<fmi2Real> value(n, false);
  for (std::size_t i = 0; i < n && !vr.isNull(); ++i) vr.data()[i] = anyReference(realCount);
  const fmi2Status status =
      f.getRealOutputDerivatives(h.value, vr.data(), n, order.data(), value.data());
  bool zeros = true;
  for (std::size_t i = 0; i < n; ++i) {
    zeros = zeros && value.data()[i] == 0.0 && !std::signbit(value.data()[i]);
  }
  inert("fmi2GetRealOutputDerivatives", status, h, zeros);
}

template <class T, class Function>
void SequenceFuzzer::statusQuery(Function* function, const char* name) {
  const Handle h = anyHandle();
  const fmi2StatusKind kinds[] = {fmi2DoStepStatus, fmi2PendingStatus, fmi2LastSuccessfulTime,
                                  fmi2Terminated};
  Buffer<T> value(1, random.percent(20));
  const fmi2Status status = function(h.value, random.pick(kinds), value.data());
  inert(name, status, h, value.untouched());
}

std::vector<SequenceFuzzer::Entry> SequenceFuzzer::entries() {
  std::vector<Entry> table = {
#define OSTREL_FMI2_ENTRY(name, member) \
  {"fmi2" #name, f.member != nullptr, 1, &SequenceFuzzer::member},
      OSTREL_FMI2_FUNCTIONS(OSTREL_FMI2_ENTRY)
#undef OSTREL_FMI2_ENTRY
  };
  // Weights favour the calls that make an instance and drive it, so that
  // most of the sequence runs against a live one.
  const std::pair<Drive, unsigned> favoured[] = {
      {&SequenceFuzzer::setDebugLogging, 4},
      {&SequenceFuzzer::instantiate, 8},
      {&SequenceFuzzer::freeInstance, 2},
      {&SequenceFuzzer::setupExperiment, 4},
      {&SequenceFuzzer::enterInitializationMode, 3},
      {&SequenceFuzzer::exitInitializationMode, 3},
      {&SequenceFuzzer::terminate, 2},
      {&SequenceFuzzer::reset, 3},
      {&SequenceFuzzer::getReal, 8},
      {&SequenceFuzzer::getInteger, 3},
      {&SequenceFuzzer::getBoolean, 3},
      {&SequenceFuzzer::getString, 3},
      {&SequenceFuzzer::setReal, 8},
      {&SequenceFuzzer::setInteger, 3},
      {&SequenceFuzzer::setBoolean, 3},
      {&SequenceFuzzer::setString, 3},
      {&SequenceFuzzer::doStep, 8},
      {&SequenceFuzzer::cancelStep, 2},
      {&SequenceFuzzer::getFMUstate, 3},
      {&SequenceFuzzer::setFMUstate, 3},
      {&SequenceFuzzer::freeFMUstate, 2},
      {&SequenceFuzzer::serializeFMUstate, 2},
      {&SequenceFuzzer::deSerializeFMUstate, 3},
  };
  for (Entry& entry : table) {
    for (const auto& [drive, weight] : favoured) {
      if (entry.drive == drive) entry.weight = weight;
    }
  }
  return table;
}

void SequenceFuzzer::run(std::size_t calls, std::uint64_t seed) {
  // Only the functions that the library exports are called, so that the
  // sequence covers each one as soon as it exists.
  std::vector<Entry> table = entries();
  ASSERT_EQ(table.size(), 44u);
  std::vector<Entry*> present;
  unsigned totalWeight = 0;
  std::string absent;
  for (Entry& entry : table) {
    if (entry.present) {
      present.push_back(&entry);
      totalWeight += entry.weight;
    } else {
      absent += std::string(" ") + entry.name;
    }
  }
  ASSERT_NE(f.instantiate, nullptr);
  ASSERT_NE(f.freeInstance, nullptr);

  for (std::size_t call = 0; call < calls; ++call) {
    std::size_t roll = random.below(totalWeight);
    Entry* entry = present.front();
    for (Entry* candidate : present) {
      if (roll < candidate->weight) {
        entry = candidate;
        break;
      }
      roll -= candidate->weight;
    }
    callTarget = nullptr;
    freedInCallback = false;
    (this->*entry->drive)();
    ++entry->calls;
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "stopped at call " << call
                    << " of the sequence with OSTREL_FUZZ_SEED=" << seed << ": " << trace;
      return;
    }
  }
  if (live != nullptr) {
    f.freeInstance(live);
    verify(false, fmi2OK, Expected{});
    live = nullptr;
    states.clear();
  }

  std::cout << calls << " calls with seed " << seed << ": " << present.size()
            << " functions called, " << liveCalls << " on the live instance, " << instancesMade
            << " instances made, " << stepsAccepted << " communication steps taken, " << statesSet
            << " FMU states set, " << statesDeserialized << " deserialized; from callbacks "
            << reentrantFrees << " frees, " << reentrantGets << " getters, " << reentrantSteps
            << " steps";
  if (!absent.empty()) std::cout << "; not exported yet:" << absent;
  std::cout << "\n";
  if (calls >= callsForFullCoverage) {
    for (const Entry* entry : present) EXPECT_GT(entry->calls, 0u) << entry->name;
    EXPECT_GT(instancesMade, 1u);
    EXPECT_GT(stepsAccepted, 0u);
    EXPECT_GT(statesSet, 0u);
    EXPECT_GT(statesDeserialized, 0u);
    EXPECT_GT(reentrantFrees, 0u);
    EXPECT_GT(reentrantGets, 0u);
    EXPECT_GT(reentrantSteps, 0u);
  }
}

TEST(SequenceFuzz, EveryCallAnswersWithOkOrOneReportedError) {
  const std::uint64_t seed = fromEnvironment("OSTREL_FUZZ_SEED", defaultSeed);
  const std::uint64_t calls = fromEnvironment("OSTREL_FUZZ_CALLS", defaultCalls);
  Importer unit;
  ASSERT_NE(unit.library, nullptr) << unit.loadError;
  SequenceFuzzer fuzzer(unit, seed);
  callbackTarget = &fuzzer;
  fuzzer.run(static_cast<std::size_t>(calls), seed);
  callbackTarget = nullptr;
}

}  // namespace
