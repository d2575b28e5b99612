// Creating and freeing instances, as an importer does it.
#include <gtest/gtest.h>

#include <string>

#include "importer.h"
#include "library_loader.h"
#include "log_records.h"
#include "unit_under_test.h"

namespace {

// Creates and frees instances through the function pointers of a loaded library and compares what
// the unit reports with records built here. Each test frees what it creates, since there is no
// TearDown; an instance left live would make the next instantiation on the same importer fail. The
// recorder keeps its records across calls, so a test that expects an exact list either starts from
// an empty recorder or clears it first.
class Instantiation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(unit.library, nullptr) << unit.loadError;
    ASSERT_NE(unit.fmi.instantiate, nullptr);
    ASSERT_NE(unit.fmi.freeInstance, nullptr);
  }

  // Hands name, guid and location on unchanged, null included, so a test can spoil any of them.
  // Logging is off, so a record seen afterwards is an error and not progress.
  fmi2Component instantiate(const char* name, const char* guid, const char* location,
                            fmi2Type type = fmi2CoSimulation) {
    return unit.fmi.instantiate(name, type, guid, location, &unit.callbacks, fmi2False, fmi2False);
  }

  // The record holds the format as given and the expanded text apart; the two differ only where
  // the format has placeholders, as for the wrong GUID.
  LogRecord error(const std::string& name, const std::string& format, const std::string& message) {
    return errorRecord(unit.recorder, name, format, message);
  }

  Importer unit;
};

TEST_F(Instantiation, SucceedsAndFreesWithoutMessages) {
  fmi2Component c = instantiate("unit", unitGuid, unitResourceUri().c_str());
  ASSERT_NE(c, nullptr);
  unit.fmi.freeInstance(c);
  EXPECT_TRUE(unit.recorder.logs.empty());
}

TEST_F(Instantiation, AcceptsModelExchangeTypeAndMissingResourceLocation) {
  // A null location is accepted, while an empty string is refused further down: absent and empty
  // are different cases here.
  fmi2Component c = instantiate("unit", unitGuid, nullptr, fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  unit.fmi.freeInstance(c);
  EXPECT_TRUE(unit.recorder.logs.empty());
}

// The pointers are borrowed, so the strings behind them must outlive the table. loggedName is "?"
// where the name itself is what is missing.
struct Refusal {
  const char* label;
  const char* name;
  const char* guid;
  const char* location;
  const char* loggedName;
  const char* format;
  const char* message;
};

// GUIDs are compared case by case, which this shows only while unitGuid has a lower-case letter;
// otherwise the copy would equal it and be accepted. The cast to unsigned char is needed because
// toupper is undefined for negative values.
std::string upperGuid() {
  std::string guid = unitGuid;
  for (char& ch : guid) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return guid;
}

TEST_F(Instantiation, RefusesBadArgumentsWithOneMessage) {
  const std::string upper = upperGuid();
  const std::string wrongGuid =
      "fmi2Instantiate: Wrong GUID " + upper + ". Expected " + std::string(unitGuid) + ".";
  const char* cannot = "fmi2Instantiate: uriToLocal cannot handle fmuResourceLocation.";
  // Kept in a named string because the table stores its c_str(); a temporary would be gone before
  // the loop runs.
  const std::string uri = unitResourceUri();
  const Refusal refusals[] = {
      {"null name", nullptr, unitGuid, uri.c_str(), "?", "fmi2Instantiate: Missing instance name.",
       "fmi2Instantiate: Missing instance name."},
      // The GUID is not looked at once the name is refused.
      {"empty name", "", nullptr, uri.c_str(), "?", "fmi2Instantiate: Missing instance name.",
       "fmi2Instantiate: Missing instance name."},
      {"null GUID", "unit", nullptr, uri.c_str(), "unit", "fmi2Instantiate: Missing GUID.",
       "fmi2Instantiate: Missing GUID."},
      {"empty GUID", "unit", "", uri.c_str(), "unit", "fmi2Instantiate: Missing GUID.",
       "fmi2Instantiate: Missing GUID."},
      {"GUID in upper case", "unit", upper.c_str(), uri.c_str(), "unit",
       "fmi2Instantiate: Wrong GUID %s. Expected %s.", wrongGuid.c_str()},
      {"empty location", "unit", unitGuid, "", "unit", cannot, cannot},
      {"https location", "unit", unitGuid, "https://example.org/resources", "unit", cannot, cannot},
      {"ftp location", "unit", unitGuid, "ftp://example.org/resources", "unit", cannot, cannot},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.label);
    // Emptied for each row, so that equality with a one-element list proves exactly one message
    // for this call.
    unit.recorder.clear();
    EXPECT_EQ(instantiate(r.name, r.guid, r.location), nullptr);
    EXPECT_EQ(unit.recorder.logs, std::vector<LogRecord>{error(r.loggedName, r.format, r.message)});
  }
  // Nothing of the refused calls stays behind: a good call still succeeds.
  fmi2Component c = instantiate("unit", unitGuid, uri.c_str());
  ASSERT_NE(c, nullptr);
  unit.fmi.freeInstance(c);
}

TEST_F(Instantiation, NullLoggerOrCallbackRecordYieldsNullSilently) {
  // Only the copy loses its logger; unit.callbacks stays whole for the good call at the end.
  fmi2CallbackFunctions noLogger = unit.callbacks;
  noLogger.logger = nullptr;
  EXPECT_EQ(unit.fmi.instantiate("unit", fmi2CoSimulation, unitGuid, nullptr, &noLogger, fmi2False,
                                 fmi2False),
            nullptr);
  EXPECT_EQ(unit.fmi.instantiate("unit", fmi2CoSimulation, unitGuid, nullptr, nullptr, fmi2False,
                                 fmi2False),
            nullptr);
  EXPECT_TRUE(unit.recorder.logs.empty());
  EXPECT_TRUE(unit.recorder.stepsFinished.empty());
  fmi2Component c = instantiate("unit", unitGuid, nullptr);
  ASSERT_NE(c, nullptr);
  unit.fmi.freeInstance(c);
}

TEST_F(Instantiation, OneInstanceAtATime) {
  fmi2Component first = instantiate("first", unitGuid, nullptr);
  ASSERT_NE(first, nullptr);
  // The record carries the name of the refused instance, not of the live one.
  EXPECT_EQ(instantiate("second", unitGuid, nullptr), nullptr);
  EXPECT_EQ(unit.recorder.logs,
            std::vector<LogRecord>{
                error("second", "fmi2Instantiate: Only one instance can be live at a time.",
                      "fmi2Instantiate: Only one instance can be live at a time.")});
  // Freeing the first gives its place back, which the third then takes.
  unit.fmi.freeInstance(first);
  fmi2Component third = instantiate("third", unitGuid, nullptr);
  ASSERT_NE(third, nullptr);
  unit.fmi.freeInstance(third);
}

TEST_F(Instantiation, FreeIgnoresHandlesThatAreNotLive) {
  unit.fmi.freeInstance(nullptr);
  fmi2Component c = instantiate("unit", unitGuid, nullptr);
  ASSERT_NE(c, nullptr);
  unit.fmi.freeInstance(c);
  unit.fmi.freeInstance(c);  // already freed
  int notAnInstance = 0;
  unit.fmi.freeInstance(&notAnInstance);
  EXPECT_TRUE(unit.recorder.logs.empty());
}

// A plain TEST, because the importer must be destroyed within the body; a fixture's member would
// live on past the last check.
TEST(Harness, EachImporterGetsAFreshLibrary) {
  std::string path;
  {
    Importer unit;
    ASSERT_NE(unit.library, nullptr) << unit.loadError;
    // Copied out, since unit is gone at the closing brace. Seeing the path loaded first keeps the
    // later check from passing for a path that was never loaded.
    path = unit.libraryPath;
    EXPECT_TRUE(isLibraryLoaded(path));
  }
  // Unloaded: the next load starts from the library's zeroed static data.
  EXPECT_FALSE(isLibraryLoaded(path));
}

}  // namespace
