// The host's side of the unit's callbacks: the logger prints every message
// when asked, and keeps the ones that come with a status other than fmi2OK,
// so that a failed call can be reported with the unit's own words.
#ifndef OSTREL_HOST_IMPORTER_LOG_H
#define OSTREL_HOST_IMPORTER_LOG_H

#include <cstdio>
#include <string>
#include <vector>

#include "fmi2_types.h"
#include "fmi3_types.h"

struct ImporterLog {
  std::FILE* echo;                    // every message is printed here, one a line; null: none
  std::vector<std::string> problems;  // messages with a status other than OK, the first ones
  std::size_t untold;                 // and how many more came
  std::string instanceName;           // for an FMI 3.0 unit's messages, which do not carry it
};

// The most messages kept between two calls.
constexpr std::size_t maxKeptProblems = 8;

extern "C" void importerLogger(fmi2ComponentEnvironment environment, fmi2String instanceName,
                               fmi2Status status, fmi2String category, fmi2String message, ...);

// FMI 3.0's logger, its environment the log.
extern "C" void importerLogger3(fmi3InstanceEnvironment environment, fmi3Status status,
                                fmi3String category, fmi3String message);

// The callback record for a unit that reports into log.
fmi2CallbackFunctions importerCallbacks(ImporterLog& log);

// The kept messages joined into one line, and forgotten.
std::string takeProblems(ImporterLog& log);

// Forgets the kept messages.
void forgetProblems(ImporterLog& log);

const char* statusName(fmi2Status status);
const char* fmi3StatusName(fmi3Status status);

#endif
