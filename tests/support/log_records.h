// The messages a test expects the unit to send, as the recording logger
// writes them: an error or an info message of the named instance, sent to
// the given recorder as its environment.
#ifndef OSTREL_TESTS_LOG_RECORDS_H
#define OSTREL_TESTS_LOG_RECORDS_H

#include <string>

#include "recording_callbacks.h"

inline LogRecord errorRecord(Recorder& recorder, const std::string& instanceName,
                             const std::string& format, const std::string& message) {
  return LogRecord{&recorder, instanceName, fmi2Error, "error", format, message};
}

inline LogRecord infoRecord(Recorder& recorder, const std::string& instanceName,
                            const std::string& format, const std::string& message) {
  return LogRecord{&recorder, instanceName, fmi2OK, "info", format, message};
}

#endif
