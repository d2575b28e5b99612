// Compiled on every platform, so that a build of all the unit's sources
// needs no choice of files; it holds code for the other platforms only.
#if !defined(_WIN32)
#include <unistd.h>

#include <cstring>

#include "location/executable_path.h"
#include "location/uri_to_local.h"

const char* executablePath() {
  static char buffer[pathCapacity];
  std::memset(buffer, 0, sizeof buffer);
  // readlink does not terminate what it writes, and a full buffer may hold a
  // path that was cut: only a shorter answer is the whole path.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
    std::memset(buffer, 0, sizeof buffer);
  }
  return buffer;
}

#endif
