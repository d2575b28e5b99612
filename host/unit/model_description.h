// What the host takes from a unit's modelDescription.xml.
#ifndef OSTREL_HOST_MODEL_DESCRIPTION_H
#define OSTREL_HOST_MODEL_DESCRIPTION_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fmi2_types.h"

// The types of both versions' elements: FMI 2.0 has the first five, FMI 3.0
// Boolean, String and Enumeration of those and the rest.
enum class VariableType {
  Real,
  Integer,
  Boolean,
  String,
  Enumeration,
  Float32,
  Float64,
  Int8,
  UInt8,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Binary,
  Clock,
};
constexpr std::size_t variableTypeCount = 17;

enum class FmiVersion { fmi2, fmi3 };

struct ScalarVariable {
  std::string name;
  fmi2ValueReference valueReference;
  std::string causality;    // "local" when the attribute is absent
  std::string variability;  // "continuous" when absent
  VariableType type;
  std::optional<std::string> start;  // as written; checked against the type
  std::string initial;               // as written; empty when absent
  // An FMI 3.0 array is read as one variable per element, named name[i] or
  // name[i,j] (from 1, the last index running fastest), each with the
  // array's value reference; its elements lie one after another.
  std::size_t arraySize = 0;  // the array's elements; 0: a scalar
  std::size_t element = 0;    // this one's place among them
};

// A continuous state and its derivative, by value reference, with their
// names for messages.
struct StateDerivative {
  fmi2ValueReference state;
  fmi2ValueReference derivative;
  std::string stateName;
  std::string derivativeName;
};

struct ModelDescription {
  FmiVersion fmiVersion = FmiVersion::fmi2;
  std::string modelName;
  std::string guid;             // FMI 3.0's instantiationToken
  std::string modelIdentifier;  // of the CoSimulation element, else of ModelExchange
  bool coSimulation = false;
  bool modelExchange = false;
  std::string modelExchangeIdentifier;
  bool providesDirectionalDerivative = false;  // to a Model Exchange master
  std::size_t numberOfEventIndicators = 0;
  std::vector<StateDerivative> states;  // in the order of ModelStructure/Derivatives
  bool canGetAndSetFMUstate = false;
  bool canSerializeFMUstate = false;
  bool canVaryStepSize = false;  // canHandleVariableCommunicationStepSize, in co-simulation
  // FMI 3.0 co-simulation: hasEventMode and mightReturnEarlyFromDoStep.
  bool hasEventMode = false;
  bool mightReturnEarly = false;
  std::optional<double> startTime;
  std::optional<double> stopTime;
  std::optional<double> stepSize;
  std::vector<ScalarVariable> variables;
  // Indices into variables, sorted by name, for findVariable.
  std::vector<std::size_t> byName;
};

// Reads an FMI 2.0 or FMI 3.0 model description. Returns false, with a
// one-line error that begins with "line N: ", when the text is not
// well-formed XML, is neither FMI 2.0 nor FMI 3.0, has neither a CoSimulation nor a ModelExchange
// element, has a model identifier that is not a C name, a derivative that names no Real variable or
// a bad numberOfEventIndicators, or has a variable without a name, a valid value reference or
// exactly one type, with a causality or variability the standard does not know, or with a start
// value that its type cannot hold.
bool readModelDescription(std::string_view text, ModelDescription& description, std::string& error);

// The variables of a causality, in document order.
std::vector<const ScalarVariable*> variablesOf(const ModelDescription& description,
                                               std::string_view causality);

// Sorts byName, once the variables are in place: findVariable then takes
// log n, and a large description is read in n log n.
void indexByName(ModelDescription& description);

// The variable of that name, or null (the first of that name).
const ScalarVariable* findVariable(const ModelDescription& description, std::string_view name);

// A value of a type the host reads and writes, from its text: a Real,
// Float64 or Float32 as a finite decimal (a Float32 within its range), an
// Integer or Enumeration as a 32-bit integer, the FMI 3.0 integers in their
// ranges (64-bit ones up to 2^53, which a double holds exactly), a Boolean as true, false, 1 or 0
// (held as 1 or 0). False for a String, Binary or Clock and for a text the
// type cannot hold.
bool parseValue(VariableType type, std::string_view text, double& value);

// The text with its control characters written as \xNN, so that a name
// or value quoted in a message keeps it on one line.
std::string printable(std::string_view text);

// "Real", "Integer", ...: the name of the type's element.
const char* typeName(VariableType type);

// Real, Float64 or Float32.
inline bool isFloat(VariableType type) {
  return type == VariableType::Real || type == VariableType::Float64 ||
         type == VariableType::Float32;
}
// What the host can write as a number: all but String, Binary and Clock.
bool isNumeric(VariableType type);

#endif
