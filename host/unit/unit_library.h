// The unit's library for this platform, loaded, with its FMI functions.
#ifndef OSTREL_HOST_UNIT_LIBRARY_H
#define OSTREL_HOST_UNIT_LIBRARY_H

#include <string>

#include "fmi3_functions.h"
#include "fmi_functions.h"
#include "unit/model_description.h"

// The functions of the unit's version; those of the other stay null.
struct UnitLibrary {
  void* handle;
  FmiVersion version;
  FmiFunctions fmi;
  Fmi3Functions fmi3;
};

// Where an unpacked unit keeps its library for this platform:
// binaries/<platform>/<modelIdentifier><suffix>, the platform folder named
// as the version names it (linux64, x86_64-linux).
std::string unitLibraryFile(const std::string& modelIdentifier, FmiVersion version);

// What the description says the library can do, and so must export.
struct UnitCapabilities {
  FmiVersion version;
  bool canGetAndSetFMUstate;  // fmi2GetFMUstate, fmi2SetFMUstate, fmi2FreeFMUstate
  bool canSerializeFMUstate;  // fmi2SerializedFMUstateSize, fmi2(De)SerializeFMUstate
  bool modelExchange;         // run by Model Exchange, else by co-simulation
};

// Loads the library file of the unit unpacked at root. Returns false, having
// unloaded it again, with a one-line error that names file when it is
// missing or cannot be loaded, or when it lacks a function that a
// co-simulation master, or with the capabilities' modelExchange a Model
// Exchange master, calls or that its capabilities promise (all of them are
// named).
bool loadUnit(const std::string& root, const std::string& file,
              const UnitCapabilities& capabilities, UnitLibrary& unit, std::string& error);

void unloadUnit(UnitLibrary& unit);

#endif
