#include "command_line/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "files/numbers.h"
#include "host_config.h"

namespace {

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
  if (colon == std::string_view::npos || !parseNumber(whole.substr(0, colon), read.time) ||
      !parseNumber(whole.substr(colon + 1), read.value)) {
    error = "--input-step needs TIME:VALUE, not '" + text + "'";
    return false;
  }
  step = read;
  return true;
}

std::vector<std::string> splitNames(const std::string& text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    names.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return names;
}

bool readInterfaceType(const std::string& text, InterfaceType& type, std::string& error) {
  if (text.empty()) return true;
  if (text == "me" || text == "cs") {
    type = text == "me" ? InterfaceType::modelExchange : InterfaceType::coSimulation;
    return true;
  }
  error = "--interface-type is me or cs, not '" + text + "'";
  return false;
}

bool readSolver(const std::string& text, Solver& solver, std::string& error) {
  if (text == "euler" || text == "cvode") {
    solver = text == "euler" ? Solver::euler : Solver::cvode;
    return true;
  }
  error = "--solver is euler or cvode, not '" + text + "'";
  return false;
}

bool checkRun(const RawRun& raw, RunOptions& run, std::string& error) {
  if (!readNumber("--stop-time", raw.stopTime, run.stopTime, error) ||
      !readNumber("--step-size", raw.stepSize, run.stepSize, error) ||
      !readNumber("--input", raw.input, run.input, error) ||
      !readNumber("--output-interval", raw.outputInterval, run.outputInterval, error) ||
      !readInputStep(raw.inputStep, run.inputStep, error)) {
    return false;
  }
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
  for (const std::string& assignment : run.startValues) {
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
      error = "--start-value needs NAME=VALUE, not '" + assignment + "'";
      return false;
    }
  }
  if (raw.outputVariablesGiven && raw.outputVariables.empty()) {
    error = "--output-variables needs at least one name";
    return false;
  }
  std::optional<double> tolerance;
  if (!readNumber("--relative-tolerance", raw.relativeTolerance, tolerance, error)) return false;
  if (tolerance && *tolerance <= 0.0) {
    error = "--relative-tolerance must be positive, got " + raw.relativeTolerance;
    return false;
  }
  run.relativeTolerance = tolerance.value_or(run.relativeTolerance);
  if (!readInterfaceType(raw.interfaceType, run.interfaceType, error) ||
      !readSolver(raw.solver, run.solver, error)) {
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
    if (std::find(run.outputVariables.begin(), name, *name) != name) {
      error = "--output-variables names " + *name + " twice";
      return false;
    }
  }
  return true;
}

// Optimal string alignment distance: the insertions, deletions,
// substitutions and swaps of neighbours that turn a into b.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, substitution});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// What word was probably meant to be: the one candidate it begins (or the
// shortest, when it begins every other), else the nearest within a third
// of its length and at most two edits; empty when none is that near.
std::string closestName(std::string_view word, const std::vector<std::string>& candidates) {
  std::vector<std::string> extended;
  for (const std::string& c : candidates) {
    if (c.size() > word.size() && c.compare(0, word.size(), word) == 0) extended.push_back(c);
  }
  std::sort(extended.begin(), extended.end(),
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  const bool beginsAll =
      !extended.empty() && std::all_of(extended.begin(), extended.end(), [&](const std::string& c) {
        return c.compare(0, extended.front().size(), extended.front()) == 0;
      });
  if (beginsAll) return extended.front();
  std::string best;
  std::size_t bestDistance = std::min<std::size_t>(2, word.size() / 3) + 1;
  for (const std::string& c : candidates) {
    const std::size_t distance = editDistance(word, c);
    if (distance < bestDistance) {
      best = c;
      bestDistance = distance;
    }
  }
  return best;
}

std::string suggestion(std::string_view word, const std::vector<std::string>& candidates) {
  const std::string closest = closestName(word, candidates);
  return closest.empty() ? " (see --help)" : "; did you mean " + closest + "?";
}

std::vector<std::string> optionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

bool looksLikeOption(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9') && arg[1] != '.';
}

// The arguments the subcommand did not take: an unknown option named with
// the closest known one, or a word beside its one FMU path.
bool checkLeftOver(const CLI::App& command, const std::string& fmu, std::string& error) {
  const std::vector<std::string> left = command.remaining();
  for (const std::string& arg : left) {
    if (!looksLikeOption(arg)) continue;
    const std::string name = arg.substr(0, arg.find('='));
    error = name + " is not an option of " + command.get_name() +
            suggestion(name, optionNames(command));
    return false;
  }
  if (!left.empty()) {
    error = left.front() + " is one argument too many: " + command.get_name() +
            " takes one FMU, here " + fmu;
    return false;
  }
  return true;
}

// The subcommands, as the help word, the first word and its suggestions
// know them; help itself is last.
const std::vector<std::string> subcommands = {"run", "info", "sweep", "help"};

// The subcommands but help, as "run, info or sweep" (joined by last), or
// all of them with all.
std::string subcommandList(const char* last, bool all) {
  const std::size_t count = subcommands.size() - (all ? 0 : 1);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += (i == 0 ? "" : i + 1 == count ? last : ", ") + subcommands[i];
  }
  return text;
}

bool isSubcommand(std::string_view arg) {
  return std::find(subcommands.begin(), subcommands.end(), arg) != subcommands.end() ||
         arg == "-h" || arg == "--help" || arg == "--version";
}

// sweep needs FMU, --runs and --output-dir unless --summary comes alone,
// which CLI11 cannot require; its help says so itself.
class SweepFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string name) const override {
    return "Usage: " + name + " FMU --runs CSV --output-dir DIR [OPTIONS]\n   or: " + name +
           " --summary DIR\n";
  }
};

// "help" and "help SUBCOMMAND" read as --help and SUBCOMMAND --help; args
// are reversed, as CLI11 takes them.
bool readHelpWord(std::vector<std::string>& args, std::string& error) {
  if (args.empty() || args.back() != "help") return true;
  args.pop_back();
  if (args.size() > 1 || (args.size() == 1 && (!isSubcommand(args[0]) || args[0] == "help" ||
                                               args[0].front() == '-'))) {
    error = "help takes at most one subcommand: " + subcommandList(" or ", false);
    return false;
  }
  args.insert(args.begin(), "--help");
  return true;
}

// The first word, when it is no subcommand, is run's FMU; a plain word that
// names no file or folder is far more likely a mistyped subcommand.
bool checkFirstWord(const std::string& arg, std::string& error) {
  const bool plainWord =
      !arg.empty() && std::isalpha(static_cast<unsigned char>(arg[0])) &&
      std::all_of(arg.begin(), arg.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
      });
  std::error_code ignored;
  if (isSubcommand(arg) || !plainWord || std::filesystem::exists(arg, ignored)) return true;
  error = arg + " is neither a subcommand nor a file or folder";
  const std::string closest = closestName(arg, subcommands);
  error += closest.empty() ? " (the subcommands are " + subcommandList(" and ", true) + ")"
                           : "; did you mean " + closest + "?";
  return false;
}

void addFmu(CLI::App& command, std::string& path) {
  command.add_option("FMU", path, "a .fmu archive or an unpacked unit's folder")
      ->required()
      ->type_name("");
  // Left over arguments are named by checkLeftOver, which knows what they are.
  command.allow_extras();
}

void addRunOptions(CLI::App& run, RawRun& raw, RunOptions& options, bool oneRun) {
  // The default goes into the sentence: CLI11 would write it after the
  // placeholder with an "=", which reads as part of NAME=VALUE.
  const struct {
    const char* name;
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
    if (!oneRun && (name == "--output" || name == "--initial-state" || name == "--final-state")) {
      continue;
    }
    run.add_option(t.name, *t.value, t.meaning)->type_name(t.valueName);
  }
  // One value per use, as often as wanted.
  run.add_option("--start-value", options.startValues,
                 "a value before initialization; repeatable (default: the unit's start)")
      ->type_name("NAME=VALUE")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  run.add_flag("--log", options.log, "the unit's log messages on standard error (default: off)");
  run.add_flag("--log-fmi-calls", options.logFmiCalls,
               "every FMI call, its arguments and status on standard error (default: off)");
  run.add_flag("--solver-statistics", options.solverStatistics,
               "after a Model Exchange run, the solver's steps and evaluations of the derivatives "
               "on standard error (default: off)");
}

}  // namespace

bool parseCommandLine(int argc, const char* const* argv, HostOptions& options, std::string& error) {
  options = HostOptions{};
  CLI::App app{"Runs an FMI 2.0 unit by co-simulation or model exchange, or describes it.",
               "ostrel-host"};
  app.set_help_flag();
  app.set_help_all_flag("-h,--help", "print this help: every subcommand, option and default");
  app.set_version_flag("--version", std::string("ostrel-host ") + hostVersion,
                       "print the host's version");
  app.footer("ostrel-host help [SUBCOMMAND] prints this help, or the one of a subcommand.");
  app.require_subcommand(1);
  std::string runFmu;
  std::string infoFmu;
  RawRun raw;
  CLI::App* run = app.add_subcommand(
      "run", "run FMU to the stop time, writing CSV rows; the subcommand when none is given");
  addFmu(*run, runFmu);
  addRunOptions(*run, raw, options.run, true);
  std::string sweepFmu;
  RawRun sweepRaw;
  CLI::App* sweep = app.add_subcommand(
      "sweep", "run FMU once per row of a table of start values, into a folder of CSVs");
  sweep->add_option("FMU", sweepFmu, "a .fmu archive or an unpacked unit's folder")
      ->type_name("")
      ->option_text("REQUIRED");
  sweep->allow_extras();
  sweep->formatter(std::make_shared<SweepFormatter>());
  SweepOptions& so = options.sweep;
  sweep
      ->add_option("--runs", so.runsPath,
                   "a CSV: a header of variable names (first, optionally, run), a row per run")
      ->option_text("CSV REQUIRED");
  sweep
      ->add_option("--output-dir", so.outputDir,
                   "the folder of <run>.csv and summary.csv (made when missing)")
      ->option_text("DIR REQUIRED");
  std::string jobs;
  sweep->add_option("--jobs", jobs, "worker processes (default: one per core)")->type_name("N");
  sweep
      ->add_option("--shard", so.shard,
                   "take runs I, I+K, ... only (default: the Slurm array task's share, or all)")
      ->type_name("I/K");
  CLI::Option* resume = sweep->add_flag(
      "--resume", so.resume, "skip the runs whose CSV and summary row are there (default: off)");
  sweep
      ->add_flag("--fresh", so.fresh,
                 "discard the results of a sweep with other options in DIR (default: refuse)")
      ->excludes(resume);
  sweep
      ->add_option("--layout", so.layout,
                   "the runs' CSVs in DIR (flat) or in 256 folders DIR/<bb>/ that workers seldom "
                   "share (buckets) (default: flat)")
      ->type_name("flat|buckets")
      ->check(CLI::IsMember({"flat", "buckets"}).description(""));
  sweep
      ->add_option("--summary", so.summaryDir,
                   "write DIR/summary.csv of a sweep's folder and run nothing")
      ->type_name("DIR");
  addRunOptions(*sweep, sweepRaw, options.run, false);
  CLI::App* info = app.add_subcommand(
      "info", "show FMU's names, GUID, platforms, default experiment and variables");
  addFmu(*info, infoFmu);

  std::vector<std::string> args;
  for (int i = argc - 1; i >= 1; --i) args.emplace_back(argv[i]);  // CLI11 takes them reversed
  if (!args.empty() && !checkFirstWord(args.back(), error)) return false;
  if (!readHelpWord(args, error)) return false;
  if (args.empty() || !isSubcommand(args.back())) args.emplace_back("run");
  try {
    app.parse(args);
  } catch (const CLI::CallForAllHelp&) {
    options.command = HostCommand::help;
    options.helpText = app.help("", CLI::AppFormatMode::All);
    return true;
  } catch (const CLI::CallForVersion&) {
    options.command = HostCommand::help;
    options.helpText = app.version() + "\n";
    return true;
  } catch (const CLI::ParseError& e) {
    // An unknown option explains a missing FMU or value better than CLI11's
    // own complaint about them.
    if (checkLeftOver(*run, runFmu, error) && checkLeftOver(*info, infoFmu, error) &&
        checkLeftOver(*sweep, sweepFmu, error)) {
      error = e.what();
      error += " (see --help)";
    }
    return false;
  }
  if (info->parsed()) {
    options.command = HostCommand::info;
    options.fmuPath = infoFmu;
    return checkLeftOver(*info, infoFmu, error);
  }
  if (sweep->parsed()) {
    if (!checkLeftOver(*sweep, sweepFmu, error)) return false;
    if (!so.summaryDir.empty()) {
      options.command = HostCommand::summary;
      return true;
    }
    if (sweepFmu.empty() || so.runsPath.empty() || so.outputDir.empty()) {
      error = "sweep needs FMU, --runs and --output-dir, or --summary DIR alone";
      return false;
    }
    std::uint32_t count = 0;
    if (!jobs.empty() && (!parseUnsigned32(jobs, count) || count == 0)) {
      error = "--jobs needs a whole number of worker processes, 1 or more, not '" + jobs + "'";
      return false;
    }
    so.jobs = count;
    options.command = HostCommand::sweep;
    options.fmuPath = sweepFmu;
    sweepRaw.outputVariablesGiven = sweep->count("--output-variables") > 0;
    return checkRun(sweepRaw, options.run, error);
  }
  options.command = HostCommand::run;
  options.fmuPath = runFmu;
  raw.outputVariablesGiven = run->count("--output-variables") > 0;
  return checkLeftOver(*run, runFmu, error) && checkRun(raw, options.run, error);
}
