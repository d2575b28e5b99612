// A unit of another build of the interface, loaded as an importer loads it,
// for the programs that check such builds. The Real variables' references
// are those of this build in every such build.
#ifndef OSTREL_TESTS_LOADED_UNIT_H
#define OSTREL_TESTS_LOADED_UNIT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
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

// One option of a checker's command line: its name ("--name=") and where
// its value goes.
struct Option {
  const char* name;
  std::string* value;
};

// Takes every argument into the option whose name it starts with. False,
// with the usage printed, for an argument of no option or an option left
// empty.
inline bool takeArguments(int argc, char** argv, std::initializer_list<Option> options) {
  bool understood = true;
  for (int i = 1; i < argc; ++i) {
    const Option* match = nullptr;
    for (const Option& option : options) {
      if (std::strncmp(argv[i], option.name, std::strlen(option.name)) == 0) match = &option;
    }
    if (match == nullptr) {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      understood = false;
    } else {
      *match->value = argv[i] + std::strlen(match->name);
    }
  }
  for (const Option& option : options) understood = understood && !option.value->empty();
  if (!understood) {
    std::fprintf(stderr, "usage: %s", argv[0]);
    for (const Option& option : options) std::fprintf(stderr, " %sVALUE", option.name);
    std::fprintf(stderr, "\n");
  }
  return understood;
}

#endif
