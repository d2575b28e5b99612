// The unit's library for this platform, loaded, with its FMI functions.
#ifndef OSTREL_HOST_UNIT_LIBRARY_H
#define OSTREL_HOST_UNIT_LIBRARY_H

#include <string>

#include "fmi_functions.h"

struct UnitLibrary {
  void* handle;
  FmiFunctions fmi;
};

// Where an unpacked unit keeps its library for this platform:
// binaries/<platform>/<modelIdentifier><suffix>.
std::string unitLibraryFile(const std::string& modelIdentifier);

// What the description says the library can do, and so must export.
struct UnitCapabilities {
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
