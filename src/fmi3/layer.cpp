/*
 * Runs the one FMI 3.0 instance as a layer over an FMI 2.0 core: it makes and frees the pair,
 * guards calls by interface and mode, and turns the core's statuses and messages into FMI 3.0
 * ones. setMode ties the mode to the bits a master may set and, through refreshFastAccess, to the
 * lookup tables of the fast paths. A message goes to the master's logger, which may free the
 * instance during the call, so the code checks that the instance is still live before it writes to
 * it again.
 */
#include "fmi3/layer.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "fmi/communication_step.h"
#include "fmi/instance.h"
#include "fmi/variable_access.h"
#include "heap.h"
#include "location/uri_to_local.h"

namespace {

// Grows by one with each freed layer. Comparing counts, unlike comparing addresses, also notices
// when a freed instance has been replaced by a new one at the same address.
uint64_t releasedLayers = 0;

// The Float64 references a master may set with the settable bits given,
// from the rows.
template <uint8_t bits>
constexpr auto float64SettableWith = [] {
  std::array<fmi2ValueReference, fmi3Variables.size()> references{};
  for (std::size_t i = 0; i < fmi3Variables.size(); ++i) {
    const bool settable =
        fmi3Variables[i].type == Fmi3Type::float64 && (fmi3Variables[i].settable & bits) != 0;
    references[i] = settable ? fmi3Variables[i].coreReference : noFloat64Reference;
  }
  return references;
}();

// No variable is settable with no bits: the table of no reference.
constexpr const auto& noFloat64References = float64SettableWith<0>;

// The stored Float64 references, from the rows: those the instance
// computes when read (the derivatives) are not.
constexpr auto float64Stored = [] {
  std::array<fmi2ValueReference, fmi3Variables.size()> references{};
  for (std::size_t i = 0; i < fmi3Variables.size(); ++i) {
    const bool stored = fmi3Variables[i].type == Fmi3Type::float64 &&
                        fmi3Variables[i].coreReference < RealAccess::storedBelow(realVariableCount);
    references[i] = stored ? fmi3Variables[i].coreReference : noFloat64Reference;
  }
  return references;
}();

const char* modeName(Fmi3Mode mode) {
  switch (mode) {
    case Fmi3Mode::instantiated:
      return "Instantiated";
    case Fmi3Mode::initialization:
      return "Initialization Mode";
    case Fmi3Mode::event:
      return "Event Mode";
    case Fmi3Mode::continuousTime:
      return "Continuous-Time Mode";
    case Fmi3Mode::step:
      return "Step Mode";
    case Fmi3Mode::terminated:
      return "Terminated";
  }
  return "?";
}

// fmi2Pending has no counterpart in FMI 3.0 and falls to the default, so it counts as an error
// and, through settle or settleFailed, ends in Terminated.
fmi3Status statusOf(fmi2Status status) {
  switch (status) {
    case fmi2OK:
      return fmi3OK;
    case fmi2Warning:
      return fmi3Warning;
    case fmi2Discard:
      return fmi3Discard;
    case fmi2Fatal:
      return fmi3Fatal;
    default:
      return fmi3Error;
  }
}

// Sends a formatted line to the master; a line longer than the buffer is
// formatted again into a block of its size.
void sendLine(const Fmi3Instance& layer, fmi3Status status, const char* category,
              const char* format, va_list args) {
  if (layer.logMessage == nullptr) return;
  char line[512];
  va_list again;
  // The first vsnprintf uses args up, so the second pass needs its own copy, closed by va_end on
  // both ways out.
  va_copy(again, args);
  const int length = std::vsnprintf(line, sizeof line, format, args);
  // vsnprintf returns the full length without the terminator: 511 characters fit the 512 bytes,
  // 512 do not. If no block can be had, the cut line is sent instead.
  if (length >= 0 && static_cast<std::size_t>(length) >= sizeof line) {
    char* whole = static_cast<char*>(allocateZeroed(static_cast<std::size_t>(length) + 1, 1));
    if (whole != nullptr) {
      std::vsnprintf(whole, static_cast<std::size_t>(length) + 1, format, again);
      layer.logMessage(layer.environment, status, category, whole);
      releaseBlock(whole);
      va_end(again);
      return;
    }
  }
  va_end(again);
  layer.logMessage(layer.environment, status, category, length < 0 ? format : line);
}

// The instance's messages, formatted here, since an FMI 3.0 master takes
// them whole.
void forwardMessage(fmi2ComponentEnvironment environment, fmi2String /*instanceName*/,
                    fmi2Status status, fmi2String category, fmi2String format, ...) {
  const Fmi3Instance& layer = *static_cast<const Fmi3Instance*>(environment);
  va_list args;
  va_start(args, format);
  sendLine(layer, statusOf(status), category, format, args);
  va_end(args);
}

void sendError(const Fmi3Instance& layer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  sendLine(layer, fmi3Error, "error", format, args);
  va_end(args);
}

// The resource folder as the instance keeps it: a copy without trailing
// separators. Null when no storage could be had, an empty text when it is
// too long for the path services.
char* copyResourcePath(const char* path) {
  // The loop stops at one character, so "/" stays "/" while "/a/b//" becomes "/a/b".
  std::size_t length = std::strlen(path);
  while (length > 1 && (path[length - 1] == '/' || path[length - 1] == '\\')) --length;
  char* copy = static_cast<char*>(allocateZeroed(length + 1, 1));
  // The block is zero-filled, so the copy needs no terminator written, and skipping the copy
  // leaves the empty text that stands for too long.
  if (copy != nullptr && length < pathCapacity) std::memcpy(copy, path, length);
  return copy;
}

// Frees the layer record alone; the core and the resource path must be dealt with before.
// liveLayer goes back to noLiveLayer so that the old handle no longer matches.
void releaseLayer(Fmi3Instance* layer) {
  releaseBlock(layer);
  liveLayer = &noLiveLayer;
  releasedLayers = releasedLayers + 1;
}

}  // namespace

Fmi3Instance noLiveLayer{};
Fmi3Instance* liveLayer = &noLiveLayer;

// settableNow is set first because refreshFastAccess picks the set table by it. A mode written
// elsewhere would leave the tables permitting what the new mode forbids.
void setMode(Fmi3Instance& instance, Fmi3Mode mode) {
  instance.mode = mode;
  switch (mode) {
    case Fmi3Mode::instantiated:
    case Fmi3Mode::initialization:
      instance.settableNow = settableBeforeRun;
      break;
    case Fmi3Mode::event:
    case Fmi3Mode::step:
      instance.settableNow = settableInEvents;
      break;
    case Fmi3Mode::continuousTime:
      instance.settableNow = settableInContinuousTime;
      break;
    case Fmi3Mode::terminated:
      instance.settableNow = 0;
      break;
  }
  // Steps are granted unchecked only in Step Mode: the repeated step then
  // needs no test of the mode.
  if (mode != Fmi3Mode::step && instance.core != nullptr) settleUncheckedSteps(*instance.core);
  refreshFastAccess(instance);
}

void refreshFastAccess(Fmi3Instance& instance) {
  const FmuInstance* core = instance.core;
  const fmi2ValueReference* settable = noFloat64References.data();
  switch (instance.settableNow) {
    case settableBeforeRun:
      settable = float64SettableWith<settableBeforeRun>.data();
      break;
    case settableInEvents:
      settable = float64SettableWith<settableInEvents>.data();
      break;
    case settableInContinuousTime:
      settable = float64SettableWith<settableInContinuousTime>.data();
      break;
    default:
      break;
  }
  // Without a core both tables become the one full of markers rather than null, so a lookup finds
  // nothing instead of following a null pointer.
  const bool readAlone = core != nullptr && realsReadAlone(*core);
  const bool setAlone = core != nullptr && realsSetAlone(*core);
  instance.float64SetAlone = setAlone ? settable : noFloat64References.data();
  instance.float64GetAlone = readAlone ? float64Stored.data() : noFloat64References.data();
}

// Looks the handle up again after the failure, so an instance freed by its logger is not written
// to. Of the statuses only fmi3Error changes the mode; Discard and Fatal pass through.
fmi3Status settleFailed(fmi3Instance handle, fmi2Status status) {
  Fmi3Instance* instance = liveFmi3Instance(handle);
  const fmi3Status result = statusOf(status);
  if (instance != nullptr && result == fmi3Error) setMode(*instance, Fmi3Mode::terminated);
  return result;
}

LiveWatch watchLive() { return LiveWatch{releasedLayers}; }

bool stillLive(LiveWatch watch) { return watch.released == releasedLayers; }

// The text is formatted before the logger runs and cut at 383 characters. It then goes through
// "%s", so a percent sign in it is not taken as a format again.
fmi3Status refuse(Fmi3Instance& instance, const char* function, const char* format, ...) {
  const LiveWatch watch = watchLive();
  char text[384];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sendError(instance, "%s: %s", function, text);
  if (stillLive(watch)) setMode(instance, Fmi3Mode::terminated);
  return fmi3Error;
}

// The mode's name is taken before refuse changes the mode. A co-simulation step asked for in Event
// Mode sends "fmi3DoStep: not allowed in Event Mode".
void refuseMode(Fmi3Instance& instance, const char* function) {
  refuse(instance, function, "not allowed in %s", modeName(instance.mode));
}

Fmi3Instance* instanceIn(fmi3Instance handle, uint8_t modes, const char* function) {
  Fmi3Instance* instance = liveFmi3Instance(handle);
  if (instance == nullptr || !allowedIn(*instance, modes, function)) return nullptr;
  return instance;
}

// The interface is tested before the mode, so a wrong call gets one message, not two. After a
// refusal the answer is null even if the instance still lives.
Fmi3Instance* modelExchangeInstance(fmi3Instance handle, uint8_t modes, const char* function) {
  Fmi3Instance* instance = liveFmi3Instance(handle);
  if (instance == nullptr) return nullptr;
  if (!instance->modelExchange) {
    refuse(*instance, function, "not allowed in co-simulation");
    return nullptr;
  }
  return allowedIn(*instance, modes, function) ? instance : nullptr;
}

Fmi3Instance* coSimulationInstance(fmi3Instance handle, uint8_t modes, const char* function) {
  Fmi3Instance* instance = liveFmi3Instance(handle);
  if (instance == nullptr) return nullptr;
  if (instance->modelExchange) {
    refuse(*instance, function, "not allowed in Model Exchange");
    return nullptr;
  }
  return allowedIn(*instance, modes, function) ? instance : nullptr;
}

// watch must be taken before the call that gave status; taken later, it would miss a release made
// during that call.
fmi3Status settle(Fmi3Instance& instance, LiveWatch watch, fmi2Status status) {
  const fmi3Status result = statusOf(status);
  if (result == fmi3Error && stillLive(watch)) setMode(instance, Fmi3Mode::terminated);
  return result;
}

Fmi3Instance* instantiateFmi3(const char* function, fmi3String instanceName,
                              fmi3String instantiationToken, fmi3String resourcePath,
                              fmi3Boolean visible, fmi3Boolean loggingOn, bool modelExchange,
                              bool eventModeUsed, fmi3InstanceEnvironment environment,
                              fmi3LogMessageCallback logMessage) {
  // Stands in for the layer until one exists, so that early errors reach the master's logger; it
  // is later copied whole into the heap record.
  Fmi3Instance told{nullptr,
                    environment,
                    logMessage,
                    modelExchange,
                    eventModeUsed,
                    Fmi3Mode::instantiated,
                    settableBeforeRun,
                    nullptr,
                    nullptr,
                    false,
                    std::numeric_limits<double>::infinity()};
  setMode(told, Fmi3Mode::instantiated);
  if (instanceName == nullptr || instanceName[0] == '\0') {
    sendError(told, "%s: Missing instance name.", function);
    return nullptr;
  }
  if (instantiationToken == nullptr || std::strcmp(instantiationToken, ::instantiationToken) != 0) {
    sendError(told, "%s: Wrong instantiation token %s. Expected %s.", function,
              instantiationToken == nullptr ? "(null)" : instantiationToken, ::instantiationToken);
    return nullptr;
  }
  if (anyLiveLayer()) {
    sendError(told, "%s: Only one instance can be live at a time.", function);
    return nullptr;
  }
  char* resources = nullptr;
  if (resourcePath != nullptr) {
    resources = copyResourcePath(resourcePath);
    if (resources == nullptr || resources[0] == '\0') {
      sendError(told,
                resources == nullptr ? "%s: Memory allocation error."
                                     : "%s: The resource path is empty or too long.",
                function);
      releaseBlock(resources);
      return nullptr;
    }
  }
  Fmi3Instance* layer = static_cast<Fmi3Instance*>(allocateZeroed(1, sizeof(Fmi3Instance)));
  if (layer == nullptr) {
    releaseBlock(resources);
    sendError(told, "%s: Memory allocation error.", function);
    return nullptr;
  }
  *layer = told;
  // Set before the core is made, so that a message sent while instantiate runs comes from a layer
  // that already counts as live.
  liveLayer = layer;
  const fmi2CallbackFunctions functions{forwardMessage, nullptr, nullptr, nullptr, layer};
  // The token has been checked above, so the core is simply given modelGuid. The resource location
  // is left null because the path is stored directly afterwards.
  layer->core = instantiate(
      function, instanceName, modelExchange ? fmi2ModelExchange : fmi2CoSimulation, modelGuid,
      nullptr, &functions, visible ? fmi2True : fmi2False, loggingOn ? fmi2True : fmi2False);
  if (layer->core == nullptr) {
    releaseBlock(resources);
    releaseLayer(layer);
    return nullptr;
  }
  layer->core->resourcePath = resources;
  // The tables were built while core was null and hold no references; now they can reflect the
  // core.
  refreshFastAccess(*layer);
  return layer;
}

void freeFmi3Instance(fmi3Instance handle) {
  Fmi3Instance* layer = liveFmi3Instance(handle);
  if (layer == nullptr) return;
  const uint64_t released = releasedInstances;
  freeInstance(layer->core);
  // A logger told of the model's error may have freed the instance already.
  if (liveFmi3Instance(handle) == nullptr) return;
  // If the count has not moved, the core was not released, and the layer stays live with it.
  if (releasedInstances != released) releaseLayer(layer);
}
