/*
 * Converts text to values strictly, and doubles back to text: a parser accepts only a text that is
 * a value from end to end, without spaces, and writes its result only on success, so the caller's
 * value survives a failure.
 */
#include "numbers.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

bool parseNumber(std::string_view text, double& value) {
  if (text.empty()) return false;
  const char first = text.front();
  // strtod would skip leading spaces and accept words such as nan; the first character rules these
  // out, and isfinite below catches -inf.
  if (!(first == '-' || first == '+' || first == '.' || (first >= '0' && first <= '9'))) {
    return false;
  }
  const std::string copy(text);  // strtod needs the terminator
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || errno == ERANGE || !std::isfinite(parsed)) {
    return false;
  }
  value = parsed;
  return true;
}

bool parseUnsigned32(std::string_view text, std::uint32_t& value) {
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; 4294967296 passes
  // here and fails the range check.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t parsed = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (parsed > 0xFFFFFFFFu) return false;
  value = static_cast<std::uint32_t>(parsed);
  return true;
}

bool parseInteger32(std::string_view text, int& value) {
  const bool negative = !text.empty() && text.front() == '-';
  // Takes off one sign only, so +-5 fails at the digit check. The sign is applied before the range
  // check, which lets -2147483648 through.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return false;
  std::int64_t parsed = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + (c - '0');
  }
  if (negative) parsed = -parsed;
  if (parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool parseBoolean(std::string_view text, bool& value) {
  if (text == "true" || text == "1") {
    value = true;
    return true;
  }
  if (text == "false" || text == "0") {
    value = false;
    return true;
  }
  return false;
}

std::string shortestText(double value) {
  char buffer[32];
  // The shortest form that reads back as the same double has at most 24 characters, so it fits the
  // buffer.
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end.ptr);
}
