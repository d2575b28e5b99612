#include "location/uri_to_local.h"

#include <algorithm>
#include <cstring>

#include "heap.h"
#include "location/platform.h"

namespace {

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The byte that the path part at in stands for; in moves past it.
char decodeNext(const char*& in, char separator) {
  if (in[0] == '%' && in[1] != '\0' && in[2] != '\0') {
    const char byte = decodePercentEscape(in);
    in += 3;
    return byte;
  }
  const char byte = in[0] == '/' ? separator : in[0];
  ++in;
  return byte;
}

// On a '/' platform the slash that closes a prefix is the path's root.
std::size_t prefixSkip(std::size_t prefixLength, char separator) {
  return separator == '/' ? prefixLength - 1 : prefixLength;
}

}  // namespace

int hexDigitValue(char ch) {
  const signed char c = static_cast<signed char>(ch);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

char decodePercentEscape(const char* escape) {
  const int high = hexDigitValue(escape[1]);
  const int low = hexDigitValue(escape[2]);
  if (high < 0 || low < 0) return 0;
  return static_cast<char>(16 * high + low);
}

bool decodeUriPath(const char* pathPart, char* out, char separator) {
  // Measure first: whether the path fits is decided on what is left after
  // trimming, so a full-length path with a trailing separator still fits.
  const std::size_t inputLength = std::strlen(pathPart);
  std::size_t length = 0;
  std::size_t trailingSeparators = 0;
  bool cut = false;
  for (const char* in = pathPart; *in != '\0';) {
    const char byte = decodeNext(in, separator);
    // An invalid escape (or %00) ends the path where it stands, untrimmed.
    if (byte == '\0') {
      cut = true;
      break;
    }
    ++length;
    trailingSeparators = byte == separator ? trailingSeparators + 1 : 0;
  }
  // Trailing separators go, but at most inputLength - 1 of them: a path of
  // separators only that came without escapes keeps one.
  if (!cut && trailingSeparators > 0) length -= std::min(trailingSeparators, inputLength - 1);
  if (length > pathCapacity - 1) return false;
  const char* in = pathPart;
  for (std::size_t i = 0; i < length; ++i) out[i] = decodeNext(in, separator);
  return true;
}

char* uriToLocalWith(const char* uri, char separator) {
  char* result = static_cast<char*>(allocateZeroed(pathCapacity, 1));
  if (result == nullptr) return nullptr;
  if (startsWith(uri, "file:///")) {
    decodeUriPath(uri + prefixSkip(8, separator), result, separator);
  } else if (startsWith(uri, "file:/")) {
    const std::size_t skip = startsWith(uri + 6, "/localhost/") ? 17 : 6;
    decodeUriPath(uri + prefixSkip(skip, separator), result, separator);
  } else if (startsWith(uri, "http") || startsWith(uri, "ftp")) {
    // Not a local location: the empty result tells the caller so.
  } else if (std::strlen(uri) < pathCapacity) {
    std::memcpy(result, uri, std::strlen(uri));
  }
  return result;
}

char* uriToLocal(const char* uri) { return uriToLocalWith(uri, pathSeparator[0]); }
