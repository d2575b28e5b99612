// What both masters share of a run: the instance, made or reset, its start
// values and initialization, the variables in typed groups, reading and
// writing them, the unit's messages, the call trace, the state files and the
// end of the run. The two masters differ only in how they advance time.
#ifndef OSTREL_HOST_SESSION_H
#define OSTREL_HOST_SESSION_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "files/row_buffer.h"
#include "run/fmi_call_trace.h"
#include "run/importer_log.h"
#include "run/progress.h"
#include "run/run_plan.h"
#include "run/unit_calls.h"
#include "unit/unit_library.h"

enum class RunEnd { completed, endedByUnit, failed };

// An instance kept from one run to the next, as a sweep keeps it: made by
// the first run, reset (fmi2Reset, fmi3Reset) before each later one, and
// made anew when the unit has no reset, the reset fails or a run ended in
// a fatal status. Its log and callbacks stay where they are for as long as
// the instance lives.
struct UnitSession {
  const UnitLibrary* unit;
  const UnitCalls* calls;  // of the unit's version
  ImporterLog log;
  fmi2CallbackFunctions callbacks;
  void* c;  // the instance; null: none yet
};

// Where a run ended: its last time and the columns' values there.
struct RunResult {
  double time = 0.0;
  std::vector<double> values;
};

// Where a run's rows and progress go.
struct RunOutput {
  std::FILE* out;
  SharedRows shared;
  volatile double* reached;  // the time of each point reached
  RunResult* result;         // the end of a run that did not fail; null: not asked
};

// A session of the unit's functions, with no instance yet.
UnitSession openSession(const UnitLibrary& unit);

// Makes the session's instance ready for a run of the given interface:
// resets the one kept, or instantiates one. With trace, the calls are
// written to it. Returns false, with the error, when no instance can be had.
bool readyInstance(UnitSession& session, const RunPlan& plan, bool modelExchange, std::FILE* trace,
                   std::string& error);

// Frees the session's instance, if any, with the call in trace unless it is
// null.
void closeSession(UnitSession& session, std::FILE* trace);

// The variables of one access function, in one array each, so that a point
// takes one call per type. An FMI 3.0 array is one reference with all its
// values: an element that is not in the group takes no slot, and is set to
// its start value.
constexpr std::size_t noSlot = static_cast<std::size_t>(-1);
struct TypedGroup {
  VariableType type;  // the access type (UnitCalls::accessType) of its variables
  std::vector<fmi2ValueReference> references;
  std::vector<std::size_t> counts;  // the values of each reference: 1, or an array's
  std::vector<std::size_t> slots;   // where each value goes or comes from, or noSlot
  std::vector<double> others;       // the start of each value without a slot, else 0
};

// A group per access type that has variables, in the order of the types,
// so that a point passes over no empty one.
struct VariableGroups {
  std::vector<TypedGroup> groups;
};

VariableGroups groupByType(const UnitCalls& calls,
                           const std::vector<const ScalarVariable*>& variables);

// An array kept from one call to the next, grown when a call needs more.
template <class T>
struct Buffer {
  std::unique_ptr<T[]> data;
  std::size_t capacity = 0;
};

template <class T>
T* take(Buffer<T>& buffer, std::size_t n) {
  if (n > buffer.capacity) {
    buffer.data = std::make_unique<T[]>(n);
    buffer.capacity = n;
  }
  return buffer.data.get();
}

// The arrays of the typed set and get calls of both versions.
using Scratch =
    std::tuple<Buffer<double>, Buffer<float>, Buffer<std::int8_t>, Buffer<std::uint8_t>,
               Buffer<std::int16_t>, Buffer<std::uint16_t>, Buffer<std::int32_t>,
               Buffer<std::uint32_t>, Buffer<std::int64_t>, Buffer<std::uint64_t>, Buffer<bool>>;

// The communication points of grid for k from first on, up to fullSteps,
// then a shorter lastStep when it is not 0.
struct Steps {
  TimeGrid grid;
  long long first;
  long long fullSteps;
  double lastStep;
};

// A unit that is driven through one run, and what went wrong with it.
struct SessionRun {
  const UnitLibrary& unit;
  const UnitCalls& calls;
  const RunPlan& plan;
  ImporterLog& log;
  std::FILE* trace;  // --log-fmi-calls, or null
  volatile double* reached;
  Progress progress;
  void* c;
  bool fatal;
  std::string error;  // the first failure's
  VariableGroups startGroups;
  VariableGroups inputGroups;
  std::vector<const InputSource*> varyingInputs;
  VariableGroups varyingGroups;  // of varyingInputs
  VariableGroups columnGroups;
  Steps steps;  // the points still to come, after an initial state
  RowBuffer rows;
  // Scratch, kept from one point to the next so that a point allocates
  // nothing: values by slot, and the bytes of the arrays of the calls.
  std::vector<double> values;
  std::vector<double> inputValues;
  Scratch scratch;
};

// The run of plan on the session's instance, made ready for type.
SessionRun sessionRun(UnitSession& session, const RunPlan& plan, const RunOutput& output);
bool readyRun(UnitSession& session, SessionRun& run, bool modelExchange, std::string& error);

// The end of a run: its rows written out, its result read, its final state
// saved and the unit terminated, unless it failed. Returns how it ended;
// a failure's error goes into error.
RunEnd finishRun(UnitSession& session, SessionRun& run, RunEnd end, double time,
                 const RunOutput& output, std::string& error);

// True when the call may be followed by the next one. A failure is
// described in run.error once; a warning is shown and the run goes on.
bool accept(SessionRun& run, const char* function, fmi2Status status, double time);

// Ends the run with error, unless it failed already.
bool fail(SessionRun& run, const std::string& error);

// Calls the unit; with --log-fmi-calls, arguments() is written after the
// call, so that it shows what the unit returned through its pointers.
template <class Call, class Arguments>
fmi2Status call(SessionRun& run, const char* function, Call&& unitCall, Arguments&& arguments) {
  const fmi2Status status = unitCall();
  if (run.trace != nullptr) {
    endProgress(run.progress);
    writeTrace(run.trace, function, arguments(), run.calls.statusName(status));
  }
  return status;
}

// A call, traced, and its status accepted at time.
template <class Call, class Arguments>
bool callAccepted(SessionRun& run, const char* function, double time, Call&& unitCall,
                  Arguments&& arguments) {
  return accept(run, function, call(run, function, unitCall, arguments), time);
}

inline std::string component(const SessionRun& run) { return "component=" + tracePointer(run.c); }

// One set or get call per access type for the groups' variables, from or
// into values indexed by slot. A Boolean is read as 1 or 0.
bool setGroups(SessionRun& run, const VariableGroups& groups, const std::vector<double>& values,
               double time);
bool getGroups(SessionRun& run, const VariableGroups& groups, std::vector<double>& values,
               double time);

// Every input, where the unit's inputs are to be set afresh.
bool setInputs(SessionRun& run, double time);
// The inputs that may have changed since the last point.
bool setVaryingInputs(SessionRun& run, double time);

// The columns' row at time, its time in the text of grid's point when grid
// is not null.
bool writeRow(SessionRun& run, double time, const TimeGrid* grid);

// The start values, initialization mode with the tolerance when it is
// defined (greater than 0) and the inputs of the start time.
bool initialize(SessionRun& run, double tolerance);

// Bounds that no sound model reaches and a faulty one reaches in moments,
// so that it cannot hang the host.
constexpr int maxEventRounds = 1000;           // of discrete-state updates at one event
constexpr long long maxEarlyReturns = 100000;  // of a co-simulation step to one point

// The discrete states updated until the unit needs no more, or ends the
// simulation (info.terminateSimulation), in at most maxEventRounds.
bool settleDiscreteStates(SessionRun& run, fmi2EventInfo& info, double time);

// The unit ended the simulation at time: said on standard error.
void tellUnitEnded(SessionRun& run, double time);

#endif
