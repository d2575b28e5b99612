// The FMI 2.0 functions of a loaded unit, resolved by name as every importer
// resolves them.
#ifndef OSTREL_IMPORTER_FMI_FUNCTIONS_H
#define OSTREL_IMPORTER_FMI_FUNCTIONS_H

#include <string>

#include "fmi2_function_list.h"
#include "fmi2_types.h"

// A function the library lacks stays null.
struct FmiFunctions {
#define OSTREL_FMI2_MEMBER(name, member) fmi2##name##TYPE* member;
  OSTREL_FMI2_FUNCTIONS(OSTREL_FMI2_MEMBER)
#undef OSTREL_FMI2_MEMBER
};

// Resolves all 44 functions in library; returns the names of those it does
// not export, ", "-separated, or an empty text when none is missing.
std::string lookUpFunctions(void* library, FmiFunctions& functions);

#endif
