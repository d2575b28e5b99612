// A Model Exchange run as its two integrators share it: the unit at a time
// and states, its events, its rows and its inputs. Only the files of the
// Model Exchange master include this.
#ifndef OSTREL_HOST_MODEL_EXCHANGE_RUN_H
#define OSTREL_HOST_MODEL_EXCHANGE_RUN_H

#include <string>
#include <vector>

#include "run/model_exchange.h"
#include "run/session.h"

// Two times this close are one instant, as samePoint has it for points: an
// event at an output point is at that point.
double sameInstant(double time);

// Bounds that no sound model reaches and a faulty one reaches in moments,
// so that it cannot hang the host or fill its disk.
constexpr long long maxEventsPerInterval = 10000;  // between two output points
constexpr long long maxStepsPerInterval = 100000;  // CVODE's, between two communication points

struct CvodeSolver;

struct ModelExchangeRun {
  SessionRun& s;
  const Integration& integration;
  double time;
  std::vector<double> x;  // the continuous states
  std::vector<double> dx;
  std::vector<double> z;                            // the event indicators
  std::vector<fmi2ValueReference> stateReferences;  // for directional derivatives
  std::vector<fmi2ValueReference> derivativeReferences;
  std::vector<double> seed;  // the direction of a directional derivative, all 0 between calls
  fmi2EventInfo info;
  long long evaluations;    // of the derivatives
  long long steps;          // Euler's, or CVODE's internal ones before its last restart
  long long events;         // since the last output point
  long long intervalSteps;  // CVODE's, since the last communication point
  // CVODE's last error message, and a derivative it was refused for, so
  // that a failure is told in one line of the host's.
  std::string solverMessage;
  std::string refusedDerivative;
  std::vector<double> lastInputs;  // the inputs' values as last set
  CvodeSolver* cvode;              // null: euler
};

bool fail(ModelExchangeRun& run, const std::string& error);

// The row of the columns at the run's time.
bool writeRow(ModelExchangeRun& run);

// The unit at (time, x), as every evaluation of the model sees it.
bool setPoint(ModelExchangeRun& run, double time, const double* x);
bool derivatives(ModelExchangeRun& run, double time, const double* x, double* dx);
bool indicators(ModelExchangeRun& run, double* z);

// "<source> gives <name> = nan at t = T" for the first value that is not
// finite, or empty: no solver can go on from one.
std::string nonFinite(const ModelExchangeRun& run, const double* values, bool states,
                      const char* source, double time);
bool finiteStates(ModelExchangeRun& run, const char* source);

// The inputs of the point at time; changed is whether any value differs from
// those set before, which a solver must not integrate across.
bool setInputs(ModelExchangeRun& run, double time, bool& changed);

// The k-th output point of the steps, or the stop time after them.
double outputPoint(const ModelExchangeRun& run, long long k);
bool rowDue(const ModelExchangeRun& run, long long k);
long long lastPoint(const ModelExchangeRun& run);

// Event mode until the unit needs no further discrete states; then back to
// continuous time with its states, unless it ended the simulation.
bool iterateEvent(ModelExchangeRun& run);

// Whether the unit ended the simulation, told when it did.
bool unitEnded(ModelExchangeRun& run);

// After a step of either solver, the unit at its end: the unit's say on
// it, and the event, if any, with a row before and after it.
RunEnd afterStep(ModelExchangeRun& run, bool stateEvent, bool& event);

// The run initialized, or set to its initial state, with its first row.
RunEnd startRun(ModelExchangeRun& run);

// The points after the first up to the last, by either solver.
RunEnd simulateEuler(ModelExchangeRun& run);
RunEnd simulateCvode(ModelExchangeRun& run);
long long cvodeSteps(const ModelExchangeRun& run);

#endif
