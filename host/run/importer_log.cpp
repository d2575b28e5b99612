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

// The message shown when asked, and kept unless its status is OK.
void takeMessage(ImporterLog* log, const char* instanceName, const char* status, bool ok,
                 const char* category, const std::string& text) {
  if (log == nullptr) return;
  if (log->echo != nullptr) {
    std::fprintf(log->echo, "%s [%s] %s: %s\n",
                 printable(instanceName ? instanceName : "?").c_str(), status,
                 printable(category ? category : "?").c_str(), text.c_str());
  }
  if (ok) return;
  if (log->problems.size() < maxKeptProblems) {
    log->problems.push_back(text);
  } else {
    ++log->untold;
  }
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
  takeMessage(log, instanceName, statusName(status), status == fmi2OK, category, text);
}

extern "C" void importerLogger3(fmi3InstanceEnvironment environment, fmi3Status status,
                                fmi3String category, fmi3String message) {
  auto* log = static_cast<ImporterLog*>(environment);
  // FMI 3.0 passes the message whole, with no arguments to format.
  const std::string text = message != nullptr ? oneLine(message) : "(no message)";
  takeMessage(log, log != nullptr ? log->instanceName.c_str() : nullptr, fmi3StatusName(status),
              status == fmi3OK, category, text);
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

const char* fmi3StatusName(fmi3Status status) {
  switch (status) {
    case fmi3OK:
      return "fmi3OK";
    case fmi3Warning:
      return "fmi3Warning";
    case fmi3Discard:
      return "fmi3Discard";
    case fmi3Error:
      return "fmi3Error";
    case fmi3Fatal:
      return "fmi3Fatal";
  }
  return "an unknown status";
}
