// The reading of an FMI 3.0 description: its variables by type element,
// arrays one variable per element, and its ModelStructure by value
// reference.
#include <algorithm>
#include <map>

#include "files/numbers.h"
#include "fmi3_types.h"
#include "unit/description_reading.h"

namespace {

constexpr VariableType fmi3Types[] = {
    VariableType::Float32, VariableType::Float64,     VariableType::Int8,    VariableType::UInt8,
    VariableType::Int16,   VariableType::UInt16,      VariableType::Int32,   VariableType::UInt32,
    VariableType::Int64,   VariableType::UInt64,      VariableType::Boolean, VariableType::String,
    VariableType::Binary,  VariableType::Enumeration, VariableType::Clock};

// More elements than this in one array is a broken description, not a model.
constexpr std::size_t maxArrayElements = std::size_t{1} << 20;

// A variable as declared: its element, and its elements in variables.
struct Declared {
  // Read again later for its causality, its derivative and the line of an error, so the parsed
  // document must outlive the reading.
  pugi::xml_node element;
  // Index of its first element in the description's variables; the others follow it directly.
  std::size_t first;
  // 1 for a scalar, the product of the dimensions for an array, and 0 when a dimension is 0.
  std::size_t count;
};

struct Reading {
  const Source& source;
  ModelDescription& description;
  std::string& error;
  std::vector<Declared> declared;
  // Holds indices rather than pointers, since declared moves its entries as it grows.
  std::map<fmi3ValueReference, std::size_t> byReference;  // into declared
};

bool typeOf(const char* name, VariableType& type) {
  for (const VariableType candidate : fmi3Types) {
    if (std::string_view(typeName(candidate)) == name) {
      type = candidate;
      return true;
    }
  }
  return false;
}

bool readRoot(Reading& r, const pugi::xml_node root) {
  r.description.modelName = root.attribute("modelName").value();
  // The FMI 3.0 token takes the place of the guid, so later code reads one field for both
  // versions.
  r.description.guid = root.attribute("instantiationToken").value();
  if (r.description.guid.empty()) {
    return fail(r.error, r.source, root, "there is no instantiationToken");
  }
  return true;
}

bool readInterfaces(Reading& r, const pugi::xml_node root) {
  ModelDescription& d = r.description;
  const pugi::xml_node cs = root.child("CoSimulation");
  const pugi::xml_node me = root.child("ModelExchange");
  if (!cs && !me) {
    return fail(r.error, r.source, root,
                "the unit offers neither co-simulation nor model exchange");
  }
  // pugixml gives an empty node for an absent element, so only the interfaces present are checked.
  for (const pugi::xml_node element : {cs, me}) {
    if (element && !isCName(element.attribute("modelIdentifier").value())) {
      return fail(r.error, r.source, element, "modelIdentifier is missing or not a C name");
    }
  }
  d.coSimulation = static_cast<bool>(cs);
  d.modelExchange = static_cast<bool>(me);
  d.modelExchangeIdentifier = me.attribute("modelIdentifier").value();
  // With both interfaces, the identifier and the state capabilities are those of co-simulation;
  // model exchange supplies them only when it stands alone. Attributes read from an absent element
  // give an empty text or the default false.
  const pugi::xml_node first = cs ? cs : me;
  d.modelIdentifier = first.attribute("modelIdentifier").value();
  d.canGetAndSetFMUstate = first.attribute("canGetAndSetFMUState").as_bool(false);
  d.canSerializeFMUstate = first.attribute("canSerializeFMUState").as_bool(false);
  d.providesDirectionalDerivative = me.attribute("providesDirectionalDerivatives").as_bool(false);
  d.canVaryStepSize = cs.attribute("canHandleVariableCommunicationStepSize").as_bool(false);
  d.hasEventMode = cs.attribute("hasEventMode").as_bool(false);
  d.mightReturnEarly = cs.attribute("mightReturnEarlyFromDoStep").as_bool(false);
  return true;
}

// The structural parameter's start, as a size.
bool structuralSize(Reading& r, const pugi::xml_node dimension, std::size_t& size) {
  const pugi::xml_attribute start = dimension.attribute("start");
  const pugi::xml_attribute reference = dimension.attribute("valueReference");
  std::uint32_t value = 0;
  // A start written on the Dimension itself wins over a valueReference.
  if (start) {
    if (!parseUnsigned32(start.value(), value)) {
      return fail(r.error, r.source, dimension,
                  std::string("Dimension start is not a size: ") + start.value());
    }
    size = value;
    return true;
  }
  fmi3ValueReference vr = 0;
  // A missing or malformed reference ends up as end(), like an unknown one, so one check below
  // covers all three. byReference holds only the variables read so far, which is why the parameter
  // has to be declared before the array it sizes.
  const auto found = reference && parseUnsigned32(reference.value(), vr) ? r.byReference.find(vr)
                                                                         : r.byReference.end();
  if (found == r.byReference.end() ||
      std::string_view(r.declared[found->second].element.attribute("causality").value()) !=
          "structuralParameter") {
    return fail(r.error, r.source, dimension,
                "Dimension names no structural parameter declared before it");
  }
  // The size is fixed here from the parameter's start: a Dimension naming a parameter with start 3
  // gives 3 elements.
  const ScalarVariable& parameter = r.description.variables[r.declared[found->second].first];
  if (!parameter.start || !parseUnsigned32(*parameter.start, value)) {
    return fail(r.error, r.source, dimension,
                "Dimension's structural parameter " + parameter.name + " has no size as start");
  }
  size = value;
  return true;
}

// The start's values, as many as the variable's elements, or none.
bool splitStart(Reading& r, const pugi::xml_node typeElement, const std::string& name,
                std::size_t count, std::vector<std::string>& values) {
  const pugi::xml_attribute start = typeElement.attribute("start");
  if (!start) return true;
  const std::string_view text = start.value();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t begin = text.find_first_not_of(" \t\r\n", at);
    if (begin == std::string_view::npos) break;
    // The last value has no blank after it, so find_first_of gives npos and min brings that back
    // to the end of the text.
    const std::size_t end = std::min(text.find_first_of(" \t\r\n", begin), text.size());
    values.emplace_back(text.substr(begin, end - begin));
    at = end;
  }
  // One value is not spread over an array: "0" for 3 elements fails, while "1 2 3" fits. An empty
  // start has no values and so fits only an array without elements.
  if (values.size() != count) {
    return fail(r.error, r.source, typeElement,
                "the start of " + name + " has " + std::to_string(values.size()) +
                    " values for its " + std::to_string(count) + " elements");
  }
  return true;
}

// "[2,3]" for element 5 of a 3 by 3 array.
std::string elementSuffix(const std::vector<std::size_t>& sizes, std::size_t element) {
  std::vector<std::size_t> indices(sizes.size(), 0);
  // Works from the last dimension, which varies fastest. For element 5 of 3 by 3, the last index
  // is 5 % 3 + 1 = 3 and 5 / 3 leaves 1; the first is then 1 % 3 + 1 = 2. No size may be 0, which
  // holds because the caller's loop does not run for an empty array.
  for (std::size_t i = sizes.size(); i-- > 0;) {
    indices[i] = element % sizes[i] + 1;
    element /= sizes[i];
  }
  std::string suffix = "[";
  for (std::size_t i = 0; i < indices.size(); ++i) {
    suffix += (i > 0 ? "," : "") + std::to_string(indices[i]);
  }
  return suffix + "]";
}

bool readVariable(Reading& r, const pugi::xml_node element) {
  ScalarVariable v{};
  const std::string name = element.attribute("name").value();
  if (!typeOf(element.name(), v.type)) {
    return fail(r.error, r.source, element,
                "<" + std::string(element.name()) + "> is no FMI 3.0 variable type");
  }
  if (name.empty()) return fail(r.error, r.source, element, "a variable has no name");
  v.name = name;
  const pugi::xml_attribute reference = element.attribute("valueReference");
  if (!reference || !parseUnsigned32(reference.value(), v.valueReference)) {
    return fail(r.error, r.source, element, "variable " + name + " has no valid valueReference");
  }
  // Checked before anything is stored, since byReference can lead to only one declaration per
  // reference.
  if (r.byReference.count(v.valueReference) != 0) {
    return fail(r.error, r.source, element,
                "variable " + name + " has the valueReference of another");
  }
  v.causality = element.attribute("causality").as_string("local");
  if (!oneOf(v.causality, {"parameter", "calculatedParameter", "input", "output", "local",
                           "independent", "structuralParameter"})) {
    return fail(r.error, r.source, element,
                "variable " + name + " has the unknown causality " + v.causality);
  }
  const bool floating = isFloat(v.type);
  v.variability = element.attribute("variability").as_string(floating ? "continuous" : "discrete");
  if (!oneOf(v.variability, {"constant", "fixed", "tunable", "discrete", "continuous"})) {
    return fail(r.error, r.source, element,
                "variable " + name + " has the unknown variability " + v.variability);
  }
  v.initial = element.attribute("initial").value();

  std::vector<std::size_t> sizes;
  std::size_t count = 1;
  for (const pugi::xml_node dimension : element.children("Dimension")) {
    std::size_t size = 0;
    if (!structuralSize(r, dimension, size)) return false;
    sizes.push_back(size);
    // Dividing before multiplying keeps the product from overflowing. Sizes 3 and 4 give 12; with
    // 2000 elements so far and a size of 1000, the limit 1048576 / 1000 = 1048 is below 2000, so
    // count becomes 1048577, one over the limit, and stays there through further sizes. A size of
    // 0 anywhere makes the count 0.
    count = size == 0 ? 0 : (count > maxArrayElements / size ? maxArrayElements + 1 : count * size);
  }
  if (count > maxArrayElements) {
    return fail(
        r.error, r.source, element,
        "variable " + name + " has more than " + std::to_string(maxArrayElements) + " elements");
  }
  std::vector<std::string> starts;
  // A scalar has count 1, so it takes exactly one value. For a type that isNumeric turns down, the
  // start is not read and v.start stays unset.
  if (isNumeric(v.type) && !splitStart(r, element, name, count, starts)) return false;
  for (const std::string& start : starts) {
    double value = 0.0;
    // The number only proves that the text is valid; the variable keeps the text itself.
    if (!parseValue(v.type, start, value)) {
      return fail(
          r.error, r.source, element,
          std::string(typeName(v.type)) + " start of " + name + " is not a valid value: " + start);
    }
  }
  // Both sizes are taken before their vectors grow, so they are the indices that the new
  // declaration and its first element will get. Registering only after the dimensions are read
  // also keeps an array from naming itself as its size.
  r.byReference[v.valueReference] = r.declared.size();
  r.declared.push_back(Declared{element, r.description.variables.size(), count});
  // Decided by the dimensions and not by count: an array of one element is still named with "[1]"
  // and carries its arraySize.
  if (sizes.empty()) {
    if (!starts.empty()) v.start = starts[0];
    r.description.variables.push_back(std::move(v));
    return true;
  }
  // The elements share the array's valueReference, so element is what tells them apart.
  for (std::size_t i = 0; i < count; ++i) {
    ScalarVariable e = v;
    e.name = name + elementSuffix(sizes, i);
    e.arraySize = count;
    e.element = i;
    if (!starts.empty()) e.start = starts[i];
    r.description.variables.push_back(std::move(e));
  }
  return true;
}

bool readVariables(Reading& r, const pugi::xml_node root) {
  for (const pugi::xml_node list : root.children("ModelVariables")) {
    for (const pugi::xml_node element : list.children()) {
      if (element.type() == pugi::node_element && !readVariable(r, element)) return false;
    }
  }
  // Names are compared only once all variables are in, because an array's element may clash with a
  // scalar that is itself named like "a[1]". The loop relies on byName putting equal names side by
  // side.
  indexByName(r.description);
  const std::vector<std::size_t>& order = r.description.byName;
  const auto& variables = r.description.variables;
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (variables[order[i - 1]].name != variables[order[i]].name) continue;
    // The higher index was declared later, so the error points at the repetition and not at the
    // first use. The index may lie inside an array, hence the search for the declaration whose
    // range holds it.
    const std::size_t later = std::max(order[i - 1], order[i]);
    for (const Declared& d : r.declared) {
      if (later >= d.first && later < d.first + d.count) {
        return fail(r.error, r.source, d.element,
                    "variable " + variables[later].name + " is declared twice");
      }
    }
  }
  return true;
}

// The variable an element of ModelStructure names, or null.
const Declared* named(Reading& r, const pugi::xml_node unknown) {
  fmi3ValueReference vr = 0;
  if (!parseUnsigned32(unknown.attribute("valueReference").value(), vr)) return nullptr;
  const auto found = r.byReference.find(vr);
  // The pointer stays valid only while declared does not grow, so this is for use after
  // readVariables.
  return found == r.byReference.end() ? nullptr : &r.declared[found->second];
}

bool readStructure(Reading& r, const pugi::xml_node root) {
  ModelDescription& d = r.description;
  // Without a ModelStructure the loop has nothing to visit, and the description ends up with no
  // states and no event indicators.
  for (const pugi::xml_node unknown : root.child("ModelStructure").children()) {
    if (unknown.type() != pugi::node_element) continue;
    const std::string_view kind = unknown.name();
    if (!oneOf(kind, {"Output", "ContinuousStateDerivative", "ClockedState", "InitialUnknown",
                      "EventIndicator"})) {
      return fail(r.error, r.source, unknown,
                  "<" + std::string(kind) + "> is no element of ModelStructure");
    }
    const Declared* variable = named(r, unknown);
    if (variable == nullptr) {
      return fail(r.error, r.source, unknown,
                  "<" + std::string(kind) + "> names no variable by its valueReference");
    }
    // An array counts once per element, so an indicator of 3 elements adds 3.
    if (kind == "EventIndicator") d.numberOfEventIndicators += variable->count;
    if (kind != "ContinuousStateDerivative") continue;
    fmi3ValueReference stateReference = 0;
    // The derivative attribute holds the state's valueReference; a missing or malformed one is
    // treated like one that names no variable.
    const auto state =
        parseUnsigned32(variable->element.attribute("derivative").value(), stateReference)
            ? r.byReference.find(stateReference)
            : r.byReference.end();
    // One element's type stands for the whole array, as all are copies of one declaration.
    const ScalarVariable& derivative = d.variables[variable->first];
    if (!isFloat(derivative.type) || state == r.byReference.end() ||
        !isFloat(d.variables[r.declared[state->second].first].type) ||
        r.declared[state->second].count != variable->count) {
      return fail(r.error, r.source, unknown, "a derivative does not name a float state");
    }
    const Declared& s = r.declared[state->second];
    // Element i of the derivative belongs to element i of the state, which is why their counts had
    // to match. A state x of 2 elements gives two entries, x[1] and x[2], with the same pair of
    // references. The states keep the order of ModelStructure.
    for (std::size_t i = 0; i < variable->count; ++i) {
      const ScalarVariable& x = d.variables[s.first + i];
      const ScalarVariable& dx = d.variables[variable->first + i];
      d.states.push_back(StateDerivative{x.valueReference, dx.valueReference, x.name, dx.name});
    }
  }
  return true;
}

}  // namespace

bool readFmi3Description(const Source& source, const pugi::xml_node root,
                         ModelDescription& description, std::string& error) {
  Reading r{source, description, error, {}, {}};
  // The order matters: readStructure looks up what readVariables has declared. The first step that
  // fails ends the chain, so its error is the one reported, and description may then be partly
  // filled.
  return readRoot(r, root) && readInterfaces(r, root) &&
         readDefaultExperiment(source, root, description, error) && readVariables(r, root) &&
         readStructure(r, root);
}
