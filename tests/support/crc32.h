// CRC-32 as zip and the unit's serialized states use it: the reflected
// polynomial 0xEDB88320, for tests that make or re-seal such bytes.
#ifndef OSTREL_TESTS_CRC32_H
#define OSTREL_TESTS_CRC32_H

#include <string>

inline unsigned long crc32Of(const std::string& data) {
  unsigned long crc = 0xFFFFFFFFul;
  for (const char c : data) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1ul)));
  }
  return crc ^ 0xFFFFFFFFul;
}

#endif
