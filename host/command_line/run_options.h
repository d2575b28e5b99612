// The options of one run, shared by run and sweep: declared once, then read
// and checked by the host's own rules.
#ifndef OSTREL_HOST_RUN_OPTIONS_H
#define OSTREL_HOST_RUN_OPTIONS_H

#include <string>

#include "command_line/command_line.h"

namespace CLI {
class App;
}

// The options' values as given; numbers are read by the host's own rules
// (finite decimals only), so that every message reads alike.
struct RawRun {
  std::string stopTime;
  std::string stepSize;
  std::string input;
  std::string inputStep;
  std::string outputInterval;
  std::string outputVariables;
  bool outputVariablesGiven = false;  // an empty list is refused, not the default
  std::string relativeTolerance;
  std::string maxStep;
  std::string interfaceType;  // empty: as the unit offers
  std::string solver = "cvode";
};

// The run options on command; a sweep's runs take no --output,
// --initial-state or --final-state (oneRun false).
void addRunOptions(CLI::App& command, RawRun& raw, RunOptions& options, bool oneRun);

// The raw values read into run; false with a one-line error for a value
// that is malformed or out of its range.
bool checkRun(const RawRun& raw, RunOptions& run, std::string& error);

#endif
