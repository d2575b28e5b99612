// Writes serialized states that runs of the FMI 3.0 unit make into the
// folder given as the argument, as seeds of its FMU-state fuzzer: an
// initialized model, runs with a unit input and with NaN and infinite
// inputs.
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "fmi3_functions.h"
#include "fmi3_state_driver.h"
#include "ostrel_fmi3_interface.h"

namespace {

bool writeState(fmi3Instance c, const std::string& path) {
  fmi3FMUState state = nullptr;
  size_t size = 0;
  if (fmi3GetFMUState(c, &state) != fmi3OK ||
      fmi3SerializedFMUStateSize(c, state, &size) != fmi3OK) {
    return false;
  }
  std::vector<fmi3Byte> bytes(size);
  const bool serialized = fmi3SerializeFMUState(c, state, bytes.data(), size) == fmi3OK;
  fmi3FreeFMUState(c, &state);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!serialized || file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

bool run(fmi3Instance c, double input, int steps) {
  const fmi3ValueReference u = float64Reference(uReference);
  for (int k = 0; k < steps; ++k) {
    fmi3Boolean event = false, terminate = false, early = false;
    double last = 0.0;
    if (fmi3SetFloat64(c, &u, 1, &input, 1) != fmi3OK ||
        fmi3DoStep(c, fmi3Time(c), 1e-3, true, &event, &terminate, &early, &last) != fmi3OK) {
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
  const fmi3Instance c = fuzzedFmi3Instance();
  bool ok = writeState(c, folder + "/initialized");
  ok = ok && run(c, 1.0, 250) && writeState(c, folder + "/unit-input");
  ok = ok && run(c, std::numeric_limits<double>::quiet_NaN(), 3) &&
       writeState(c, folder + "/nan-input");
  ok = ok && run(c, std::numeric_limits<double>::infinity(), 2) &&
       writeState(c, folder + "/infinite-input");
  if (!ok) std::fprintf(stderr, "a seed could not be written\n");
  return ok ? 0 : 1;
}
