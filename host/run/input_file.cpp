/*
 * Reads a CSV table of input values over time and looks up an input's value at a given time. The
 * header fixes the columns; the rows after it are matched to them by position and share one list
 * of times. Reading stops at the first bad record, and the table may then be partly filled, so use
 * it only after a true return. The lookup relies on what a successful read leaves: at least one
 * row, no time below the one before it, and a value in each column for each time.
 */
#include "run/input_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "files/csv_field.h"
#include "files/numbers.h"

namespace {

constexpr char byteOrderMark[] = "\xEF\xBB\xBF";

bool readHeader(const std::vector<std::string>& names, const ModelDescription& description,
                InputTable& table, std::string& error) {
  if (names[0].rfind(byteOrderMark, 0) == 0) {
    error = "it begins with a byte order mark (UTF-8 BOM); the header must begin with time";
    return false;
  }
  if (names[0] != "time") {
    error = "its header must begin with time, not '" + names[0] + "'";
    return false;
  }
  for (std::size_t i = 1; i < names.size(); ++i) {
    const ScalarVariable* variable = findVariable(description, names[i]);
    if (variable == nullptr || variable->causality != "input") {
      error = "its header names '" + names[i] + "', which is not an input of the unit";
      return false;
    }
    if (!isNumeric(variable->type)) {
      error = "its header names " + names[i] + ", a " + typeName(variable->type) +
              " input, which the host leaves alone";
      return false;
    }
    for (const InputColumn& column : table.columns) {
      if (column.variable == variable) {
        error = "its header names " + names[i] + " twice";
        return false;
      }
    }
    // Columns keep the header's order without time, so column i belongs to field i + 1 of a row.
    table.columns.push_back(InputColumn{variable, {}});
  }
  return true;
}

bool readRow(const std::vector<std::string>& fields, InputTable& table, std::string& error) {
  if (fields.size() != table.columns.size() + 1) {
    error = "it has " + std::to_string(fields.size()) + " fields, the header " +
            std::to_string(table.columns.size() + 1);
    return false;
  }
  double time = 0.0;
  if (!parseNumber(fields[0], time)) {
    error = "its time '" + fields[0] + "' is not a number";
    return false;
  }
  // Equal times are let through: two rows at one time describe a jump.
  if (!table.times.empty() && time < table.times.back()) {
    error = "its time " + fields[0] + " lies before the time of the row above";
    return false;
  }
  // The time goes in before the values are parsed, so a row that fails below leaves columns
  // shorter than times.
  table.times.push_back(time);
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    InputColumn& column = table.columns[i];
    double value = 0.0;
    if (!parseValue(column.variable->type, fields[i + 1], value)) {
      error = "'" + fields[i + 1] + "' is not a value of " + column.variable->name + " (" +
              typeName(column.variable->type) + ")";
      return false;
    }
    column.values.push_back(value);
  }
  return true;
}

}  // namespace

bool readInputFile(const std::string& path, const ModelDescription& description, InputTable& table,
                   std::string& error) {
  table = InputTable{};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the input file " + path;
    return false;
  }
  return readInputText(in, path, description, table, error);
}

bool readInputText(std::istream& in, const std::string& path, const ModelDescription& description,
                   InputTable& table, std::string& error) {
  table = InputTable{};
  std::vector<std::string> fields;
  int lines = 0;
  bool header = false;
  std::string reason;
  for (;;) {
    // Taken before the read, which is handed the line counter, so that an error names the line
    // where the record begins.
    const int number = lines + 1;
    if (!readCsvRecord(in, fields, lines, reason)) break;
    // A blank line arrives as one empty field and is skipped, before the header as well as between
    // rows.
    if (reason.empty() && fields.size() == 1 && fields[0].empty()) continue;
    const bool ok = reason.empty() && (header ? readRow(fields, table, reason)
                                              : readHeader(fields, description, table, reason));
    if (!ok) {
      error = "input file " + path + " line " + std::to_string(number) + ": " + printable(reason);
      return false;
    }
    header = true;
  }
  // The loop also ends when the stream fails, so this must come before the table is judged by its
  // rows.
  if (in.bad()) {
    error = "cannot read the input file " + path;
    return false;
  }
  if (table.times.empty()) {
    error = "input file " + path + " has " + (header ? "no rows after its header" : "no header");
    return false;
  }
  return true;
}

double inputValueAt(const InputTable& table, const InputColumn& column, double time) {
  // A communication point computed as start + k * H may miss a row's time
  // by rounding; within this it has reached the row.
  const double reached = time + 1e-11 * std::max(1.0, std::abs(time));
  // Finds the first row later than the time; the row before it is the last one reached. With times
  // 0, 1, 1, 2 and time 1 that is the second row at 1, so a jump has already happened.
  const auto after = std::upper_bound(table.times.begin(), table.times.end(), reached);
  // Before the first row its value holds, as the last row's does after the end. Types other than
  // floats keep a row's value until the next row is reached.
  if (after == table.times.begin()) return column.values.front();
  const std::size_t row = static_cast<std::size_t>(after - table.times.begin()) - 1;
  if (after == table.times.end() || !isFloat(column.variable->type)) {
    return column.values[row];
  }
  const double t0 = table.times[row];
  const double t1 = table.times[row + 1];
  // Halved, rows at opposite ends of the doubles still have a finite span.
  const double span = t1 - t0;
  const double part =
      std::isfinite(span) ? (time - t0) / span : (time / 2 - t0 / 2) / (t1 / 2 - t0 / 2);
  // The rounding allowance can pick a row slightly later than time, which makes part negative; the
  // clamp then gives that row's own value.
  const double fraction = std::clamp(part, 0.0, 1.0);
  const double a = column.values[row];
  const double b = column.values[row + 1];
  const double difference = b - a;
  // The difference of two finite values may overflow; the weighted sum of
  // them cannot.
  if (!std::isfinite(difference)) return (1.0 - fraction) * a + fraction * b;
  // Between rows (0, 10) and (2, 20), time 0.5 gives the fraction 0.25 and the value 12.5.
  return a + fraction * difference;
}
