/*
 * Turns each callback into a record appended to the Recorder behind the environment pointer.
 * recordingCallbacks stores the recorder's address in the callback structure, and the callbacks
 * cast the environment they receive back to that recorder. The comparison operators then let tests
 * check whole lists of records against the expected ones.
 */
#include "recording_callbacks.h"

#include <cstdarg>
#include <utility>

#include "log_message.h"

LogRecord recordOf(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status,
                   fmi2String category, fmi2String message, va_list args) {
  std::string text;
  formatLogMessage(message, args, text);
  return LogRecord{environment,
                   instanceName ? instanceName : "<null>",
                   status,
                   category ? category : "<null>",
                   message ? message : "<null>",
                   text};
}

extern "C" void recordingLogger(fmi2ComponentEnvironment environment, fmi2String instanceName,
                                fmi2Status status, fmi2String category, fmi2String message, ...) {
  va_list args;
  va_start(args, message);
  // The record is built before va_end because formatting reads the argument list; its texts are
  // strings of its own, so it outlasts the call.
  LogRecord record = recordOf(environment, instanceName, status, category, message, args);
  va_end(args);
  static_cast<Recorder*>(environment)->logs.push_back(std::move(record));
}

extern "C" void recordingStepFinished(fmi2ComponentEnvironment environment, fmi2Status status) {
  static_cast<Recorder*>(environment)->stepsFinished.push_back({environment, status});
}

// Only the recorder's address is stored, so it must outlive the use of these callbacks. The two
// null entries are the memory functions.
fmi2CallbackFunctions recordingCallbacks(Recorder& recorder) {
  return fmi2CallbackFunctions{recordingLogger, nullptr, nullptr, recordingStepFinished, &recorder};
}

// Environments compare by address: equal texts sent to different recorders don't match.
bool operator==(const LogRecord& a, const LogRecord& b) {
  return a.environment == b.environment && a.instanceName == b.instanceName &&
         a.status == b.status && a.category == b.category && a.format == b.format &&
         a.message == b.message;
}

void PrintTo(const LogRecord& r, std::ostream* out) {
  *out << "{env " << r.environment << ", name \"" << r.instanceName << "\", status " << r.status
       << ", category \"" << r.category << "\", format \"" << r.format << "\", message \""
       << r.message << "\"}";
}

bool operator==(const StepFinishedRecord& a, const StepFinishedRecord& b) {
  return a.environment == b.environment && a.status == b.status;
}
