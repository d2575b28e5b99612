// What the host takes from a unit's modelDescription.xml.
#ifndef OSTREL_HOST_MODEL_DESCRIPTION_H
#define OSTREL_HOST_MODEL_DESCRIPTION_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fmi2_types.h"

struct ScalarVariable {
  std::string name;
  fmi2ValueReference valueReference;
  std::string causality;        // "local" when the attribute is absent
  std::string type;             // the type element: Real, Integer, Boolean, String, Enumeration
  std::optional<double> start;  // a Real's start value
};

struct ModelDescription {
  std::string modelName;
  std::string guid;
  std::string modelIdentifier;  // of the CoSimulation element
  std::optional<double> startTime;
  std::optional<double> stopTime;
  std::optional<double> stepSize;
  std::vector<ScalarVariable> variables;
};

// Reads an FMI 2.0 co-simulation model description. Returns false, with a
// one-line error, when the text is not well-formed, is not FMI 2.0, has no
// CoSimulation element or a model identifier that is not a C name, or has a
// variable without a name, a valid value reference or a type.
bool readModelDescription(std::string_view text, ModelDescription& description, std::string& error);

// The variables of a causality, in document order.
std::vector<const ScalarVariable*> variablesOf(const ModelDescription& description,
                                               std::string_view causality);

#endif
