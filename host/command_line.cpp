/*
 * Turns the host's arguments into HostOptions, using CLI11 for the syntax and its own checks for
 * the values. parseCommandLine declares the subcommands run and info and parses into local
 * strings, a RawRun and the run options themselves. For run, checkRun then converts the raw texts
 * to numbers and names and tests their ranges; help and info return before that. Failures come
 * back as false with a message in error.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <string_view>

#include "numbers.h"

namespace {

// The options' values as given; numbers are read by the host's own rules
// (finite decimals only), so that every message reads alike.
struct RawRun {
  // An empty string here means that the option was not given, which the readers below accept
  // without setting anything.
  std::string stopTime;
  std::string stepSize;
  std::string input;
  std::string inputStep;
  std::string outputInterval;
  std::string outputVariables;
  std::string relativeTolerance;
};

// Empty text succeeds and leaves value as it was, so an optional that started empty still tells
// the caller that the option was absent.
bool readNumber(std::string_view option, const std::string& text, std::optional<double>& value,
                std::string& error) {
  if (text.empty()) return true;
  double number = 0.0;
  if (!parseNumber(text, number)) {
    error = std::string(option) + " needs a number, not '" + text + "'";
    return false;
  }
  value = number;
  return true;
}

bool readInputStep(const std::string& text, std::optional<InputStep>& step, std::string& error) {
  if (text.empty()) return true;
  const std::string_view whole(text);
  const std::size_t colon = whole.find(':');
  InputStep read{};
  // The test for a missing colon has to come first, since substr(0, npos) would take the whole
  // text as the time. "0.5:2" gives time 0.5 and value 2, while "0.5" is refused.
  if (colon == std::string_view::npos || !parseNumber(whole.substr(0, colon), read.time) ||
      !parseNumber(whole.substr(colon + 1), read.value)) {
    error = "--input-step needs TIME:VALUE, not '" + text + "'";
    return false;
  }
  // The caller's step is assigned only after both halves have been read, so a failure leaves it
  // untouched.
  step = read;
  return true;
}

std::vector<std::string> splitNames(const std::string& text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // The <= lets a trailing comma produce a last empty name: for "a," start becomes 2, equal to the
  // size, and one more pass adds "". Empty text gives no names at all, which differs from one
  // empty name.
  while (start <= text.size() && !text.empty()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    names.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return names;
}

// Stops at the first problem found, so on false run may already hold some of the converted values
// and should not be used.
bool checkRun(const RawRun& raw, RunOptions& run, std::string& error) {
  if (!readNumber("--stop-time", raw.stopTime, run.stopTime, error) ||
      !readNumber("--step-size", raw.stepSize, run.stepSize, error) ||
      !readNumber("--input", raw.input, run.input, error) ||
      !readNumber("--output-interval", raw.outputInterval, run.outputInterval, error) ||
      !readInputStep(raw.inputStep, run.inputStep, error)) {
    return false;
  }
  // A stop time of 0 is allowed, whereas the step size and output interval below must be above 0.
  // Options that were not given skip these tests.
  if (run.stopTime && *run.stopTime < 0.0) {
    error = "--stop-time must not be negative, got " + raw.stopTime;
    return false;
  }
  if (run.stepSize && *run.stepSize <= 0.0) {
    error = "--step-size must be positive, got " + raw.stepSize;
    return false;
  }
  if (run.outputInterval && *run.outputInterval <= 0.0) {
    error = "--output-interval must be positive, got " + raw.outputInterval;
    return false;
  }
  // run.relativeTolerance is not optional and carries its own default, so the text is read into a
  // local optional first and the default stays when nothing was given.
  std::optional<double> tolerance;
  if (!readNumber("--relative-tolerance", raw.relativeTolerance, tolerance, error)) return false;
  if (tolerance && *tolerance <= 0.0) {
    error = "--relative-tolerance must be positive, got " + raw.relativeTolerance;
    return false;
  }
  run.relativeTolerance = tolerance.value_or(run.relativeTolerance);
  // An empty interface type passes, as it means that none was asked for.
  if (!run.interfaceType.empty() && run.interfaceType != "me" && run.interfaceType != "cs") {
    error = "--interface-type is me or cs, not '" + run.interfaceType + "'";
    return false;
  }
  // There is no empty case here, so the default solver in RunOptions has to be one of these two
  // names, or a run without --solver would be refused.
  if (run.solver != "euler" && run.solver != "cvode") {
    error = "--solver is euler or cvode, not '" + run.solver + "'";
    return false;
  }
  run.outputVariables = splitNames(raw.outputVariables);
  // Catches stray commas: "a,,b" and "a," both contain an empty name.
  for (const std::string& name : run.outputVariables) {
    if (name.empty()) {
      error =
          "--output-variables needs names separated by commas, not '" + raw.outputVariables + "'";
      return false;
    }
  }
  return true;
}

void addFmu(CLI::App& command, std::string& path) {
  command.add_option("FMU", path, "a .fmu archive or an unpacked unit's folder")
      ->required()
      ->type_name("");
}

// CLI11 keeps references to the strings bound here and writes them during the parse, so raw and
// options must outlive it. Numbers and lists go to raw for checkRun; paths and plain words go
// straight to options.
void addRunOptions(CLI::App& run, RawRun& raw, RunOptions& options) {
  const struct {
    const char* name;
    std::string* value;
    const char* valueName;
    const char* meaning;
    const char* byDefault;
  } texts[] = {
      {"--stop-time", &raw.stopTime, "T", "end of the run", "the unit's stopTime"},
      {"--step-size", &raw.stepSize, "H",
       "communication step size; with model exchange euler's step and cvode's largest",
       "the unit's stepSize"},
      {"--input", &raw.input, "U", "the unit's single input from the start", "its start value"},
      {"--input-step", &raw.inputStep, "T:V",
       "from the first communication point at or after T on, the single input is V", "none"},
      {"--input-file", &options.inputFile, "CSV",
       "inputs over time: a header row time,<input names>, then rows by time", "none"},
      {"--output-interval", &raw.outputInterval, "T",
       "a row at every multiple of T, a whole number of steps", "every communication point"},
      {"--output-variables", &raw.outputVariables, "a,b,...", "the columns after time",
       "every output"},
      {"--output", &options.outputPath, "FILE", "write the CSV to FILE", "standard output"},
      {"--initial-state", &options.initialStatePath, "FILE",
       "after initialization, set the unit to the serialized state in FILE and go on from its "
       "time",
       "none"},
      {"--final-state", &options.finalStatePath, "FILE",
       "write the unit's serialized state at the end of the run to FILE", "none"},
      {"--interface-type", &options.interfaceType, "me|cs",
       "run the unit by model exchange (me) or co-simulation (cs)", "cs when the unit offers it"},
      {"--solver", &options.solver, "euler|cvode", "the model exchange run's integrator", "cvode"},
      {"--relative-tolerance", &raw.relativeTolerance, "R", "cvode's relative tolerance", "1e-6"},
  };
  for (const auto& t : texts) {
    // default_str only sets the text shown in the help. The bound string stays as it is when the
    // option is absent.
    run.add_option(t.name, *t.value, t.meaning)->type_name(t.valueName)->default_str(t.byDefault);
  }
  // Without allow_extra_args(false) a vector option would take the words after it too, so
  // "--start-value a=1 unit.fmu" would swallow the FMU's path.
  run.add_option("--start-value", options.startValues,
                 "sets an input or parameter before initialization (repeatable)")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false)
      ->default_str("the unit's start values");
  run.add_flag("--log", options.log,
               "turn the unit's logging on and print its messages on standard error");
  run.add_flag("--log-fmi-calls", options.logFmiCalls,
               "print every FMI call with its arguments and status on standard error");
  run.add_flag("--solver-statistics", options.solverStatistics,
               "after a model exchange run, print the solver's steps and evaluations of the "
               "derivatives on standard error");
}

// The help flags count as well, because parseCommandLine would otherwise put "run" in front of
// them.
bool isSubcommand(std::string_view arg) {
  return arg == "run" || arg == "info" || arg == "-h" || arg == "--help";
}

}  // namespace

bool parseCommandLine(int argc, const char* const* argv, HostOptions& options, std::string& error) {
  // Starts from the defaults, so that nothing from an earlier use of options remains.
  options = HostOptions{};
  CLI::App app{"Runs an FMI 2.0 unit by co-simulation or model exchange, or describes it.",
               "ostrel-host"};
  // Removes CLI11's built-in help flag, which holds the names -h and --help that the next call
  // needs.
  app.set_help_flag();
  app.set_help_all_flag("-h,--help", "print this help: every subcommand, option and default");
  app.require_subcommand(1);
  std::string runFmu;
  std::string infoFmu;
  RawRun raw;
  CLI::App* run = app.add_subcommand(
      "run",
      "run FMU from its start to the stop time and write a CSV row per output point "
      "(the subcommand when none is given)");
  addFmu(*run, runFmu);
  addRunOptions(*run, raw, options.run);
  CLI::App* info = app.add_subcommand(
      "info", "show FMU's names, GUID, platforms, default experiment and variables");
  addFmu(*info, infoFmu);

  std::vector<std::string> args;
  for (int i = argc - 1; i >= 1; --i) args.emplace_back(argv[i]);  // CLI11 takes them reversed
  // In the reversed list the back is the first word typed, so appending "run" puts it in front:
  // "unit.fmu --log" is parsed as "run unit.fmu --log". An empty command line also becomes "run"
  // and then fails for want of the required FMU.
  if (args.empty() || !isSubcommand(args.back())) args.emplace_back("run");
  try {
    app.parse(args);
  } catch (const CLI::CallForAllHelp&) {
    options.command = HostCommand::help;
    options.helpText = app.help("", CLI::AppFormatMode::All);
    return true;
  } catch (const CLI::ParseError& e) {
    error = e.what();
    error += " (see --help)";
    return false;
  }
  if (info->parsed()) {
    options.command = HostCommand::info;
    options.fmuPath = infoFmu;
    return true;
  }
  // require_subcommand(1) lets exactly one subcommand through, so if it was not info, it was run.
  options.command = HostCommand::run;
  options.fmuPath = runFmu;
  return checkRun(raw, options.run, error);
}
