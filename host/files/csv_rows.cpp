#include "files/csv_rows.h"

#include <string>

#include "files/csv_field.h"
#include "files/numbers.h"

void writeCsvHeader(const std::vector<const ScalarVariable*>& columns, std::FILE* out) {
  std::string header = "time";
  for (const ScalarVariable* column : columns) header += "," + csvField(column->name);
  header += '\n';
  std::fwrite(header.data(), 1, header.size(), out);
}

bool writeCsvRow(RowBuffer& rows, double time, const std::vector<const ScalarVariable*>& columns,
                 const std::vector<double>& values) {
  if (!beginRow(rows)) return false;
  putReal(rows, time);
  for (std::size_t i = 0; i < values.size(); ++i) {
    putChar(rows, ',');
    if (columns[i]->type == VariableType::Real) {
      putReal(rows, values[i]);
    } else {
      putInteger(rows, static_cast<int>(values[i]));
    }
  }
  putChar(rows, '\n');
  return endRow(rows);
}

CsvSize estimatedCsvSize(const RunPlan& plan) {
  const double rows = static_cast<double>(plan.fullSteps / plan.stepsPerRow + 1) +
                      (plan.lastStep > 0.0 && plan.rowAtLastStep ? 1.0 : 0.0);
  double row = static_cast<double>(shortestText(plan.stopTime).size()) + 1.0;
  for (const ScalarVariable* column : plan.columns) {
    row += column->type == VariableType::Real ? 20.0 : 3.0;
  }
  return CsvSize{rows, rows * row};
}
