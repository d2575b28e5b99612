#include "row_buffer.h"

#include <algorithm>

RowBuffer startRows(std::FILE* out, std::size_t fields) {
  const std::size_t longestRow = fields * longestField + 1;
  const std::size_t size = std::max(rowBufferBytes, 2 * longestRow);
  return RowBuffer{out, std::make_unique<char[]>(size), size, 0, longestRow, false};
}

// A stream of our own whose write fails may still count the bytes as
// written, so its error flag is asked too.
bool writeRows(RowBuffer& rows) {
  if (rows.used > 0 && !rows.failed &&
      (std::fwrite(rows.bytes.get(), 1, rows.used, rows.out) != rows.used ||
       std::ferror(rows.out) != 0)) {
    rows.failed = true;
  }
  rows.used = 0;
  return !rows.failed;
}
