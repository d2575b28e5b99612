#include "files/row_buffer.h"

#include <algorithm>

RowBuffer startRows(std::FILE* out, std::size_t fields, SharedRows shared) {
  const std::size_t longestRow = fields * longestField + 1;
  const bool watched = shared.whole != nullptr;
  if (watched && shared.size >= 2 * longestRow) {
    *shared.whole = 0;
    return RowBuffer{out,        nullptr, shared.bytes, shared.size, 0,
                     longestRow, false,   shared.whole, false};
  }
  const std::size_t size = std::max(rowBufferBytes, 2 * longestRow);
  std::unique_ptr<char[]> owned = std::make_unique<char[]>(size);
  char* const bytes = owned.get();
  return RowBuffer{out, std::move(owned), bytes, size, 0, longestRow, false, nullptr, watched};
}

// A stream of our own whose write fails may still count the bytes as
// written, so its error flag is asked too.
bool writeRows(RowBuffer& rows) {
  if (rows.used > 0 && !rows.failed &&
      (std::fwrite(rows.bytes, 1, rows.used, rows.out) != rows.used ||
       std::ferror(rows.out) != 0)) {
    rows.failed = true;
  }
  rows.used = 0;
  // Written or lost, they are no longer the watcher's to write.
  if (rows.whole != nullptr) *rows.whole = 0;
  return !rows.failed;
}
