// What the FMI 3.0 test units share: the instance, its state machine, the
// refusal of calls the current state does not allow (fmi3Error, one message,
// and the instance is Terminated, as the standard's FMU State Settable super
// state says), and variable access through a table of rows. Each unit gives
// its rows and equations through the functions in namespace unit. Test code,
// not the Ostrel unit: it shares only the FMI declarations.
#ifndef OSTREL_TESTS_FMI3_UNIT_FRAME_H
#define OSTREL_TESTS_FMI3_UNIT_FRAME_H

#include <cstddef>
#include <string>
#include <vector>

#include "fmi3_types.h"

namespace frame {

enum class Mode { instantiated, initialization, event, continuousTime, step, terminated };

enum class Type { float64, int32 };

// Who may set a variable, and in which states.
enum class Access { independent, fixedParameter, tunableParameter, state, calculated };

// One variable: size is its number of elements, offset its first element in
// the instance's values of its type.
struct Row {
  fmi3ValueReference vr;
  Type type;
  std::size_t size;
  Access access;
  std::size_t offset;
};

struct Instance {
  std::string name;
  fmi3InstanceEnvironment environment;
  fmi3LogMessageCallback logMessage;
  bool loggingOn;
  bool modelExchange;
  bool eventModeUsed;
  bool earlyReturnAllowed;
  Mode mode;
  double time;
  bool stopTimeDefined;
  double stopTime;
  bool ended;  // the unit has asked to end the simulation
  std::vector<fmi3Float64> float64s;
  std::vector<fmi3Int32> int32s;
};

// fault, when not null, is the one line of an error the step or update met.
struct EventOutcome {
  bool terminate = false;
  bool statesChanged = false;
  bool nextEventDefined = false;
  double nextEventTime = 0.0;
  const char* fault = nullptr;
};

struct StepOutcome {
  double reached = 0.0;
  bool eventPending = false;  // stopped at an event left for Event Mode
  bool terminate = false;
  const char* fault = nullptr;
};

}  // namespace frame

// Supplied by each unit.
namespace unit {

extern const char instantiationToken[];
extern const frame::Row rows[];
extern const std::size_t rowCount;
extern const std::size_t float64Count;
extern const std::size_t int32Count;
extern const std::size_t stateCount;
extern const std::size_t indicatorCount;

// Puts the start values into a fresh or reset instance.
void start(frame::Instance& in);
// Computes the calculated variables from the others and the time.
void refresh(frame::Instance& in);
void getStates(const frame::Instance& in, double x[]);
void setStates(frame::Instance& in, const double x[]);
void getDerivatives(const frame::Instance& in, double dx[]);
void getIndicators(const frame::Instance& in, double z[]);
// The discrete update of Event Mode at the instance's time.
frame::EventOutcome update(frame::Instance& in);
// Advances the instance from its time to end. With stopAtEvent it stops at
// the first event on the way and leaves it for Event Mode; without, it
// handles each event as it comes.
frame::StepOutcome step(frame::Instance& in, double end, bool stopAtEvent);

}  // namespace unit

#endif
