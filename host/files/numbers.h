// Numbers as the host reads them from its command line, input files and
// model descriptions.
#ifndef OSTREL_HOST_NUMBERS_H
#define OSTREL_HOST_NUMBERS_H

#include <cstdint>
#include <string>
#include <string_view>

// A finite decimal number that makes up the whole text (no spaces, no
// hexadecimal, no "inf" or "nan"; subnormals included).
bool parseNumber(std::string_view text, double& value);

// An unsigned 32-bit decimal integer that makes up the whole text.
bool parseUnsigned32(std::string_view text, std::uint32_t& value);

// The shortest decimal text that reads back as value, for messages.
std::string shortestText(double value);
// The same for a Float32, in its own digits.
std::string shortestFloat32Text(float value);

// The same text as std::to_chars writes it (fixed or scientific, whichever
// is shorter, fixed on a tie), written at at, which has room for 24 bytes;
// returns its end. A row's numbers take this path: its digits come from
// the Dragonbox algorithm, several times faster than the standard
// library's.
char* writeShortest(char* at, double value);

// The same for a value known to be the double nearest digits * 10^exponent,
// where digits has at most 15 significant figures: these are then its
// shortest digits (two decimals of 15 figures are never one double), so no
// search for them is needed.
char* writeShortestDecimal(char* at, double value, std::int64_t digits, int exponent);

// A signed 32-bit decimal integer (fmi2Integer) that makes up the whole text.
bool parseInteger32(std::string_view text, int& value);

// "true", "false", "1" or "0", as XML writes booleans.
bool parseBoolean(std::string_view text, bool& value);

#endif
