// The CSV's rows on their way out: each number is formatted straight into
// one large buffer, which goes to the stream when the next row might not
// fit, so that a row costs no stdio call and no allocation.
#ifndef OSTREL_HOST_ROW_BUFFER_H
#define OSTREL_HOST_ROW_BUFFER_H

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <memory>

#include "files/numbers.h"

// Room for one field: a separator and the longest text of a double in its
// shortest form ("-2.2250738585072014e-308") or of a 32-bit integer.
constexpr std::size_t longestField = 1 + 24;
constexpr std::size_t rowBufferBytes = std::size_t{1} << 16;

// Memory that a watcher of the run shares with it, to build the rows in:
// the first *whole bytes are whole rows, which the watcher can still write
// out when the run's process dies.
struct SharedRows {
  char* bytes = nullptr;
  std::size_t size = 0;
  volatile std::size_t* whole = nullptr;
};

// Hands a run's buffer on to the next run of the process (a sweep's
// worker runs thousands), rather than to the heap: a fresh one would be
// allocated and cleared every run.
struct RowBlockRelease {
  std::size_t size;
  void operator()(char* bytes) const;
};

struct RowBuffer {
  std::FILE* out;
  std::unique_ptr<char[], RowBlockRelease> owned;  // the buffer, when no shared one holds two rows
  char* bytes;
  std::size_t size;
  std::size_t used;
  std::size_t longestRow;       // every field of a row and its newline
  bool failed;                  // a write to out did not go through
  volatile std::size_t* whole;  // the watcher's count of whole rows, or null
  bool eachRowOut;              // watched, but no shared room: each row goes out whole
};

// A buffer for rows of fields fields, in shared when it holds two of them.
RowBuffer startRows(std::FILE* out, std::size_t fields, SharedRows shared = {});

// Writes what the buffer holds to out; false once any write has failed.
bool writeRows(RowBuffer& rows);

// Makes room for a whole row, writing the buffer out first when needed;
// false once any write has failed.
inline bool beginRow(RowBuffer& rows) {
  if (rows.size - rows.used < rows.longestRow && !writeRows(rows)) return false;
  return !rows.failed;
}

// Marks the row just put as whole, for a watcher that may have to write it.
inline bool endRow(RowBuffer& rows) {
  if (rows.eachRowOut) return writeRows(rows);
  if (rows.whole != nullptr) *rows.whole = rows.used;
  return true;
}

// The shortest text that reads back as the same double.
inline void putReal(RowBuffer& rows, double value) {
  rows.used = static_cast<std::size_t>(writeShortest(rows.bytes + rows.used, value) - rows.bytes);
}

// A Float32 in its own shortest digits, not those of the double it is held in.
inline void putFloat32(RowBuffer& rows, float value) {
  char* const at = rows.bytes + rows.used;
  rows.used =
      static_cast<std::size_t>(std::to_chars(at, at + longestField, value).ptr - rows.bytes);
}

inline void putInteger(RowBuffer& rows, long long value) {
  char* const at = rows.bytes + rows.used;
  rows.used =
      static_cast<std::size_t>(std::to_chars(at, at + longestField, value).ptr - rows.bytes);
}

inline void putChar(RowBuffer& rows, char c) { rows.bytes[rows.used++] = c; }

#endif
