/*
 * Keeps one FMI 3.0 co-simulation instance for the whole process, instantiated and initialized on
 * first use. Its logger only adds to a counter, which callers read and reset in one call. The time
 * is read by first finding its reference in the variable table. A failed setup, lookup or read
 * ends the process, so callers need no error path.
 */
#include "fmi3_state_driver.h"

#include <cstdio>
#include <cstdlib>

#include "fmi3_functions.h"
#include "ostrel_fmi3_interface.h"

namespace {

int messages = 0;

void countingLogger(fmi3InstanceEnvironment, fmi3Status, fmi3String, fmi3String) { ++messages; }

}  // namespace

fmi3Instance fuzzedFmi3Instance() {
  static fmi3Instance instance = [] {
    fmi3Instance c =
        fmi3InstantiateCoSimulation("fuzz", instantiationToken, nullptr, false, false, false, false,
                                    nullptr, 0, nullptr, countingLogger, nullptr);
    if (c == nullptr || fmi3EnterInitializationMode(c, false, 0.0, 0.0, false, 0.0) != fmi3OK ||
        fmi3ExitInitializationMode(c) != fmi3OK) {
      std::fprintf(stderr, "the FMI 3.0 unit cannot be set up for fuzzing\n");
      std::abort();
    }
    return c;
  }();
  return instance;
}

int takeFmi3MessageCount() {
  const int count = messages;
  messages = 0;
  return count;
}

fmi3ValueReference float64Reference(unsigned core) {
  // The index into fmi3Variables is itself the value reference, so the first entry matching in
  // both type and core number gives the result.
  for (fmi3ValueReference vr = 0; vr < fmi3Variables.size(); ++vr) {
    if (fmi3Variables[vr].type == Fmi3Type::float64 && fmi3Variables[vr].coreReference == core) {
      return vr;
    }
  }
  std::fprintf(stderr, "no FMI 3.0 reference for Float64 %u\n", core);
  std::abort();
}

double fmi3Time(fmi3Instance instance) {
  double time = 0.0;
  const fmi3ValueReference vr = float64Reference(timeReference);
  if (fmi3GetFloat64(instance, &vr, 1, &time, 1) != fmi3OK) {
    std::fprintf(stderr, "the FMI 3.0 unit's time cannot be read\n");
    std::abort();
  }
  return time;
}
