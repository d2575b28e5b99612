// The unit's library, loaded, with the FMI functions a co-simulation master
// calls resolved by name.
#ifndef OSTREL_HOST_UNIT_LIBRARY_H
#define OSTREL_HOST_UNIT_LIBRARY_H

#include <string>

#include "fmi2_types.h"

struct UnitFunctions {
  fmi2InstantiateTYPE* instantiate;
  fmi2FreeInstanceTYPE* freeInstance;
  fmi2SetupExperimentTYPE* setupExperiment;
  fmi2EnterInitializationModeTYPE* enterInitializationMode;
  fmi2ExitInitializationModeTYPE* exitInitializationMode;
  fmi2SetRealTYPE* setReal;
  fmi2GetRealTYPE* getReal;
  fmi2DoStepTYPE* doStep;
  fmi2TerminateTYPE* terminate;
};

struct UnitLibrary {
  void* handle;
  UnitFunctions fmi;
};

// Where an unpacked unit keeps its library for this platform:
// binaries/<platform>/<modelIdentifier><suffix>.
std::string unitLibraryFile(const std::string& modelIdentifier);

// Loads the library file of the unit unpacked at root and resolves every
// function of UnitFunctions. Returns false, having unloaded it again, with a
// one-line error that names file when it is missing or cannot be loaded, or
// when functions are missing (all of them are named).
bool loadUnit(const std::string& root, const std::string& file, UnitLibrary& unit,
              std::string& error);

void unloadUnit(UnitLibrary& unit);

#endif
