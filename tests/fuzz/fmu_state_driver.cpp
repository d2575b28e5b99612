/*
 * Creates and initializes one FMI 2.0 co-simulation instance on first use and hands the same one
 * to later callers. Its logger counts messages in a shared counter; a caller empties that before
 * an operation to count that operation's messages alone.
 */
#include "fmu_state_driver.h"

#include <cstdio>
#include <cstdlib>

#include "fmi2_functions.h"
#include "ostrel_interface.h"

namespace {

int messages = 0;

void countingLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {
  ++messages;
}

// Lives at namespace scope because the instance is given its address and outlasts the setup code.
const fmi2CallbackFunctions callbacks = {countingLogger, nullptr, nullptr, nullptr, nullptr};

}  // namespace

fmi2Component fuzzedInstance() {
  static fmi2Component instance = [] {
    fmi2Component c = fmi2Instantiate("fuzz", fmi2CoSimulation, modelGuid, nullptr, &callbacks,
                                      fmi2False, fmi2False);
    if (c == nullptr || fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) != fmi2OK ||
        fmi2EnterInitializationMode(c) != fmi2OK || fmi2ExitInitializationMode(c) != fmi2OK) {
      std::fprintf(stderr, "the unit cannot be set up for fuzzing\n");
      std::abort();
    }
    return c;
  }();
  return instance;
}

int takeMessageCount() {
  const int count = messages;
  messages = 0;
  return count;
}
