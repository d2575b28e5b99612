// Callbacks that record what the unit sends to its importer.
#ifndef OSTREL_TESTS_RECORDING_CALLBACKS_H
#define OSTREL_TESTS_RECORDING_CALLBACKS_H

#include <cstdarg>
#include <ostream>
#include <string>
#include <vector>

#include "fmi2_types.h"

struct LogRecord {
  void* environment;
  std::string instanceName;
  fmi2Status status;
  std::string category;
  std::string format;   // the format text as the unit passed it
  std::string message;  // formatted with vsnprintf, as an importer shows it
};

bool operator==(const LogRecord& a, const LogRecord& b);
// Lets GoogleTest show a record that did not match.
void PrintTo(const LogRecord& record, std::ostream* out);

struct StepFinishedRecord {
  void* environment;
  fmi2Status status;
};

// Receives the unit's callbacks; its address is the componentEnvironment.
struct Recorder {
  std::vector<LogRecord> logs;
  std::vector<StepFinishedRecord> stepsFinished;
  void clear() {
    logs.clear();
    stepsFinished.clear();
  }
};

// A message as the recording logger keeps it, formatted with its arguments;
// null texts read "<null>".
LogRecord recordOf(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status,
                   fmi2String category, fmi2String message, va_list args);

extern "C" void recordingLogger(fmi2ComponentEnvironment environment, fmi2String instanceName,
                                fmi2Status status, fmi2String category, fmi2String message, ...);
extern "C" void recordingStepFinished(fmi2ComponentEnvironment environment, fmi2Status status);

bool operator==(const StepFinishedRecord& a, const StepFinishedRecord& b);

// A callback record whose environment is the given recorder.
fmi2CallbackFunctions recordingCallbacks(Recorder& recorder);

#endif
