#include "location/uri_to_local.h"

#include <cstring>

#include "heap.h"
#include "ostrel_platform.h"

namespace {

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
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
  const std::size_t inputLength = std::strlen(pathPart);
  std::size_t length = 0;
  const char* in = pathPart;
  while (*in != '\0') {
    char byte;
    if (in[0] == '%' && in[1] != '\0' && in[2] != '\0') {
      byte = decodePercentEscape(in);
      in += 3;
    } else if (in[0] == '/') {
      byte = separator;
      ++in;
    } else {
      byte = in[0];
      ++in;
    }
    // An invalid escape (or %00) ends the path where it stands, untrimmed.
    if (byte == '\0') return true;
    if (length == pathCapacity - 1) {
      std::memset(out, 0, pathCapacity);
      return false;
    }
    out[length++] = byte;
  }
  // Trailing separators go, but a path of separators only that came without
  // escapes keeps one: at most inputLength - 1 bytes are removed.
  std::size_t removed = 0;
  while (length > 0 && out[length - 1] == separator && removed + 1 < inputLength) {
    out[--length] = '\0';
    ++removed;
  }
  return true;
}

char* uriToLocalWith(const char* uri, char separator) {
  char* result = static_cast<char*>(allocateZeroed(pathCapacity, 1));
  if (result == nullptr) return nullptr;
  if (startsWith(uri, "file:///")) {
    decodeUriPath(uri + prefixSkip(8, separator), result, separator);
  } else if (startsWith(uri, "file:/")) {
    const char* rest = uri + 6;
    const char* pathPart = startsWith(rest, "/localhost/") ? rest + 11 : rest;
    decodeUriPath(pathPart - (separator == '/' ? 1 : 0), result, separator);
  } else if (startsWith(uri, "http") || startsWith(uri, "ftp")) {
    // Not a local location: the empty result tells the caller so.
  } else if (std::strlen(uri) < pathCapacity) {
    std::memcpy(result, uri, std::strlen(uri));
  }
  return result;
}

char* uriToLocal(const char* uri) { return uriToLocalWith(uri, pathSeparator[0]); }
