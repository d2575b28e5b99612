#include "fmi/modes.h"

#include <cmath>

#include "fmi/communication_step.h"
#include "fmi/instance.h"
#include "fmi/report.h"
#include "model/evaluation.h"
#include "model/model_data.h"
#include "model/model_step.h"
#include "ostrel_binding.h"

fmi2Status setupExperiment(FmuInstance& instance, fmi2Real startTime) {
  // Written so that NaN fails the test too.
  if (!(std::fabs(startTime) <= startTimeTolerance)) {
    return failWith(instance, "start time is not zero.");
  }
  settleUncheckedSteps(instance);
  instance.time = startTime;
  return fmi2OK;
}

fmi2Status exitInitializationMode(const char* function, FmuInstance& instance) {
  instance.runBegun = 1;
  // A Model Exchange master integrates from the state it finds: no step,
  // and the outputs of that state at the time it set.
  if (instance.fmuType == fmi2ModelExchange) {
    computeModelVariables(true);
    return fmi2OK;
  }
  advanceOneStep(instance.model, outputHoldOf(instance));
  if (instance.model->stopRequested != 0) {
    return failWith(instance, namedFormat("stop requested in ", function, "").text);
  }
  return fmi2OK;
}

fmi2Status resetInstance(const char* function, FmuInstance& instance) {
  // The variables are bound again under the granted steps.
  settleUncheckedSteps(instance);
  if (isModelError(instance.model->errorStatus)) {
    if (reportError(instance, "%s", instance.model->errorStatus)) modelTerminate();
    return fmi2Error;
  }
  modelTerminate();
  instance.model = registeredModel;
  if (instance.model->errorStatus != nullptr) {
    if (reportError(instance, "Error during model registration: %s\n",
                    instance.model->errorStatus)) {
      modelTerminate();
    }
    return fmi2Error;
  }
  bindVariables(instance);
  startMasterSignals();
  instance.runBegun = 0;
  instance.continuousTimeMode = 0;
  if (instance.model->stopRequested != 0) {
    return failWith(instance, namedFormat("stop requested in ", function, "").text);
  }
  return fmi2OK;
}
