#include "recording_callbacks.h"

#include <cstdarg>

#include "log_message.h"

extern "C" void recordingLogger(fmi2ComponentEnvironment environment, fmi2String instanceName,
                                fmi2Status status, fmi2String category, fmi2String message, ...) {
  std::string text;
  va_list args;
  va_start(args, message);
  formatLogMessage(message, args, text);
  va_end(args);
  auto* recorder = static_cast<Recorder*>(environment);
  recorder->logs.push_back(LogRecord{environment, instanceName ? instanceName : "<null>", status,
                                     category ? category : "<null>", message ? message : "<null>",
                                     text});
}

extern "C" void recordingStepFinished(fmi2ComponentEnvironment environment, fmi2Status status) {
  static_cast<Recorder*>(environment)->stepsFinished.push_back({environment, status});
}

fmi2CallbackFunctions recordingCallbacks(Recorder& recorder) {
  return fmi2CallbackFunctions{recordingLogger, nullptr, nullptr, recordingStepFinished, &recorder};
}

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
