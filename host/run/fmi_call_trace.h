// The lines of --log-fmi-calls: each FMI call with its arguments and what it
// returned, as "fmi2DoStep(component=0x..., currentCommunicationPoint=0,
// communicationStepSize=0.001, noSetFMUStatePriorToCurrentPoint=fmi2True)
// -> fmi2OK".
#ifndef OSTREL_HOST_FMI_CALL_TRACE_H
#define OSTREL_HOST_FMI_CALL_TRACE_H

#include <cstdio>
#include <string>

#include "fmi2_types.h"

// The arguments' texts.
std::string tracePointer(const void* pointer);
std::string traceBoolean(fmi2Boolean value);
std::string traceString(fmi2String text);
std::string traceReferences(const fmi2ValueReference* vr, std::size_t nvr);
std::string traceReals(const fmi2Real* values, std::size_t count);
std::string traceIntegers(const fmi2Integer* values, std::size_t count);
std::string traceBooleans(const fmi2Boolean* values, std::size_t count);

// Writes "function(arguments) -> result" as one line to out.
void writeTrace(std::FILE* out, const char* function, const std::string& arguments,
                const std::string& result);

#endif
