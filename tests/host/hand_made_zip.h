// Zip archives made by hand, for archives the build would never make.
#ifndef OSTREL_TESTS_HAND_MADE_ZIP_H
#define OSTREL_TESTS_HAND_MADE_ZIP_H

#include <string>
#include <vector>

#include "crc32.h"

// A zip archive made by hand, for archives the build would never make: each
// entry with its Unix mode, stored or in one deflate block of stored data,
// and with a declared size that may lie.
struct ZipEntry {
  std::string name;
  std::string data;
  unsigned mode;  // type and permission bits, as in st_mode
  bool deflated = false;
  long long declaredSize = -1;  // -1: the true size
};

inline void put16(std::string& out, unsigned value) {
  for (int i = 0; i < 2; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void put32(std::string& out, unsigned long value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A final deflate block that holds data as it is (at most 65535 bytes).
inline std::string deflateStored(const std::string& data) {
  std::string out(1, '\x01');
  put16(out, data.size());
  put16(out, ~data.size() & 0xFFFFu);
  out.append(data);
  return out;
}

inline std::string handMadeZip(const std::vector<ZipEntry>& entries) {
  std::string local;
  std::string central;
  for (const ZipEntry& e : entries) {
    const unsigned long offset = local.size();
    const unsigned long crc = crc32Of(e.data);
    const std::string packed = e.deflated ? deflateStored(e.data) : e.data;
    const unsigned long size = e.declaredSize < 0 ? e.data.size() : e.declaredSize;
    std::string common;
    put16(common, 20);  // version needed
    put16(common, 0);   // flags
    put16(common, e.deflated ? 8 : 0);
    put16(common, 0);     // time
    put16(common, 0x21);  // 1 January 1980
    put32(common, crc);
    put32(common, packed.size());
    put32(common, size);
    put16(common, e.name.size());
    put16(common, 0);  // extra field
    put32(local, 0x04034b50ul);
    local += common + e.name + packed;
    put32(central, 0x02014b50ul);
    put16(central, (3u << 8) | 20u);  // made on Unix
    central += common;
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, static_cast<unsigned long>(e.mode) << 16);
    put32(central, offset);
    central += e.name;
  }
  std::string zip = local + central;
  put32(zip, 0x06054b50ul);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, entries.size());
  put16(zip, entries.size());
  put32(zip, central.size());
  put32(zip, local.size());
  put16(zip, 0);
  return zip;
}

#endif
