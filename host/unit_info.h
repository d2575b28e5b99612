// What "ostrel-host info" shows of an unpacked unit.
#ifndef OSTREL_HOST_UNIT_INFO_H
#define OSTREL_HOST_UNIT_INFO_H

#include <cstdio>
#include <string>

#include "model_description.h"

// Writes the unit's names, GUID, the platforms under binaries/, whether it
// carries sources/, its default experiment and a table of its variables.
void writeUnitInfo(const ModelDescription& description, const std::string& root, std::FILE* out);

#endif
