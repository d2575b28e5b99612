// ostrel-host's description reader on any text: it never crashes, refuses
// in one line that gives the line, and in a description it accepts every
// variable is found by its name and start values fit their types.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "unit/model_description.h"

namespace {

void check(bool property) {
  if (!property) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ModelDescription description;
  std::string error;
  if (!readModelDescription(text, description, error)) {
    check(error.rfind("line ", 0) == 0 && error.find('\n') == std::string::npos);
    return 0;
  }
  check(!description.guid.empty() && !description.modelIdentifier.empty());
  for (const ScalarVariable& variable : description.variables) {
    check(findVariable(description, variable.name) == &variable);
    double value = 0.0;
    if (variable.start && variable.type != VariableType::String) {
      check(parseValue(variable.type, *variable.start, value));
    }
  }
  return 0;
}
