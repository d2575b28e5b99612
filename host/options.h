// The host's command line.
#ifndef OSTREL_HOST_OPTIONS_H
#define OSTREL_HOST_OPTIONS_H

#include <optional>
#include <string>

// From the first communication point at or after time on, the input is value.
struct InputStep {
  double time;
  double value;
};

struct HostOptions {
  std::string fmuPath;  // a .fmu archive or an unpacked unit's folder
  std::optional<double> stopTime;
  std::optional<double> stepSize;
  std::optional<double> input;
  std::optional<InputStep> inputStep;
  std::string outputPath;  // empty for standard output
  bool log = false;
  bool help = false;
};

// Reads argv into options. Returns false with a one-line error for an
// unknown option, a missing or malformed value, a negative stop time, a step
// size that is not positive, or a missing or second FMU path.
bool parseOptions(int argc, const char* const* argv, HostOptions& options, std::string& error);

// What --help prints.
const char* usageText();

#endif
