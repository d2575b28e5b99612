// The functions of what the model does not have: clocks, structural
// parameters, model partitions and output derivatives. Each refuses with
// one message.
#include "fmi3/layer.h"
#include "fmi3_functions.h"

namespace {

// Answers calls for features the model lacks, without reading their arguments or changing any
// mode. Each entry point passes its own name and a fixed reason to refused, which resolves the
// handle and lets refuse report on the instance. Counts and arrays play no part, so a call with
// zero references is refused like any other and output arrays stay unwritten.
constexpr char noClocks[] = "The model has no clocks.";

// The mode is not checked, so the reason given is the same at any point of a run. A handle that is
// not live gives fmi3Error with no message from here, as there is no instance to report through.
fmi3Status refused(fmi3Instance instance, const char* function, const char* why) {
  Fmi3Instance* in = liveFmi3Instance(instance);
  if (in == nullptr) return fmi3Error;
  // The reason is passed as an argument and not as the format, so a percent sign in it would be
  // printed and not interpreted.
  return refuse(*in, function, "%s", why);
}

}  // namespace

extern "C" {

// The parameters are unnamed because they are unused, but their types must match the declaration
// in the FMI header.
fmi3Status fmi3GetClock(fmi3Instance instance, const fmi3ValueReference[], size_t, fmi3Clock[]) {
  return refused(instance, "fmi3GetClock", noClocks);
}

fmi3Status fmi3SetClock(fmi3Instance instance, const fmi3ValueReference[], size_t,
                        const fmi3Clock[]) {
  return refused(instance, "fmi3SetClock", noClocks);
}

// The qualifiers are left unwritten like the intervals, so the master must go by the status and
// not by what its arrays hold.
fmi3Status fmi3GetIntervalDecimal(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                  fmi3Float64[], fmi3IntervalQualifier[]) {
  return refused(instance, "fmi3GetIntervalDecimal", noClocks);
}

fmi3Status fmi3GetIntervalFraction(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                   fmi3UInt64[], fmi3UInt64[], fmi3IntervalQualifier[]) {
  return refused(instance, "fmi3GetIntervalFraction", noClocks);
}

fmi3Status fmi3GetShiftDecimal(fmi3Instance instance, const fmi3ValueReference[], size_t,
                               fmi3Float64[]) {
  return refused(instance, "fmi3GetShiftDecimal", noClocks);
}

fmi3Status fmi3GetShiftFraction(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                fmi3UInt64[], fmi3UInt64[]) {
  return refused(instance, "fmi3GetShiftFraction", noClocks);
}

fmi3Status fmi3SetIntervalDecimal(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                  const fmi3Float64[]) {
  return refused(instance, "fmi3SetIntervalDecimal", noClocks);
}

fmi3Status fmi3SetIntervalFraction(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                   const fmi3UInt64[], const fmi3UInt64[]) {
  return refused(instance, "fmi3SetIntervalFraction", noClocks);
}

fmi3Status fmi3SetShiftDecimal(fmi3Instance instance, const fmi3ValueReference[], size_t,
                               const fmi3Float64[]) {
  return refused(instance, "fmi3SetShiftDecimal", noClocks);
}

fmi3Status fmi3SetShiftFraction(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                const fmi3UInt64[], const fmi3UInt64[]) {
  return refused(instance, "fmi3SetShiftFraction", noClocks);
}

// Refused for want of clocks, unlike fmi3UpdateDiscreteStates, which does its work in Event Mode.
fmi3Status fmi3EvaluateDiscreteStates(fmi3Instance instance) {
  return refused(instance, "fmi3EvaluateDiscreteStates", noClocks);
}

// In FMI 3 it is a clock that activates a model partition, hence the message about clocks. This
// agrees with fmi3InstantiateScheduledExecution, which creates no instance.
fmi3Status fmi3ActivateModelPartition(fmi3Instance instance, fmi3ValueReference, fmi3Float64) {
  return refused(instance, "fmi3ActivateModelPartition", noClocks);
}

// The instance stays in the mode it was in, so the master can go on with initialization after the
// refusal.
fmi3Status fmi3EnterConfigurationMode(fmi3Instance instance) {
  return refused(instance, "fmi3EnterConfigurationMode", "The model has no structural parameters.");
}

fmi3Status fmi3ExitConfigurationMode(fmi3Instance instance) {
  return refused(instance, "fmi3ExitConfigurationMode", "The model has no structural parameters.");
}

// Refused whatever orders are asked for; the array of values is not filled with zeros.
fmi3Status fmi3GetOutputDerivatives(fmi3Instance instance, const fmi3ValueReference[], size_t,
                                    const fmi3Int32[], fmi3Float64[], size_t) {
  return refused(instance, "fmi3GetOutputDerivatives", "The unit provides no output derivatives.");
}
}
