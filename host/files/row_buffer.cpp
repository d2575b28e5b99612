#include "files/row_buffer.h"

#include <algorithm>

namespace {

// The block of the last run that ended, kept for the next one.
std::unique_ptr<char[]> spare;
std::size_t spareSize = 0;

std::unique_ptr<char[], RowBlockRelease> takeBlock(std::size_t size) {
  if (spare != nullptr && spareSize >= size) {
    spareSize = 0;
    return std::unique_ptr<char[], RowBlockRelease>(spare.release(), RowBlockRelease{size});
  }
  // Uncleared: only the bytes put are ever read.
  return std::unique_ptr<char[], RowBlockRelease>(new char[size], RowBlockRelease{size});
}

}  // namespace

void RowBlockRelease::operator()(char* bytes) const {
  if (size <= spareSize) {
    delete[] bytes;
    return;
  }
  spare.reset(bytes);
  spareSize = size;
}

RowBuffer startRows(std::FILE* out, std::size_t fields, SharedRows shared) {
  const std::size_t longestRow = fields * longestField + 1;
  const bool watched = shared.whole != nullptr;
  if (watched && shared.size >= 2 * longestRow) {
    *shared.whole = 0;
    return RowBuffer{out,        nullptr, shared.bytes, shared.size, 0,
                     longestRow, false,   shared.whole, false};
  }
  const std::size_t size = std::max(rowBufferBytes, 2 * longestRow);
  std::unique_ptr<char[], RowBlockRelease> owned = takeBlock(size);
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
