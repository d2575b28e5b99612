// A master's tightest loop and nothing else: one fmi2SetReal of the input,
// one fmi2DoStep of one local step and one fmi2GetReal of the output, as
// many times as the argument says. Run under valgrind twice, with two
// counts, the difference of the instructions executed is the exchange's own
// cost, free of loading and setting up.
#include <cstdio>
#include <cstdlib>

#include "importer.h"
#include "ostrel_interface.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s EXCHANGES\n", argv[0]);
    return 2;
  }
  const long exchanges = std::strtol(argv[1], nullptr, 10);
  Importer unit;
  if (unit.library == nullptr) {
    std::fprintf(stderr, "cannot load the unit: %s\n", unit.loadError.c_str());
    return 1;
  }
  unit.callbacks.stepFinished = nullptr;
  const FmiFunctions& fmi = unit.fmi;
  fmi2Component c = unit.instantiate("count", fmi2False);
  const fmi2ValueReference input = uReference;
  const fmi2ValueReference output = yReference;
  double u = 1.0;
  double y = 0.0;
  int failed = c == nullptr || fmi.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) ||
               fmi.enterInitializationMode(c) || fmi.setReal(c, &input, 1, &u) ||
               fmi.exitInitializationMode(c);
  double t = 0.0;
  for (long i = 0; i < exchanges && failed == 0; ++i) {
    failed |= fmi.setReal(c, &input, 1, &u);
    failed |= fmi.doStep(c, t, localStepSize, fmi2True);
    t = t + localStepSize;
    failed |= fmi.getReal(c, &output, 1, &y);
    u = -u;
  }
  if (c != nullptr) fmi.freeInstance(c);
  if (failed != 0) {
    std::fprintf(stderr, "an exchange failed\n");
    return 1;
  }
  std::printf("%ld exchanges, y = %.17g\n", exchanges, y);
  return 0;
}
