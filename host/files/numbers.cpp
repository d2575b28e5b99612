/*
 * Reads numbers strictly and writes them in their shortest form that reads back the same. The
 * parsers take the whole text or nothing and leave value untouched when they return false.
 * writeShortest finds the digits itself, while writeShortestDecimal is handed them; both write the
 * sign and then share layOut, which picks fixed or scientific form. They return the end of the
 * text and write no terminating zero.
 */
#include "files/numbers.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

bool parseNumber(std::string_view text, double& value) {
  // from_chars reads decimals only (no hexadecimal, no locale) and keeps
  // subnormals; it takes no plus sign.
  if (!text.empty() && text.front() == '+') {
    // Only one sign may stand: without the next check, +-5 would be read as -5.
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  double parsed = 0.0;
  const std::from_chars_result end =
      std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The isfinite test is needed because from_chars accepts inf and nan as numbers.
  if (end.ec != std::errc() || end.ptr != text.data() + text.size() || !std::isfinite(parsed)) {
    return false;
  }
  value = parsed;
  return true;
}

bool parseUnsigned32(std::string_view text, std::uint32_t& value) {
  // 4294967295 has ten digits, so no longer text is needed and the 64-bit sum cannot overflow.
  // Leading zeros count towards the ten.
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
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return false;
  std::int64_t parsed = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + (c - '0');
  }
  // Negated before the range check, so that -2147483648 is accepted although 2147483648 is not.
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
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end.ptr);
}

std::string shortestFloat32Text(float value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

namespace {

// value, not 0, as significand * 10^exponent (its shortest digits, no
// trailing zero), laid out after its sign.
char* layOut(char* at, double value, std::uint64_t significand, int exponent) {
  // Both lengths are worked out without the sign, and a tie goes to the fixed form: 0.00015 is 15
  // * 10^-5, 7 characters either way, and stays fixed, while 100000 takes 6 against the 5 of
  // 1e+05.
  const int digits = fmt::detail::count_digits(significand);
  const int scientific = exponent + digits - 1;
  const int scientificLength =
      digits + (digits > 1 ? 1 : 0) + 2 + (std::abs(scientific) >= 100 ? 3 : 2);
  const int fixedLength = exponent >= 0     ? digits + exponent
                          : scientific >= 0 ? digits + 1
                                            : 1 + 1 + (-scientific - 1) + digits;
  // The digits are written in place, a place to the right where a point
  // goes after the first of them, which then moves over.
  if (fixedLength <= scientificLength) {
    // A whole number in fixed form shows all its digits as the standard
    // library does: the exact value, of the same length.
    if (exponent > 0) {
      const double magnitude = std::fabs(value);
      // From 2^64 on the value no longer fits the integer below. to_chars writes its own sign, so
      // it starts one place earlier, over the minus already there.
      if (!(magnitude < 18446744073709551616.0)) {
        return std::to_chars(at - (value < 0.0 ? 1 : 0), at + 24, value).ptr;
      }
      // 2^60 has the shortest digits 1152921504606847 * 10^3 but is written as
      // 1152921504606846976.
      const auto whole = static_cast<std::uint64_t>(magnitude);
      return fmt::detail::format_decimal(at, whole, fmt::detail::count_digits(whole)).end;
    }
    if (exponent == 0) return fmt::detail::format_decimal(at, significand, digits).end;
    if (scientific >= 0) {
      // For 1234.5 the digits 12345 go in one place to the right, the first 4 move back, and the
      // point fills the gap.
      const int whole = scientific + 1;
      fmt::detail::format_decimal(at + 1, significand, digits);
      for (int i = 0; i < whole; ++i) at[i] = at[i + 1];
      at[whole] = '.';
      return at + digits + 1;
    }
    at[0] = '0';
    at[1] = '.';
    for (int i = 0; i < -scientific - 1; ++i) at[2 + i] = '0';
    return fmt::detail::format_decimal(at + 1 - scientific, significand, digits).end;
  }
  char* end = fmt::detail::format_decimal(at + 1, significand, digits).end;
  at[0] = at[1];
  if (digits > 1) {
    at[1] = '.';
  } else {
    // A single digit gets no point, so the exponent follows it directly, as in 1e+05.
    end = at + 1;
  }
  *end++ = 'e';
  *end++ = scientific < 0 ? '-' : '+';
  const int power = std::abs(scientific);
  if (power >= 100) *end++ = static_cast<char>('0' + power / 100);
  *end++ = static_cast<char>('0' + power / 10 % 10);
  *end++ = static_cast<char>('0' + power % 10);
  return end;
}

}  // namespace

char* writeShortest(char* at, double value) {
  if (!std::isfinite(value)) return std::to_chars(at, at + 24, value).ptr;
  // signbit, unlike value < 0, also catches negative zero, which is written as -0.
  if (std::signbit(value)) *at++ = '-';
  if (value == 0.0) {
    *at = '0';
    return at + 1;
  }
  const auto decimal = fmt::detail::dragonbox::to_decimal(std::fabs(value));
  return layOut(at, value, decimal.significand, decimal.exponent);
}

char* writeShortestDecimal(char* at, double value, std::int64_t digits, int exponent) {
  // Zero has to leave here, since the loop below would never end on it.
  if (digits == 0) return writeShortest(at, value);
  if (digits < 0) *at++ = '-';
  auto significand = static_cast<std::uint64_t>(digits < 0 ? -digits : digits);
  // layOut compares lengths by the digit count, so trailing zeros must go: 30 * 10^-2 becomes 3 *
  // 10^-1 and prints as 0.3.
  while (significand % 10 == 0) {
    significand /= 10;
    ++exponent;
  }
  return layOut(at, value, significand, exponent);
}
