// The CSV that both masters write: a header of the columns' names, then a
// row of numbers per output point, each in its shortest form.
#ifndef OSTREL_HOST_CSV_ROWS_H
#define OSTREL_HOST_CSV_ROWS_H

#include <cstdio>
#include <vector>

#include "files/row_buffer.h"
#include "unit/model_description.h"

// time and the columns' names, quoted where they need it; in one write, since
// the stream may be unbuffered.
void writeCsvHeader(const std::vector<const ScalarVariable*>& columns, std::FILE* out);

// The row of time and values, one per column; false once the rows cannot be
// written.
bool writeCsvRow(RowBuffer& rows, double time, const std::vector<const ScalarVariable*>& columns,
                 const std::vector<double>& values);

#endif
