/*
 * Turns the text of modelDescription.xml into a ModelDescription and answers lookups on it.
 * readModelDescription parses the XML, settles the version and hands a 3.0 root to
 * readFmi3Description; for 2.0 it runs the readers below in turn and stops at the first that
 * fails. Variables come before states, because a state is found by its variable's position in the
 * list. Errors found in the parsed tree go through fail, which adds the line number. findVariable
 * depends on the order that indexByName builds, so that index has to be rebuilt whenever the
 * variables change.
 */
#include "unit/model_description.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "files/numbers.h"
#include "unit/description_reading.h"

int Source::lineAt(std::ptrdiff_t offset) const {
  if (offset < 0) return 0;
  // An offset past the end is cut to the text's size, so the count never runs beyond the text.
  const auto end =
      text.begin() + std::min<std::ptrdiff_t>(offset, static_cast<std::ptrdiff_t>(text.size()));
  return 1 + static_cast<int>(std::count(text.begin(), end, '\n'));
}

// The result is false in every case, so that a reader can report and leave in one statement,
// return fail(...).
bool fail(std::string& error, const Source& source, const pugi::xml_node& node,
          const std::string& message) {
  // The message often quotes names and values from the document; printable keeps a line break in
  // one of them from splitting the error.
  error = "line " + std::to_string(source.lineAt(node.offset_debug())) + ": " + printable(message);
  return false;
}

// Accepts ASCII letters, digits and underscores, with no digit in front: _a1 passes, 1a and the
// empty string do not. The ranges are spelled out so that the locale has no say.
bool isCName(const std::string& text) {
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

bool oneOf(std::string_view value, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// An absent attribute counts as success and leaves out untouched, so the caller can still tell
// "not given" from a given 0. Only an attribute that is present and does not parse is an error.
bool readOptionalNumber(const Source& source, const pugi::xml_node& element, const char* name,
                        std::optional<double>& out, std::string& error) {
  const pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute) return true;
  double value = 0.0;
  if (!parseNumber(attribute.value(), value)) {
    return fail(
        error, source, element,
        std::string(element.name()) + " " + name + " is not a number: " + attribute.value());
  }
  out = value;
  return true;
}

bool readDefaultExperiment(const Source& source, const pugi::xml_node root,
                           ModelDescription& description, std::string& error) {
  // Without the element the three values stay unset. If it occurs more than once, a later one
  // overwrites the values it gives and leaves the others.
  for (const pugi::xml_node experiment : root.children("DefaultExperiment")) {
    if (!readOptionalNumber(source, experiment, "startTime", description.startTime, error) ||
        !readOptionalNumber(source, experiment, "stopTime", description.stopTime, error) ||
        !readOptionalNumber(source, experiment, "stepSize", description.stepSize, error)) {
      return false;
    }
  }
  return true;
}

namespace {

// Fills variable from one ScalarVariable element. The name is read first because each later error
// cites it.
bool readVariable(const Source& source, const pugi::xml_node& element, ScalarVariable& variable,
                  std::string& error) {
  const std::string name = element.attribute("name").value();
  if (name.empty()) return fail(error, source, element, "ScalarVariable has no name");
  variable.name = name;
  const pugi::xml_attribute reference = element.attribute("valueReference");
  if (!reference || !parseUnsigned32(reference.value(), variable.valueReference)) {
    return fail(error, source, element, "variable " + name + " has no valid valueReference");
  }
  // The default applies only when the attribute is absent; one that is present but empty reaches
  // the check below and is refused. Variability works the same way.
  variable.causality = element.attribute("causality").as_string("local");
  if (!oneOf(variable.causality,
             {"parameter", "calculatedParameter", "input", "output", "local", "independent"})) {
    return fail(error, source, element,
                "variable " + name + " has the unknown causality " + variable.causality);
  }
  variable.variability = element.attribute("variability").as_string("continuous");
  if (!oneOf(variable.variability, {"constant", "fixed", "tunable", "discrete", "continuous"})) {
    return fail(error, source, element,
                "variable " + name + " has the unknown variability " + variable.variability);
  }

  // Empty when the attribute is absent; no default is worked out here.
  variable.initial = element.attribute("initial").value();

  pugi::xml_node typeElement;
  // These are the element names of FMI 2.0; VariableType also holds the types that only 3.0 has.
  for (const VariableType type : {VariableType::Real, VariableType::Integer, VariableType::Boolean,
                                  VariableType::String, VariableType::Enumeration}) {
    for (const pugi::xml_node child : element.children(typeName(type))) {
      // Catches a repeated type as well as two different ones: with Real and Integer children,
      // Real is taken first and Integer then finds typeElement set.
      if (typeElement) return fail(error, source, element, "variable " + name + " has two types");
      typeElement = child;
      variable.type = type;
    }
  }
  if (!typeElement) return fail(error, source, element, "variable " + name + " has no type");
  const pugi::xml_attribute start = typeElement.attribute("start");
  if (start) {
    // The start value is kept as text. The number parsed below only proves that the text fits the
    // type and is then dropped; a String start may be any text.
    variable.start = start.value();
    double value = 0.0;
    if (variable.type != VariableType::String &&
        !parseValue(variable.type, *variable.start, value)) {
      return fail(error, source, typeElement,
                  std::string(typeName(variable.type)) + " start of " + name +
                      " is not a valid value: " + *variable.start);
    }
  }
  return true;
}

// The variable of a 1-based index of ModelVariables, or null.
const pugi::xml_node* variableAt(const std::vector<pugi::xml_node>& elements, const char* text) {
  // Zero is refused before the subtraction, where it would wrap around. With three elements, 3
  // gives elements[2] and 4 gives null. The pointer leads into elements and holds only while that
  // vector is unchanged.
  fmi2ValueReference index = 0;
  if (!parseUnsigned32(text, index) || index == 0 || index > elements.size()) return nullptr;
  return &elements[index - 1];
}

// Each derivative names its state by the state's index.
bool readStates(const Source& source, const pugi::xml_node& root,
                const std::vector<pugi::xml_node>& elements, ModelDescription& description,
                std::string& error) {
  // pugixml returns null nodes for missing elements, so a unit without ModelStructure or
  // Derivatives simply has no states.
  for (const pugi::xml_node unknown :
       root.child("ModelStructure").child("Derivatives").children("Unknown")) {
    const pugi::xml_node* derivative = variableAt(elements, unknown.attribute("index").value());
    // Two steps lead to the state: an Unknown of index 2 picks elements[1], and derivative="1" on
    // that variable's Real element picks elements[0], the state. If the first step fails, state is
    // null too, and the one check below covers both.
    const pugi::xml_node* state =
        derivative == nullptr
            ? nullptr
            : variableAt(elements, derivative->child("Real").attribute("derivative").value());
    if (state == nullptr || !state->child("Real")) {
      return fail(error, source, unknown, "a derivative does not name a Real state");
    }
    const auto variable = [&](const pugi::xml_node* element) -> const ScalarVariable& {
      // The element's distance from the start of elements is also the variable's index, because
      // readVariables appends to both vectors together.
      return description.variables[static_cast<std::size_t>(element - elements.data())];
    };
    description.states.push_back(StateDerivative{variable(state).valueReference,
                                                 variable(derivative).valueReference,
                                                 variable(state).name, variable(derivative).name});
  }
  return true;
}

}  // namespace

namespace {

// The root element: an fmiModelDescription of version 2.0 or 3.0.
bool readVersion(const Source& source, const pugi::xml_node root, ModelDescription& description,
                 std::string& error) {
  if (std::strcmp(root.name(), "fmiModelDescription") != 0) {
    return fail(
        error, source, root,
        "the root element is <" + std::string(root.name()) + ">, not <fmiModelDescription>");
  }
  const pugi::xml_attribute version = root.attribute("fmiVersion");
  // The whole text has to match, so 2 or 3.0.1 is refused as well.
  const bool fmi2 = version && std::strcmp(version.value(), "2.0") == 0;
  const bool fmi3 = version && std::strcmp(version.value(), "3.0") == 0;
  if (!fmi2 && !fmi3) {
    return fail(error, source, root,
                "fmiVersion is " +
                    (version ? "\"" + std::string(version.value()) + "\"" : "missing") +
                    ", not \"2.0\" or \"3.0\"");
  }
  description.fmiVersion = fmi3 ? FmiVersion::fmi3 : FmiVersion::fmi2;
  return true;
}

// The FMI 2.0 root's guid.
bool readRoot(const Source& source, const pugi::xml_node root, ModelDescription& description,
              std::string& error) {
  description.modelName = root.attribute("modelName").value();
  // The guid is required, while an absent modelName just leaves an empty string.
  description.guid = root.attribute("guid").value();
  if (description.guid.empty()) return fail(error, source, root, "there is no guid");
  return true;
}

// The interfaces offered, their identifiers and capabilities, and the
// count of event indicators.
bool readInterfaces(const Source& source, const pugi::xml_node root, ModelDescription& description,
                    std::string& error) {
  const pugi::xml_node cs = root.child("CoSimulation");
  const pugi::xml_node me = root.child("ModelExchange");
  if (!cs && !me) {
    return fail(error, source, root, "the unit offers neither co-simulation nor model exchange");
  }
  // Only an interface that the unit offers needs an identifier; the null node of the other is
  // passed over.
  for (const pugi::xml_node element : {cs, me}) {
    if (element && !isCName(element.attribute("modelIdentifier").value())) {
      return fail(error, source, element, "modelIdentifier is missing or not a C name");
    }
  }
  description.coSimulation = static_cast<bool>(cs);
  description.modelExchange = static_cast<bool>(me);
  // Kept apart because the two interfaces may carry different identifiers. It is empty without
  // model exchange.
  description.modelExchangeIdentifier = me.attribute("modelIdentifier").value();
  // Co-simulation wins when both are offered: the main identifier and the two FMU state
  // capabilities then come from its element, not from the model exchange one.
  const pugi::xml_node first = cs ? cs : me;
  description.modelIdentifier = first.attribute("modelIdentifier").value();
  description.canGetAndSetFMUstate = first.attribute("canGetAndSetFMUstate").as_bool(false);
  description.canSerializeFMUstate = first.attribute("canSerializeFMUstate").as_bool(false);
  // Read from the model exchange element alone, as the variable step size is from the
  // co-simulation one. On a null node as_bool gives its default, so a capability of an interface
  // not offered is false.
  description.providesDirectionalDerivative =
      me.attribute("providesDirectionalDerivative").as_bool(false);
  description.canVaryStepSize =
      cs.attribute("canHandleVariableCommunicationStepSize").as_bool(false);
  const pugi::xml_attribute indicators = root.attribute("numberOfEventIndicators");
  // Stays 0 when the attribute is absent, which means no event indicators.
  fmi2ValueReference indicatorCount = 0;
  if (indicators && !parseUnsigned32(indicators.value(), indicatorCount)) {
    return fail(error, source, root, "numberOfEventIndicators is not a count");
  }
  description.numberOfEventIndicators = indicatorCount;
  return true;
}

// The variables, each name once; elements holds each one's element.
bool readVariables(const Source& source, const pugi::xml_node root, ModelDescription& description,
                   std::vector<pugi::xml_node>& elements, std::string& error) {
  for (const pugi::xml_node list : root.children("ModelVariables")) {
    for (const pugi::xml_node element : list.children("ScalarVariable")) {
      ScalarVariable variable{};
      if (!readVariable(source, element, variable, error)) return false;
      description.variables.push_back(std::move(variable));
      // Has to stay in step with the push to description.variables, since readStates uses one
      // index for both.
      elements.push_back(element);
    }
  }
  // Of two variables with one name, the later one is reported.
  indexByName(description);
  const std::vector<std::size_t>& order = description.byName;
  const auto& variables = description.variables;
  // The size, which is no valid index, stands for "no duplicate found".
  std::size_t twice = variables.size();
  for (std::size_t i = 1; i < order.size(); ++i) {
    // Sorting puts equal names side by side, so comparing neighbours finds every duplicate. With a
    // at 0 and 3 and b at 1 and 2, the order is 0, 3, 1, 2; the pairs give 3 and 2, and the
    // smaller, 2, is the first repetition in the document.
    if (variables[order[i - 1]].name == variables[order[i]].name) {
      twice = std::min(twice, std::max(order[i - 1], order[i]));
    }
  }
  if (twice < variables.size()) {
    return fail(error, source, elements[twice],
                "variable " + variables[twice].name + " is declared twice");
  }
  return true;
}

}  // namespace

// On false, description may already hold what was read before the failure, so the caller should
// use it only after true.
bool readModelDescription(std::string_view text, ModelDescription& description,
                          std::string& error) {
  description = ModelDescription{};
  const Source source{text};
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
  if (!parsed) {
    // A parse failure leaves no node to point at, so the line comes from the parser's own offset
    // and not through fail.
    error = "line " + std::to_string(source.lineAt(parsed.offset)) +
            ": not well-formed XML: " + parsed.description();
    return false;
  }
  const pugi::xml_node root = document.document_element();
  if (!readVersion(source, root, description, error)) return false;
  if (description.fmiVersion == FmiVersion::fmi3) {
    return readFmi3Description(source, root, description, error);
  }
  if (!readRoot(source, root, description, error) ||
      !readInterfaces(source, root, description, error) ||
      !readDefaultExperiment(source, root, description, error)) {
    return false;
  }
  // The nodes are handles into document, so they must not outlive this call.
  std::vector<pugi::xml_node> elements;  // of the variables, by index - 1
  return readVariables(source, root, description, elements, error) &&
         readStates(source, root, elements, description, error);
}

// Sorts indexes and leaves the variables in document order, which readStates counts on: the names
// speed, angle give byName 1, 0. The stable sort keeps variables of equal name in document order.
void indexByName(ModelDescription& description) {
  std::vector<std::size_t>& order = description.byName;
  const auto& variables = description.variables;
  order.clear();
  for (std::size_t i = 0; i < variables.size(); ++i) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return variables[a].name < variables[b].name;
  });
}

// The result is in document order. Its pointers lead into description.variables and become invalid
// when that vector grows or the description goes away.
std::vector<const ScalarVariable*> variablesOf(const ModelDescription& description,
                                               std::string_view causality) {
  std::vector<const ScalarVariable*> found;
  for (const ScalarVariable& variable : description.variables) {
    if (variable.causality == causality) found.push_back(&variable);
  }
  return found;
}

// A binary search through byName, so it finds names correctly only while that index matches the
// variables.
const ScalarVariable* findVariable(const ModelDescription& description, std::string_view name) {
  const auto& variables = description.variables;
  const auto found = std::lower_bound(
      description.byName.begin(), description.byName.end(), name,
      [&](std::size_t index, std::string_view key) { return variables[index].name < key; });
  // lower_bound gives the first name not less than the one sought, which may be a different name
  // or the end; the end is tested first because it cannot be dereferenced.
  if (found == description.byName.end() || variables[*found].name != name) return nullptr;
  return &variables[*found];
}

// Writes a control byte as an escape, a line break as \x0A for example. Bytes from 0x80 up pass
// unchanged, so UTF-8 text stays readable. A backslash is not escaped, so the result is for
// showing and cannot be turned back reliably.
std::string printable(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += hex[byte >> 4];
      shown += hex[byte & 0x0F];
    } else {
      shown += c;
    }
  }
  return shown;
}

const char* typeName(VariableType type) {
  // Indexed by the enumerator's value, so the order here has to follow VariableType. readVariable
  // also looks up XML elements by the first five names, so they are more than display text.
  static constexpr const char* names[variableTypeCount] = {
      "Real",  "Integer", "Boolean", "String", "Enumeration", "Float32", "Float64", "Int8", "UInt8",
      "Int16", "UInt16",  "Int32",   "UInt32", "Int64",       "UInt64",  "Binary",  "Clock"};
  const auto index = static_cast<std::size_t>(type);
  return index < variableTypeCount ? names[index] : "?";
}

// True for the types that parseValue can turn into a number, Boolean and Enumeration among them.
bool isNumeric(VariableType type) {
  return type != VariableType::String && type != VariableType::Binary &&
         type != VariableType::Clock;
}

namespace {

// A whole decimal number within [low, high], compared before it becomes a
// double; the bounds are ones a double holds exactly.
bool parseBounded(std::string_view text, std::int64_t low, std::int64_t high, double& value) {
  const bool negative = !text.empty() && text.front() == '-';
  // One sign at most is removed; in +-5 the second sign then fails the digit test, and a sign
  // alone leaves nothing and is refused.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  // Sixteen digits stay far below the limit of int64_t, so the loop cannot overflow, and 2^53 =
  // 9007199254740992 just fits. Leading zeros count towards the sixteen.
  if (text.empty() || text.size() > 16) return false;
  std::int64_t parsed = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + (c - '0');
  }
  if (negative) parsed = -parsed;
  // For Int8, -129 is parsed as 129, negated and refused, being below -128.
  if (parsed < low || parsed > high) return false;
  value = static_cast<double>(parsed);
  return true;
}

// 2^53: the 64-bit integers up to it are held exactly.
constexpr std::int64_t exactInteger = std::int64_t{1} << 53;

}  // namespace

// Checks text against the type's range and gives its number as a double, whatever the type. After
// false, value is not to be used, since a case may have written it before refusing.
bool parseValue(VariableType type, std::string_view text, double& value) {
  int integer = 0;
  bool boolean = false;
  switch (type) {
    case VariableType::Real:
    case VariableType::Float64:
      return parseNumber(text, value);
    case VariableType::Float32:
      // 1e39 fits a double but not a float and is refused. The comparison also fails for infinity
      // and for NaN.
      return parseNumber(text, value) && std::fabs(value) <= FLT_MAX;
    case VariableType::Integer:
    case VariableType::Enumeration:
      if (!parseInteger32(text, integer)) return false;
      value = integer;
      return true;
    case VariableType::Int8:
      return parseBounded(text, INT8_MIN, INT8_MAX, value);
    case VariableType::UInt8:
      return parseBounded(text, 0, UINT8_MAX, value);
    case VariableType::Int16:
      return parseBounded(text, INT16_MIN, INT16_MAX, value);
    case VariableType::UInt16:
      return parseBounded(text, 0, UINT16_MAX, value);
    case VariableType::Int32:
      return parseBounded(text, INT32_MIN, INT32_MAX, value);
    case VariableType::UInt32:
      return parseBounded(text, 0, UINT32_MAX, value);
    case VariableType::Int64:
      // Narrower than the type itself: 9007199254740993, 2^53 + 1, has no double of its own and
      // would silently change, so it is refused.
      return parseBounded(text, -exactInteger, exactInteger, value);
    case VariableType::UInt64:
      return parseBounded(text, 0, exactInteger, value);
    case VariableType::Boolean:
      if (!parseBoolean(text, boolean)) return false;
      value = boolean ? 1.0 : 0.0;
      return true;
    case VariableType::String:
    case VariableType::Binary:
    case VariableType::Clock:
      // These types have no number, so the answer is false for any text; readVariable therefore
      // does not ask for a String.
      break;
  }
  return false;
}
