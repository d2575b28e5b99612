// One co-simulation run of a unit, as a simulation master drives it, with
// its result written as CSV.
#ifndef OSTREL_HOST_COSIMULATION_H
#define OSTREL_HOST_COSIMULATION_H

#include <cstdio>
#include <optional>
#include <string>

#include "fmi2_types.h"
#include "model_description.h"
#include "options.h"
#include "unit_library.h"

// Times closer than this are the same communication point.
constexpr double timeTolerance = 1e-11;

struct RunSettings {
  std::string instanceName;
  std::string guid;
  std::string resourceUri;
  double startTime;
  double stopTime;
  double stepSize;
  std::string inputName;
  fmi2ValueReference inputReference;
  double input;  // before the input step, or throughout
  std::optional<InputStep> inputStep;
  std::string outputName;
  fmi2ValueReference outputReference;
  bool log;
};

// The run that options ask of the unit described: stop time and step size
// from the options or else the default experiment, the one real input and
// the one real output. Returns false with a one-line error when a time is
// missing, the stop time lies before the start, the run would take more
// than 2147483647 steps, or the unit has not exactly one real input and one
// real output.
bool planRun(const HostOptions& options, const ModelDescription& description,
             const std::string& root, RunSettings& settings, std::string& error);

// Instantiates the unit, runs it from the start to the stop time in steps
// of stepSize (the last one shorter when the stop time is not a whole number
// of steps) and writes "time,<input>,<output>" and one row per
// communication point to out, every number with 17 significant digits.
// Returns false at the first call that does not return fmi2OK or
// fmi2Warning, with a one-line error that names the function, its status
// and the unit's messages; a warning goes to standard error and the run
// goes on.
bool runCoSimulation(const UnitFunctions& fmi, const RunSettings& settings, std::FILE* out,
                     std::string& error);

#endif
