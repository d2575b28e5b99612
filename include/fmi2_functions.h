// The exported FMI 2.0 function set. Only the unit's own sources include
// this header; importers resolve the functions by name through the types.
#ifndef OSTREL_FMI2_FUNCTIONS_H
#define OSTREL_FMI2_FUNCTIONS_H

#include "fmi2_function_list.h"
#include "fmi2_types.h"

#if defined(_WIN32)
#define FMI2_EXPORT __declspec(dllexport)
#else
#define FMI2_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define OSTREL_DECLARE_FMI2_FUNCTION(name, member) FMI2_EXPORT fmi2##name##TYPE fmi2##name;
OSTREL_FMI2_FUNCTIONS(OSTREL_DECLARE_FMI2_FUNCTION)
#undef OSTREL_DECLARE_FMI2_FUNCTION

#ifdef __cplusplus
}
#endif

#endif
