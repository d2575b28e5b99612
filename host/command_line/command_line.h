// The host's command line: the subcommands and their options.
#ifndef OSTREL_HOST_COMMAND_LINE_H
#define OSTREL_HOST_COMMAND_LINE_H

#include <optional>
#include <string>
#include <vector>

// From the first communication point at or after time on, the input is value.
struct InputStep {
  double time;
  double value;
};

// The interface a run takes: co-simulation when the unit offers it, unless
// asked otherwise.
enum class InterfaceType { asTheUnitOffers, modelExchange, coSimulation };

// A Model Exchange run's integrator.
enum class Solver { euler, cvode };

struct RunOptions {
  std::optional<double> stopTime;
  std::optional<double> stepSize;
  std::optional<double> input;
  std::optional<InputStep> inputStep;
  std::string inputFile;                 // empty: none
  std::vector<std::string> startValues;  // NAME=VALUE, checked against the unit
  std::optional<double> outputInterval;
  std::vector<std::string> outputVariables;  // empty: every output
  std::string outputPath;                    // empty for standard output
  std::string initialStatePath;              // empty: start from initialization
  std::string finalStatePath;                // empty: none written
  bool log = false;
  bool logFmiCalls = false;
  InterfaceType interfaceType = InterfaceType::asTheUnitOffers;  // --interface-type me|cs
  Solver solver = Solver::cvode;                                 // --solver euler|cvode
  double relativeTolerance = 1e-6;                               // of cvode
  std::optional<double> maxStep;    // cvode's largest step; none when absent
  bool solverStatistics = false;    // the Model Exchange solver's counts on standard error
  bool eventModeUsed = false;       // FMI 3.0 co-simulation: --event-mode-used
  bool earlyReturnAllowed = false;  // and --early-return-allowed
};

struct SweepOptions {
  std::string runsPath;    // --runs
  std::string outputDir;   // --output-dir
  std::string summaryDir;  // --summary: only the summary of that folder
  std::string shard;       // I/K; empty: the Slurm array task's, or all
  unsigned jobs = 0;       // 0: one per core
  bool resume = false;
  bool fresh = false;           // discard results of a sweep with other options
  std::string layout = "flat";  // of the runs' CSVs: "flat" or "buckets"
};

enum class HostCommand { run, info, sweep, summary, help };

struct HostOptions {
  HostCommand command = HostCommand::run;
  std::string fmuPath;  // a .fmu archive or an unpacked unit's folder
  RunOptions run;       // sweep: what every run shares
  SweepOptions sweep;
  std::string helpText;  // what --help prints
};

// Reads argv into options. Without a subcommand the arguments are run's, so
// the command lines of the host before it had subcommands keep working; a
// first word that is a plain word and names no file or folder is taken for
// a mistyped subcommand. Returns false with a one-line error for that, an
// unknown option (both with the nearest known name, when one is near), a
// missing or malformed value, a negative stop time, a step size or output
// interval that is not positive, an empty or repeated --output-variables
// name or time among them, an unknown interface type or solver, a relative
// tolerance that is not positive, or a missing or second FMU path.
bool parseCommandLine(int argc, const char* const* argv, HostOptions& options, std::string& error);

#endif
