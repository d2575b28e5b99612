/*
 * Opens the shared library of an FMI 2.0 or 3.0 unit and checks that it exports what the run will
 * call. loadUnit tests that the file exists, opens it, looks up the functions of the unit's
 * version and compares them with a table of needs that depends on the interface and the
 * capabilities. A unit that fails any step leaves an error text and no open library. One that
 * passes stays open until unloadUnit is called.
 */
#include "unit/unit_library.h"

#include <cstddef>
#include <filesystem>

#include "host_config.h"
#include "library_loader.h"

namespace {

// A function of the unit, whether the library exports it, and whether the
// run or the unit's capabilities need it.
struct Needed {
  // The name as the standard spells it, used only in the error message.
  const char* name;
  bool present;
  bool used;
};

// Lists every needed but absent function, separated by commas, so that one failed load shows them
// all. An empty result means that the library will do. The array's length is deduced, so rows can
// be added to a table without a count to update.
template <std::size_t n>
std::string missingOf(const Needed (&calls)[n]) {
  std::string missing;
  for (const Needed& function : calls) {
    if (function.used && !function.present) {
      missing += (missing.empty() ? "" : ", ") + std::string(function.name);
    }
  }
  return missing;
}

// The functions the host calls for the interface, and those that the unit's
// capabilities promise; a unit may leave out the others.
std::string missingFunctions(const FmiFunctions& f, const UnitCapabilities& capabilities) {
  // This flag picks one interface: when it is set the co-simulation rows are not needed, and when
  // it is clear the model exchange rows are not.
  const bool modelExchange = capabilities.modelExchange;
  const bool states = capabilities.canGetAndSetFMUstate;
  const bool serialize = capabilities.canSerializeFMUstate;
  // A null pointer after the lookup stands for a function that is not exported. With neither state
  // capability, a co-simulation unit needs 14 of these: the 12 marked true, fmi2DoStep and
  // fmi2GetBooleanStatus. A model exchange unit needs 21, the same 12 and its own 9. Each of the
  // two capabilities adds three more.
  const Needed calls[] = {
      {"fmi2Instantiate", f.instantiate != nullptr, true},
      {"fmi2FreeInstance", f.freeInstance != nullptr, true},
      {"fmi2SetupExperiment", f.setupExperiment != nullptr, true},
      {"fmi2EnterInitializationMode", f.enterInitializationMode != nullptr, true},
      {"fmi2ExitInitializationMode", f.exitInitializationMode != nullptr, true},
      {"fmi2Terminate", f.terminate != nullptr, true},
      {"fmi2GetReal", f.getReal != nullptr, true},
      {"fmi2GetInteger", f.getInteger != nullptr, true},
      {"fmi2GetBoolean", f.getBoolean != nullptr, true},
      {"fmi2SetReal", f.setReal != nullptr, true},
      {"fmi2SetInteger", f.setInteger != nullptr, true},
      {"fmi2SetBoolean", f.setBoolean != nullptr, true},
      {"fmi2DoStep", f.doStep != nullptr, !modelExchange},
      {"fmi2GetBooleanStatus", f.getBooleanStatus != nullptr, !modelExchange},
      {"fmi2SetTime", f.setTime != nullptr, modelExchange},
      {"fmi2SetContinuousStates", f.setContinuousStates != nullptr, modelExchange},
      {"fmi2GetContinuousStates", f.getContinuousStates != nullptr, modelExchange},
      {"fmi2GetDerivatives", f.getDerivatives != nullptr, modelExchange},
      {"fmi2GetEventIndicators", f.getEventIndicators != nullptr, modelExchange},
      {"fmi2EnterEventMode", f.enterEventMode != nullptr, modelExchange},
      {"fmi2NewDiscreteStates", f.newDiscreteStates != nullptr, modelExchange},
      {"fmi2EnterContinuousTimeMode", f.enterContinuousTimeMode != nullptr, modelExchange},
      {"fmi2CompletedIntegratorStep", f.completedIntegratorStep != nullptr, modelExchange},
      {"fmi2GetFMUstate", f.getFMUstate != nullptr, states},
      {"fmi2SetFMUstate", f.setFMUstate != nullptr, states},
      {"fmi2FreeFMUstate", f.freeFMUstate != nullptr, states},
      {"fmi2SerializedFMUstateSize", f.serializedFMUstateSize != nullptr, serialize},
      {"fmi2SerializeFMUstate", f.serializeFMUstate != nullptr, serialize},
      {"fmi2DeSerializeFMUstate", f.deSerializeFMUstate != nullptr, serialize},
  };
  return missingOf(calls);
}

// The same for an FMI 3.0 unit.
std::string missingFmi3Functions(const Fmi3Functions& f, const UnitCapabilities& capabilities) {
  const bool modelExchange = capabilities.modelExchange;
  // FMI 3.0 has an instantiate function per interface, so exactly one of the first two rows is
  // needed. With neither state capability, a co-simulation unit needs 6 functions and a model
  // exchange unit 14.
  const Needed calls[] = {
      {"fmi3InstantiateCoSimulation", f.instantiateCoSimulation != nullptr, !modelExchange},
      {"fmi3InstantiateModelExchange", f.instantiateModelExchange != nullptr, modelExchange},
      {"fmi3FreeInstance", f.freeInstance != nullptr, true},
      {"fmi3EnterInitializationMode", f.enterInitializationMode != nullptr, true},
      {"fmi3ExitInitializationMode", f.exitInitializationMode != nullptr, true},
      {"fmi3Terminate", f.terminate != nullptr, true},
      {"fmi3DoStep", f.doStep != nullptr, !modelExchange},
      {"fmi3SetTime", f.setTime != nullptr, modelExchange},
      {"fmi3SetContinuousStates", f.setContinuousStates != nullptr, modelExchange},
      {"fmi3GetContinuousStates", f.getContinuousStates != nullptr, modelExchange},
      {"fmi3GetContinuousStateDerivatives", f.getContinuousStateDerivatives != nullptr,
       modelExchange},
      {"fmi3GetEventIndicators", f.getEventIndicators != nullptr, modelExchange},
      {"fmi3EnterEventMode", f.enterEventMode != nullptr, modelExchange},
      {"fmi3UpdateDiscreteStates", f.updateDiscreteStates != nullptr, modelExchange},
      {"fmi3EnterContinuousTimeMode", f.enterContinuousTimeMode != nullptr, modelExchange},
      {"fmi3CompletedIntegratorStep", f.completedIntegratorStep != nullptr, modelExchange},
      {"fmi3GetFMUState", f.getFMUState != nullptr, capabilities.canGetAndSetFMUstate},
      {"fmi3SetFMUState", f.setFMUState != nullptr, capabilities.canGetAndSetFMUstate},
      {"fmi3FreeFMUState", f.freeFMUState != nullptr, capabilities.canGetAndSetFMUstate},
      {"fmi3SerializedFMUStateSize", f.serializedFMUStateSize != nullptr,
       capabilities.canSerializeFMUstate},
      {"fmi3SerializeFMUState", f.serializeFMUState != nullptr, capabilities.canSerializeFMUstate},
      {"fmi3DeserializeFMUState", f.deserializeFMUState != nullptr,
       capabilities.canSerializeFMUstate},
  };
  return missingOf(calls);
}

}  // namespace

// The path is relative to the unit's root and has forward slashes. The two versions name their
// platform folders differently, so the version must be the one the description was read as.
std::string unitLibraryFile(const std::string& modelIdentifier, FmiVersion version) {
  return std::string("binaries/") +
         (version == FmiVersion::fmi3 ? hostFmi3PlatformFolder : hostPlatformFolder) + "/" +
         modelIdentifier + hostLibrarySuffix;
}

// On success unit holds the open library and the function table of its version. The caller passes
// the same version in capabilities that it used to build file, because the version selects both
// the lookup and the folder named in the error.
bool loadUnit(const std::string& root, const std::string& file,
              const UnitCapabilities& capabilities, UnitLibrary& unit, std::string& error) {
  // The old contents are dropped without closing their handle, so a unit that is still loaded has
  // to go through unloadUnit first.
  unit = UnitLibrary{};
  const std::string path = root + "/" + file;
  std::error_code ec;
  // Checked before opening so that a unit without a build for this platform gets a message that
  // says so, not the loader's. The error_code overload returns false instead of throwing when the
  // path cannot be examined.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error =
        std::string("no library for ") +
        (capabilities.version == FmiVersion::fmi3 ? hostFmi3PlatformFolder : hostPlatformFolder) +
        ": " + file + " is missing";
    return false;
  }
  std::string reason;
  unit.handle = openLibrary(path, reason);
  if (unit.handle == nullptr) {
    error = "cannot load " + file + ": " + reason;
    return false;
  }
  unit.version = capabilities.version;
  // The typed access functions are checked where a run needs them, by the
  // types of its variables.
  if (unit.version == FmiVersion::fmi3) {
    // Only the table of the unit's version is filled; the other stays as the reset above left it.
    // The check below therefore has to choose by the same version.
    lookUpFmi3Functions(unit.handle, unit.fmi3);
  } else {
    lookUpFunctions(unit.handle, unit.fmi);
  }
  const std::string missing = unit.version == FmiVersion::fmi3
                                  ? missingFmi3Functions(unit.fmi3, capabilities)
                                  : missingFunctions(unit.fmi, capabilities);
  if (!missing.empty()) {
    error = file + " does not export " + missing;
    // Closes the library again, so after a failure the caller has nothing to release.
    unloadUnit(unit);
    return false;
  }
  return true;
}

// Function pointers copied out of unit are invalid after this, so the unit's instances must be
// freed before it. Resetting unit clears the handle and both tables together, and a unit that
// never loaded is accepted.
void unloadUnit(UnitLibrary& unit) {
  if (unit.handle != nullptr) closeLibrary(unit.handle);
  unit = UnitLibrary{};
}
