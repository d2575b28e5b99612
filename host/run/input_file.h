// Inputs over time, read from a CSV file.
#ifndef OSTREL_HOST_INPUT_FILE_H
#define OSTREL_HOST_INPUT_FILE_H

#include <istream>
#include <string>
#include <vector>

#include "unit/model_description.h"

struct InputColumn {
  const ScalarVariable* variable;
  std::vector<double> values;  // one per row; Integers and Booleans held exactly
};

struct InputTable {
  std::vector<double> times;  // non-decreasing
  std::vector<InputColumn> columns;
};

// Reads path: a header row "time,<input names>", then at least one row of
// numbers with non-decreasing times. Returns false with a one-line error
// that names the file (and the line) for a file that cannot be read, a bad
// header, a name that is not an input of the unit or is a String, a value
// its variable's type cannot hold, a row with another number of fields, or
// a time before the one of the row above.
bool readInputFile(const std::string& path, const ModelDescription& description, InputTable& table,
                   std::string& error);

// The same from a stream, with path naming it in errors.
bool readInputText(std::istream& in, const std::string& path, const ModelDescription& description,
                   InputTable& table, std::string& error);

// The column's value at time. Between two rows a Real is interpolated
// linearly and any other type keeps the earlier row's value; at two rows
// with the same time the later one holds from that time on; before the
// first row the first holds, after the last the last.
double inputValueAt(const InputTable& table, const InputColumn& column, double time);

#endif
