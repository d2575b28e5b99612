/*
 * Parses the XML text into a list of elements that are reached by index, then picks out and checks
 * what a ModelDescription holds: the root's attributes, the co-simulation identifier, the default
 * experiment and the variables. The first failed check ends the reading, and its message travels
 * up through the bool results. After a failure the description may be partly filled, so it is of
 * use only when the result is true. variablesOf then selects from the finished description.
 */
#include "model_description.h"

#include "numbers.h"
#include "xml_reader.h"

namespace {

// The result is false in every case, so that a check can set the error and leave its function in
// one return statement.
bool fail(std::string& error, const XmlElement& element, const std::string& message) {
  error = "line " + std::to_string(element.line) + ": " + message;
  return false;
}

// The standard requires a model identifier usable as a C function prefix
// and as a file name; anything else could reach outside binaries/.
bool isCName(const std::string& text) {
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    // A digit may stand anywhere but first: tank2 passes, 2tank does not. The ranges above admit
    // ASCII letters only, whatever the locale.
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

// An absent attribute is no error and leaves out as it was; only one that is present but not a
// number fails.
bool readOptionalNumber(const XmlElement& element, const char* name, std::optional<double>& out,
                        std::string& error) {
  const std::string* text = findAttribute(element, name);
  if (text == nullptr) return true;
  double value = 0.0;
  if (!parseNumber(*text, value)) {
    return fail(error, element, element.name + " " + name + " is not a number: " + *text);
  }
  out = value;
  return true;
}

bool readVariable(const XmlDocument& document, int index, ScalarVariable& variable,
                  std::string& error) {
  const XmlElement& element = document.elements[index];
  const std::string* name = findAttribute(element, "name");
  if (name == nullptr || name->empty()) return fail(error, element, "ScalarVariable has no name");
  variable.name = *name;
  const std::string* reference = findAttribute(element, "valueReference");
  if (reference == nullptr || !parseUnsigned32(*reference, variable.valueReference)) {
    return fail(error, element, "variable " + *name + " has no valid valueReference");
  }
  const std::string* causality = findAttribute(element, "causality");
  variable.causality = causality != nullptr ? *causality : "local";

  // Goes through all five type names and remembers the child found, so a second type element fails
  // whether it repeats the first one's name or has another.
  int typeElement = -1;
  for (const char* type : {"Real", "Integer", "Boolean", "String", "Enumeration"}) {
    for (const int child : childrenNamed(document, index, type)) {
      if (typeElement >= 0) return fail(error, element, "variable " + *name + " has two types");
      typeElement = child;
      variable.type = type;
    }
  }
  if (typeElement < 0) return fail(error, element, "variable " + *name + " has no type");
  // The start value sits on the type element, not on the ScalarVariable. For the other types it is
  // not read and start stays empty.
  if (variable.type == "Real") {
    return readOptionalNumber(document.elements[typeElement], "start", variable.start, error);
  }
  return true;
}

}  // namespace

bool readModelDescription(std::string_view text, ModelDescription& description,
                          std::string& error) {
  // Clears what an earlier read left, since variables are appended and absent optional values are
  // not written.
  description = ModelDescription{};
  XmlDocument document;
  if (!readXml(text, document, error)) return false;
  const XmlElement& root = document.elements[0];
  if (root.name != "fmiModelDescription") {
    return fail(error, root, "the root element is <" + root.name + ">, not <fmiModelDescription>");
  }
  const std::string* version = findAttribute(root, "fmiVersion");
  if (version == nullptr || *version != "2.0") {
    return fail(
        error, root,
        "fmiVersion is " + (version ? "\"" + *version + "\"" : "missing") + ", not \"2.0\"");
  }
  const std::string* modelName = findAttribute(root, "modelName");
  if (modelName != nullptr) description.modelName = *modelName;
  const std::string* guid = findAttribute(root, "guid");
  if (guid == nullptr || guid->empty()) return fail(error, root, "there is no guid");
  description.guid = *guid;

  const std::vector<int> coSimulation = childrenNamed(document, 0, "CoSimulation");
  if (coSimulation.empty()) return fail(error, root, "the unit does not offer co-simulation");
  const XmlElement& cs = document.elements[coSimulation[0]];
  const std::string* identifier = findAttribute(cs, "modelIdentifier");
  if (identifier == nullptr || !isCName(*identifier)) {
    return fail(error, cs, "modelIdentifier is missing or not a C name");
  }
  description.modelIdentifier = *identifier;

  // Should the element occur more than once, a later one replaces just the values it gives.
  for (const int index : childrenNamed(document, 0, "DefaultExperiment")) {
    const XmlElement& experiment = document.elements[index];
    if (!readOptionalNumber(experiment, "startTime", description.startTime, error) ||
        !readOptionalNumber(experiment, "stopTime", description.stopTime, error) ||
        !readOptionalNumber(experiment, "stepSize", description.stepSize, error)) {
      return false;
    }
  }

  for (const int list : childrenNamed(document, 0, "ModelVariables")) {
    for (const int index : childrenNamed(document, list, "ScalarVariable")) {
      ScalarVariable variable{};
      if (!readVariable(document, index, variable, error)) return false;
      description.variables.push_back(std::move(variable));
    }
  }
  return true;
}

// The pointers lead into description.variables, so they hold only while the description lives and
// that vector is not changed. A causality that no variable has gives an empty result.
std::vector<const ScalarVariable*> variablesOf(const ModelDescription& description,
                                               std::string_view causality) {
  std::vector<const ScalarVariable*> found;
  for (const ScalarVariable& variable : description.variables) {
    if (variable.causality == causality) found.push_back(&variable);
  }
  return found;
}
