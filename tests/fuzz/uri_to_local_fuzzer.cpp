// libFuzzer target: random bytes as the resource location, converted with
// both separators. Every broken property aborts, so that libFuzzer keeps the
// input; ASan catches any write past the result buffer.
#include <sanitizer/allocator_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "heap.h"
#include "location/uri_to_local.h"

namespace {

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void require(bool holds, const char* property, char separator) {
  if (holds) return;
  std::fprintf(stderr, "uriToLocalWith(location, '%c'): %s\n", separator, property);
  std::abort();
}

void checkConversion(const char* location, char separator) {
  char* result = uriToLocalWith(location, separator);
  require(result != nullptr, "no result", separator);
  // ASan puts its redzone right after the requested size, so this makes any
  // write past pathCapacity bytes a report.
  require(__sanitizer_get_allocated_size(result) == pathCapacity,
          "result buffer is not pathCapacity bytes", separator);
  require(std::memchr(result, '\0', pathCapacity) != nullptr,
          "result is not terminated within pathCapacity bytes", separator);
  if (startsWith(location, "http") || startsWith(location, "ftp")) {
    require(result[0] == '\0', "an http or ftp location is not refused", separator);
  } else if (!startsWith(location, "file:/")) {
    // A plain path is copied whole, or refused when it cannot fit.
    if (std::strlen(location) < pathCapacity) {
      require(std::strcmp(result, location) == 0, "a plain path that fits came back changed",
              separator);
    } else {
      require(result[0] == '\0', "a plain path too long to fit is not refused", separator);
    }
  }
  releaseBlock(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that a read past the terminator is caught too.
  std::vector<char> location(size + 1);
  if (size != 0) std::memcpy(location.data(), data, size);
  location[size] = '\0';
  checkConversion(location.data(), '/');
  checkConversion(location.data(), '\\');
  return 0;
}
