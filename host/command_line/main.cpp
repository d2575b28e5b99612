// ostrel-host: runs an FMI 2.0 or FMI 3.0 unit from the command line, by
// co-simulation or model exchange.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "command_line/command_line.h"
#include "files/csv_rows.h"
#include "files/numbers.h"
#include "files/output_file.h"
#include "files/temporary_folder.h"
#include "run/cosimulation.h"
#include "run/model_exchange.h"
#include "run/run_plan.h"
#include "sweep/sweep.h"
#include "unit/fmu_location.h"
#include "unit/model_description.h"
#include "unit/solver_library.h"
#include "unit/unit_info.h"
#include "unit/unit_library.h"
#include "unit/unit_process.h"

namespace {

constexpr int runFailed = 1;
constexpr int badCommandLine = 2;

int failWith(int code, const std::string& error) {
  // An interrupt that is removing the temporary folder holds it until the
  // host ends, so that no error about the vanished files shows first.
  const auto hold = holdTemporaryFolder();
  std::fprintf(stderr, "ostrel-host: %s\n", error.c_str());
  return code;
}

// Reads the unit at path, a folder or an archive, without writing anything.
bool readDescription(const HostOptions& options, const std::string& path, UnitContents& contents,
                     ModelDescription& description, std::string& error) {
  if (!readFmu(path, contents, error)) return false;
  if (!contents.hasDescription) {
    error = options.fmuPath + " has no modelDescription.xml";
    return false;
  }
  if (!readModelDescription(contents.description, description, error)) {
    error = options.fmuPath + ": modelDescription.xml " + error;
    return false;
  }
  return true;
}

// The interface the run asks for must be one the unit offers, and the
// FMI 3.0 co-simulation options need an FMI 3.0 unit in co-simulation.
bool checkInterface(const RunOptions& options, const ModelDescription& description,
                    bool modelExchange, std::string& error) {
  const bool fmi3 = description.fmiVersion == FmiVersion::fmi3;
  const char* option = options.eventModeUsed        ? "--event-mode-used"
                       : options.earlyReturnAllowed ? "--early-return-allowed"
                                                    : nullptr;
  if (modelExchange && !description.modelExchange) {
    error = "the unit does not offer model exchange";
  } else if (!modelExchange && !description.coSimulation) {
    error = "the unit does not offer co-simulation";
  } else if (option != nullptr && (!fmi3 || modelExchange)) {
    error = std::string(option) + " is an option of an FMI 3.0 unit's co-simulation";
  } else if (options.eventModeUsed && !description.hasEventMode) {
    error = "--event-mode-used: the unit's co-simulation has no Event Mode (hasEventMode)";
  } else {
    return true;
  }
  return false;
}

bool runsByModelExchange(const RunOptions& options, const ModelDescription& description) {
  return options.interfaceType == InterfaceType::modelExchange ||
         (options.interfaceType == InterfaceType::asTheUnitOffers && !description.coSimulation);
}

// The Jacobian is asked column by column by the states' value references,
// which an array's elements share; such units are differenced instead.
bool scalarStates(const ModelDescription& description) {
  for (const StateDerivative& state : description.states) {
    const ScalarVariable* variable = findVariable(description, state.stateName);
    if (variable == nullptr || variable->arraySize != 0) return false;
  }
  return true;
}

Integration integrationOf(const RunOptions& options, const ModelDescription& description) {
  return Integration{.solver = options.solver,
                     .relativeTolerance = options.relativeTolerance,
                     .maxStep = options.maxStep.value_or(0.0),
                     .states = description.states,
                     .eventIndicators = description.numberOfEventIndicators,
                     .directionalDerivatives =
                         description.providesDirectionalDerivative && scalarStates(description),
                     .statistics = options.solverStatistics};
}

// CVODE is loaded before the unit's process starts, so that a missing
// library is one error of the host; other runs never load it.
bool loadSolverFor(bool modelExchange, const Integration& integration, std::string& error) {
  return !modelExchange || integration.solver != Solver::cvode || loadSolverLibrary(error);
}

// Every output is checked and made, under a temporary name, before the
// unit is loaded; it takes its name only when the run has succeeded.
bool openOutputs(const RunOptions& options, OutputFile& csv, OutputFile& state,
                 std::string& error) {
  const std::string& csvPath = options.outputPath;
  const std::string& statePath = options.finalStatePath;
  if (!csvPath.empty() && !statePath.empty() && sameFile(csvPath, statePath)) {
    error = "--output and --final-state both name " + csvPath;
    return false;
  }
  return (csvPath.empty() || openOutputFile(csvPath, csv, error)) &&
         (statePath.empty() || openOutputFile(statePath, state, error));
}

// Bytes as a person reads them, to two figures.
std::string sizeText(double bytes) {
  const char* units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
  int unit = 0;
  while (bytes >= 1000.0 && unit < 6) {
    bytes /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, bytes < 10.0 && unit > 0 ? "%.1f %s" : "%.0f %s", bytes,
                units[unit]);
  return text;
}

// A run that will fill its target's disk says so before it starts, and
// goes on: the user may stop it, or the disk may be freed meanwhile.
void warnOfAFullDisk(const RunPlan& plan, int fd, const std::string& name) {
  const std::optional<std::uintmax_t> free = freeBytesFor(fd);
  const CsvSize size = estimatedCsvSize(plan);
  if (!free || size.bytes <= static_cast<double>(*free)) return;
  std::fprintf(stderr,
               "ostrel-host: warning: the run will write about %s (%.0f rows) to %s, more than "
               "the %s free there\n",
               sizeText(size.bytes).c_str(), size.rows, name.c_str(),
               sizeText(static_cast<double>(*free)).c_str());
}

// Everything that can be refused before the unit is loaded, so that bad
// input writes nothing: the interface, the plan, a stop time the unit's
// steps cannot reach, and CVODE's library.
bool prepareRun(const HostOptions& options, const ModelDescription& description,
                const std::string& root, bool modelExchange, const Integration& integration,
                RunPlan& plan, std::string& error) {
  if (!checkInterface(options.run, description, modelExchange, error) ||
      !planRun(options.run, description, root, plan, error)) {
    return false;
  }
  // A unit that takes only steps of one size never reaches a stop time
  // that needs a shorter last one; it is said before the unit refuses it.
  if (!modelExchange && plan.lastStep > 0.0 && !description.canVaryStepSize) {
    error = "the stop time " + shortestText(plan.stopTime) +
            " is not reachable in the unit's steps: it is not a whole number of steps of " +
            shortestText(plan.stepSize) + " from " + shortestText(plan.startTime) +
            ", and the unit cannot vary its step size";
    return false;
  }
  return loadSolverFor(modelExchange, integration, error);
}

// The run in the unit's own process, the unit loaded there; its exit status.
int runInChild(const HostOptions& options, const FmuLocation& location,
               const ModelDescription& description, bool modelExchange,
               const Integration& integration, const RunPlan& plan, int fd, bool toStandardOutput) {
  const UnitCapabilities capabilities{description.fmiVersion, description.canGetAndSetFMUstate,
                                      description.canSerializeFMUstate, modelExchange};
  const std::string& identifier =
      modelExchange ? description.modelExchangeIdentifier : description.modelIdentifier;
  const auto work = [&](const ChildRun& child) {
    std::string error;
    UnitLibrary unit{};
    const std::string library = unitLibraryFile(identifier, description.fmiVersion);
    if (!loadUnit(location.root, library, capabilities, unit, error)) {
      return failWith(runFailed, options.fmuPath + ": " + error);
    }
    const RunOutput output{child.rows, child.shared, child.reached, nullptr};
    const RunEnd end = modelExchange ? runModelExchange(unit, plan, integration, output, error)
                                     : runCoSimulation(unit, plan, output, error);
    unloadUnit(unit);
    return end == RunEnd::failed ? failWith(runFailed, error) : 0;
  };
  return runUnitProcess(fd, toStandardOutput, plan.startTime, work);
}

// Options that act on the initialized unit or at the stop time belong in
// the masters; everything that can be refused before the unit is loaded
// belongs in prepareRun, so that bad input writes nothing.
int runUnit(const HostOptions& options, const FmuLocation& location,
            const ModelDescription& description) {
  std::string error;
  const bool modelExchange = runsByModelExchange(options.run, description);
  const Integration integration = integrationOf(options.run, description);
  RunPlan plan;
  if (!prepareRun(options, description, location.root, modelExchange, integration, plan, error)) {
    return failWith(runFailed, error);
  }
  OutputFile csv;
  OutputFile state;
  if (!openOutputs(options.run, csv, state, error)) {
    discardOutputFile(csv);
    return failWith(runFailed, error);
  }
  plan.finalStateFd = state.fd;
  const bool toStandardOutput = options.run.outputPath.empty();
  const int fd = toStandardOutput ? STDOUT_FILENO : csv.fd;
  warnOfAFullDisk(plan, fd, toStandardOutput ? "standard output" : options.run.outputPath);
  int code = runInChild(options, location, description, modelExchange, integration, plan, fd,
                        toStandardOutput);
  if (code == 0 && !(commitOutputFile(csv, error) && commitOutputFile(state, error))) {
    code = failWith(runFailed, error);
  }
  discardOutputFile(csv);
  discardOutputFile(state);
  return code;
}

int runCommand(const HostOptions& options, const FmuLocation& location) {
  std::string error;
  UnitContents contents;
  ModelDescription description;
  if (!readDescription(options, location.root, contents, description, error)) {
    return failWith(runFailed, error);
  }
  if (options.command == HostCommand::sweep) {
    const bool modelExchange = runsByModelExchange(options.run, description);
    if (!checkInterface(options.run, description, modelExchange, error)) {
      return failWith(runFailed, error);
    }
    const Integration integration = integrationOf(options.run, description);
    if (!loadSolverFor(modelExchange, integration, error)) return failWith(runFailed, error);
    return runSweep(options, location.root, description, modelExchange ? &integration : nullptr);
  }
  return runUnit(options, location, description);
}

int hostMain(int argc, char** argv) {
  // A closed pipe shows as a failed write, so the host ends by its own path
  // and removes its folder, rather than being killed by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  removeTemporaryFolderOnInterrupt();
  HostOptions options;
  std::string error;
  if (!parseCommandLine(argc, argv, options, error)) return failWith(badCommandLine, error);
  if (options.command == HostCommand::help) {
    std::fputs(options.helpText.c_str(), stdout);
    return 0;
  }
  if (options.command == HostCommand::summary) return writeSweepSummary(options.sweep.summaryDir);
  // info reads an archive in place: it unpacks nothing.
  if (options.command == HostCommand::info) {
    UnitContents contents;
    ModelDescription description;
    if (!readDescription(options, options.fmuPath, contents, description, error)) {
      return failWith(runFailed, error);
    }
    writeUnitInfo(description, contents, stdout);
    return std::fflush(stdout) == 0 ? 0 : failWith(runFailed, "cannot write standard output");
  }
  FmuLocation location;
  if (!openFmu(options.fmuPath, location, error)) return failWith(runFailed, error);
  const int code = runCommand(options, location);
  closeFmu(location);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return hostMain(argc, argv);
  } catch (const std::bad_alloc&) {
    removeTemporaryFolder();
    return failWith(runFailed, "out of memory");
  } catch (const std::exception& e) {
    removeTemporaryFolder();
    return failWith(runFailed, e.what());
  }
}
