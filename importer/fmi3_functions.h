// The FMI 3.0 functions of a loaded unit, resolved by name as every importer
// resolves them; the FMI 2.0 table beside it is unchanged.
#ifndef OSTREL_IMPORTER_FMI3_FUNCTIONS_H
#define OSTREL_IMPORTER_FMI3_FUNCTIONS_H

#include <string>

#include "fmi3_function_list.h"
#include "fmi3_types.h"

// A function the library lacks stays null.
struct Fmi3Functions {
#define OSTREL_FMI3_MEMBER(name, member) fmi3##name##TYPE* member;
  OSTREL_FMI3_FUNCTIONS(OSTREL_FMI3_MEMBER)
#undef OSTREL_FMI3_MEMBER
};

// Resolves every FMI 3.0 function in library; returns the names of those it
// does not export, ", "-separated, or an empty text when none is missing.
std::string lookUpFmi3Functions(void* library, Fmi3Functions& functions);

#endif
