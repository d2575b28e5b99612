// A small test importer: it loads the built unit from the unpacked FMU
// layout, resolves the FMI functions by name and records every callback.
#ifndef OSTREL_TESTS_IMPORTER_H
#define OSTREL_TESTS_IMPORTER_H

#include <string>
#include <vector>

#include "fmi2_types.h"
#include "fmi_functions.h"
#include "recording_callbacks.h"

// Path of the unit's library in the unpacked FMU of this build.
std::string unitLibraryPath();

// The unit's resources folder as a file URI, as importers pass it.
std::string unitResourceUri();

// One load of the unit. Each Importer loads the library afresh, so its
// static data starts from zero, and unloads it when destroyed.
class Importer {
 public:
  explicit Importer(const std::string& libraryPath = unitLibraryPath());
  ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  // Instantiates for co-simulation with the build's GUID and resources and
  // this importer's recording callbacks.
  fmi2Component instantiate(const char* name = "unit", fmi2Boolean loggingOn = fmi2False);

  const std::string libraryPath;
  void* library = nullptr;
  std::string loadError;
  FmiFunctions fmi{};
  Recorder recorder;
  fmi2CallbackFunctions callbacks{};
};

#endif
