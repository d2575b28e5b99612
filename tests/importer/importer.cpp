#include "importer.h"

#include "library_loader.h"
#include "unit_under_test.h"

std::string unitLibraryPath() {
  const std::string sep = unitPathSeparator;
  return unitFmuDirectory + sep + "binaries" + sep + unitPlatformFolder + sep +
         unitModelIdentifier + unitLibrarySuffix;
}

std::string unitResourceUri() { return std::string(unitFmuDirectoryUri) + "/resources"; }

namespace {

template <class Function>
void resolve(void* library, Function*& slot, const char* name) {
  slot = reinterpret_cast<Function*>(findSymbol(library, name));
}

void resolveAll(void* library, FmiFunctions& f) {
  resolve(library, f.getTypesPlatform, "fmi2GetTypesPlatform");
  resolve(library, f.getVersion, "fmi2GetVersion");
  resolve(library, f.setDebugLogging, "fmi2SetDebugLogging");
  resolve(library, f.instantiate, "fmi2Instantiate");
  resolve(library, f.freeInstance, "fmi2FreeInstance");
  resolve(library, f.setupExperiment, "fmi2SetupExperiment");
  resolve(library, f.enterInitializationMode, "fmi2EnterInitializationMode");
  resolve(library, f.exitInitializationMode, "fmi2ExitInitializationMode");
  resolve(library, f.terminate, "fmi2Terminate");
  resolve(library, f.reset, "fmi2Reset");
  resolve(library, f.getReal, "fmi2GetReal");
  resolve(library, f.getInteger, "fmi2GetInteger");
  resolve(library, f.getBoolean, "fmi2GetBoolean");
  resolve(library, f.getString, "fmi2GetString");
  resolve(library, f.setReal, "fmi2SetReal");
  resolve(library, f.setInteger, "fmi2SetInteger");
  resolve(library, f.setBoolean, "fmi2SetBoolean");
  resolve(library, f.setString, "fmi2SetString");
  resolve(library, f.getFMUstate, "fmi2GetFMUstate");
  resolve(library, f.setFMUstate, "fmi2SetFMUstate");
  resolve(library, f.freeFMUstate, "fmi2FreeFMUstate");
  resolve(library, f.serializedFMUstateSize, "fmi2SerializedFMUstateSize");
  resolve(library, f.serializeFMUstate, "fmi2SerializeFMUstate");
  resolve(library, f.deSerializeFMUstate, "fmi2DeSerializeFMUstate");
  resolve(library, f.getDirectionalDerivative, "fmi2GetDirectionalDerivative");
  resolve(library, f.enterEventMode, "fmi2EnterEventMode");
  resolve(library, f.newDiscreteStates, "fmi2NewDiscreteStates");
  resolve(library, f.enterContinuousTimeMode, "fmi2EnterContinuousTimeMode");
  resolve(library, f.completedIntegratorStep, "fmi2CompletedIntegratorStep");
  resolve(library, f.setTime, "fmi2SetTime");
  resolve(library, f.setContinuousStates, "fmi2SetContinuousStates");
  resolve(library, f.getDerivatives, "fmi2GetDerivatives");
  resolve(library, f.getEventIndicators, "fmi2GetEventIndicators");
  resolve(library, f.getContinuousStates, "fmi2GetContinuousStates");
  resolve(library, f.getNominalsOfContinuousStates, "fmi2GetNominalsOfContinuousStates");
  resolve(library, f.setRealInputDerivatives, "fmi2SetRealInputDerivatives");
  resolve(library, f.getRealOutputDerivatives, "fmi2GetRealOutputDerivatives");
  resolve(library, f.doStep, "fmi2DoStep");
  resolve(library, f.cancelStep, "fmi2CancelStep");
  resolve(library, f.getStatus, "fmi2GetStatus");
  resolve(library, f.getRealStatus, "fmi2GetRealStatus");
  resolve(library, f.getIntegerStatus, "fmi2GetIntegerStatus");
  resolve(library, f.getBooleanStatus, "fmi2GetBooleanStatus");
  resolve(library, f.getStringStatus, "fmi2GetStringStatus");
}

}  // namespace

Importer::Importer(const std::string& path) : libraryPath(path) {
  library = openLibrary(libraryPath, loadError);
  if (library != nullptr) resolveAll(library, fmi);
  callbacks = recordingCallbacks(recorder);
}

Importer::~Importer() {
  if (library != nullptr) closeLibrary(library);
}

fmi2Component Importer::instantiate(const char* name, fmi2Boolean loggingOn) {
  return fmi.instantiate(name, fmi2CoSimulation, unitGuid, unitResourceUri().c_str(), &callbacks,
                         fmi2False, loggingOn);
}
