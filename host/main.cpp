// ostrel-host: runs an FMI 2.0 co-simulation unit from the command line.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "command_line.h"
#include "cosimulation.h"
#include "fmu_location.h"
#include "model_description.h"
#include "run_plan.h"
#include "temporary_folder.h"
#include "unit_info.h"
#include "unit_library.h"

namespace {

constexpr int runFailed = 1;
constexpr int badCommandLine = 2;

int failWith(int code, const std::string& error) {
  std::fprintf(stderr, "ostrel-host: %s\n", error.c_str());
  return code;
}

bool readDescription(const HostOptions& options, const FmuLocation& location,
                     ModelDescription& description, std::string& error) {
  std::ifstream in(location.root + "/modelDescription.xml", std::ios::binary);
  if (!in) {
    error = options.fmuPath + " has no modelDescription.xml";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (!readModelDescription(text.str(), description, error)) {
    error = options.fmuPath + ": modelDescription.xml " + error;
    return false;
  }
  return true;
}

// Options that act on the initialized unit or at the stop time belong in
// runCoSimulation; everything that can be refused before the unit is loaded
// belongs in planRun, so that bad input writes nothing.
int runUnit(const HostOptions& options, const FmuLocation& location,
            const ModelDescription& description) {
  std::string error;
  RunPlan plan;
  if (!planRun(options.run, description, location.root, plan, error)) {
    return failWith(runFailed, error);
  }
  UnitLibrary unit{};
  if (!loadUnit(location.root, unitLibraryFile(description.modelIdentifier), unit, error)) {
    return failWith(runFailed, options.fmuPath + ": " + error);
  }
  const std::string& outputPath = options.run.outputPath;
  std::FILE* out = stdout;
  if (!outputPath.empty()) {
    out = std::fopen(outputPath.c_str(), "w");
    if (out == nullptr) {
      unloadUnit(unit);
      return failWith(runFailed, "cannot write " + outputPath);
    }
  }
  const RunEnd end = runCoSimulation(unit.fmi, plan, out, error);
  unloadUnit(unit);
  const bool written = std::fflush(out) == 0 && std::ferror(out) == 0;
  if (out != stdout && std::fclose(out) != 0 && end != RunEnd::failed) {
    return failWith(runFailed, "cannot write " + outputPath);
  }
  if (end == RunEnd::failed) return failWith(runFailed, error);
  if (!written) {
    return failWith(
        runFailed,
        "cannot write " + (outputPath.empty() ? std::string("standard output") : outputPath));
  }
  return 0;
}

int runCommand(const HostOptions& options, const FmuLocation& location) {
  std::string error;
  ModelDescription description;
  if (!readDescription(options, location, description, error)) return failWith(runFailed, error);
  if (options.command == HostCommand::info) {
    writeUnitInfo(description, location.root, stdout);
    return std::fflush(stdout) == 0 ? 0 : failWith(runFailed, "cannot write standard output");
  }
  return runUnit(options, location, description);
}

}  // namespace

int main(int argc, char** argv) {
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
  FmuLocation location;
  if (!openFmu(options.fmuPath, location, error)) return failWith(runFailed, error);
  const int code = runCommand(options, location);
  closeFmu(location);
  return code;
}
