#include "files/csv_rows.h"

#include <string>

#include "files/csv_field.h"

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
