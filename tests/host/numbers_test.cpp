// The row's own shortest numbers against the standard library's: the same
// bytes for every double, so that a CSV reads as it did; and the digits of
// each type's column.
#include "files/numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "files/csv_rows.h"

namespace {

std::string standard(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string ours(double value) {
  char text[32];
  return std::string(text, writeShortest(text, value));
}

double fromBits(std::uint64_t bits) {
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(Numbers, ShortestTextsAreThoseOfToChars) {
  std::vector<double> values = {0.0,
                                -0.0,
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                1e-310,
                                0.1 + 0.2,
                                123456789012345680000.0,
                                1e15,
                                1e16,
                                1e17,
                                1234567.0,
                                0.0001,
                                0.00001,
                                0.000123,
                                -2.2250738585072014e-308};
  // Powers of ten and their neighbours, where fixed and scientific trade
  // places; whole numbers and grid points as rows hold them.
  for (int e = -323; e <= 308; ++e) {
    const double power = std::pow(10.0, e);
    values.insert(values.end(), {power, std::nextafter(power, 0.0),
                                 std::nextafter(power, std::numeric_limits<double>::infinity()),
                                 1.5 * power, 123.0 * power, -7.0 * power});
  }
  for (int k = 0; k < 200000; ++k) {
    values.insert(values.end(), {static_cast<double>(k), k / 1e5, k * 0.1, k * 1e-3 + 1e5});
  }
  std::mt19937_64 random(2026);
  for (int i = 0; i < 1000000; ++i) values.push_back(fromBits(random()));
  std::size_t differing = 0;
  for (const double value : values) {
    if (ours(value) != standard(value) && ++differing <= 10) {
      ADD_FAILURE() << standard(value) << " written as " << ours(value);
    }
  }
  EXPECT_EQ(differing, 0u);
}

// A decimal of up to 15 figures is written from its own digits, as the
// shortest text of the double nearest it.
TEST(Numbers, DecimalsOfFifteenFiguresAreWrittenFromTheirDigits) {
  std::mt19937_64 random(18);
  std::size_t differing = 0;
  for (int i = 0; i < 300000; ++i) {
    const int figures = 1 + static_cast<int>(random() % 15);
    std::int64_t digits = static_cast<std::int64_t>(random() % 1000000000000000ULL);
    for (int f = figures; f < 15; ++f) digits /= 10;
    if (i % 3 == 0) digits = -digits;
    if (i % 7 == 0) digits *= 1000;  // trailing zeros
    if (digits >= 1000000000000000LL || digits <= -1000000000000000LL) continue;
    const int exponent = static_cast<int>(random() % 45) - 22;
    const std::string text = std::to_string(digits) + "e" + std::to_string(exponent);
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    char written[32];
    const std::string ours(written, writeShortestDecimal(written, value, digits, exponent));
    if (ours != standard(value) && ++differing <= 10) {
      ADD_FAILURE() << text << ": " << standard(value) << " written as " << ours;
    }
  }
  EXPECT_EQ(differing, 0u);
}

}  // namespace

namespace {

// A row's column of each kind: a Float32 in its own shortest digits, not
// those of the double that holds it; a 64-bit integer whole.
TEST(CsvRows, EachTypeIsWrittenInItsOwnDigits) {
  ScalarVariable float32{};
  float32.type = VariableType::Float32;
  ScalarVariable float64{};
  float64.type = VariableType::Float64;
  ScalarVariable int64{};
  int64.type = VariableType::Int64;
  const std::vector<const ScalarVariable*> columns = {&float32, &float64, &int64};
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  RowBuffer rows = startRows(out, columns.size() + 1);
  ASSERT_TRUE(
      writeCsvRow(rows, 0.5, columns, {static_cast<double>(0.1f), 0.1, 9007199254740992.0}));
  ASSERT_TRUE(writeRows(rows));
  std::rewind(out);
  char text[128] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(text, n), "0.5,0.1,0.1,9007199254740992\n");
  EXPECT_EQ(shortestFloat32Text(0.1f), "0.1");
}

}  // namespace
