// What the host reads from model descriptions: the build's own, and ones it
// must refuse.
#include "unit/model_description.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "file_text.h"
#include "fmi3_unit_under_test.h"
#include "host_under_test.h"
#include "ostrel_interface.h"
#include "unit/fmu_location.h"
#include "unit_under_test.h"

namespace {

// Turns a type name from unitVariables back into a VariableType by trying typeName on the four
// listed types. A name that matches none of them falls through to Enumeration rather than failing
// here, so a misspelt type only shows up when the result is compared with the type that was read.
VariableType typeNamed(const std::string& name) {
  for (const VariableType type :
       {VariableType::Real, VariableType::Integer, VariableType::Boolean, VariableType::String}) {
    if (typeName(type) == name) return type;
  }
  return VariableType::Enumeration;
}

// Holds the description in the built FMU directory against the constants compiled into this test,
// so that a change to either one alone fails here.
TEST(ModelDescription, ReadsTheBuiltDescription) {
  const std::string text = readFile(std::string(unitFmuDirectory) + "/modelDescription.xml");
  ModelDescription d;
  std::string error;
  // The assertion ends the test on a failed read, because the checks below would otherwise compare
  // fields that were never filled. The reader's own message is printed with the failure.
  ASSERT_TRUE(readModelDescription(text, d, error)) << error;
  EXPECT_EQ(d.modelName, "Ostrel");
  // The description carries the GUID and identifier the library was built with.
  EXPECT_EQ(d.guid, unitGuid);
  EXPECT_EQ(d.modelIdentifier, unitModelIdentifier);
  // Exact comparison of doubles works here: a decimal text read to the nearest double gives the
  // same value as the literal in the source.
  EXPECT_EQ(d.startTime, 0.0);
  EXPECT_EQ(d.stopTime, 10.0);
  EXPECT_EQ(d.stepSize, 0.001);

  EXPECT_TRUE(d.coSimulation);
  EXPECT_TRUE(d.modelExchange);
  EXPECT_EQ(d.modelExchangeIdentifier, unitModelIdentifier);
  EXPECT_TRUE(d.providesDirectionalDerivative);
  EXPECT_EQ(d.numberOfEventIndicators, eventIndicatorCount);
  // The sizes must agree before the loop, since i also indexes stateReferences and
  // derivativeReferences. The two arrays run in parallel: entry i of one is the state whose
  // derivative is entry i of the other.
  ASSERT_EQ(d.states.size(), stateReferences.size());
  for (std::size_t i = 0; i < d.states.size(); ++i) {
    EXPECT_EQ(d.states[i].state, stateReferences[i]);
    EXPECT_EQ(d.states[i].derivative, derivativeReferences[i]);
  }

  // Every variable of the interface source, in its order.
  ASSERT_EQ(d.variables.size(), std::size(unitVariables));
  // Variables are paired by position, not looked up by name, so a description that lists the same
  // variables in another order fails.
  for (std::size_t i = 0; i < d.variables.size(); ++i) {
    const UnitVariable& e = unitVariables[i];
    const ScalarVariable& v = d.variables[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(v.name, e.name);
    EXPECT_EQ(v.valueReference, e.valueReference);
    EXPECT_EQ(v.type, typeNamed(e.type));
    EXPECT_EQ(v.causality, e.causality);
    EXPECT_EQ(v.variability, e.variability);
    EXPECT_EQ(v.initial, e.initial);
    // The table writes "no start" as an empty string, while the reader leaves the optional unset.
    // The two are mapped onto each other here, because an optional that holds an empty string
    // would not equal nullopt.
    EXPECT_EQ(v.start, *e.start == '\0' ? std::nullopt : std::optional<std::string>(e.start));
  }
}

// A description with the given root attributes and body.
std::string description(const std::string& rootAttributes, const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<fmiModelDescription " + rootAttributes + ">\n" + body +
         "</fmiModelDescription>\n";
}

// Has the root attributes the reader asks for in FMI 2.0. Tests that need one more, such as
// numberOfEventIndicators, append it to this text.
constexpr char goodRoot[] = "fmiVersion=\"2.0\" modelName=\"M\" guid=\"{g}\"";
constexpr char goodCoSimulation[] = "<CoSimulation modelIdentifier=\"M_1\"/>\n";

// One description that must be refused. The error is only the beginning of the expected message,
// and the label names the case in a failure's trace. The text is a std::string because most cases
// build it at run time.
struct Refused {
  const char* label;
  std::string text;
  const char* error;
};

// Most cases start from a root and a co-simulation element that are accepted and spoil one thing,
// so that the message can be traced to that one fault. The expected line is where the fault stands
// in the generated text.
TEST(ModelDescription, RefusesWhatAnImporterCannotUse) {
  const std::string cs = goodCoSimulation;
  const Refused cases[] = {
      {"not XML", "<fmiModelDescription", "line 1: not well-formed XML: "},
      {"broken on a later line", description(goodRoot, cs + "<ModelVariables>\n<a b=>\n"),
       "line 5: not well-formed XML: "},
      {"another root", "<modelDescription/>",
       "line 1: the root element is <modelDescription>, not <fmiModelDescription>"},
      {"FMI 1.0", description("fmiVersion=\"1.0\" guid=\"{g}\"", cs),
       "line 2: fmiVersion is \"1.0\", not \"2.0\" or \"3.0\""},
      {"no version", description("guid=\"{g}\"", cs),
       "line 2: fmiVersion is missing, not \"2.0\" or \"3.0\""},
      {"no GUID", description("fmiVersion=\"2.0\"", cs), "line 2: there is no guid"},
      {"empty GUID", description("fmiVersion=\"2.0\" guid=\"\"", cs), "line 2: there is no guid"},
      {"neither interface", description(goodRoot, "<DefaultExperiment/>\n"),
       "line 2: the unit offers neither co-simulation nor model exchange"},
      {"model exchange identifier with a path",
       description(goodRoot, cs + "<ModelExchange modelIdentifier=\"a/b\"/>\n"),
       "line 4: modelIdentifier is missing or not a C name"},
      {"event indicators not a count",
       description(std::string(goodRoot) + " numberOfEventIndicators=\"-1\"", cs),
       "line 2: numberOfEventIndicators is not a count"},
      {"derivative of no variable",
       description(goodRoot, cs + "<ModelStructure><Derivatives>\n<Unknown index=\"1\"/>\n"
                                  "</Derivatives></ModelStructure>\n"),
       "line 5: a derivative does not name a Real state"},
      {"derivative without its state",
       description(goodRoot, cs + "<ModelVariables>\n<ScalarVariable name=\"d\" "
                                  "valueReference=\"0\"><Real/></ScalarVariable>\n"
                                  "</ModelVariables>\n<ModelStructure><Derivatives>\n"
                                  "<Unknown index=\"1\"/>\n</Derivatives></ModelStructure>\n"),
       "line 8: a derivative does not name a Real state"},
      {"identifier with a path",
       description(goodRoot, "<CoSimulation modelIdentifier=\"../M\"/>\n"),
       "line 3: modelIdentifier is missing or not a C name"},
      {"identifier from a digit", description(goodRoot, "<CoSimulation modelIdentifier=\"1M\"/>\n"),
       "line 3: modelIdentifier is missing or not a C name"},
      {"stop time not a number",
       description(goodRoot, cs + "<DefaultExperiment stopTime=\"ten\"/>\n"),
       "line 4: DefaultExperiment stopTime is not a number: ten"},
      {"variable without reference",
       description(goodRoot, cs + "<ModelVariables>\n<ScalarVariable name=\"u\"><Real/>"
                                  "</ScalarVariable>\n</ModelVariables>\n"),
       "line 5: variable u has no valid valueReference"},
      {"negative reference",
       description(goodRoot, cs + "<ModelVariables>\n<ScalarVariable name=\"u\" "
                                  "valueReference=\"-1\"><Real/></ScalarVariable>\n"
                                  "</ModelVariables>\n"),
       "line 5: variable u has no valid valueReference"},
      {"reference beyond 32 bits",
       description(goodRoot, cs + "<ModelVariables>\n<ScalarVariable name=\"u\" "
                                  "valueReference=\"4294967296\"><Real/></ScalarVariable>\n"
                                  "</ModelVariables>\n"),
       "line 5: variable u has no valid valueReference"},
      {"variable without type",
       description(goodRoot, cs + "<ModelVariables>\n<ScalarVariable name=\"u\" "
                                  "valueReference=\"0\"/>\n</ModelVariables>\n"),
       "line 5: variable u has no type"},
      {"start not a number",
       description(goodRoot, cs + "<ModelVariables>\n<ScalarVariable name=\"u\" "
                                  "valueReference=\"0\">\n<Real start=\"1,5\"/>\n"
                                  "</ScalarVariable>\n</ModelVariables>\n"),
       "line 6: Real start of u is not a valid value: 1,5"},
      {"integer start with a fraction",
       description(goodRoot, cs + "<ModelVariables>\n<ScalarVariable name=\"n\" "
                                  "valueReference=\"0\">\n<Integer start=\"1.5\"/>\n"
                                  "</ScalarVariable>\n</ModelVariables>\n"),
       "line 6: Integer start of n is not a valid value: 1.5"},
      {"boolean start not a boolean",
       description(goodRoot, cs + "<ModelVariables>\n<ScalarVariable name=\"b\" "
                                  "valueReference=\"0\">\n<Boolean start=\"yes\"/>\n"
                                  "</ScalarVariable>\n</ModelVariables>\n"),
       "line 6: Boolean start of b is not a valid value: yes"},
      {"two types",
       description(goodRoot, cs + "<ModelVariables>\n<ScalarVariable name=\"u\" "
                                  "valueReference=\"0\"><Real/><Integer/></ScalarVariable>\n"
                                  "</ModelVariables>\n"),
       "line 5: variable u has two types"},
      {"unknown causality",
       description(goodRoot, cs + "<ModelVariables>\n<ScalarVariable name=\"u\" "
                                  "valueReference=\"0\" causality=\"inputs\"><Real/>"
                                  "</ScalarVariable>\n</ModelVariables>\n"),
       "line 5: variable u has the unknown causality inputs"},
      {"unknown variability",
       description(goodRoot, cs + "<ModelVariables>\n<ScalarVariable name=\"u\" "
                                  "valueReference=\"0\" variability=\"steady\"><Real/>"
                                  "</ScalarVariable>\n</ModelVariables>\n"),
       "line 5: variable u has the unknown variability steady"},
      {"one name twice",
       description(goodRoot, cs + "<ModelVariables>\n"
                                  "<ScalarVariable name=\"u\" valueReference=\"0\"><Real/>"
                                  "</ScalarVariable>\n"
                                  "<ScalarVariable name=\"u\" valueReference=\"1\"><Real/>"
                                  "</ScalarVariable>\n</ModelVariables>\n"),
       "line 6: variable u is declared twice"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.label);
    // A new description and message for each case keep what one refused text left behind from
    // reaching the next.
    ModelDescription d;
    std::string error;
    EXPECT_FALSE(readModelDescription(c.text, d, error));
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix. It leaves the end of the message open, which the XML cases need: what follows "not
    // well-formed XML: " is not spelled out in the table.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

// The two interfaces carry different identifiers, M_1 and M_2, so that a reader which stored one
// in the place of the other would be caught.
TEST(ModelDescription, ReadsModelExchangeBesideCoSimulation) {
  // Indexes here count variables from 1 and are not value references. Unknown index 2 is the
  // second variable, der(x), with reference 3; its derivative attribute 1 points to the first
  // variable, x, with reference 7. The references are chosen unlike the indexes, so that confusing
  // the two gives wrong numbers below.
  const std::string text = description(
      std::string(goodRoot) + " numberOfEventIndicators=\"2\"",
      std::string(goodCoSimulation) +
          "<ModelExchange modelIdentifier=\"M_2\" providesDirectionalDerivative=\"true\"/>\n"
          "<ModelVariables>\n"
          "<ScalarVariable name=\"x\" valueReference=\"7\"><Real/></ScalarVariable>\n"
          "<ScalarVariable name=\"der(x)\" valueReference=\"3\"><Real derivative=\"1\"/>"
          "</ScalarVariable>\n</ModelVariables>\n"
          "<ModelStructure><Derivatives><Unknown index=\"2\"/></Derivatives></ModelStructure>\n");
  ModelDescription d;
  std::string error;
  ASSERT_TRUE(readModelDescription(text, d, error)) << error;
  EXPECT_TRUE(d.coSimulation);
  EXPECT_TRUE(d.modelExchange);
  EXPECT_EQ(d.modelIdentifier, "M_1");
  EXPECT_EQ(d.modelExchangeIdentifier, "M_2");
  EXPECT_TRUE(d.providesDirectionalDerivative);
  EXPECT_EQ(d.numberOfEventIndicators, 2u);
  ASSERT_EQ(d.states.size(), 1u);
  EXPECT_EQ(d.states[0].state, 7u);
  EXPECT_EQ(d.states[0].derivative, 3u);
}

// Reads both built descriptions, so that the FMI 2.0 one can serve as the measure for the states
// of the FMI 3.0 one.
TEST(ModelDescription, ReadsTheBuiltFmi3Description) {
  ModelDescription d;
  ModelDescription d2;
  std::string error;
  ASSERT_TRUE(readModelDescription(
      readFile(std::string(fmi3UnitFmuDirectory) + "/modelDescription.xml"), d, error))
      << error;
  ASSERT_TRUE(readModelDescription(
      readFile(std::string(unitFmuDirectory) + "/modelDescription.xml"), d2, error))
      << error;
  EXPECT_EQ(d.fmiVersion, FmiVersion::fmi3);
  EXPECT_EQ(d2.fmiVersion, FmiVersion::fmi2);
  // The guid field holds the instantiationToken of an FMI 3.0 description, so code that uses it
  // need not ask for the version.
  EXPECT_EQ(d.guid, fmi3UnitToken);
  EXPECT_EQ(d.modelIdentifier, fmi3UnitModelIdentifier);
  EXPECT_TRUE(d.coSimulation && d.modelExchange && d.hasEventMode && d.canVaryStepSize);
  EXPECT_TRUE(d.canGetAndSetFMUstate && d.canSerializeFMUstate);
  EXPECT_TRUE(d.providesDirectionalDerivative);
  EXPECT_EQ(d.numberOfEventIndicators, eventIndicatorCount);
  // The FMI 2.0 unit's variables (each Real a Float64, and value references
  // of their own), then a variable for each event indicator.
  ASSERT_EQ(d.variables.size(), std::size(unitVariables) + eventIndicatorCount);
  // Only the leading variables have a counterpart in unitVariables. The event indicator variables
  // after them are covered by the count above alone.
  for (std::size_t i = 0; i < std::size(unitVariables); ++i) {
    const UnitVariable& e = unitVariables[i];
    const ScalarVariable& v = d.variables[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(v.name, e.name);
    // Both sides are made strings, so the characters are compared and not the pointers. Real is
    // the one name that is translated; another type must have the same name in both versions.
    EXPECT_EQ(std::string(typeName(v.type)), std::string(e.type) == "Real" ? "Float64" : e.type);
    EXPECT_EQ(v.causality, e.causality);
    // A size of 0 marks a scalar, which keeps it apart from an array of one element.
    EXPECT_EQ(v.arraySize, 0u);
  }
  ASSERT_EQ(d.states.size(), d2.states.size());
  for (std::size_t i = 0; i < d.states.size(); ++i) {
    // States are matched by name because the value references of the two units differ.
    EXPECT_EQ(d.states[i].stateName, d2.states[i].stateName);
    EXPECT_EQ(d.states[i].derivativeName, d2.states[i].derivativeName);
  }
}

// The FMI 3.0 counterpart of goodRoot, with an instantiationToken where that has a guid.
constexpr char goodFmi3Root[] = "fmiVersion=\"3.0\" modelName=\"M\" instantiationToken=\"{t}\"";

// An FMI 3.0 description with the given variables and structure.
std::string fmi3Description(const std::string& interfaces, const std::string& variables,
                            const std::string& structure = "") {
  return description(goodFmi3Root, interfaces + "<ModelVariables>\n" + variables +
                                       "</ModelVariables>\n<ModelStructure>\n" + structure +
                                       "</ModelStructure>\n");
}

// The literals join into a single line, which the line numbers of the refusal cases rely on. It
// does not mention serializing the state, so the array test can check that this capability then
// reads as false.
constexpr char fmi3CoSimulation[] =
    "<CoSimulation modelIdentifier=\"M\" hasEventMode=\"true\" "
    "mightReturnEarlyFromDoStep=\"true\" canGetAndSetFMUState=\"true\"/>\n";

// Covers both ways to give a dimension: x takes its size from the structural parameter n, whose
// start is 2, and der(x) and m state theirs as numbers. One start text is shared out among the
// elements, so "1 2" gives x[1] the start 1 and x[2] the start 2.
TEST(ModelDescription, ReadsFmi3ArraysElementByElement) {
  const std::string text = fmi3Description(
      std::string(fmi3CoSimulation) + "<ModelExchange modelIdentifier=\"M_me\"/>\n",
      "<UInt64 name=\"n\" valueReference=\"9\" causality=\"structuralParameter\" "
      "variability=\"fixed\" start=\"2\"/>\n"
      "<Float64 name=\"x\" valueReference=\"1\" start=\"1 2\"><Dimension valueReference=\"9\"/>"
      "</Float64>\n"
      "<Float64 name=\"der(x)\" valueReference=\"2\" derivative=\"1\"><Dimension start=\"2\"/>"
      "</Float64>\n"
      "<Int8 name=\"m\" valueReference=\"3\" causality=\"output\" start=\"1 2 3 4 5 6\">"
      "<Dimension start=\"2\"/><Dimension start=\"3\"/></Int8>\n"
      "<Float64 name=\"z\" valueReference=\"4\"/>\n",
      "<Output valueReference=\"3\"/>\n<ContinuousStateDerivative valueReference=\"2\"/>\n"
      "<EventIndicator valueReference=\"4\"/>\n<EventIndicator valueReference=\"1\"/>\n");
  ModelDescription d;
  std::string error;
  ASSERT_TRUE(readModelDescription(text, d, error)) << error;
  EXPECT_EQ(d.guid, "{t}");
  EXPECT_EQ(d.modelExchangeIdentifier, "M_me");
  EXPECT_TRUE(d.hasEventMode && d.mightReturnEarly && d.canGetAndSetFMUstate);
  EXPECT_FALSE(d.canSerializeFMUstate);
  // Elements are read in row-major order, named from 1.
  const struct {
    // The element is a position counted from 0, unlike the indexes in the name. For m, which is 2
    // by 3, m[1,3] is 0 * 3 + 2 = 2 with start 3, and m[2,1] is 1 * 3 + 0 = 3 with start 4. All
    // elements of an array share its value reference.
    const char* name;
    VariableType type;
    fmi2ValueReference vr;
    std::size_t arraySize;
    std::size_t element;
    const char* start;
  } expected[] = {
      {"n", VariableType::UInt64, 9, 0, 0, "2"},
      {"x[1]", VariableType::Float64, 1, 2, 0, "1"},
      {"x[2]", VariableType::Float64, 1, 2, 1, "2"},
      {"der(x)[1]", VariableType::Float64, 2, 2, 0, ""},
      {"der(x)[2]", VariableType::Float64, 2, 2, 1, ""},
      {"m[1,1]", VariableType::Int8, 3, 6, 0, "1"},
      {"m[1,3]", VariableType::Int8, 3, 6, 2, "3"},
      {"m[2,1]", VariableType::Int8, 3, 6, 3, "4"},
      {"z", VariableType::Float64, 4, 0, 0, ""},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const ScalarVariable* v = findVariable(d, e.name);
    // A missing name must end the test here, since the lines below follow the pointer.
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, e.type);
    EXPECT_EQ(v->valueReference, e.vr);
    EXPECT_EQ(v->arraySize, e.arraySize);
    EXPECT_EQ(v->element, e.element);
    // The table's empty string stands for a variable without a start; der(x) and z have none.
    EXPECT_EQ(v->start.value_or(""), e.start);
  }
  // One for n, two for x, two for der(x), six for m and one for z.
  EXPECT_EQ(d.variables.size(), 12u);
  // The single ContinuousStateDerivative names an array of two, so it yields two states, each
  // pairing der(x)[i] with x[i].
  ASSERT_EQ(d.states.size(), 2u);
  EXPECT_EQ(d.states[1].stateName, "x[2]");
  EXPECT_EQ(d.states[1].derivativeName, "der(x)[2]");
  // Indicators are counted by element as well: one for z and two for x.
  EXPECT_EQ(d.numberOfEventIndicators, 3u);
}

// The same scheme as for FMI 2.0, with the faults that only version 3.0 makes possible, such as a
// start whose length does not fit the dimensions.
TEST(ModelDescription, RefusesFmi3DescriptionsAnImporterCannotUse) {
  const std::string cs = fmi3CoSimulation;
  const Refused cases[] = {
      {"no token", description("fmiVersion=\"3.0\"", cs), "line 2: there is no instantiationToken"},
      {"scheduled execution only",
       description(goodFmi3Root, "<ScheduledExecution modelIdentifier=\"M\"/>\n"),
       "line 2: the unit offers neither co-simulation nor model exchange"},
      {"FMI 2.0 element",
       fmi3Description(cs, "<ScalarVariable name=\"u\" valueReference=\"0\"/>\n"),
       "line 5: <ScalarVariable> is no FMI 3.0 variable type"},
      {"reference twice",
       fmi3Description(cs,
                       "<Float64 name=\"a\" valueReference=\"0\"/>\n"
                       "<Int32 name=\"b\" valueReference=\"0\"/>\n"),
       "line 6: variable b has the valueReference of another"},
      {"start out of range",
       fmi3Description(cs, "<UInt8 name=\"a\" valueReference=\"0\" start=\"256\"/>\n"),
       "line 5: UInt8 start of a is not a valid value: 256"},
      {"too few start values",
       fmi3Description(cs,
                       "<Float64 name=\"a\" valueReference=\"0\" start=\"1 2\">"
                       "<Dimension start=\"3\"/></Float64>\n"),
       "line 5: the start of a has 2 values for its 3 elements"},
      {"dimension of no structural parameter",
       fmi3Description(cs,
                       "<Float64 name=\"a\" valueReference=\"0\">\n"
                       "<Dimension valueReference=\"7\"/></Float64>\n"),
       "line 6: Dimension names no structural parameter declared before it"},
      {"unknown causality",
       fmi3Description(cs, "<Float64 name=\"a\" valueReference=\"0\" causality=\"in\"/>\n"),
       "line 5: variable a has the unknown causality in"},
      {"output of no variable", fmi3Description(cs, "", "<Output valueReference=\"3\"/>\n"),
       "line 7: <Output> names no variable by its valueReference"},
      {"derivative of an integer",
       fmi3Description(cs,
                       "<Int32 name=\"x\" valueReference=\"0\"/>\n"
                       "<Float64 name=\"d\" valueReference=\"1\" derivative=\"0\"/>\n",
                       "<ContinuousStateDerivative valueReference=\"1\"/>\n"),
       "line 9: a derivative does not name a float state"},
      {"element named twice",
       fmi3Description(cs,
                       "<Float64 name=\"a[1]\" valueReference=\"0\"/>\n"
                       "<Float64 name=\"a\" valueReference=\"1\"><Dimension start=\"1\"/>"
                       "</Float64>\n"),
       "line 6: variable a[1] is declared twice"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.label);
    ModelDescription d;
    std::string error;
    // A plain expectation, not an assertion, lets the remaining cases run after one fails.
    EXPECT_FALSE(readModelDescription(c.text, d, error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

// Each FMI 3.0 type holds what its range holds, and the host's doubles hold
// the 64-bit integers only up to 2^53.
TEST(ModelDescription, Fmi3ValuesAreHeldWithinTheirTypesRanges) {
  // Values are given as text because the limits must be judged before rounding. 9007199254740993
  // is 2^53 + 1, which no double holds; converted first, it would become 2^53 and look acceptable.
  // The narrower integer types are tried at their limits and just beyond, and Float32 on both
  // sides of its largest value, about 3.403e38.
  const struct {
    VariableType type;
    const char* text;
    bool held;
  } cases[] = {
      {VariableType::Int8, "-128", true},
      {VariableType::Int8, "127", true},
      {VariableType::Int8, "128", false},
      {VariableType::Int8, "-129", false},
      {VariableType::Int8, "1.5", false},
      {VariableType::UInt8, "255", true},
      {VariableType::UInt8, "256", false},
      {VariableType::UInt8, "-1", false},
      {VariableType::Int16, "-32768", true},
      {VariableType::Int16, "32768", false},
      {VariableType::UInt16, "65535", true},
      {VariableType::UInt16, "65536", false},
      {VariableType::Int32, "-2147483648", true},
      {VariableType::Int32, "2147483648", false},
      {VariableType::UInt32, "4294967295", true},
      {VariableType::UInt32, "4294967296", false},
      {VariableType::Int64, "-9007199254740992", true},
      {VariableType::Int64, "9007199254740993", false},
      {VariableType::UInt64, "9007199254740992", true},
      {VariableType::UInt64, "9007199254740993", false},
      {VariableType::Float32, "3.4e38", true},
      {VariableType::Float32, "3.5e38", false},
      {VariableType::Float64, "1e308", true},
      {VariableType::Enumeration, "2147483648", false},
      {VariableType::Binary, "00", false},
      {VariableType::Clock, "1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(typeName(c.type)) + " " + c.text);
    double value = 0.0;
    EXPECT_EQ(parseValue(c.type, c.text, value), c.held);
    // The value is looked at only where the text was accepted; a refused text makes no promise
    // about it.
    if (c.held) {
      // The comparison is exact, so a Float32 text must come back as the nearest double: 3.4e38
      // narrowed to a float on the way would no longer be equal.
      EXPECT_EQ(value, std::stod(c.text));
    }
  }
}

TEST(FileUri, EscapesWhatAUriPathCannotHold) {
  EXPECT_EQ(fileUri("/build/fmu/resources"), "file:///build/fmu/resources");
  // The percent sign has to be escaped itself, or a reader would take it for the start of an
  // escape, while # and ? would end the path. The slash stays, as it separates the parts of the
  // path. The letter ü is two bytes in UTF-8, and each byte gets its own escape, %C3 and %BC.
  EXPECT_EQ(fileUri("/a b/%/\xC3\xBC#?"), "file:///a%20b/%25/%C3%BC%23%3F");
}

}  // namespace
