// The exchange of exchange_count.cpp through the FMI 3.0 unit: one
// fmi3SetFloat64 of the input, one fmi3DoStep of one local step and one
// fmi3GetFloat64 of the output, as many times as the argument says.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fmi3_functions.h"
#include "fmi3_unit_under_test.h"
#include "library_loader.h"
#include "ostrel_interface.h"

// Returns 2 for a wrong argument count, and 1 when the unit cannot be loaded, lacks a function or
// fails a call.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s EXCHANGES\n", argv[0]);
    return 2;
  }
  // A count of 0 still loads, sets up and frees the unit, which leaves the fixed cost alone to be
  // subtracted.
  const long exchanges = std::strtol(argv[1], nullptr, 10);
  const std::string sep = fmi3UnitPathSeparator;
  const std::string path = std::string(fmi3UnitFmuDirectory) + sep + "binaries" + sep +
                           fmi3UnitPlatformFolder + sep + fmi3UnitModelIdentifier +
                           fmi3UnitLibrarySuffix;
  std::string error;
  void* library = openLibrary(path, error);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load the unit: %s\n", error.c_str());
    return 1;
  }
  Fmi3Functions fmi{};
  // An empty name means that every function was found, so fmi may be called through from here on.
  const std::string missing = lookUpFmi3Functions(library, fmi);
  if (!missing.empty()) {
    std::fprintf(stderr, "the unit lacks %s\n", missing.c_str());
    closeLibrary(library);
    return 1;
  }
  fmi3Instance c = fmi.instantiateCoSimulation("count", fmi3UnitToken, nullptr, false, false, false,
                                               false, nullptr, 0, nullptr, nullptr, nullptr);
  // The FMI 3.0 numbering: u is the first row, y the second.
  const fmi3ValueReference input = 0;
  const fmi3ValueReference output = 1;
  double u = 1.0;
  double y = 0.0;
  // The null test comes first and || stops at the first nonzero status, so no function is called
  // on a missing instance or after a failed step of the setup. fmi3OK is 0, so any other status, a
  // warning included, counts as a failure.
  int failed = c == nullptr || fmi.enterInitializationMode(c, false, 0.0, 0.0, false, 0.0) ||
               fmi.setFloat64(c, &input, 1, &u, 1) || fmi.exitInitializationMode(c);
  fmi3Boolean eventHandlingNeeded = false;
  fmi3Boolean terminateSimulation = false;
  fmi3Boolean earlyReturn = false;
  double lastSuccessfulTime = 0.0;
  double t = 0.0;
  // Statuses are gathered with |=, so a round that fails still makes its remaining calls, and the
  // loop ends before the next round.
  for (long i = 0; i < exchanges && failed == 0; ++i) {
    failed |= fmi.setFloat64(c, &input, 1, &u, 1);
    failed |= fmi.doStep(c, t, localStepSize, true, &eventHandlingNeeded, &terminateSimulation,
                         &earlyReturn, &lastSuccessfulTime);
    t = t + localStepSize;
    failed |= fmi.getFloat64(c, &output, 1, &y, 1);
    // The input alternates between 1 and -1, so every set after the loop's first brings a changed
    // value.
    u = -u;
  }
  if (c != nullptr) fmi.freeInstance(c);
  // The library is closed only after the instance is freed, because freeInstance runs code inside
  // it.
  closeLibrary(library);
  if (failed != 0) {
    std::fprintf(stderr, "an exchange failed\n");
    return 1;
  }
  std::printf("%ld exchanges, y = %.17g\n", exchanges, y);
  return 0;
}
