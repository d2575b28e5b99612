// A unit of another build of the interface, loaded as an importer loads it,
// for the programs that check such builds. The Real variables' references
// are those of this build in every such build.
#ifndef OSTREL_TESTS_LOADED_UNIT_H
#define OSTREL_TESTS_LOADED_UNIT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fmi_functions.h"
#include "library_loader.h"
#include "ostrel_interface.h"
#include "recording_callbacks.h"

struct LoadedUnit {
  // Loads the library at path; the caller asserts loaded() before use.
  explicit LoadedUnit(const std::string& path) {
    library = openLibrary(path, error);
    if (library != nullptr) error = lookUpFunctions(library, fmi);
  }
  ~LoadedUnit() {
    if (c != nullptr) fmi.freeInstance(c);
    if (library != nullptr) closeLibrary(library);
  }
  LoadedUnit(const LoadedUnit&) = delete;
  LoadedUnit& operator=(const LoadedUnit&) = delete;

  bool loaded() const { return library != nullptr && error.empty(); }

  void instantiate(const std::string& guid) {
    c = fmi.instantiate("other", fmi2CoSimulation, guid.c_str(), nullptr, &callbacks, fmi2False,
                        fmi2False);
    ASSERT_NE(c, nullptr);
  }
  // Instantiated with guid, the input u set to 1 in initialization mode and
  // initialization left.
  void start(const std::string& guid) {
    ASSERT_NO_FATAL_FAILURE(instantiate(guid));
    const double one = 1.0;
    ASSERT_EQ(fmi.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
    ASSERT_EQ(fmi.enterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmi.setReal(c, &uReference, 1, &one), fmi2OK);
    ASSERT_EQ(fmi.exitInitializationMode(c), fmi2OK);
  }
  double real(fmi2ValueReference vr) {
    double value = -1.0;
    EXPECT_EQ(fmi.getReal(c, &vr, 1, &value), fmi2OK);
    return value;
  }

  void* library = nullptr;
  std::string error;
  FmiFunctions fmi{};
  Recorder recorder;
  fmi2CallbackFunctions callbacks = recordingCallbacks(recorder);
  fmi2Component c = nullptr;
};

// Takes the value of argument when it starts with name ("--name=").
inline bool takeArgument(const char* argument, const char* name, std::string& value) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(argument, name, length) != 0) return false;
  value = argument + length;
  return true;
}

#endif
