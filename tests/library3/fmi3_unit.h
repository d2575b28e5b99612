// The FMI 3.0 unit as a master loads it: its library through the platform
// loader, every call through the importer's FMI 3.0 table, every message
// recorded. Each Fmi3Unit loads the library afresh.
#ifndef OSTREL_TESTS_FMI3_UNIT_H
#define OSTREL_TESTS_FMI3_UNIT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmi3_functions.h"
#include "fmi3_unit_under_test.h"
#include "library_loader.h"

// The references of the FMI 3.0 description: one per variable row.
constexpr fmi3ValueReference u3 = 0, y3 = 1, time3 = 2, x3 = 3, derx3 = 4;

// The strings are copies, so a message can still be read after the callback has returned.
struct Fmi3Message {
  fmi3Status status;
  std::string category;
  std::string text;
};

// The environment must be the address of a vector of Fmi3Message. A null string is replaced by
// "<null>", since a std::string cannot be built from a null pointer.
extern "C" inline void recordFmi3Message(fmi3InstanceEnvironment environment, fmi3Status status,
                                         fmi3String category, fmi3String message) {
  static_cast<std::vector<Fmi3Message>*>(environment)
      ->push_back({status, category != nullptr ? category : "<null>",
                   message != nullptr ? message : "<null>"});
}

inline std::string fmi3UnitLibraryPath() {
  const std::string sep = fmi3UnitPathSeparator;
  return std::string(fmi3UnitFmuDirectory) + sep + "binaries" + sep + fmi3UnitPlatformFolder + sep +
         fmi3UnitModelIdentifier + fmi3UnitLibrarySuffix;
}

inline std::string fmi3UnitResourcePath() {
  return std::string(fmi3UnitFmuDirectory) + fmi3UnitPathSeparator + "resources" +
         fmi3UnitPathSeparator;
}

class Fmi3Unit {
 public:
  Fmi3Unit() {
    // When the library does not open, the functions are not looked up and missing stays empty,
    // which is why loaded() tests both.
    library = openLibrary(fmi3UnitLibraryPath(), loadError);
    if (library != nullptr) missing = lookUpFmi3Functions(library, fmi);
  }
  ~Fmi3Unit() {
    // The instance goes first, because freeInstance is code of the library closed next. The
    // messages vector is still alive here, so the unit may log while it is freed.
    if (instance != nullptr) fmi.freeInstance(instance);
    if (library != nullptr) closeLibrary(library);
  }
  // A copy would free the same instance and close the same library a second time.
  Fmi3Unit(const Fmi3Unit&) = delete;
  Fmi3Unit& operator=(const Fmi3Unit&) = delete;

  bool loaded() const { return library != nullptr && missing.empty(); }

  fmi3Instance coSimulation(bool eventModeUsed = false) {
    // Overwrites the stored handle without freeing it, so an earlier instance has to be freed
    // before. The temporary path string lives until the call returns.
    instance = fmi.instantiateCoSimulation("unit3", fmi3UnitToken, fmi3UnitResourcePath().c_str(),
                                           false, false, eventModeUsed, false, nullptr, 0,
                                           &messages, recordFmi3Message, nullptr);
    return instance;
  }
  fmi3Instance modelExchange() {
    instance = fmi.instantiateModelExchange("unit3", fmi3UnitToken, fmi3UnitResourcePath().c_str(),
                                            false, false, &messages, recordFmi3Message);
    return instance;
  }

  fmi3Status enterInitialization(double stopTime = 10.0) {
    // Starts at time 0 with a defined stop time, 10 unless the caller gives another.
    return fmi.enterInitializationMode(instance, false, 0.0, 0.0, true, stopTime);
  }
  // Instantiated to the first mode of the run, with u set in initialization.
  void initialize(double input = 0.0) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(enterInitialization(), fmi3OK);
    setFloat64(u3, input);
    ASSERT_EQ(fmi.exitInitializationMode(instance), fmi3OK);
  }

  double getFloat64(fmi3ValueReference vr) {
    // The value a caller sees if the read fails, next to the failure recorded.
    double value = -12345.0;
    EXPECT_EQ(fmi.getFloat64(instance, &vr, 1, &value, 1), fmi3OK);
    return value;
  }
  void setFloat64(fmi3ValueReference vr, double value) {
    EXPECT_EQ(fmi.setFloat64(instance, &vr, 1, &value, 1), fmi3OK);
  }

  fmi3Status doStep(double t, double h) {
    return fmi.doStep(instance, t, h, true, &eventHandlingNeeded, &terminateSimulation,
                      &earlyReturn, &lastSuccessfulTime);
  }

  void* library = nullptr;
  std::string loadError;
  std::string missing;
  Fmi3Functions fmi{};
  // Null means there is nothing to free. Whoever frees the instance directly must set this to
  // null, or the destructor frees it again.
  fmi3Instance instance = nullptr;
  std::vector<Fmi3Message> messages;
  fmi3Boolean eventHandlingNeeded = true;
  fmi3Boolean terminateSimulation = true;
  fmi3Boolean earlyReturn = true;
  fmi3Float64 lastSuccessfulTime = -1.0;
};

#endif
