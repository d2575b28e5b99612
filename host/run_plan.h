// What a run will do, worked out from the command line and the model
// description before the unit is loaded, so that bad input is refused
// before anything is written.
#ifndef OSTREL_HOST_RUN_PLAN_H
#define OSTREL_HOST_RUN_PLAN_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "input_file.h"
#include "model_description.h"

// Host times closer than this are the same communication point; the unit
// judges the points it is given by its own, wider rule on long runs.
constexpr double samePointTolerance = 1e-11;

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
  std::string resourceUri;
  double startTime;
  double stopTime;
  double stepSize;
  // The points are start + k * stepSize for k up to fullSteps, then the stop
  // time after a shorter last step when it is not a whole number of steps
  // away (lastStep 0 when there is none).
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
  bool log;
  bool logFmiCalls;
};

// The points from..stop in steps of step: fullSteps whole steps, then a
// shorter lastStep (0 when stop is a whole number of steps away).
void divideIntoSteps(double from, double stop, double step, long long& fullSteps, double& lastStep);

// The run that options ask of the unit described, unpacked at root.
// Returns false with a one-line error when a time is missing or bad, the run
// would take more than 2147483647 steps, the output interval is not a whole
// number of steps, a start value, an output variable or the input file does
// not fit the unit, --input or --input-step is given for a unit without a
// single input, or --initial-state or --final-state for a unit that cannot
// serialize its state (or, for --initial-state, has no Real independent
// variable to tell the state's time, or the file cannot be read).
bool planRun(const RunOptions& options, const ModelDescription& description,
             const std::string& root, RunPlan& plan, std::string& error);

// The variable of that name when a run may give it a start value (an input
// or a parameter, not constant, not a String); otherwise null, with the
// reason in problem.
const ScalarVariable* startVariable(const ModelDescription& description, const std::string& name,
                                    std::string& problem);

// text as a start value of variable, checked against its type; false with
// what the type takes in problem.
bool readStartValue(const ScalarVariable& variable, std::string_view text, double& value,
                    std::string& problem);

// The value of source at time.
double inputAt(const RunPlan& plan, const InputSource& source, double time);

#endif
