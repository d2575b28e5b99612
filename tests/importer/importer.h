// A small test importer: it loads the built unit from the unpacked FMU
// layout, resolves the FMI functions by name and records every callback.
#ifndef OSTREL_TESTS_IMPORTER_H
#define OSTREL_TESTS_IMPORTER_H

#include <string>
#include <vector>

#include "fmi2_types.h"
#include "recording_callbacks.h"

// The 44 functions of FMI 2.0; a function the library lacks stays null.
struct FmiFunctions {
  fmi2GetTypesPlatformTYPE* getTypesPlatform;
  fmi2GetVersionTYPE* getVersion;
  fmi2SetDebugLoggingTYPE* setDebugLogging;
  fmi2InstantiateTYPE* instantiate;
  fmi2FreeInstanceTYPE* freeInstance;
  fmi2SetupExperimentTYPE* setupExperiment;
  fmi2EnterInitializationModeTYPE* enterInitializationMode;
  fmi2ExitInitializationModeTYPE* exitInitializationMode;
  fmi2TerminateTYPE* terminate;
  fmi2ResetTYPE* reset;
  fmi2GetRealTYPE* getReal;
  fmi2GetIntegerTYPE* getInteger;
  fmi2GetBooleanTYPE* getBoolean;
  fmi2GetStringTYPE* getString;
  fmi2SetRealTYPE* setReal;
  fmi2SetIntegerTYPE* setInteger;
  fmi2SetBooleanTYPE* setBoolean;
  fmi2SetStringTYPE* setString;
  fmi2GetFMUstateTYPE* getFMUstate;
  fmi2SetFMUstateTYPE* setFMUstate;
  fmi2FreeFMUstateTYPE* freeFMUstate;
  fmi2SerializedFMUstateSizeTYPE* serializedFMUstateSize;
  fmi2SerializeFMUstateTYPE* serializeFMUstate;
  fmi2DeSerializeFMUstateTYPE* deSerializeFMUstate;
  fmi2GetDirectionalDerivativeTYPE* getDirectionalDerivative;
  fmi2EnterEventModeTYPE* enterEventMode;
  fmi2NewDiscreteStatesTYPE* newDiscreteStates;
  fmi2EnterContinuousTimeModeTYPE* enterContinuousTimeMode;
  fmi2CompletedIntegratorStepTYPE* completedIntegratorStep;
  fmi2SetTimeTYPE* setTime;
  fmi2SetContinuousStatesTYPE* setContinuousStates;
  fmi2GetDerivativesTYPE* getDerivatives;
  fmi2GetEventIndicatorsTYPE* getEventIndicators;
  fmi2GetContinuousStatesTYPE* getContinuousStates;
  fmi2GetNominalsOfContinuousStatesTYPE* getNominalsOfContinuousStates;
  fmi2SetRealInputDerivativesTYPE* setRealInputDerivatives;
  fmi2GetRealOutputDerivativesTYPE* getRealOutputDerivatives;
  fmi2DoStepTYPE* doStep;
  fmi2CancelStepTYPE* cancelStep;
  fmi2GetStatusTYPE* getStatus;
  fmi2GetRealStatusTYPE* getRealStatus;
  fmi2GetIntegerStatusTYPE* getIntegerStatus;
  fmi2GetBooleanStatusTYPE* getBooleanStatus;
  fmi2GetStringStatusTYPE* getStringStatus;
};

// Path of the unit's library in the unpacked FMU of this build.
std::string unitLibraryPath();

// The unit's resources folder as a file URI, as importers pass it.
std::string unitResourceUri();

// One load of the unit. Each Importer loads the library afresh, so its
// static data starts from zero, and unloads it when destroyed.
class Importer {
 public:
  explicit Importer(const std::string& libraryPath = unitLibraryPath());
  ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  // Instantiates for co-simulation with the build's GUID and resources and
  // this importer's recording callbacks.
  fmi2Component instantiate(const char* name = "unit", fmi2Boolean loggingOn = fmi2False);

  const std::string libraryPath;
  void* library = nullptr;
  std::string loadError;
  FmiFunctions fmi{};
  Recorder recorder;
  fmi2CallbackFunctions callbacks{};
};

#endif
