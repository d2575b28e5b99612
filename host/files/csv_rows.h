// The CSV that both masters write: a header of the columns' names, then a
// row of numbers per output point, each in its shortest form.
#ifndef OSTREL_HOST_CSV_ROWS_H
#define OSTREL_HOST_CSV_ROWS_H

#include <cstdio>
#include <vector>

#include "files/row_buffer.h"
#include "run/run_plan.h"
#include "unit/model_description.h"

// time and the columns' names, quoted where they need it; in one write, since
// the stream may be unbuffered.
void writeCsvHeader(const std::vector<const ScalarVariable*>& columns, std::FILE* out);

// The row of time and values, one per column; false once the rows cannot be
// written.
bool writeCsvRow(RowBuffer& rows, double time, const std::vector<const ScalarVariable*>& columns,
                 const std::vector<double>& values);

// The same, for a time that may be a point of grid: its text is then made
// from the grid's digits.
bool writeCsvRow(RowBuffer& rows, double time, const TimeGrid& grid,
                 const std::vector<const ScalarVariable*>& columns,
                 const std::vector<double>& values);

// The rows a run of plan writes, and about how many bytes they take: a Real
// as the 20 bytes of a typical shortest double and its comma, a time as
// long as the last one, an Integer or Boolean as a few.
struct CsvSize {
  double rows;
  double bytes;
};
CsvSize estimatedCsvSize(const RunPlan& plan);

#endif
