// FMU states through the real library: rollback and warm start as masters
// use them, and every refusal of a state or a serialized form.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "crc32.h"
#include "ostrel_state_layout.h"
#include "unit_fixture.h"
#include "unit_under_test.h"
#include "worked_example.h"

namespace {

uint64_t bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Outputs and times as their bits, so that a comparison is bit for bit.
struct Trace {
  std::vector<uint64_t> bits;
  bool operator==(const Trace& other) const { return bits == other.bits; }
};

// A master that computes each point as start + k * H, changes the input
// at every point and records time and output after each step.
Trace runMaster(Importer& importer, fmi2Component c, double start, int steps, double h) {
  Trace trace;
  for (int k = 0; k < steps; ++k) {
    const double t = start + k * h;
    // The same bits on every platform: no library function in it.
    const double u = static_cast<double>(std::llround(t / h) % 7) * 0.125 - 0.25;
    double time = 0.0;
    double y = 0.0;
    EXPECT_EQ(importer.fmi.setReal(c, &uReference, 1, &u), fmi2OK);
    EXPECT_EQ(importer.fmi.doStep(c, t, h, fmi2True), fmi2OK) << t;
    EXPECT_EQ(importer.fmi.getReal(c, &timeReference, 1, &time), fmi2OK);
    EXPECT_EQ(importer.fmi.getReal(c, &yReference, 1, &y), fmi2OK);
    trace.bits.push_back(bitsOf(time));
    trace.bits.push_back(bitsOf(y));
  }
  return trace;
}

class FmuState : public UnitTest {
 protected:
  Trace run(double start, int steps, double h) { return runMaster(unit, c, start, steps, h); }

  fmi2FMUstate getState() {
    fmi2FMUstate state = nullptr;
    EXPECT_EQ(unit.fmi.getFMUstate(c, &state), fmi2OK);
    EXPECT_NE(state, nullptr);
    return state;
  }

  std::vector<fmi2Byte> serialize(fmi2FMUstate state) {
    size_t size = 0;
    EXPECT_EQ(unit.fmi.serializedFMUstateSize(c, state, &size), fmi2OK);
    std::vector<fmi2Byte> bytes(size);
    EXPECT_EQ(unit.fmi.serializeFMUstate(c, state, bytes.data(), bytes.size()), fmi2OK);
    return bytes;
  }

  fmi2Status deSerialize(const std::vector<fmi2Byte>& bytes, fmi2FMUstate& state) {
    return unit.fmi.deSerializeFMUstate(c, bytes.data(), bytes.size(), &state);
  }

  std::vector<LogRecord> unknownState(const char* function) {
    const std::string format = "%s: Unknown FMU state: not issued by this instance, or freed.";
    return {error(format, std::string(function) +
                              ": Unknown FMU state: not issued by this instance, or freed.")};
  }
};

TEST_F(FmuState, RollbackRepeatsTheRunBitForBit) {
  initialize(0.25);
  run(0.0, 700, 1e-3);
  const double savedTime = getReal(timeReference);
  const fmi2FMUstate saved = getState();
  const Trace first = run(0.7, 500, 1e-3);
  ASSERT_EQ(unit.fmi.setFMUstate(c, saved), fmi2OK);
  EXPECT_EQ(getReal(timeReference), savedTime);
  const Trace again = run(0.7, 500, 1e-3);
  EXPECT_EQ(again, first);
  // The state is still there: a second rollback repeats it once more.
  ASSERT_EQ(unit.fmi.setFMUstate(c, saved), fmi2OK);
  EXPECT_EQ(run(0.7, 500, 1e-3), first);
  EXPECT_TRUE(logs().empty());
}

TEST_F(FmuState, RejectedStepIsRedoneInSmallerSteps) {
  // A master that rejects a step of 0.01 and redoes it as ten of 0.001 ends
  // where ten steps of 0.001 end without the rejected step.
  initialize(1.0);
  run(0.0, 20, 1e-3);
  const fmi2FMUstate before = getState();
  const Trace small = run(0.02, 10, 1e-3);
  ASSERT_EQ(unit.fmi.setFMUstate(c, before), fmi2OK);
  ASSERT_EQ(doStep(0.02, 0.01), fmi2OK);
  ASSERT_EQ(unit.fmi.setFMUstate(c, before), fmi2OK);
  EXPECT_EQ(run(0.02, 10, 1e-3), small);
}

TEST_F(FmuState, RollbackAfterResetRepeatsTheRun) {
  initialize(0.5);
  run(0.0, 300, 1e-3);
  const fmi2FMUstate saved = getState();
  const Trace first = run(0.3, 300, 1e-3);
  ASSERT_EQ(unit.fmi.terminate(c), fmi2OK);
  ASSERT_EQ(unit.fmi.reset(c), fmi2OK);
  ASSERT_EQ(unit.fmi.setFMUstate(c, saved), fmi2OK);
  EXPECT_EQ(run(0.3, 300, 1e-3), first);
}

TEST_F(FmuState, SerializedStateContinuesInANewInstance) {
  initialize(0.5);
  run(0.0, 400, 1e-3);
  const std::vector<fmi2Byte> bytes = serialize(getState());
  const Trace first = run(0.4, 400, 1e-3);
  unit.fmi.freeInstance(c);

  c = unit.instantiate();
  ASSERT_NE(c, nullptr);
  fmi2FMUstate restored = nullptr;
  ASSERT_EQ(deSerialize(bytes, restored), fmi2OK);
  ASSERT_NE(restored, nullptr);
  ASSERT_EQ(unit.fmi.setFMUstate(c, restored), fmi2OK);
  EXPECT_EQ(run(0.4, 400, 1e-3), first);
  // A state deserialized from a state's bytes serializes to the same bytes.
  EXPECT_EQ(serialize(restored), bytes);
  EXPECT_TRUE(logs().empty());
}

TEST_F(FmuState, SerializedStateContinuesInANewLoadOfTheLibrary) {
  initialize(0.5);
  run(0.0, 100, 1e-3);
  const std::vector<fmi2Byte> bytes = serialize(getState());
  const Trace first = run(0.1, 100, 1e-3);
  unit.fmi.freeInstance(c);
  c = nullptr;

  Importer fresh;
  ASSERT_NE(fresh.library, nullptr) << fresh.loadError;
  fmi2Component d = fresh.instantiate();
  ASSERT_NE(d, nullptr);
  fmi2FMUstate restored = nullptr;
  ASSERT_EQ(fresh.fmi.deSerializeFMUstate(d, bytes.data(), bytes.size(), &restored), fmi2OK);
  ASSERT_EQ(fresh.fmi.setFMUstate(d, restored), fmi2OK);
  const Trace again = runMaster(fresh, d, 0.1, 100, 1e-3);
  EXPECT_EQ(again, first);
  fresh.fmi.freeInstance(d);
}

TEST_F(FmuState, StateOfAnUninitializedModelRestoresIt) {
  // Saved before initialization: restoring it after a run makes the model
  // unprepared again, so a step only computes the output.
  const fmi2FMUstate unprepared = getState();
  initialize(1.0);
  run(0.0, 10, 1e-3);
  ASSERT_EQ(unit.fmi.setFMUstate(c, unprepared), fmi2OK);
  EXPECT_EQ(getReal(timeReference), 0.0);
  EXPECT_EQ(getReal(yReference), 0.0);
  ASSERT_EQ(doStep(0.0, 1e-3), fmi2OK);
  EXPECT_EQ(getReal(yReference), 0.0);
  // Serialized and back, it is still the unprepared model.
  fmi2FMUstate copy = nullptr;
  ASSERT_EQ(deSerialize(serialize(unprepared), copy), fmi2OK);
  ASSERT_EQ(unit.fmi.setFMUstate(c, copy), fmi2OK);
  ASSERT_NO_FATAL_FAILURE(initialize(workedExampleInput));
  ASSERT_EQ(doStep(0.0, localStepSize), fmi2OK);
  EXPECT_EQ(getReal(yReference), workedExample[1].output);
}

TEST_F(FmuState, GetOverwritesAnIssuedStateInPlace) {
  initialize(1.0);
  fmi2FMUstate state = getState();
  const fmi2FMUstate first = state;
  run(0.0, 50, 1e-3);
  const double output = getReal(yReference);
  ASSERT_EQ(unit.fmi.getFMUstate(c, &state), fmi2OK);
  EXPECT_EQ(state, first);
  run(0.05, 50, 1e-3);
  ASSERT_EQ(unit.fmi.setFMUstate(c, state), fmi2OK);
  EXPECT_EQ(getReal(yReference), output);
  EXPECT_EQ(getReal(timeReference), 0.05);
}

TEST_F(FmuState, DeSerializeOverwritesAnIssuedStateInPlace) {
  initialize(1.0);
  run(0.0, 50, 1e-3);
  const std::vector<fmi2Byte> at50 = serialize(getState());
  run(0.05, 50, 1e-3);
  fmi2FMUstate state = getState();
  const fmi2FMUstate issued = state;
  ASSERT_EQ(deSerialize(at50, state), fmi2OK);
  EXPECT_EQ(state, issued);
  ASSERT_EQ(unit.fmi.setFMUstate(c, state), fmi2OK);
  EXPECT_EQ(getReal(timeReference), 0.05);
}

TEST_F(FmuState, StateLeavesLoggingAndCallbacksAlone) {
  initialize(1.0);
  const fmi2FMUstate saved = getState();
  ASSERT_EQ(unit.fmi.setDebugLogging(c, fmi2True, 0, nullptr), fmi2OK);
  ASSERT_EQ(unit.fmi.setFMUstate(c, saved), fmi2OK);
  logs().clear();
  ASSERT_EQ(doStep(0.0, localStepSize), fmi2OK);
  EXPECT_EQ(logs().size(), 2u);  // logging stayed on
  EXPECT_EQ(unit.recorder.stepsFinished.size(), 1u);
}

TEST_F(FmuState, FreeReleasesAndClears) {
  initialize(1.0);
  fmi2FMUstate state = getState();
  ASSERT_EQ(unit.fmi.freeFMUstate(c, &state), fmi2OK);
  EXPECT_EQ(state, nullptr);
  // A null state is nothing to free.
  ASSERT_EQ(unit.fmi.freeFMUstate(c, &state), fmi2OK);
  EXPECT_TRUE(logs().empty());
}

TEST_F(FmuState, FreeInstanceReleasesEveryHeldState) {
  // Leak checking (ASan, valgrind) shows a state left behind.
  initialize(1.0);
  for (int i = 0; i < 5; ++i) getState();
  fmi2FMUstate kept = nullptr;
  ASSERT_EQ(deSerialize(serialize(getState()), kept), fmi2OK);
}

TEST_F(FmuState, StatesNotIssuedByThisInstanceAreRefused) {
  initialize(1.0);
  fmi2FMUstate freed = getState();
  const fmi2FMUstate freedHandle = freed;
  ASSERT_EQ(unit.fmi.freeFMUstate(c, &freed), fmi2OK);
  int notAState = 0;
  // The state of an earlier instance of the same library.
  const fmi2FMUstate held = getState();
  const std::vector<fmi2Byte> bytes = serialize(held);
  unit.fmi.freeInstance(c);
  c = unit.instantiate();
  ASSERT_NE(c, nullptr);
  logs().clear();

  struct Foreign {
    const char* what;
    fmi2FMUstate state;
  };
  const Foreign foreign[] = {{"freed", freedHandle},
                             {"of an earlier instance", held},
                             {"random pointer", &notAState},
                             {"odd address", reinterpret_cast<fmi2FMUstate>(uintptr_t{0x1})}};
  for (const Foreign& f : foreign) {
    SCOPED_TRACE(f.what);
    fmi2FMUstate state = f.state;
    size_t size = 777;
    fmi2Byte buffer[200] = {};
    EXPECT_EQ(unit.fmi.getFMUstate(c, &state), fmi2Error);
    EXPECT_EQ(logs(), unknownState("fmi2GetFMUstate"));
    logs().clear();
    EXPECT_EQ(unit.fmi.setFMUstate(c, state), fmi2Error);
    EXPECT_EQ(logs(), unknownState("fmi2SetFMUstate"));
    logs().clear();
    EXPECT_EQ(unit.fmi.freeFMUstate(c, &state), fmi2Error);
    EXPECT_EQ(logs(), unknownState("fmi2FreeFMUstate"));
    logs().clear();
    EXPECT_EQ(unit.fmi.serializedFMUstateSize(c, state, &size), fmi2Error);
    EXPECT_EQ(logs(), unknownState("fmi2SerializedFMUstateSize"));
    logs().clear();
    EXPECT_EQ(unit.fmi.serializeFMUstate(c, state, buffer, sizeof buffer), fmi2Error);
    EXPECT_EQ(logs(), unknownState("fmi2SerializeFMUstate"));
    logs().clear();
    EXPECT_EQ(deSerialize(bytes, state), fmi2Error);
    EXPECT_EQ(logs(), unknownState("fmi2DeSerializeFMUstate"));
    logs().clear();
    EXPECT_EQ(state, f.state);
    EXPECT_EQ(size, 777u);
  }
  // A null state names no state either, where one must be named.
  size_t size = 777;
  fmi2Byte buffer[200] = {};
  EXPECT_EQ(unit.fmi.setFMUstate(c, nullptr), fmi2Error);
  EXPECT_EQ(unit.fmi.serializedFMUstateSize(c, nullptr, &size), fmi2Error);
  EXPECT_EQ(unit.fmi.serializeFMUstate(c, nullptr, buffer, sizeof buffer), fmi2Error);
  const std::vector<LogRecord> expected = {unknownState("fmi2SetFMUstate")[0],
                                           unknownState("fmi2SerializedFMUstateSize")[0],
                                           unknownState("fmi2SerializeFMUstate")[0]};
  EXPECT_EQ(logs(), expected);
}

TEST_F(FmuState, MissingArgumentsAreRefused) {
  initialize(1.0);
  const fmi2FMUstate state = getState();
  const std::vector<fmi2Byte> bytes = serialize(state);
  const auto missing = [&](const char* function, const char* name) {
    const std::string message = std::string(function) + ": Missing " + name + " argument.";
    return std::vector<LogRecord>{error("%s: Missing %s argument.", message)};
  };
  EXPECT_EQ(unit.fmi.getFMUstate(c, nullptr), fmi2Error);
  EXPECT_EQ(logs(), missing("fmi2GetFMUstate", "FMUstate"));
  logs().clear();
  EXPECT_EQ(unit.fmi.freeFMUstate(c, nullptr), fmi2Error);
  EXPECT_EQ(logs(), missing("fmi2FreeFMUstate", "FMUstate"));
  logs().clear();
  EXPECT_EQ(unit.fmi.serializedFMUstateSize(c, state, nullptr), fmi2Error);
  EXPECT_EQ(logs(), missing("fmi2SerializedFMUstateSize", "size"));
  logs().clear();
  EXPECT_EQ(unit.fmi.serializeFMUstate(c, state, nullptr, 1000), fmi2Error);
  EXPECT_EQ(logs(), missing("fmi2SerializeFMUstate", "serializedState"));
  logs().clear();
  fmi2FMUstate out = nullptr;
  EXPECT_EQ(unit.fmi.deSerializeFMUstate(c, nullptr, bytes.size(), &out), fmi2Error);
  EXPECT_EQ(logs(), missing("fmi2DeSerializeFMUstate", "serializedState"));
  logs().clear();
  EXPECT_EQ(unit.fmi.deSerializeFMUstate(c, bytes.data(), bytes.size(), nullptr), fmi2Error);
  EXPECT_EQ(logs(), missing("fmi2DeSerializeFMUstate", "FMUstate"));
}

TEST_F(FmuState, SerializeNeedsRoomForTheWholeState) {
  initialize(1.0);
  const fmi2FMUstate state = getState();
  const std::vector<fmi2Byte> bytes = serialize(state);
  std::vector<fmi2Byte> small(bytes.size() - 1, 'x');
  EXPECT_EQ(unit.fmi.serializeFMUstate(c, state, small.data(), small.size()), fmi2Error);
  EXPECT_EQ(small, std::vector<fmi2Byte>(bytes.size() - 1, 'x'));
  const std::string size = std::to_string(bytes.size());
  EXPECT_EQ(
      logs(),
      std::vector<LogRecord>{error(
          "fmi2SerializeFMUstate: The buffer is smaller than the %d bytes of a state.",
          "fmi2SerializeFMUstate: The buffer is smaller than the " + size + " bytes of a state.")});
  // A larger buffer takes the state and keeps the rest.
  std::vector<fmi2Byte> large(bytes.size() + 4, 'x');
  ASSERT_EQ(unit.fmi.serializeFMUstate(c, state, large.data(), large.size()), fmi2OK);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), large.begin()));
  EXPECT_EQ(std::string(large.end() - 4, large.end()), "xxxx");
}

TEST_F(FmuState, DeSerializeRefusesWhatIsNoStateOfThisUnit) {
  initialize(1.0);
  run(0.0, 10, 1e-3);
  const std::vector<fmi2Byte> good = serialize(getState());
  const std::string sizeMessage =
      "fmi2DeSerializeFMUstate: The size does not match a "
      "serialized state of " +
      std::to_string(good.size()) + " bytes.";
  const LogRecord wrongSize =
      error("%s: The size does not match a serialized state of %d bytes.", sizeMessage);
  const LogRecord wrongMagic = error("%s: The bytes are not a serialized Ostrel state.",
                                     "fmi2DeSerializeFMUstate: The bytes are not a serialized "
                                     "Ostrel state.");
  const LogRecord wrongVersion =
      error("%s: The serialized state has another format version; expected %d.",
            "fmi2DeSerializeFMUstate: The serialized state has another format version; "
            "expected 1.");
  const LogRecord damaged =
      error("%s: The serialized state is damaged: its checksum does not match.",
            "fmi2DeSerializeFMUstate: The serialized state is damaged: its checksum does not "
            "match.");
  struct Case {
    const char* what;
    std::vector<fmi2Byte> bytes;
    LogRecord message;
  };
  std::vector<Case> cases = {
      {"empty", {}, wrongSize},
      {"magic only", std::vector<fmi2Byte>(good.begin(), good.begin() + 8), wrongSize},
      {"one byte short", std::vector<fmi2Byte>(good.begin(), good.end() - 1), wrongSize},
      {"one byte long", good, wrongSize},
      {"other magic", good, wrongMagic},
      {"short and other magic", std::vector<fmi2Byte>(good.begin(), good.begin() + 3), wrongSize},
      {"other version", good, wrongVersion},
      {"a flipped bit in the state", good, damaged},
      {"a flipped bit in the checksum", good, damaged},
      {"a flipped bit in the GUID", good, damaged},
  };
  cases[3].bytes.push_back(0);
  cases[4].bytes[0] = 'X';
  cases[6].bytes[8] = 2;
  cases[7].bytes[100] ^= 0x10;
  cases[8].bytes.back() ^= 0x01;
  cases[9].bytes[20] ^= 0x20;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    logs().clear();
    fmi2FMUstate state = nullptr;
    // A block of exactly the bytes given, so that the sanitizers see a read
    // past them; one byte for none, since a null array is a missing one.
    const std::unique_ptr<fmi2Byte[]> exact(new fmi2Byte[std::max<size_t>(k.bytes.size(), 1)]);
    std::copy(k.bytes.begin(), k.bytes.end(), exact.get());
    EXPECT_EQ(unit.fmi.deSerializeFMUstate(c, exact.get(), k.bytes.size(), &state), fmi2Error);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(logs(), std::vector<LogRecord>{k.message});
  }
}

TEST_F(FmuState, NonLiveHandlesAreRefusedWithoutACallback) {
  initialize(1.0);
  fmi2FMUstate state = getState();
  const std::vector<fmi2Byte> bytes = serialize(state);
  logs().clear();
  int notAnInstance = 0;
  for (fmi2Component handle : {fmi2Component{nullptr}, fmi2Component{&notAnInstance}}) {
    fmi2FMUstate s = state;
    size_t size = 777;
    std::vector<fmi2Byte> buffer(bytes.size(), 'x');
    EXPECT_EQ(unit.fmi.getFMUstate(handle, &s), fmi2Error);
    EXPECT_EQ(unit.fmi.setFMUstate(handle, s), fmi2Error);
    EXPECT_EQ(unit.fmi.freeFMUstate(handle, &s), fmi2Error);
    EXPECT_EQ(unit.fmi.serializedFMUstateSize(handle, s, &size), fmi2Error);
    EXPECT_EQ(unit.fmi.serializeFMUstate(handle, s, buffer.data(), buffer.size()), fmi2Error);
    EXPECT_EQ(unit.fmi.deSerializeFMUstate(handle, bytes.data(), bytes.size(), &s), fmi2Error);
    EXPECT_EQ(s, state);
    EXPECT_EQ(size, 777u);
    EXPECT_EQ(buffer, std::vector<fmi2Byte>(bytes.size(), 'x'));
  }
  // A freed instance's handle is not live either.
  fmi2Component freed = c;
  unit.fmi.freeInstance(c);
  c = nullptr;
  EXPECT_EQ(unit.fmi.setFMUstate(freed, state), fmi2Error);
  EXPECT_EQ(unit.fmi.freeFMUstate(freed, &state), fmi2Error);
  EXPECT_TRUE(logs().empty());
  EXPECT_TRUE(unit.recorder.stepsFinished.empty());
}

// A state that the linux64 library serialized after initialize(0.25) and
// run(0.0, 700, 1e-3), with its GUID; the last output of run(0.7, 300, 1e-3)
// from it. Every platform's library must write the same bytes for the same
// run and go on from them to the same output: the layout is fixed
// little-endian and the arithmetic IEEE. Written by printing
// serialize(getState()) in hex on linux64; the GUID (bytes 12 to 49) and the
// checksum are put in for this build, so the bytes do not depend on it.
constexpr char linuxStateHex[] =
    "4f535452454c5354010000007b62326665353131362d386263312d353336662d"
    "623130362d3235613833643332353830307d0300000100000071110100000000"
    "0071110100000000004aef1b5f7b66e63fb0578c2ceef4db3ff168e388b5f8e4"
    "3e4aef1b5f7b66e63f000000000000e03f40a1ce4d472cb03fef4b4597902cb0"
    "3f676666666666e63f40a1ce4d472cb03fbf7fb938";
constexpr uint64_t linuxOutputAfterRun = 0x3fb4365eebd080bf;  // 0.07895463235081744

std::string bytesFromHex(const char* hex) {
  std::string bytes;
  for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
  }
  return bytes;
}

TEST_F(FmuState, StateSerializedByTheLinuxLibraryGoesOnHereBitForBit) {
  std::string linux = bytesFromHex(linuxStateHex);
  // The committed bytes are a state of the interface of u, y and time with a
  // local step of 1e-5; another interface saves states of its own.
  if (linux.size() != builtSerializedStateSize || localStepSize != 1e-5) {
    GTEST_SKIP() << "the committed state is of another interface";
  }
  linux.replace(12, 38, unitGuid);
  const unsigned long crc = crc32Of(linux.substr(0, 145));
  for (int i = 0; i < 4; ++i) linux[145 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);

  initialize(0.25);
  run(0.0, 700, 1e-3);
  const std::vector<fmi2Byte> native = serialize(getState());
  EXPECT_EQ(std::string(native.begin(), native.end()), linux);
  const Trace here = run(0.7, 300, 1e-3);

  fmi2FMUstate fromLinux = nullptr;
  ASSERT_EQ(deSerialize(std::vector<fmi2Byte>(linux.begin(), linux.end()), fromLinux), fmi2OK);
  ASSERT_EQ(unit.fmi.setFMUstate(c, fromLinux), fmi2OK);
  const Trace goneOn = run(0.7, 300, 1e-3);
  EXPECT_EQ(goneOn, here);
  EXPECT_EQ(goneOn.bits.back(), linuxOutputAfterRun) << goneOn.bits.back();
}

}  // namespace
