#include "unit_library.h"

#include <filesystem>

#include "host_config.h"
#include "library_loader.h"

namespace {

template <class Function>
void resolve(void* library, Function*& slot, const char* name, std::string& missing) {
  slot = reinterpret_cast<Function*>(findSymbol(library, name));
  if (slot == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(name);
}

}  // namespace

std::string unitLibraryFile(const std::string& modelIdentifier) {
  return std::string("binaries/") + hostPlatformFolder + "/" + modelIdentifier + hostLibrarySuffix;
}

bool loadUnit(const std::string& root, const std::string& file, UnitLibrary& unit,
              std::string& error) {
  unit = UnitLibrary{};
  const std::string path = root + "/" + file;
  std::error_code ec;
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
  std::string missing;
  UnitFunctions& f = unit.fmi;
  resolve(unit.handle, f.instantiate, "fmi2Instantiate", missing);
  resolve(unit.handle, f.freeInstance, "fmi2FreeInstance", missing);
  resolve(unit.handle, f.setupExperiment, "fmi2SetupExperiment", missing);
  resolve(unit.handle, f.enterInitializationMode, "fmi2EnterInitializationMode", missing);
  resolve(unit.handle, f.exitInitializationMode, "fmi2ExitInitializationMode", missing);
  resolve(unit.handle, f.setReal, "fmi2SetReal", missing);
  resolve(unit.handle, f.getReal, "fmi2GetReal", missing);
  resolve(unit.handle, f.doStep, "fmi2DoStep", missing);
  resolve(unit.handle, f.terminate, "fmi2Terminate", missing);
  if (!missing.empty()) {
    error = file + " does not export " + missing;
    unloadUnit(unit);
    return false;
  }
  return true;
}

void unloadUnit(UnitLibrary& unit) {
  if (unit.handle != nullptr) closeLibrary(unit.handle);
  unit = UnitLibrary{};
}
