// Writes serialized states that runs of the unit make into the folder given
// as the argument, as seeds of the FMU-state fuzzer: an initialized model,
// runs with a unit input and with NaN and infinite inputs.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "fmi2_functions.h"
#include "fmu_state_driver.h"
#include "ostrel_interface.h"

namespace {

bool writeState(fmi2Component c, const std::string& path) {
  fmi2FMUstate state = nullptr;
  size_t size = 0;
  if (fmi2GetFMUstate(c, &state) != fmi2OK ||
      fmi2SerializedFMUstateSize(c, state, &size) != fmi2OK) {
    return false;
  }
  std::vector<fmi2Byte> bytes(size);
  const bool serialized = fmi2SerializeFMUstate(c, state, bytes.data(), size) == fmi2OK;
  // Freed before the file is opened, so the early return below leaves no state behind.
  fmi2FreeFMUstate(c, &state);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!serialized || file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, size, file) == size;
  // fclose comes first in the condition so that the file is closed even after a short write, and
  // so that a failed final flush counts as failure.
  return std::fclose(file) == 0 && written;
}

bool run(fmi2Component c, double input, int steps) {
  for (int k = 0; k < steps; ++k) {
    // The time is read back from the unit before each step, so a run continues from wherever the
    // previous one stopped.
    fmi2Real time = 0.0;
    if (fmi2SetReal(c, &uReference, 1, &input) != fmi2OK ||
        fmi2GetReal(c, &timeReference, 1, &time) != fmi2OK ||
        fmi2DoStep(c, time, 1e-3, fmi2True) != fmi2OK) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const fmi2Component c = fuzzedInstance();
  bool ok = true;
  ok = ok && writeState(c, folder + "/initialized");
  // Each run starts from the state the last one left, and the first failure skips the rest. Here
  // 250 steps of 1e-3 advance the time by about 0.25.
  ok = ok && run(c, 1.0, 250) && writeState(c, folder + "/unit-input");
  ok = ok && run(c, std::numeric_limits<double>::quiet_NaN(), 3) &&
       writeState(c, folder + "/nan-input");
  // This run steps without a call to fmi2ExitInitializationMode in between.
  ok = ok && fmi2EnterInitializationMode(c) == fmi2OK &&
       run(c, std::numeric_limits<double>::infinity(), 2) &&
       writeState(c, folder + "/infinite-input-from-initialization");
  if (!ok) std::fprintf(stderr, "a seed could not be written\n");
  return ok ? 0 : 1;
}
