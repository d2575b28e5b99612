// Fields of the current instance, for model code that needs its settings.
#ifndef OSTREL_INSTANCE_ACCESSORS_H
#define OSTREL_INSTANCE_ACCESSORS_H

#include "fmi2_types.h"

// Called by model code and by resourceBinaryPath/resourceLocationUri; nothing
// else in this unit calls them. Each reads its field of currentInstance at the
// time of the call and gives the field itself, not a copy; with no live
// instance the texts and the record are null and the flags 0.

const char* currentResourcePath();
// The instance's own copy of the importer's callback record.
const fmi2CallbackFunctions* currentFunctions();
fmi2Boolean currentVisible();
fmi2Boolean currentLoggingOn();
const char* currentInstanceName();

#endif
