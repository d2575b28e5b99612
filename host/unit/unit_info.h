// What "ostrel-host info" shows of a unit.
#ifndef OSTREL_HOST_UNIT_INFO_H
#define OSTREL_HOST_UNIT_INFO_H

#include <cstdio>
#include <string>

#include "unit/fmu_location.h"
#include "unit/model_description.h"

// Writes the unit's names, GUID, the platforms under binaries/, whether it
// carries sources/, its default experiment and a table of its variables.
void writeUnitInfo(const ModelDescription& description, const UnitContents& contents,
                   std::FILE* out);

#endif
