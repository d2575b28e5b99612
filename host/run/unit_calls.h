// The host's operations on a unit, one table per FMI version. The session
// and the masters speak only these; each version's table maps them onto its
// own functions, traced under their real names with their arguments, and
// accepts or refuses each status as the session does.
#ifndef OSTREL_HOST_UNIT_CALLS_H
#define OSTREL_HOST_UNIT_CALLS_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "fmi2_types.h"
#include "unit/model_description.h"

struct RunPlan;
struct SessionRun;
struct TypedGroup;
struct UnitSession;

// What a co-simulation step tells beside its status.
struct StepReport {
  bool terminate;            // the unit ended the simulation in the step
  bool eventHandlingNeeded;  // FMI 3.0 with event mode: an event waits at reached
  bool earlyReturn;          // FMI 3.0: the step ended at reached, before its end
  double reached;            // the time the unit tells it got to, else the step's start
};

struct UnitCalls {
  // The names messages give the calls, as the unit knows them.
  const char* instantiateName;  // of co-simulation
  const char* instantiateModelExchangeName;
  const char* derivativesName;
  const char* continuousStatesName;
  const char* discreteStatesName;
  const char* doStepName;
  const char* serializedSizeName;
  const char* (*statusName)(fmi2Status status);

  // The instance: made for the interface, reset (fmi2OK, fmi2Warning, or a
  // failure the session answers with a new instance) and freed.
  bool (*instantiate)(UnitSession& session, const RunPlan& plan, bool modelExchange,
                      std::FILE* trace);
  bool (*canReset)(const UnitSession& session);
  fmi2Status (*reset)(UnitSession& session, std::FILE* trace);
  void (*freeInstance)(UnitSession& session, std::FILE* trace);

  // Variables go in one group per access function: the type whose function
  // takes a variable's values.
  VariableType (*accessType)(VariableType type);
  bool (*setValues)(SessionRun& run, VariableType type, const TypedGroup& group,
                    const std::vector<double>& values, double time);
  bool (*getValues)(SessionRun& run, VariableType type, const TypedGroup& group,
                    std::vector<double>& values, double time);

  // Initialization mode at the plan's start and stop time, with the
  // tolerance when it is greater than 0, and out of it.
  bool (*enterInitialization)(SessionRun& run, double tolerance);
  bool (*exitInitialization)(SessionRun& run);
  bool (*terminate)(SessionRun& run, double time);

  // A co-simulation step; its status is the caller's to accept, unless the
  // unit ended the simulation in it.
  fmi2Status (*doStep)(SessionRun& run, double time, double size, StepReport& report);
  // Back to Step Mode after an event of a co-simulation; null in FMI 2.0.
  bool (*enterStepMode)(SessionRun& run, double time);

  // Events, in Model Exchange and (FMI 3.0) in co-simulation.
  bool (*enterEventMode)(SessionRun& run, double time);
  bool (*updateDiscreteStates)(SessionRun& run, fmi2EventInfo& info, double time);

  // Model Exchange.
  bool (*enterContinuousTimeMode)(SessionRun& run, double time);
  bool (*completedIntegratorStep)(SessionRun& run, fmi2Boolean& enterEventMode,
                                  fmi2Boolean& terminate, double time);
  bool (*setTime)(SessionRun& run, double t, double time);
  bool (*setContinuousStates)(SessionRun& run, const double* x, std::size_t n, double time);
  bool (*getContinuousStates)(SessionRun& run, double* x, std::size_t n, double time);
  bool (*getNominals)(SessionRun& run, double* nominals, std::size_t n, double time);
  bool (*getDerivatives)(SessionRun& run, double* dx, std::size_t n, double time);
  bool (*getEventIndicators)(SessionRun& run, double* z, std::size_t n, double time);
  bool (*hasDirectionalDerivative)(const SessionRun& run);
  bool (*getDirectionalDerivative)(SessionRun& run, const fmi2ValueReference* unknowns,
                                   const fmi2ValueReference* knowns, std::size_t n,
                                   const double* seed, double* sensitivity, double time);

  // The unit's state, taken, set, freed, and serialized.
  bool (*getState)(SessionRun& run, void*& state, double time);
  bool (*setState)(SessionRun& run, void* state, double time);
  bool (*freeState)(SessionRun& run, void*& state, double time);
  bool (*serializedSize)(SessionRun& run, void* state, std::size_t& size, double time);
  bool (*serialize)(SessionRun& run, void* state, char* bytes, std::size_t size, double time);
  bool (*deserialize)(SessionRun& run, const char* bytes, std::size_t size, void*& state,
                      double time);
};

extern const UnitCalls fmi2Calls;
extern const UnitCalls fmi3Calls;

#endif
