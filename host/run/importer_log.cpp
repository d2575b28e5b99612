#include "run/importer_log.h"

#include <cstdarg>
#include <cstdlib>

#include "log_message.h"
#include "unit/model_description.h"

namespace {

// Messages are shown one a line: line ends inside become spaces, a
// trailing one goes, and any other control character is written as \xNN,
// so that a unit's escape sequences cannot drive the terminal.
std::string oneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return printable(text);
}

}  // namespace

extern "C" void importerLogger(fmi2ComponentEnvironment environment, fmi2String instanceName,
                               fmi2Status status, fmi2String category, fmi2String message, ...) {
  auto* log = static_cast<ImporterLog*>(environment);
  std::string text;
  va_list args;
  va_start(args, message);
  const bool formatted = formatLogMessage(message, args, text);
  va_end(args);
  text = formatted ? oneLine(text) : "(no message)";
  if (log == nullptr) return;
  if (log->echo != nullptr) {
    std::fprintf(log->echo, "%s [%s] %s: %s\n",
                 printable(instanceName ? instanceName : "?").c_str(), statusName(status),
                 printable(category ? category : "?").c_str(), text.c_str());
  }
  if (status == fmi2OK) return;
  if (log->problems.size() < maxKeptProblems) {
    log->problems.push_back(text);
  } else {
    ++log->untold;
  }
}

fmi2CallbackFunctions importerCallbacks(ImporterLog& log) {
  // The unit declares that it allocates for itself; the standard still asks
  // an importer for both memory functions.
  return fmi2CallbackFunctions{importerLogger, std::calloc, std::free, nullptr, &log};
}

std::string takeProblems(ImporterLog& log) {
  std::string joined;
  for (const std::string& problem : log.problems) {
    joined += (joined.empty() ? "" : " | ") + problem;
  }
  if (log.untold > 0) joined += " | and " + std::to_string(log.untold) + " more";
  forgetProblems(log);
  return joined.empty() ? "the unit gave no message" : joined;
}

void forgetProblems(ImporterLog& log) {
  log.problems.clear();
  log.untold = 0;
}

const char* statusName(fmi2Status status) {
  switch (status) {
    case fmi2OK:
      return "fmi2OK";
    case fmi2Warning:
      return "fmi2Warning";
    case fmi2Discard:
      return "fmi2Discard";
    case fmi2Error:
      return "fmi2Error";
    case fmi2Fatal:
      return "fmi2Fatal";
    case fmi2Pending:
      return "fmi2Pending";
  }
  return "an unknown status";
}
