/*
 * Turns the options and the unit's description into a RunPlan, checking them before anything runs.
 * planRun fills the plan in stages, times first, and the first stage that fails leaves its message
 * in error and stops the rest. The time arithmetic works on decimal digits where it can, so that
 * grid points do not gather rounding errors. During the run inputAt reads the planned inputs back.
 * The plan points to variables of the description, which therefore has to outlive it.
 */
#include "run/run_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/numbers.h"
#include "unit/fmu_location.h"

namespace {

constexpr double maxStepCount = 2147483647.0;

// An option wins over the unit's default experiment. The start time has no option here: it is the
// description's, or 0.
bool planTimes(const RunOptions& options, const ModelDescription& description, RunPlan& plan,
               std::string& error) {
  plan.startTime = description.startTime.value_or(0.0);
  const std::optional<double> stop = options.stopTime ? options.stopTime : description.stopTime;
  const std::optional<double> step = options.stepSize ? options.stepSize : description.stepSize;
  if (!stop) {
    error = "the unit's default experiment has no stop time; give --stop-time";
    return false;
  }
  if (!step) {
    error = "the unit's default experiment has no step size; give --step-size";
    return false;
  }
  if (*step <= 0.0) {
    error = "the step size must be positive, got " + shortestText(*step);
    return false;
  }
  if (*stop < plan.startTime) {
    error = "the stop time " + shortestText(*stop) + " lies before the start time " +
            shortestText(plan.startTime);
    return false;
  }
  plan.stopTime = *stop;
  plan.stepSize = *step;
  const double count = (plan.stopTime - plan.startTime) / plan.stepSize;
  // The negated comparison also refuses a count that is NaN. It has to come before
  // divideIntoSteps, which converts the count to an integer.
  if (!(count <= maxStepCount)) {
    error = "the run would take more than 2147483647 communication steps";
    return false;
  }
  divideIntoSteps(plan.startTime, plan.stopTime, plan.stepSize, plan.grid, plan.fullSteps,
                  plan.lastStep);

  plan.stepsPerRow = 1;
  plan.rowAtLastStep = true;
  if (options.outputInterval) {
    const double interval = *options.outputInterval;
    // With steps of 0.1, an interval of 0.5 gives 5 steps per row. One of 0.25 rounds to 3 steps,
    // which make 0.3, and is refused. The tolerance is relative, as 0.1 and its multiples are not
    // exact in binary.
    const double steps = std::round(interval / plan.stepSize);
    if (steps < 1.0 || std::fabs(steps * plan.stepSize - interval) > 1e-9 * interval) {
      error = "the output interval " + shortestText(interval) +
              " is not a whole number of communication steps of " + shortestText(plan.stepSize);
      return false;
    }
    plan.stepsPerRow = static_cast<long long>(steps);
    // A shortened last step ends off the output interval, so it gets a row only if every step
    // does.
    plan.rowAtLastStep = plan.stepsPerRow == 1;
  }
  return true;
}

// What a value of the type must be, for messages.
std::string typeDemand(VariableType type) {
  if (type == VariableType::Boolean) return "a Boolean: true, false, 1 or 0";
  if (isFloat(type)) return "a " + std::string(typeName(type)) + ": a finite number";
  return "an integer (" + std::string(typeName(type)) + ")";
}

// A number given for a variable is held as its text would be: an integer
// a whole number in its type's range, a Boolean 1 or 0.
bool holdsValue(VariableType type, double value) {
  double held = 0.0;
  return parseValue(type, shortestText(value), held);
}

// What a master may set before initialization: inputs and parameters, and
// any variable whose start value the unit starts from (initial exact or
// approx); never a constant or the independent variable.
bool settable(const ScalarVariable& variable) {
  const bool startsFromStart = variable.initial == "exact" || variable.initial == "approx";
  return (variable.causality == "input" || variable.causality == "parameter" || startsFromStart) &&
         variable.variability != "constant" && variable.causality != "independent";
}

// Takes the assignments in the order given and splits each at its first equals sign, so a value
// may contain further ones but a name may not. The first bad one ends the reading.
bool readStartValues(const RunOptions& options, const ModelDescription& description, RunPlan& plan,
                     std::string& error) {
  for (const std::string& assignment : options.startValues) {
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
      error = "--start-value needs NAME=VALUE, not '" + assignment + "'";
      return false;
    }
    std::string problem;
    const ScalarVariable* variable =
        startVariable(description, assignment.substr(0, equals), problem);
    double value = 0.0;
    // The order matters: the variable is dereferenced only once it is known to exist, and
    // whichever check fails has filled in problem.
    if (variable == nullptr ||
        !readStartValue(*variable, std::string_view(assignment).substr(equals + 1), value,
                        problem)) {
      error = "--start-value " + assignment + ": " + problem;
      return false;
    }
    plan.startValues.push_back(VariableValue{variable, value});
  }
  return true;
}

// Inputs come from the file's columns, from the options for a single input, or from both as long
// as they do not meet on the same variable. An input that neither sets gets no source.
bool planInputs(const RunOptions& options, const ModelDescription& description, RunPlan& plan,
                std::string& error) {
  if (!options.inputFile.empty() &&
      !readInputFile(options.inputFile, description, plan.inputTable, error)) {
    return false;
  }
  for (std::size_t i = 0; i < plan.inputTable.columns.size(); ++i) {
    // The column is kept as an index into plan.inputTable, which stays valid when the plan is
    // copied, where a pointer would not. The constant value and the step are unused for such a
    // source.
    plan.inputs.push_back(
        InputSource{plan.inputTable.columns[i].variable, static_cast<int>(i), 0.0, std::nullopt});
  }
  if (!options.input && !options.inputStep) return true;
  const std::vector<const ScalarVariable*> inputs = variablesOf(description, "input");
  const char* option = options.input ? "--input" : "--input-step";
  // The options carry a number and no name, so they are clear only for a unit with exactly one
  // input, and a numeric one.
  if (inputs.size() != 1 || !isNumeric(inputs[0]->type)) {
    error = std::string(option) + " sets the unit's single input; this one has " +
            std::to_string(inputs.size()) + " inputs";
    return false;
  }
  const ScalarVariable* input = inputs[0];
  if (!plan.inputs.empty()) {
    error = std::string(option) + " and the input file both set " + input->name;
    return false;
  }
  // A column of -1 marks a source that does not read the table. Its value before a step is the one
  // of --input, else the variable's start value, else 0.
  InputSource source{input, -1, 0.0, options.inputStep};
  if (options.input) {
    source.value = *options.input;
  } else if (input->start) {
    parseValue(input->type, *input->start, source.value);
  }
  // Both the value before the step and the one after it must fit the type: 2.5 for an integer
  // input is refused here, not in the middle of a run. Without a step the first is simply checked
  // twice.
  for (const double value : {source.value, source.step ? source.step->value : source.value}) {
    if (!holdsValue(input->type, value)) {
      error = std::string(option) + ": " + input->name + " is " + typeDemand(input->type) +
              ", not " + shortestText(value);
      return false;
    }
  }
  plan.inputs.push_back(source);
  return true;
}

// Without a list, the numeric outputs are the columns and others are passed over in silence. A
// variable asked for by name is refused instead if it is not numeric. The order given is the order
// of the columns, and a name given twice makes two.
bool planColumns(const RunOptions& options, const ModelDescription& description, RunPlan& plan,
                 std::string& error) {
  if (options.outputVariables.empty()) {
    for (const ScalarVariable* output : variablesOf(description, "output")) {
      if (isNumeric(output->type)) plan.columns.push_back(output);
    }
    return true;
  }
  for (const std::string& name : options.outputVariables) {
    const ScalarVariable* variable = findVariable(description, name);
    if (variable == nullptr) {
      error = "--output-variables: the unit has no variable " + name;
      return false;
    }
    if (!isNumeric(variable->type)) {
      error = "--output-variables: " + name + " is a " + typeName(variable->type) +
              ", which the host leaves alone";
      return false;
    }
    plan.columns.push_back(variable);
  }
  return true;
}

bool planStates(const RunOptions& options, const ModelDescription& description, RunPlan& plan,
                std::string& error) {
  // The loop runs over the addresses of the two paths so that the message can tell which option it
  // is about.
  for (const std::string* path : {&options.initialStatePath, &options.finalStatePath}) {
    if (path->empty()) continue;
    if (!description.canGetAndSetFMUstate || !description.canSerializeFMUstate) {
      error = std::string(path == &options.initialStatePath ? "--initial-state" : "--final-state") +
              " needs a unit that can get, set and serialize its state, and this one cannot";
      return false;
    }
  }
  plan.finalStatePath = options.finalStatePath;
  if (options.initialStatePath.empty()) return true;
  // Set only when an initial state is given. The Model Exchange start relies on that: it restores
  // a state exactly when plan.independent is not null.
  for (const ScalarVariable* variable : variablesOf(description, "independent")) {
    if (isFloat(variable->type)) plan.independent = variable;
  }
  if (plan.independent == nullptr) {
    error = "--initial-state needs a unit whose independent variable tells the state's time";
    return false;
  }
  const std::string& path = options.initialStatePath;
  std::error_code ec;
  // The error code overload does not throw. A path that cannot be found or examined gives a status
  // that does not exist and ends in the message below.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    error = "cannot read the initial state " + path + ": there is no such file";
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = "cannot read the initial state " + path + ": it is not a file";
    return false;
  }
  // Asked before the buffer is resized, so that a huge file cannot claim the memory first. A size
  // that cannot be determined ends here as well.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > maxStateBytes) {
    error = "cannot read the initial state " + path + ": it is larger than " +
            std::to_string(maxStateBytes) + " bytes";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  plan.initialState.resize(static_cast<std::size_t>(size));
  // Exactly the size found above must come, and nothing after it, so a file that shrinks or grows
  // in the meantime is refused. An empty file passes this test and is told apart next.
  if (!in.read(plan.initialState.data(), static_cast<std::streamsize>(size)) ||
      in.peek() != std::char_traits<char>::eof()) {
    error = "cannot read the initial state " + path;
    return false;
  }
  if (plan.initialState.empty()) {
    error = "the initial state " + options.initialStatePath + " is empty";
    return false;
  }
  return true;
}

}  // namespace

// Returns null exactly when it has set problem. The checks run from existence over permission to
// type, so the message names the most basic obstacle.
const ScalarVariable* startVariable(const ModelDescription& description, const std::string& name,
                                    std::string& problem) {
  const ScalarVariable* variable = findVariable(description, name);
  if (variable == nullptr) {
    problem = "the unit has no variable " + name;
  } else if (!settable(*variable)) {
    problem = name +
              " may not be set before initialization: it is no input, no parameter and its "
              "initial is neither exact nor approx";
  } else if (!isNumeric(variable->type)) {
    problem = name + " is a " + typeName(variable->type) + ", which the host leaves alone";
  } else {
    return variable;
  }
  return nullptr;
}

bool readStartValue(const ScalarVariable& variable, std::string_view text, double& value,
                    std::string& problem) {
  if (parseValue(variable.type, text, value)) return true;
  // The option's name is left out, as the caller puts its own context before it.
  problem = variable.name + " is " + typeDemand(variable.type);
  return false;
}

// Absolute near zero and relative to the larger of the two beyond 1: at 1000 two points may differ
// by 1e-8. The bound of 1 keeps a comparison with 0 from demanding equality.
bool samePoint(double a, double b) {
  return std::fabs(a - b) <= 1e-11 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

namespace {

// value as digits * 10^exponent, from its shortest text.
struct Decimal {
  std::int64_t digits;
  int exponent;
};

// 0.025 is written as 2.5e-02: the digits give 25 with a count of 2, and the exponent -2 becomes
// -3 for the one digit after the point, so the result is 25 * 10^-3. The shortest text has at most
// 17 digits, which fit the integer. value must be finite, since other texts have no exponent.
Decimal decimalOf(double value) {
  char text[32];
  const char* end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
  const char* e = std::find(text, const_cast<char*>(end), 'e');
  std::int64_t digits = 0;
  int count = 0;
  for (const char* c = text; c != e; ++c) {
    if (*c >= '0' && *c <= '9') {
      digits = digits * 10 + (*c - '0');
      ++count;
    }
  }
  int exponent = 0;
  // from_chars accepts a minus sign but no plus sign, so the plus is stepped over.
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exponent);
  return Decimal{text[0] == '-' ? -digits : digits, exponent - (count - 1)};
}

// Powers of ten up to 10^22 are doubles exactly, so that one product or
// quotient with them is the nearest double to the decimal.
constexpr int maxExactPower = 22;
// Integers of up to 2^53 are doubles exactly.
constexpr double maxExactInteger = 9007199254740992.0;

}  // namespace

// Brings origin and step to one power of ten, so that a point is an integer sum and a single
// scaling. For origin 0.5 and step 0.025 the common exponent is -3, the digits are 500 and 25 and
// the scale is 1000: point 4 is 600 / 1000. Where the numbers do not fit, the grid returned has
// decimal false and only the origin and step as given.
TimeGrid timeGrid(double origin, double step, long long lastIndex) {
  TimeGrid grid{origin, step, false, false, 0, 0, 1.0, 0};
  const Decimal o = decimalOf(origin);
  const Decimal s = decimalOf(step);
  // A zero origin has no exponent of its own to respect; taking its 0 would needlessly widen the
  // digits of a step such as 1000.
  const int exponent = origin == 0.0 ? s.exponent : std::min(o.exponent, s.exponent);
  const int originShift = origin == 0.0 ? 0 : o.exponent - exponent;
  const int stepShift = s.exponent - exponent;
  // Checked before the loops below, which keeps their length small and the scale a power of ten
  // that a double holds exactly.
  if (originShift > 15 || stepShift > 15 || std::abs(exponent) > maxExactPower) return grid;
  double scaledOrigin = static_cast<double>(o.digits);
  double scaledStep = static_cast<double>(s.digits);
  for (int i = 0; i < originShift; ++i) scaledOrigin *= 10.0;
  for (int i = 0; i < stepShift; ++i) scaledStep *= 10.0;
  // Bounded with room to spare, so that no sum of the grid leaves the integers.
  const double largest =
      std::fabs(scaledOrigin) +
      std::fabs(scaledStep) * (static_cast<double>(std::max(0LL, lastIndex)) + 1);
  // Past this bound the scaled values might already be rounded, and converting them would fix a
  // wrong integer in the grid.
  if (!(largest < maxExactInteger / 2)) return grid;
  grid.decimal = true;
  grid.originDigits = static_cast<std::int64_t>(scaledOrigin);
  grid.stepDigits = static_cast<std::int64_t>(scaledStep);
  grid.divide = exponent < 0;
  grid.exponent = exponent;
  // The power is always positive; divide tells whether points are divided or multiplied by it.
  for (int i = 0; i < std::abs(exponent); ++i) grid.scale *= 10.0;
  return grid;
}

// Needs a step other than 0 and a count within the integer's range. From 0 to 1 by 0.4 the count
// is 2.5: rounding tries 3, whose point 1.2 is not the stop, so it falls back to 2 full steps and
// a last one of 0.2. By 0.1 the 10 steps meet the stop and lastStep stays 0.
void divideIntoSteps(double from, double stop, double step, TimeGrid& grid, long long& fullSteps,
                     double& lastStep) {
  const double count = (stop - from) / step;
  // Rounded up so that the grid's bound covers whichever number of full steps is chosen below.
  grid = timeGrid(from, step, static_cast<long long>(std::ceil(count)));
  // Rounded, not cut off, since a count such as 2.9999999999999996 means 3 steps and should not
  // leave a tiny last one.
  fullSteps = std::llround(count);
  lastStep = 0.0;
  if (!samePoint(gridPoint(grid, fullSteps), stop)) {
    fullSteps = static_cast<long long>(std::floor(count));
    lastStep = stop - gridPoint(grid, fullSteps);
  }
}

bool planRun(const RunOptions& options, const ModelDescription& description,
             const std::string& root, RunPlan& plan, std::string& error) {
  // The stages append to the plan's lists, so what an earlier use left in it must go. After a
  // failure the plan is only partly filled.
  plan = RunPlan{};
  plan.instanceName =
      description.modelName.empty() ? description.modelIdentifier : description.modelName;
  plan.guid = description.guid;
  // The same directory in two forms: a URI, and a plain path that ends in a slash.
  plan.resourceUri = fileUri(root + "/resources");
  plan.resourcePath = root + "/resources/";
  plan.eventModeUsed = options.eventModeUsed;
  plan.earlyReturnAllowed = options.earlyReturnAllowed;
  plan.log = options.log;
  plan.logFmiCalls = options.logFmiCalls;
  return planTimes(options, description, plan, error) &&
         readStartValues(options, description, plan, error) &&
         planInputs(options, description, plan, error) &&
         planColumns(options, description, plan, error) &&
         planStates(options, description, plan, error);
}

double inputAt(const RunPlan& plan, const InputSource& source, double time) {
  if (source.column >= 0) {
    return inputValueAt(plan.inputTable, plan.inputTable.columns[source.column], time);
  }
  // A point within rounding before the step's time already takes the new value: for a step at 1000
  // that is from about 1e-8 before it. Otherwise the step could come one communication point late.
  const bool stepped =
      source.step && (time >= source.step->time || samePoint(time, source.step->time));
  return stepped ? source.step->value : source.value;
}
