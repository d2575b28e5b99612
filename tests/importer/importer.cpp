/*
 * Finds the built unit's library in the unpacked FMU, opens it, resolves its functions into one
 * table and creates instances through that table, with callbacks tied to the importer's own
 * recorder.
 */
#include "importer.h"

#include "library_loader.h"
#include "unit_under_test.h"

std::string unitLibraryPath() {
  const std::string sep = unitPathSeparator;
  return unitFmuDirectory + sep + "binaries" + sep + unitPlatformFolder + sep +
         unitModelIdentifier + unitLibrarySuffix;
}

std::string unitResourceUri() { return std::string(unitFmuDirectoryUri) + "/resources"; }

Importer::Importer(const std::string& path) : libraryPath(path) {
  library = openLibrary(libraryPath, loadError);
  // After a failed open the table stays zeroed, so check library before calling instantiate.
  if (library != nullptr) lookUpFunctions(library, fmi);
  callbacks = recordingCallbacks(recorder);
}

Importer::~Importer() {
  if (library != nullptr) closeLibrary(library);
}

fmi2Component Importer::instantiate(const char* name, fmi2Boolean loggingOn) {
  return fmi.instantiate(name, fmi2CoSimulation, unitGuid, unitResourceUri().c_str(), &callbacks,
                         fmi2False, loggingOn);
}
