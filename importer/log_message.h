// The text of a unit's log message: the standard passes a printf format and
// its arguments, and an importer shows the formatted result.
#ifndef OSTREL_IMPORTER_LOG_MESSAGE_H
#define OSTREL_IMPORTER_LOG_MESSAGE_H

#include <cstdarg>
#include <string>

#include "fmi2_types.h"

// Formats message with args into text. False, text untouched, for a null
// message or one the C library cannot format.
bool formatLogMessage(fmi2String message, va_list args, std::string& text);

#endif
