/*
 * Walks the arguments once, from left to right, and stops with an error at the first one it cannot
 * take. An option with a value consumes the argument after it, and an argument that is no option
 * is the FMU path. Numbers that are not given stay empty, so the caller can tell them from given
 * ones. Whether there is a path at all is checked after the walk.
 */
#include "options.h"

#include <string_view>

#include "numbers.h"

namespace {

bool readNumber(std::string_view option, const char* text, double& value, std::string& error) {
  if (parseNumber(text, value)) return true;
  error = std::string(option) + " needs a number, not '" + text + "'";
  return false;
}

bool readInputStep(const char* text, InputStep& step, std::string& error) {
  const std::string_view whole(text);
  // Splits at the first colon: 2:5 gives time 2 and value 5. In 1:2:3 the value part is 2:3, which
  // is not a number, and an empty side fails too.
  const std::size_t colon = whole.find(':');
  if (colon == std::string_view::npos || !parseNumber(whole.substr(0, colon), step.time) ||
      !parseNumber(whole.substr(colon + 1), step.value)) {
    error = std::string("--input-step needs TIME:VALUE, not '") + text + "'";
    return false;
  }
  return true;
}

}  // namespace

const char* usageText() {
  return "Usage: ostrel-host [options] FMU\n"
         "Runs a co-simulation of the FMI 2.0 unit FMU (a .fmu archive or an unpacked\n"
         "unit's folder) and writes time, input and output as CSV.\n"
         "\n"
         "  --stop-time T      end of the run (default: the unit's default experiment)\n"
         "  --step-size H      communication step (default: the unit's default experiment)\n"
         "  --input U          the input from the start (default: its start value)\n"
         "  --input-step T:V   from the first communication point at or after T on,\n"
         "                     the input is V\n"
         "  --output FILE      write the CSV to FILE instead of standard output\n"
         "  --log              turn the unit's logging on and print every message it\n"
         "                     sends to standard error\n"
         "  --help             print this text\n";
}

bool parseOptions(int argc, const char* const* argv, HostOptions& options, std::string& error) {
  options = HostOptions{};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--help") {
      // The walk goes on after --help, so a faulty argument beside it still fails.
      options.help = true;
      continue;
    }
    if (arg == "--log") {
      options.log = true;
      continue;
    }
    const bool takesValue = arg == "--stop-time" || arg == "--step-size" || arg == "--input" ||
                            arg == "--input-step" || arg == "--output";
    if (takesValue) {
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, which lets a value begin with a minus
      // sign, as in --input -3.
      const char* value = argv[++i];
      double number = 0.0;
      if (arg == "--output") {
        options.outputPath = value;
      } else if (arg == "--input-step") {
        // Filled apart from options, as a failed read may already have set the time.
        InputStep step{};
        if (!readInputStep(value, step, error)) return false;
        options.inputStep = step;
      } else {
        if (!readNumber(arg, value, number, error)) return false;
        // A stop time of 0 is accepted but a step size of 0 is not, hence < here and <= below.
        if (arg == "--stop-time" && number < 0.0) {
          error = std::string("--stop-time must not be negative, got ") + value;
          return false;
        }
        if (arg == "--step-size" && number <= 0.0) {
          error = std::string("--step-size must be positive, got ") + value;
          return false;
        }
        // An option given twice keeps its last value, unlike the path, where a second one is an
        // error.
        if (arg == "--stop-time") options.stopTime = number;
        if (arg == "--step-size") options.stepSize = number;
        if (arg == "--input") options.input = number;
      }
      continue;
    }
    // A lone - is not taken for an option and ends up as the path.
    if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + std::string(arg) + " (see --help)";
      return false;
    }
    if (!options.fmuPath.empty()) {
      error = "only one FMU can be run, got " + options.fmuPath + " and " + std::string(arg);
      return false;
    }
    options.fmuPath = arg;
  }
  if (options.help) return true;
  if (options.fmuPath.empty()) {
    error = "no FMU given (see --help)";
    return false;
  }
  return true;
}
