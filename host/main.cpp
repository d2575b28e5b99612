// ostrel-host: runs an FMI 2.0 co-simulation unit from the command line.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cosimulation.h"
#include "fmu_location.h"
#include "model_description.h"
#include "options.h"
#include "temporary_folder.h"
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

// Everything after the unit is unpacked; the caller removes the unpacked copy.
int runUnit(const HostOptions& options, const FmuLocation& location) {
  std::string error;
  ModelDescription description;
  if (!readDescription(options, location, description, error)) return failWith(runFailed, error);
  RunSettings settings;
  if (!planRun(options, description, location.root, settings, error)) {
    return failWith(runFailed, error);
  }
  UnitLibrary unit{};
  if (!loadUnit(location.root, unitLibraryFile(description.modelIdentifier), unit, error)) {
    return failWith(runFailed, options.fmuPath + ": " + error);
  }
  std::FILE* out = stdout;
  if (!options.outputPath.empty()) {
    out = std::fopen(options.outputPath.c_str(), "w");
    if (out == nullptr) {
      unloadUnit(unit);
      return failWith(runFailed, "cannot write " + options.outputPath);
    }
  }
  const bool ran = runCoSimulation(unit.fmi, settings, out, error);
  unloadUnit(unit);
  const bool written = std::fflush(out) == 0 && std::ferror(out) == 0;
  if (out != stdout && std::fclose(out) != 0 && ran) {
    return failWith(runFailed, "cannot write " + options.outputPath);
  }
  if (!ran) return failWith(runFailed, error);
  if (!written) {
    return failWith(runFailed,
                    "cannot write " + (options.outputPath.empty() ? std::string("standard output")
                                                                  : options.outputPath));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  removeTemporaryFolderOnInterrupt();
  HostOptions options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) return failWith(badCommandLine, error);
  if (options.help) {
    std::fputs(usageText(), stdout);
    return 0;
  }
  FmuLocation location;
  if (!openFmu(options.fmuPath, location, error)) return failWith(runFailed, error);
  const int code = runUnit(options, location);
  closeFmu(location);
  return code;
}
