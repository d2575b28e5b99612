// Compiled on every platform, so that a build of all the unit's sources
// needs no choice of files; it holds code for Windows only.
#if defined(_WIN32)
#include <windows.h>

#include <cstring>

#include "location/executable_path.h"
#include "location/uri_to_local.h"

const char* executablePath() {
  static char buffer[pathCapacity];
  std::memset(buffer, 0, sizeof buffer);
  wchar_t wide[MAX_PATH] = {};
  // A null module is the host process's executable, not this library. An
  // answer of the full capacity means the path did not fit and was cut.
  const DWORD length = GetModuleFileNameW(nullptr, wide, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return buffer;
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0 || static_cast<std::size_t>(size) > sizeof buffer) return buffer;
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, buffer, static_cast<int>(sizeof buffer), nullptr,
                      nullptr);
  return buffer;
}

#endif
