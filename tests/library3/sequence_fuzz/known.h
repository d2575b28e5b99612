// What the FMI 3.0 sequence fuzzer knows the unit holds after each call,
// and what a call must answer: its status where the arguments decide it,
// and the error messages it sends.
#ifndef OSTREL_TESTS_FMI3_SEQUENCE_FUZZ_KNOWN_H
#define OSTREL_TESTS_FMI3_SEQUENCE_FUZZ_KNOWN_H

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "call_rules.h"
#include "fmi3_types.h"

// An FMU state the live instance issued, with the time it holds; a
// serialized state, with the interface that wrote it and its time. The
// time is unknown once a state came from damaged bytes the unit took.
struct IssuedState {
  fmi3FMUState handle;
  double time;
  bool timeKnown;
};
struct Blob {
  std::vector<fmi3Byte> bytes;
  bool modelExchange;
  double time;
  bool timeKnown;
};

struct Known {
  fmi3Instance live = nullptr;
  bool modelExchange = false;
  bool eventModeUsed = false;
  bool hasLogger = false;
  bool loggingOn = false;
  Mode3 mode = Mode3::instantiated;
  double stopTime = std::numeric_limits<double>::infinity();
  double time = 0.0;
  bool timeKnown = true;
  std::vector<fmi3Instance> freed;
  std::vector<IssuedState> states;
  // States freed, or issued by earlier instances.
  std::vector<fmi3FMUState> oldStates;
  std::vector<Blob> blobs;

  bool isLive(fmi3Instance c) const { return c != nullptr && c == live; }
  IssuedState* issued(fmi3FMUState s) {
    auto found = std::find_if(states.begin(), states.end(),
                              [s](const IssuedState& state) { return state.handle == s; });
    return found == states.end() ? nullptr : &*found;
  }
};

// The status a call must return, when the fuzzer can tell it, and whether
// its refusal is reported (one error message) or silent.
struct Expected {
  bool statusKnown = true;
  fmi3Status status = fmi3OK;
  int errors = 0;
};

constexpr Expected accepted{true, fmi3OK, 0};
constexpr Expected refusedSilently{true, fmi3Error, 0};
constexpr Expected refusedWithMessage{true, fmi3Error, 1};
// Either taken without an error message or refused with one.
constexpr Expected eitherWay{false, fmi3OK, 0};

#endif
