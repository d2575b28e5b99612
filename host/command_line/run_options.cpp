/*
 * Declares the options that run and sweep have in common and turns the texts given for them into a
 * RunOptions. addRunOptions binds each option to a RawRun text or straight to RunOptions, CLI11
 * fills them while parsing, and checkRun afterwards converts and checks the RawRun texts. Both
 * subcommands write to one RunOptions but keep a RawRun each, so checkRun must get the one of the
 * subcommand that was parsed. The caller sets outputVariablesGiven between the two steps. The
 * first error ends the check with one line of text.
 */
#include "command_line/run_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <string_view>

#include "files/numbers.h"

namespace {

// An empty text counts as not given and succeeds with value untouched, so an absent option stays
// an empty optional and later code can choose the default. Ranges are left to readRunNumbers.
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

// Splits at the first colon: "2:0.5" gives time 2 and value 0.5. The step is stored only when both
// halves are numbers, so a bad text never leaves half a step behind.
bool readInputStep(const std::string& text, std::optional<InputStep>& step, std::string& error) {
  if (text.empty()) return true;
  const std::string_view whole(text);
  const std::size_t colon = whole.find(':');
  InputStep read{};
  if (colon == std::string_view::npos || !parseNumber(whole.substr(0, colon), read.time) ||
      !parseNumber(whole.substr(colon + 1), read.value)) {
    error = "--input-step needs TIME:VALUE, not '" + text + "'";
    return false;
  }
  step = read;
  return true;
}

// Keeps empty names so that readOutputVariables can refuse them: "a,b" gives a and b, "a," gives a
// and an empty name. An empty text gives no names at all.
std::vector<std::string> splitNames(const std::string& text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // With start equal to the size there is still one empty name to take, the one after a trailing
  // comma; the second condition keeps an empty text from yielding one too.
  while (start <= text.size() && !text.empty()) {
    // The last name has no comma after it, and find then returns npos. Without the cap at the
    // size, comma + 1 would wrap to 0 and the loop would start over without end.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    names.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return names;
}

// An empty text keeps the type as it is, asTheUnitOffers by default, which leaves the choice to
// the unit's description.
bool readInterfaceType(const std::string& text, InterfaceType& type, std::string& error) {
  if (text.empty()) return true;
  if (text == "me" || text == "cs") {
    type = text == "me" ? InterfaceType::modelExchange : InterfaceType::coSimulation;
    return true;
  }
  error = "--interface-type is me or cs, not '" + text + "'";
  return false;
}

// Unlike the interface type, an empty text is refused here, so raw.solver must hold a name even
// when --solver is not given.
bool readSolver(const std::string& text, Solver& solver, std::string& error) {
  if (text == "euler" || text == "cvode") {
    solver = text == "euler" ? Solver::euler : Solver::cvode;
    return true;
  }
  error = "--solver is euler or cvode, not '" + text + "'";
  return false;
}

// The numbers of a run, each in its range.
bool readRunNumbers(const RawRun& raw, RunOptions& run, std::string& error) {
  if (!readNumber("--stop-time", raw.stopTime, run.stopTime, error) ||
      !readNumber("--step-size", raw.stepSize, run.stepSize, error) ||
      !readNumber("--input", raw.input, run.input, error) ||
      !readNumber("--output-interval", raw.outputInterval, run.outputInterval, error) ||
      !readInputStep(raw.inputStep, run.inputStep, error)) {
    return false;
  }
  // Zero passes here, while the step size, output interval, largest step and tolerance must be
  // above it. The messages quote the raw text, so the user sees the number as typed.
  if (run.stopTime && *run.stopTime < 0.0) {
    error = "--stop-time must not be negative, got " + raw.stopTime;
    return false;
  }
  if (run.stepSize && *run.stepSize <= 0.0) {
    error = "--step-size must be positive, got " + raw.stepSize;
    return false;
  }
  if (!readNumber("--max-step", raw.maxStep, run.maxStep, error)) return false;
  if (run.maxStep && *run.maxStep <= 0.0) {
    error = "--max-step must be positive, got " + raw.maxStep;
    return false;
  }
  if (run.outputInterval && *run.outputInterval <= 0.0) {
    error = "--output-interval must be positive, got " + raw.outputInterval;
    return false;
  }
  // Read into an optional of its own because run.relativeTolerance is a plain double that already
  // holds its default; value_or below keeps that default when the option is absent.
  std::optional<double> tolerance;
  if (!readNumber("--relative-tolerance", raw.relativeTolerance, tolerance, error)) return false;
  if (tolerance && *tolerance <= 0.0) {
    error = "--relative-tolerance must be positive, got " + raw.relativeTolerance;
    return false;
  }
  run.relativeTolerance = tolerance.value_or(run.relativeTolerance);
  return true;
}

// --output-variables: names, none empty, time or twice.
bool readOutputVariables(const RawRun& raw, RunOptions& run, std::string& error) {
  // An omitted option and one given an empty text both leave outputVariables empty, and empty
  // means every output. Only the flag tells them apart.
  if (raw.outputVariablesGiven && raw.outputVariables.empty()) {
    error = "--output-variables needs at least one name";
    return false;
  }
  run.outputVariables = splitNames(raw.outputVariables);
  for (auto name = run.outputVariables.begin(); name != run.outputVariables.end(); ++name) {
    if (name->empty()) {
      error = "--output-variables has an empty name in '" + raw.outputVariables + "'";
      return false;
    }
    if (*name == "time") {
      error = "--output-variables: time is always the first column; leave it out";
      return false;
    }
    // Searches only the names before this one, with name itself as the end of the range, so a
    // result other than name is an earlier duplicate. In a,b,a the third name finds the first.
    if (std::find(run.outputVariables.begin(), name, *name) != name) {
      error = "--output-variables names " + *name + " twice";
      return false;
    }
  }
  return true;
}

}  // namespace

// On failure run may be partly filled, so it is usable only after true.
bool checkRun(const RawRun& raw, RunOptions& run, std::string& error) {
  if (!readRunNumbers(raw, run, error)) return false;
  for (const std::string& assignment : run.startValues) {
    // Start values were bound directly to run, so only their form is checked: "=1" is refused for
    // its missing name, while "x=" passes.
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
      error = "--start-value needs NAME=VALUE, not '" + assignment + "'";
      return false;
    }
  }
  if (!readInterfaceType(raw.interfaceType, run.interfaceType, error) ||
      !readSolver(raw.solver, run.solver, error)) {
    return false;
  }
  return readOutputVariables(raw, run, error);
}

// CLI11 keeps references to the bound fields and writes them during the parse, so raw and options
// must stay in place until it is over.
void addRunOptions(CLI::App& command, RawRun& raw, RunOptions& options, bool oneRun) {
  // The default goes into the sentence: CLI11 would write it after the
  // placeholder with an "=", which reads as part of NAME=VALUE.
  const struct {
    const char* name;
    // A RawRun text when checkRun has to convert or check it, a RunOptions field when it is a path
    // taken as it stands.
    std::string* value;
    const char* valueName;
    const char* meaning;
  } texts[] = {
      {"--stop-time", &raw.stopTime, "T", "end of the run (default: the unit's stopTime)"},
      {"--step-size", &raw.stepSize, "H",
       "communication step size; with Model Exchange euler's step (default: the unit's "
       "stepSize)"},
      {"--input", &raw.input, "U", "the single input's value from the start (default: its start)"},
      {"--input-step", &raw.inputStep, "T:V",
       "the single input's value V from time T on (default: no step)"},
      {"--input-file", &options.inputFile, "CSV",
       "inputs over time: a header time,<inputs>, then rows (default: none)"},
      {"--output-interval", &raw.outputInterval, "T",
       "a row every T, a whole number of steps (default: a row every step)"},
      {"--output-variables", &raw.outputVariables, "NAMES",
       "the columns after time, separated by commas (default: every output)"},
      {"--output", &options.outputPath, "FILE",
       "the file the CSV goes to (default: standard output)"},
      {"--initial-state", &options.initialStatePath, "FILE",
       "a saved state to go on from after initialization (default: none)"},
      {"--final-state", &options.finalStatePath, "FILE",
       "the file the state at the end goes to (default: none)"},
      {"--interface-type", &raw.interfaceType, "me|cs",
       "run the unit by Model Exchange (me) or co-simulation (cs) (default: cs when the unit has "
       "it)"},
      {"--solver", &raw.solver, "euler|cvode",
       "the Model Exchange run's integrator (default: cvode)"},
      {"--relative-tolerance", &raw.relativeTolerance, "R",
       "cvode's relative tolerance (default: 1e-6)"},
      {"--max-step", &raw.maxStep, "H", "cvode's largest step (default: none)"},
  };
  for (const auto& t : texts) {
    // A sweep's runs each have a file of their own, and start from the start.
    const std::string_view name = t.name;
    // Left undeclared, these reach sweep's left over arguments, where checkLeftOver names them as
    // no option of sweep.
    if (!oneRun && (name == "--output" || name == "--initial-state" || name == "--final-state")) {
      continue;
    }
    command.add_option(t.name, *t.value, t.meaning)->type_name(t.valueName);
  }
  // One value per use, as often as wanted.
  command
      .add_option("--start-value", options.startValues,
                  "a value before initialization; repeatable (default: the unit's start)")
      ->type_name("NAME=VALUE")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command.add_flag("--log", options.log,
                   "the unit's log messages on standard error (default: off)");
  command.add_flag("--log-fmi-calls", options.logFmiCalls,
                   "every FMI call, its arguments and status on standard error (default: off)");
  command.add_flag(
      "--solver-statistics", options.solverStatistics,
      "after a Model Exchange run, the solver's steps and evaluations of the derivatives "
      "on standard error (default: off)");
  // Whether the unit is FMI 3.0 and runs by co-simulation is known only from its description, so
  // checkInterface in main.cpp judges this flag and the next.
  command.add_flag("--event-mode-used", options.eventModeUsed,
                   "FMI 3.0 co-simulation: the unit's events in Event Mode, where the host "
                   "updates its discrete states (default: off)");
  command.add_flag("--early-return-allowed", options.earlyReturnAllowed,
                   "FMI 3.0 co-simulation: the unit may end a step early, and the host goes on "
                   "from there to the same point (default: off)");
}
