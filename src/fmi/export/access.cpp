// Variable access by value reference.
#include "fmi/variable_access.h"
#include "fmi2_functions.h"
#include "ostrel_interface.h"

namespace {

// Routes the typed FMI variable getters and setters through two templates, one for each direction.
// An exported function picks an access type and the variable count that goes with it; the template
// turns the component handle into an instance, then passes the arrays to getVariables or
// setVariables and returns their status unchanged. Nothing is stored between calls here.
template <class Access>
fmi2Status get(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
               typename Access::Value value[], fmi2ValueReference variableCount) {
  FmuInstance* instance = liveInstance(c);
  // Without an instance there is no importer logger to report through, so the status is the only
  // sign of failure and value is left untouched.
  if (instance == nullptr) return fmi2Error;
  return getVariables<Access>(*instance, vr, nvr, value, variableCount);
}

// Access::Value is a nested type the compiler cannot deduce from the value argument, so a caller
// has to name Access explicitly, as in set<RealAccess>.
template <class Access>
fmi2Status set(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
               const typename Access::Value value[], fmi2ValueReference variableCount) {
  FmuInstance* instance = liveInstance(c);
  if (instance == nullptr) return fmi2Error;
  return setVariables<Access>(*instance, vr, nvr, value, variableCount);
}

}  // namespace

extern "C" {

fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       fmi2Real value[]) {
  return get<RealAccess>(c, vr, nvr, value, realVariableCount);
}

fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Integer value[]) {
  // The count must be that of the same type as the access class: the counts share one parameter
  // type, so a mismatched pair would still compile, and intVars may be null when there are no
  // integer variables.
  return get<IntegerAccess>(c, vr, nvr, value, integerVariableCount);
}

fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          fmi2Boolean value[]) {
  return get<BooleanAccess>(c, vr, nvr, value, booleanVariableCount);
}

fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                         fmi2String value[]) {
  return get<StringAccess>(c, vr, nvr, value, stringVariableCount);
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                       const fmi2Real value[]) {
  return set<RealAccess>(c, vr, nvr, value, realVariableCount);
}

fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Integer value[]) {
  return set<IntegerAccess>(c, vr, nvr, value, integerVariableCount);
}

fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                          const fmi2Boolean value[]) {
  return set<BooleanAccess>(c, vr, nvr, value, booleanVariableCount);
}

fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                         const fmi2String value[]) {
  return set<StringAccess>(c, vr, nvr, value, stringVariableCount);
}
}
