// The exported FMI 3.0 function set. Only a unit's own sources include this
// header; importers resolve the functions by name through the types.
#ifndef OSTREL_FMI3_FUNCTIONS_H
#define OSTREL_FMI3_FUNCTIONS_H

#include "fmi3_function_list.h"
#include "fmi3_types.h"

#if defined(_WIN32)
#define FMI3_EXPORT __declspec(dllexport)
#else
#define FMI3_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define OSTREL_DECLARE_FMI3_FUNCTION(name, member) FMI3_EXPORT fmi3##name##TYPE fmi3##name;
OSTREL_FMI3_FUNCTIONS(OSTREL_DECLARE_FMI3_FUNCTION)
#undef OSTREL_DECLARE_FMI3_FUNCTION

#ifdef __cplusplus
}
#endif

#endif
