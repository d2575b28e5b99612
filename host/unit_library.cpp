/*
 * Finds, loads and checks a unit's shared library. loadUnit tests that the file exists, opens it,
 * fills the function table and compares that table with the unit's capabilities; a failure at any
 * step leaves the unit empty and a message in error. A loaded unit stays usable until unloadUnit
 * closes it.
 */
#include "unit_library.h"

#include <filesystem>

#include "host_config.h"
#include "library_loader.h"

namespace {

// The functions the host calls, and those that the unit's capabilities
// promise; a unit may leave out the others.
std::string missingFunctions(const FmiFunctions& f, const UnitCapabilities& capabilities) {
  const struct {
    const char* name;
    bool present;
  } used[] = {
      {"fmi2Instantiate", f.instantiate != nullptr},
      {"fmi2FreeInstance", f.freeInstance != nullptr},
      {"fmi2SetupExperiment", f.setupExperiment != nullptr},
      {"fmi2EnterInitializationMode", f.enterInitializationMode != nullptr},
      {"fmi2ExitInitializationMode", f.exitInitializationMode != nullptr},
      {"fmi2Terminate", f.terminate != nullptr},
      {"fmi2GetReal", f.getReal != nullptr},
      {"fmi2GetInteger", f.getInteger != nullptr},
      {"fmi2GetBoolean", f.getBoolean != nullptr},
      {"fmi2SetReal", f.setReal != nullptr},
      {"fmi2SetInteger", f.setInteger != nullptr},
      {"fmi2SetBoolean", f.setBoolean != nullptr},
      {"fmi2DoStep", f.doStep != nullptr},
      {"fmi2GetBooleanStatus", f.getBooleanStatus != nullptr},
  };
  // An entry below counts as present when its capability is not claimed. With canGetAndSetFMUstate
  // false, a null getFMUstate is accepted; with it true, "fmi2GetFMUstate" is listed as missing.
  const bool states = capabilities.canGetAndSetFMUstate;
  const bool serialize = capabilities.canSerializeFMUstate;
  const struct {
    const char* name;
    bool present;
  } promised[] = {
      {"fmi2GetFMUstate", !states || f.getFMUstate != nullptr},
      {"fmi2SetFMUstate", !states || f.setFMUstate != nullptr},
      {"fmi2FreeFMUstate", !states || f.freeFMUstate != nullptr},
      {"fmi2SerializedFMUstateSize", !serialize || f.serializedFMUstateSize != nullptr},
      {"fmi2SerializeFMUstate", !serialize || f.serializeFMUstate != nullptr},
      {"fmi2DeSerializeFMUstate", !serialize || f.deSerializeFMUstate != nullptr},
  };
  std::string missing;
  for (const auto& function : used) {
    if (!function.present) missing += (missing.empty() ? "" : ", ") + std::string(function.name);
  }
  for (const auto& function : promised) {
    if (!function.present) missing += (missing.empty() ? "" : ", ") + std::string(function.name);
  }
  return missing;
}

}  // namespace

std::string unitLibraryFile(const std::string& modelIdentifier) {
  return std::string("binaries/") + hostPlatformFolder + "/" + modelIdentifier + hostLibrarySuffix;
}

bool loadUnit(const std::string& root, const std::string& file,
              const UnitCapabilities& capabilities, UnitLibrary& unit, std::string& error) {
  // Overwrites the old handle without closing it, so a unit that is still loaded must go through
  // unloadUnit first.
  unit = UnitLibrary{};
  const std::string path = root + "/" + file;
  std::error_code ec;
  // With ec passed, a file system error does not throw but gives false, and so is reported as a
  // missing file too.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = std::string("no library for ") + hostPlatformFolder + ": " + file + " is missing";
    return false;
  }
  std::string reason;
  unit.handle = openLibrary(path, reason);
  if (unit.handle == nullptr) {
    error = "cannot load " + file + ": " + reason;
    return false;
  }
  // The returned list of missing names is ignored, since it also holds functions that a unit may
  // leave out; missingFunctions judges the table instead.
  lookUpFunctions(unit.handle, unit.fmi);
  const std::string missing = missingFunctions(unit.fmi, capabilities);
  if (!missing.empty()) {
    error = file + " does not export " + missing;
    unloadUnit(unit);
    return false;
  }
  return true;
}

void unloadUnit(UnitLibrary& unit) {
  if (unit.handle != nullptr) closeLibrary(unit.handle);
  // The function pointers point into the closed library, so they are cleared with the handle. A
  // second call then does nothing.
  unit = UnitLibrary{};
}
