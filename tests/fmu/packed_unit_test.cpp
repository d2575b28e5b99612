// The unpacked archive as an importer meets it: the model description names
// the library and gives the GUID the library must accept.
#include "packed_unit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "importer.h"
#include "log_records.h"
#include "ostrel_interface.h"
#include "unit_under_test.h"

namespace {

// The value of attribute in the first start tag of element, or "".
std::string attributeOf(const std::string& xml, const std::string& element,
                        const std::string& attribute) {
  // The whitespace after the element name keeps a longer name with the same beginning from
  // matching, and [^>] keeps the search inside one start tag. Entities in the value stay
  // undecoded.
  const std::regex pattern("<" + element + "\\s[^>]*?\\b" + attribute + "=\"([^\"]*)\"");
  std::smatch match;
  return std::regex_search(xml, match, pattern) ? match[1].str() : std::string();
}

class PackedUnit : public ::testing::Test {
 protected:
  // A fatal assertion here makes GoogleTest skip the test body, so the tests can rely on a
  // non-empty GUID and model identifier.
  void SetUp() override {
    description = readFile(unpackedFmuDirectory + separator + "modelDescription.xml");
    ASSERT_FALSE(description.empty()) << "no modelDescription.xml in " << unpackedFmuDirectory;
    guid = attributeOf(description, "fmiModelDescription", "guid");
    modelIdentifier = attributeOf(description, "CoSimulation", "modelIdentifier");
    ASSERT_FALSE(guid.empty());
    ASSERT_FALSE(modelIdentifier.empty());
  }

  // The library where an importer looks for it, by the model identifier.
  std::string libraryPath() const {
    // Usable only after SetUp has filled modelIdentifier. With separator /, identifier unit and
    // suffix .so the path ends in /unit.so.
    return unpackedFmuDirectory + separator + "binaries" + separator + unitPlatformFolder +
           separator + modelIdentifier + unitLibrarySuffix;
  }

  // A URI takes forward slashes on each platform, so separator is not used here.
  std::string resourceUri() const { return std::string(unpackedFmuDirectoryUri) + "/resources"; }

  // Only the first character is kept, so a longer definition still joins path parts with a single
  // one.
  const std::string separator = std::string(unpackedPathSeparator).substr(0, 1);

  std::string description;
  std::string guid;
  std::string modelIdentifier;
};

TEST_F(PackedUnit, LibraryAcceptsTheDescribedGuid) {
  Importer unit(libraryPath());
  ASSERT_NE(unit.library, nullptr) << unit.loadError;
  ASSERT_NE(unit.fmi.instantiate, nullptr);
  fmi2Component c =
      unit.fmi.instantiate("packed", fmi2CoSimulation, guid.c_str(), resourceUri().c_str(),
                           &unit.callbacks, fmi2False, fmi2False);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(unit.recorder.logs.empty());
  unit.fmi.freeInstance(c);
}

TEST_F(PackedUnit, LibraryRefusesAnyOtherGuid) {
  Importer unit(libraryPath());
  ASSERT_NE(unit.library, nullptr) << unit.loadError;
  ASSERT_NE(unit.fmi.instantiate, nullptr);
  // Index 1 is the first character after the opening brace. A 0 there becomes 1 and anything else
  // becomes 0, so the copy differs in exactly one place: {1a} gives {0a}, while withoutBraces
  // gives 1a.
  std::string otherDigit = guid;
  otherDigit[1] = otherDigit[1] == '0' ? '1' : '0';
  const std::string withoutBraces = guid.substr(1, guid.size() - 2);
  for (const std::string& wrong : {otherDigit, withoutBraces}) {
    SCOPED_TRACE(wrong);
    // Without this the second pass would still hold the first refusal and fail the comparison with
    // a single record.
    unit.recorder.clear();
    EXPECT_EQ(unit.fmi.instantiate("packed", fmi2CoSimulation, wrong.c_str(), resourceUri().c_str(),
                                   &unit.callbacks, fmi2False, fmi2False),
              nullptr);
    const LogRecord refusal =
        errorRecord(unit.recorder, "packed", "fmi2Instantiate: Wrong GUID %s. Expected %s.",
                    "fmi2Instantiate: Wrong GUID " + wrong + ". Expected " + guid + ".");
    // Equality with a one-element list demands exactly one message, even though instantiation was
    // asked for with logging off.
    EXPECT_EQ(unit.recorder.logs, std::vector<LogRecord>{refusal});
  }
}

TEST_F(PackedUnit, DescriptionDeclaresTheCategoriesTheUnitLogsUnder) {
  // Matches only where a non-empty description directly follows the name, so a category written
  // otherwise is missing from declared and fails the comparison below.
  const std::regex category("<Category\\s+name=\"([^\"]*)\"\\s+description=\"([^\"]+)\"");
  std::vector<std::string> declared;
  for (auto it = std::sregex_iterator(description.begin(), description.end(), category);
       it != std::sregex_iterator(); ++it) {
    declared.push_back((*it)[1].str());
  }
  EXPECT_EQ(declared, (std::vector<std::string>{"error", "info"}));

  // One progress message and one error, as the library sends them.
  Importer unit(libraryPath());
  ASSERT_NE(unit.library, nullptr) << unit.loadError;
  // Logging is on here, unlike in the other tests, so that the info message reaches the recorder
  // as well as the error.
  fmi2Component c = unit.fmi.instantiate("packed", fmi2CoSimulation, guid.c_str(), nullptr,
                                         &unit.callbacks, fmi2False, fmi2True);
  ASSERT_NE(c, nullptr);
  const fmi2ValueReference vr[] = {uReference, 7};
  fmi2Real value[2] = {};
  EXPECT_EQ(unit.fmi.setReal(c, vr, 2, value), fmi2Error);
  ASSERT_EQ(unit.recorder.logs.size(), 2u);
  // The list check above does not stop the test, so at() throws on a list that came out short
  // instead of reading past its end. The info message must come first and the error second.
  EXPECT_EQ(unit.recorder.logs[0].category, declared.at(1));
  EXPECT_EQ(unit.recorder.logs[1].category, declared.at(0));
  unit.fmi.freeInstance(c);
}

}  // namespace

namespace {

// What the description promises of FMU states, the library keeps: a state
// is got, serialized, read back and set, all from the unit's own memory.
TEST_F(PackedUnit, DescribedStateCapabilitiesWork) {
  EXPECT_EQ(attributeOf(description, "CoSimulation", "canGetAndSetFMUstate"), "true");
  EXPECT_EQ(attributeOf(description, "CoSimulation", "canSerializeFMUstate"), "true");
  EXPECT_EQ(attributeOf(description, "CoSimulation", "canNotUseMemoryManagementFunctions"), "true");
  Importer unit(libraryPath());
  ASSERT_NE(unit.library, nullptr) << unit.loadError;
  fmi2Component c =
      unit.fmi.instantiate("packed", fmi2CoSimulation, guid.c_str(), resourceUri().c_str(),
                           &unit.callbacks, fmi2False, fmi2False);
  ASSERT_NE(c, nullptr);
  fmi2FMUstate state = nullptr;
  size_t size = 0;
  ASSERT_EQ(unit.fmi.getFMUstate(c, &state), fmi2OK);
  ASSERT_EQ(unit.fmi.serializedFMUstateSize(c, state, &size), fmi2OK);
  std::string bytes(size, '\0');
  ASSERT_EQ(unit.fmi.serializeFMUstate(c, state, bytes.data(), size), fmi2OK);
  fmi2FMUstate read = nullptr;
  ASSERT_EQ(unit.fmi.deSerializeFMUstate(c, bytes.data(), size, &read), fmi2OK);
  // Sets the state rebuilt from the bytes, not the original, so the serialized form has to be
  // enough to restore from.
  EXPECT_EQ(unit.fmi.setFMUstate(c, read), fmi2OK);
  EXPECT_TRUE(unit.recorder.logs.empty());
  unit.fmi.freeInstance(c);
}

}  // namespace
