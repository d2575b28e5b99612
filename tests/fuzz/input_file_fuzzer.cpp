// ostrel-host's input-file reader on any text: it never crashes, refuses in
// one line, and a table it accepts has non-decreasing times and gives, at
// any time, a finite Real and a held value of every other type.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "run/input_file.h"

namespace {

ModelDescription inputsOfEveryType() {
  ModelDescription d;
  const VariableType types[] = {VariableType::Real, VariableType::Integer, VariableType::Boolean,
                                VariableType::Enumeration, VariableType::String};
  // The comma, quotes and line break in these names are characters that CSV text has to quote, so
  // matching headers exercise the reader's quoting.
  const char* names[] = {"r", "i,j", "b \"q\"", "e\nf", "s"};
  for (int k = 0; k < 5; ++k) {
    d.variables.push_back(ScalarVariable{names[k], static_cast<fmi2ValueReference>(k), "input",
                                         "continuous", types[k], std::nullopt, ""});
  }
  // An output beside the inputs lets a header name a variable that exists but is not an input.
  d.variables.push_back(
      ScalarVariable{"out", 9, "output", "continuous", VariableType::Real, std::nullopt, ""});
  indexByName(d);
  return d;
}

void check(bool property) {
  if (!property) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ModelDescription description = inputsOfEveryType();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  InputTable table;
  std::string error;
  if (!readInputText(in, "input.csv", description, table, error)) {
    check(!error.empty() && error.find('\n') == std::string::npos);
    return 0;
  }
  check(!table.times.empty());
  for (std::size_t i = 1; i < table.times.size(); ++i) check(table.times[i - 1] <= table.times[i]);
  const double first = table.times.front();
  const double last = table.times.back();
  for (const InputColumn& column : table.columns) {
    check(column.values.size() == table.times.size());
    // Samples before, at, between and after the table's ends. Halving each end first avoids
    // overflow: with both at 1e308 their sum would be infinite, while the halves add up to 1e308.
    for (const double time : {first - 1.0, first, first / 2 + last / 2, last, last + 1.0}) {
      const double value = inputValueAt(table, column, time);
      check(std::isfinite(value));
      if (column.variable->type != VariableType::Real) {
        // A value that is not Real must equal one of the column's entries. Between 1 and 2, an
        // interpolated 1.5 would fail.
        bool held = false;
        for (const double v : column.values) held = held || v == value;
        check(held);
      }
    }
  }
  return 0;
}
