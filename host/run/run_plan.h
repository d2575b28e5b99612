// What a run will do, worked out from the command line and the model
// description before the unit is loaded, so that bad input is refused
// before anything is written.
#ifndef OSTREL_HOST_RUN_PLAN_H
#define OSTREL_HOST_RUN_PLAN_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/command_line.h"
#include "run/input_file.h"
#include "unit/model_description.h"

// Two host times are the same communication point when they differ by no
// more than 1e-11 of the larger (of 1 below 1 s): a few units in the last
// place at any time, so that long and split runs keep their points.
bool samePoint(double a, double b);

// The largest serialized state the host reads or takes from a unit.
constexpr std::size_t maxStateBytes = std::size_t{1} << 28;

// The communication points origin + k * step, each the double nearest that
// sum taken in decimal, as the user typed the numbers (their shortest
// texts): 0.1 * 3 is the point 0.3, not 0.30000000000000004. Where the
// decimal sum does not fit a double's integers, the points are the binary
// origin + k * step.
struct TimeGrid {
  double origin;
  double step;
  bool decimal;  // the points are (originDigits + k * stepDigits) * or / scale
  bool divide;
  std::int64_t originDigits;
  std::int64_t stepDigits;
  double scale;  // a power of ten, held exactly
  int exponent;  // the points are digits * 10^exponent
};

// The grid from origin in steps of step, exact in decimal up to the point
// lastIndex.
TimeGrid timeGrid(double origin, double step, long long lastIndex);

inline double gridPoint(const TimeGrid& grid, long long k) {
  if (!grid.decimal) return grid.origin + static_cast<double>(k) * grid.step;
  const double digits = static_cast<double>(grid.originDigits + k * grid.stepDigits);
  return grid.divide ? digits / grid.scale : digits * grid.scale;
}

struct VariableValue {
  const ScalarVariable* variable;
  double value;  // Integers and Booleans held exactly
};

// Where an input's value at each communication point comes from.
struct InputSource {
  const ScalarVariable* variable;
  int column;    // from this column of the input file, or -1:
  double value;  // before the step, or throughout
  std::optional<InputStep> step;
};

struct RunPlan {
  std::string instanceName;
  std::string guid;
  std::string resourceUri;   // FMI 2.0's resource location
  std::string resourcePath;  // FMI 3.0's: the folder's path, with a slash at its end
  double startTime;
  double stopTime;
  double stepSize;
  // The points are those of grid for k up to fullSteps, then the stop time
  // after a shorter last step when it is not a whole number of steps away
  // (lastStep 0 when there is none).
  TimeGrid grid;
  long long fullSteps;
  double lastStep;
  long long stepsPerRow;  // a row at every point k with k % stepsPerRow == 0
  bool rowAtLastStep;     // and at the stop time after the shorter step
  std::vector<VariableValue> startValues;
  InputTable inputTable;
  std::vector<InputSource> inputs;  // set at every communication point
  std::vector<const ScalarVariable*> columns;
  // --initial-state: the serialized state, and the variable that tells its
  // time; empty and null without it.
  std::vector<char> initialState;
  const ScalarVariable* independent;
  std::string finalStatePath;  // empty: none written
  int finalStateFd = -1;       // where it is written
  bool log;
  bool logFmiCalls;
  // FMI 3.0 co-simulation: Event Mode for the unit's events, and steps that
  // may end early.
  bool eventModeUsed;
  bool earlyReturnAllowed;
};

// The points from..stop in steps of step: their grid, fullSteps whole
// steps, then a shorter lastStep (0 when stop is a whole number of steps
// away).
void divideIntoSteps(double from, double stop, double step, TimeGrid& grid, long long& fullSteps,
                     double& lastStep);

// The run that options ask of the unit described, unpacked at root.
// Returns false with a one-line error when a time is missing or bad, the run
// would take more than 2147483647 steps, the output interval is not a whole
// number of steps, a start value, an output variable or the input file does
// not fit the unit, --input or --input-step is given for a unit without a
// single input, or --initial-state or --final-state for a unit that cannot
// serialize its state (or, for --initial-state, has no Real independent
// variable to tell the state's time, or the file is no plain file that can
// be read or is larger than maxStateBytes), or --input or --input-step give
// a value that the input's type cannot hold.
bool planRun(const RunOptions& options, const ModelDescription& description,
             const std::string& root, RunPlan& plan, std::string& error);

// The variable of that name when a run may give it a start value (an input,
// a parameter or a variable of initial exact or approx; not constant, not
// the independent variable, not a String); otherwise null, with the reason in
// problem.
const ScalarVariable* startVariable(const ModelDescription& description, const std::string& name,
                                    std::string& problem);

// text as a start value of variable, checked against its type; false with
// what the type takes in problem.
bool readStartValue(const ScalarVariable& variable, std::string_view text, double& value,
                    std::string& problem);

// The value of source at time.
double inputAt(const RunPlan& plan, const InputSource& source, double time);

#endif
