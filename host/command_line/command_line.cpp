#include "command_line/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "command_line/run_options.h"
#include "command_line/suggestions.h"
#include "files/numbers.h"
#include "host_config.h"

namespace {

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

// sweep's own options; what they are given goes into the sweep's options,
// sweepFmu and jobs.
CLI::App* addSweep(CLI::App& app, SweepOptions& so, std::string& sweepFmu, std::string& jobs) {
  CLI::App* sweep = app.add_subcommand(
      "sweep", "run FMU once per row of a table of start values, into a folder of CSVs");
  sweep->add_option("FMU", sweepFmu, "a .fmu archive or an unpacked unit's folder")
      ->type_name("")
      ->option_text("REQUIRED");
  sweep->allow_extras();
  sweep->formatter(std::make_shared<SweepFormatter>());
  sweep
      ->add_option("--runs", so.runsPath,
                   "a CSV: a header of variable names (first, optionally, run), a row per run")
      ->option_text("CSV REQUIRED");
  sweep
      ->add_option("--output-dir", so.outputDir,
                   "the folder of <run>.csv and summary.csv (made when missing)")
      ->option_text("DIR REQUIRED");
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
                   "the runs' CSVs in DIR (flat), in 256 folders DIR/<bb>/ that workers seldom "
                   "share (buckets), or every run's rows in one file per worker, "
                   "DIR/rows-*.csv, with a run column first (long) (default: flat)")
      ->type_name("flat|buckets|long")
      ->check(CLI::IsMember({"flat", "buckets", "long"}).description(""));
  sweep
      ->add_option("--summary", so.summaryDir,
                   "write DIR/summary.csv of a sweep's folder and run nothing")
      ->type_name("DIR");
  return sweep;
}

// A parsed sweep: its summary alone, or its runs with what they share.
bool readSweep(const CLI::App& sweep, const std::string& sweepFmu, const std::string& jobs,
               RawRun& raw, HostOptions& options, std::string& error) {
  SweepOptions& so = options.sweep;
  if (!checkLeftOver(sweep, sweepFmu, error)) return false;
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
  raw.outputVariablesGiven = sweep.count("--output-variables") > 0;
  return checkRun(raw, options.run, error);
}

// The arguments as CLI11 takes them, reversed, with run put in when no
// subcommand leads them.
bool argumentsOf(int argc, const char* const* argv, std::vector<std::string>& args,
                 std::string& error) {
  for (int i = argc - 1; i >= 1; --i) args.emplace_back(argv[i]);
  if (!args.empty() && !checkFirstWord(args.back(), error)) return false;
  if (!readHelpWord(args, error)) return false;
  if (args.empty() || !isSubcommand(args.back())) args.emplace_back("run");
  return true;
}

// The subcommands as declared, and where CLI11 puts what they are given.
struct Subcommands {
  CLI::App* run = nullptr;
  CLI::App* sweep = nullptr;
  CLI::App* info = nullptr;
  std::string runFmu;
  std::string infoFmu;
  std::string sweepFmu;
  std::string jobs;
  RawRun raw;
  RawRun sweepRaw;
};

void declareSubcommands(CLI::App& app, HostOptions& options, Subcommands& c) {
  app.set_help_flag();
  app.set_help_all_flag("-h,--help", "print this help: every subcommand, option and default");
  app.set_version_flag("--version", std::string("ostrel-host ") + hostVersion,
                       "print the host's version");
  app.footer("ostrel-host help [SUBCOMMAND] prints this help, or the one of a subcommand.");
  app.require_subcommand(1);
  c.run = app.add_subcommand(
      "run", "run FMU to the stop time, writing CSV rows; the subcommand when none is given");
  addFmu(*c.run, c.runFmu);
  addRunOptions(*c.run, c.raw, options.run, true);
  c.sweep = addSweep(app, options.sweep, c.sweepFmu, c.jobs);
  addRunOptions(*c.sweep, c.sweepRaw, options.run, false);
  c.info = app.add_subcommand(
      "info", "show FMU's names, GUID, platforms, default experiment and variables");
  addFmu(*c.info, c.infoFmu);
}

}  // namespace

bool parseCommandLine(int argc, const char* const* argv, HostOptions& options, std::string& error) {
  options = HostOptions{};
  CLI::App app{
      "Runs an FMI 2.0 or FMI 3.0 unit by co-simulation or model exchange, or describes it.",
      "ostrel-host"};
  Subcommands c;
  declareSubcommands(app, options, c);
  std::vector<std::string> args;
  if (!argumentsOf(argc, argv, args, error)) return false;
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
    if (checkLeftOver(*c.run, c.runFmu, error) && checkLeftOver(*c.info, c.infoFmu, error) &&
        checkLeftOver(*c.sweep, c.sweepFmu, error)) {
      error = e.what();
      error += " (see --help)";
    }
    return false;
  }
  if (c.info->parsed()) {
    options.command = HostCommand::info;
    options.fmuPath = c.infoFmu;
    return checkLeftOver(*c.info, c.infoFmu, error);
  }
  if (c.sweep->parsed()) return readSweep(*c.sweep, c.sweepFmu, c.jobs, c.sweepRaw, options, error);
  options.command = HostCommand::run;
  options.fmuPath = c.runFmu;
  c.raw.outputVariablesGiven = c.run->count("--output-variables") > 0;
  return checkLeftOver(*c.run, c.runFmu, error) && checkRun(c.raw, options.run, error);
}
