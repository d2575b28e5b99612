#include "log_message.h"

#include <cstdio>
#include <vector>

bool formatLogMessage(fmi2String message, va_list args, std::string& text) {
  if (message == nullptr) return false;
  // Measured first on a copy: a va_list can be walked only once.
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, message, measure);
  va_end(measure);
  if (length < 0) return false;
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), message, args);
  text.assign(buffer.data(), static_cast<std::size_t>(length));
  return true;
}
