/*
 * Turns output points into CSV text: the header goes straight to the stream, the rows into a
 * RowBuffer. Both writeCsvRow forms open a row, put the time and leave the values and the row's
 * end to putColumns; they differ only in how the time's digits are found.
 */
#include "files/csv_rows.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "files/csv_field.h"
#include "files/numbers.h"

void writeCsvHeader(const std::vector<const ScalarVariable*>& columns, std::FILE* out) {
  std::string header = "time";
  for (const ScalarVariable* column : columns) header += "," + csvField(column->name);
  header += '\n';
  std::fwrite(header.data(), 1, header.size(), out);
}

namespace {

// The values after the time, and the row's end.
bool putColumns(RowBuffer& rows, const std::vector<const ScalarVariable*>& columns,
                const std::vector<double>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    putChar(rows, ',');
    // Narrowed first, so that the digits are the float's own: 0.1 held as a float prints as 0.1,
    // not as 0.10000000149011612.
    if (columns[i]->type == VariableType::Float32) {
      putFloat32(rows, static_cast<float>(values[i]));
    } else if (isFloat(columns[i]->type)) {
      putReal(rows, values[i]);
    } else {
      putInteger(rows, static_cast<long long>(values[i]));
    }
  }
  putChar(rows, '\n');
  return endRow(rows);
}

// Points of up to 15 figures, whose digits are their shortest.
constexpr double maxShortDigits = 1e15;

}  // namespace

bool writeCsvRow(RowBuffer& rows, double time, const std::vector<const ScalarVariable*>& columns,
                 const std::vector<double>& values) {
  if (!beginRow(rows)) return false;
  putReal(rows, time);
  return putColumns(rows, columns, values);
}

bool writeCsvRow(RowBuffer& rows, double time, const TimeGrid& grid,
                 const std::vector<const ScalarVariable*>& columns,
                 const std::vector<double>& values) {
  if (!beginRow(rows)) return false;
  const double scaled = grid.divide ? time * grid.scale : time / grid.scale;
  if (grid.decimal && std::fabs(scaled) < maxShortDigits) {
    // Rounds to the nearest grid point, then accepts it only if it gives back exactly time. With
    // divide, scale 100 and exponent -2, 0.29 scales to 28.999999999999996, rounds to 29, and 29 /
    // 100 is 0.29 again; 0.30000000000000004 gives 0.3, is no match and goes to putReal.
    const auto digits = static_cast<std::int64_t>(scaled + (scaled < 0.0 ? -0.5 : 0.5));
    const double point = grid.divide ? static_cast<double>(digits) / grid.scale
                                     : static_cast<double>(digits) * grid.scale;
    if (point == time) {
      rows.used = static_cast<std::size_t>(
          writeShortestDecimal(rows.bytes + rows.used, time, digits, grid.exponent) - rows.bytes);
      return putColumns(rows, columns, values);
    }
  }
  putReal(rows, time);
  return putColumns(rows, columns, values);
}

CsvSize estimatedCsvSize(const RunPlan& plan) {
  const double rows = static_cast<double>(plan.fullSteps / plan.stepsPerRow + 1) +
                      (plan.lastStep > 0.0 && plan.rowAtLastStep ? 1.0 : 0.0);
  // The 1 is for the line break, as the columns count their own commas. A stop time of 10 with one
  // Real and one Boolean makes 2 + 1 + 20 + 3 = 26 bytes a row; the header is left out.
  double row = static_cast<double>(shortestText(plan.stopTime).size()) + 1.0;
  for (const ScalarVariable* column : plan.columns) {
    row += isFloat(column->type) ? 20.0 : 3.0;
  }
  return CsvSize{rows, rows * row};
}
