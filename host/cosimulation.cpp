/*
 * Drives one FMI 2 co-simulation unit from its start to its stop time and prints a CSV row at each
 * communication point. planRun turns options and model description into a RunSettings, which is
 * fit for runCoSimulation only once planRun has returned true. During the run, a Run carries the
 * instance, its log and its error through the helpers. Every status the unit returns goes through
 * accept, and the first refusal ends simulate.
 */
#include "cosimulation.h"

#include <cmath>

#include "fmu_location.h"
#include "importer_log.h"
#include "numbers.h"

namespace {

// A double, since the count is compared before it is converted, so that std::llround gets nothing
// too large for it.
constexpr double maxStepCount = 2147483647.0;

// A run of fullSteps steps of the step size from the start time, then, when
// the stop time is not a whole number of steps away, one of lastStep.
struct StepPlan {
  long long fullSteps;
  double lastStep;  // 0 when there is none
};

// Rounds first, so that a quotient a hair off a whole number adds no sliver of a step. From 0 to 1
// in steps of 0.4 the count is 2.5, rounded to 3; three steps would end at 1.2, beyond the
// tolerance, so the plan becomes 2 full steps and a last one of 0.2. stepSize must be positive.
bool planSteps(double start, double stop, double stepSize, StepPlan& plan, std::string& error) {
  const double count = (stop - start) / stepSize;
  // Written as a negation so that a NaN count is refused too.
  if (!(count <= maxStepCount)) {
    error = "the run would take more than 2147483647 communication steps";
    return false;
  }
  plan.fullSteps = std::llround(count);
  plan.lastStep = 0.0;
  const double end = start + static_cast<double>(plan.fullSteps) * stepSize;
  if (std::fabs(end - stop) > timeTolerance) {
    plan.fullSteps = static_cast<long long>(std::floor(count));
    plan.lastStep = stop - (start + static_cast<double>(plan.fullSteps) * stepSize);
  }
  return true;
}

// 17 significant digits read back as the same double; 0.1 comes out as 0.10000000000000001.
std::string text17(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// The tolerance lets the input step act at a point that rounding has put just below its time, not
// one communication step late.
double inputAt(const RunSettings& settings, double time) {
  const bool stepped = settings.inputStep && time >= settings.inputStep->time - timeTolerance;
  return stepped ? settings.inputStep->value : settings.input;
}

// A unit that is driven through one run, and what went wrong with it.
struct Run {
  const UnitFunctions& fmi;
  const RunSettings& settings;
  ImporterLog log;
  fmi2Component c = nullptr;
  bool fatal = false;
  std::string error;
};

// True when the call may be followed by the next one. A failure is
// described in run.error once; a warning is shown and the run goes on.
bool accept(Run& run, const char* function, fmi2Status status, double time) {
  if (status == fmi2OK) return true;
  if (status == fmi2Warning) {
    std::fprintf(stderr, "ostrel-host: warning: %s at t = %s: %s\n", function, text17(time).c_str(),
                 takeProblems(run.log).c_str());
    return true;
  }
  // Kept for runCoSimulation, which must not free the instance after fmi2Fatal.
  run.fatal = status == fmi2Fatal;
  run.error = std::string(function) + " returned " + statusName(status) +
              " at t = " + text17(time) + ": " + takeProblems(run.log);
  return false;
}

bool setInput(Run& run, double time, double value) {
  const fmi2ValueReference vr = run.settings.inputReference;
  return accept(run, "fmi2SetReal", run.fmi.setReal(run.c, &vr, 1, &value), time);
}

bool getOutput(Run& run, double time, double& value) {
  const fmi2ValueReference vr = run.settings.outputReference;
  return accept(run, "fmi2GetReal", run.fmi.getReal(run.c, &vr, 1, &value), time);
}

// Reads the output at time, sets the input for it and writes the row.
bool communicate(Run& run, double time, std::FILE* out) {
  // The output is read before the new input is set: a row pairs the output reached at time with
  // the input that holds from then on, through the next doStep.
  double output = 0.0;
  const double input = inputAt(run.settings, time);
  if (!getOutput(run, time, output) || !setInput(run, time, input)) return false;
  std::fprintf(out, "%s,%s,%s\n", text17(time).c_str(), text17(input).c_str(),
               text17(output).c_str());
  return true;
}

// fmi2True promises the unit that it will not be set back to a state before time; simulate only
// moves forward.
bool doStep(Run& run, double time, double size) {
  return accept(run, "fmi2DoStep", run.fmi.doStep(run.c, time, size, fmi2True), time);
}

bool simulate(Run& run, std::FILE* out) {
  const RunSettings& s = run.settings;
  StepPlan plan{};
  if (!planSteps(s.startTime, s.stopTime, s.stepSize, plan, run.error)) return false;
  const double start = s.startTime;
  // The input is set between entering and leaving initialization mode, so that the unit's initial
  // values can depend on it. The unit is told the stop time but no tolerance.
  if (!accept(run, "fmi2SetupExperiment",
              run.fmi.setupExperiment(run.c, fmi2False, 0.0, start, fmi2True, s.stopTime), start) ||
      !accept(run, "fmi2EnterInitializationMode", run.fmi.enterInitializationMode(run.c), start) ||
      !setInput(run, start, inputAt(s, start)) ||
      !accept(run, "fmi2ExitInitializationMode", run.fmi.exitInitializationMode(run.c), start)) {
    return false;
  }
  std::fprintf(out, "time,%s,%s\n", s.inputName.c_str(), s.outputName.c_str());
  if (!communicate(run, start, out)) return false;
  double time = start;
  for (long long k = 1; k <= plan.fullSteps; ++k) {
    if (!doStep(run, time, s.stepSize)) return false;
    // Computed from k, not summed step by step, so that rounding errors do not pile up over a long
    // run.
    time = start + static_cast<double>(k) * s.stepSize;
    if (!communicate(run, time, out)) return false;
  }
  if (plan.lastStep > 0.0) {
    if (!doStep(run, time, plan.lastStep)) return false;
    // The stop time itself, since time + lastStep could differ from it in the last digit.
    time = s.stopTime;
    if (!communicate(run, time, out)) return false;
  }
  return accept(run, "fmi2Terminate", run.fmi.terminate(run.c), time);
}

}  // namespace

bool planRun(const HostOptions& options, const ModelDescription& description,
             const std::string& root, RunSettings& settings, std::string& error) {
  settings = RunSettings{};
  settings.instanceName =
      description.modelName.empty() ? description.modelIdentifier : description.modelName;
  settings.guid = description.guid;
  settings.resourceUri = fileUri(root + "/resources");
  settings.log = options.log;
  settings.startTime = description.startTime.value_or(0.0);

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
  // Must come before planSteps, which divides by the step size.
  if (*step <= 0.0) {
    error = "the step size must be positive, got " + text17(*step);
    return false;
  }
  if (*stop < settings.startTime) {
    error = "the stop time " + text17(*stop) + " lies before the start time " +
            text17(settings.startTime);
    return false;
  }
  settings.stopTime = *stop;
  settings.stepSize = *step;
  // Planned here only to refuse too long a run before the unit is instantiated; simulate works the
  // plan out again.
  StepPlan plan{};
  if (!planSteps(settings.startTime, settings.stopTime, settings.stepSize, plan, error)) {
    return false;
  }

  const auto inputs = variablesOf(description, "input");
  const auto outputs = variablesOf(description, "output");
  if (inputs.size() != 1 || outputs.size() != 1 || inputs[0]->type != VariableType::Real ||
      outputs[0]->type != VariableType::Real) {
    error = "the host runs units with one real input and one real output; this one has " +
            std::to_string(inputs.size()) + " input(s) and " + std::to_string(outputs.size()) +
            " output(s)";
    return false;
  }
  settings.inputName = inputs[0]->name;
  settings.inputReference = inputs[0]->valueReference;
  // An input from the options wins over the unit's start value; with neither it stays 0.
  settings.input = 0.0;
  if (options.input) {
    settings.input = *options.input;
  } else if (inputs[0]->start) {
    parseNumber(*inputs[0]->start, settings.input);
  }
  settings.inputStep = options.inputStep;
  settings.outputName = outputs[0]->name;
  settings.outputReference = outputs[0]->valueReference;
  return true;
}

bool runCoSimulation(const UnitFunctions& fmi, const RunSettings& settings, std::FILE* out,
                     std::string& error) {
  Run run{fmi, settings, ImporterLog{settings.log ? stderr : nullptr, {}}, nullptr, false, {}};
  const fmi2CallbackFunctions callbacks = importerCallbacks(run.log);
  // The callbacks are made from run.log, so both locals must stay in scope for as long as the unit
  // may call back.
  run.c = fmi.instantiate(settings.instanceName.c_str(), fmi2CoSimulation, settings.guid.c_str(),
                          settings.resourceUri.c_str(), &callbacks, fmi2False,
                          settings.log ? fmi2True : fmi2False);
  if (run.c == nullptr) {
    error = "fmi2Instantiate failed: " + takeProblems(run.log);
    return false;
  }
  const bool ok = simulate(run, out);
  // After fmi2Fatal the standard allows no further call.
  if (!run.fatal) fmi.freeInstance(run.c);
  if (!ok) error = run.error;
  return ok;
}
