// Conversion of resource location URIs to local paths, for both separators.
#include "location/uri_to_local.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heap.h"

namespace {

std::string convert(const std::string& uri, char separator) {
  char* result = uriToLocalWith(uri.c_str(), separator);
  EXPECT_NE(result, nullptr);
  std::string text = result ? result : "";
  releaseBlock(result);
  return text;
}

struct Conversion {
  const char* uri;
  std::string local;
};

void expectConversions(const std::vector<Conversion>& cases, char separator) {
  for (const Conversion& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(convert(c.uri, separator), c.local);
  }
}

TEST(UriToLocal, BackslashSeparator) {
  expectConversions(
      {
          {"file:///C:/Temp/unit/resources", "C:\\Temp\\unit\\resources"},
          {"file:///C:/Temp/unit/resources/", "C:\\Temp\\unit\\resources"},
          {"file:/C:/Temp/unit/resources", "C:\\Temp\\unit\\resources"},
          {"file://localhost/C:/My%20Models/resources/", "C:\\My Models\\resources"},
          // "localhost" is a host only right after "file:/".
          {"file:///localhost/C:/x", "localhost\\C:\\x"},
          // Other hosts stay in the path, behind one separator.
          {"file://server/share/res", "\\server\\share\\res"},
          {"file:////server/share/res", "\\server\\share\\res"},
          {"file://localhost", "\\localhost"},
          // An escape's byte is never mapped, but a separator it yields is trimmed.
          {"file:///C:/a%2Fb", "C:\\a/b"},
          {"file:///C:/a%5C", "C:\\a"},
          {"file:///C:/a%5c%5C", "C:\\a"},
          {"file:///C:\\dir\\", "C:\\dir"},
          // An invalid escape (or %00) cuts the path there, untrimmed.
          {"file:///C:/dir/%zz/x", "C:\\dir\\"},
          {"file:///C:/dir/%00", "C:\\dir\\"},
          {"file:///C:/50%%41", "C:\\50"},
          {"file:///C:/a%/x", "C:\\a"},
          // A '%' without two bytes after it is an ordinary byte.
          {"file:///C:/dir%4", "C:\\dir%4"},
          {"file:///C:/%C3%A9", "C:\\\xC3\xA9"},
          {"file:////", "\\"},
          {"file:///a//", "a"},
          {"file:///%5C", ""},
          {"file:///", ""},
          {"file:/", ""},
          {"file://localhost/", ""},
          {"file:///%zz", ""},
          {"http://example.org/resources", ""},
          {"https://example.org/resources", ""},
          {"httpresources", ""},
          {"ftp://example.org/resources", ""},
          {"ftpresources", ""},
          // Everything else is taken as a local path already, byte for byte.
          {"FILE:///C:/x", "FILE:///C:/x"},
          {"file:C:/x", "file:C:/x"},
          {"C:\\Temp\\unit\\resources\\", "C:\\Temp\\unit\\resources\\"},
          {"", ""},
      },
      '\\');
}

TEST(UriToLocal, SlashSeparatorKeepsThePrefixSlash) {
  expectConversions(
      {
          {"file:///tmp/x", "/tmp/x"},
          {"file:/tmp/x", "/tmp/x"},
          {"file://localhost/tmp/x", "/tmp/x"},
          {"file:///", "/"},
          {"file:/", "/"},
          {"file://localhost/", "/"},
          {"file://server/share", "//server/share"},
          {"file:///localhost/x", "/localhost/x"},
          {"file://localhost", "//localhost"},
          {"file:///tmp/x/", "/tmp/x"},
          {"file:///tmp/x///", "/tmp/x"},
          // The kept slash counts in the path part's length.
          {"file:////", "/"},
          {"file:///%2F", ""},
          {"file:///tmp/My%20Models/", "/tmp/My Models"},
          {"file:///tmp/a%2F", "/tmp/a"},
          // A backslash is no separator here.
          {"file:///tmp/a%5C", "/tmp/a\\"},
          {"file:///tmp/a\\", "/tmp/a\\"},
          {"file:///tmp/dir/%zz/x", "/tmp/dir/"},
          {"file:///tmp/%C3%A9", "/tmp/\xC3\xA9"},
          {"https://example.org/resources", ""},
          {"ftp://example.org/resources", ""},
          {"/tmp/x/", "/tmp/x/"},
      },
      '/');
}

TEST(UriToLocal, ResultsOfMoreThan1023BytesAreRefused) {
  const std::string file = "file:///";
  const std::string full(pathCapacity - 1, 'a');
  const std::string rooted = std::string("/") + full.substr(1);
  std::string escapedFull;
  for (std::size_t i = 0; i < pathCapacity - 1; ++i) escapedFull += "%41";
  struct Case {
    const char* label;
    std::string uri;
    char separator;
    std::string local;
  };
  const Case cases[] = {
      {"copied, 1023 bytes", full, '\\', full},
      {"copied, 1024 bytes", full + "a", '\\', ""},
      {"decoded, 1023 bytes", file + full, '\\', full},
      {"decoded, 1024 bytes", file + full + "a", '\\', ""},
      {"decoded with the kept slash, 1023 bytes", file + full.substr(1), '/', rooted},
      {"decoded with the kept slash, 1024 bytes", file + full, '/', ""},
      // The limit is on the decoded bytes, not on the URI.
      {"1023 escapes", file + escapedFull, '\\', std::string(pathCapacity - 1, 'A')},
      {"1024 escapes", file + escapedFull + "%41", '\\', ""},
      // What trimming removes or a cut leaves off needs no room.
      {"trimmed to 1023 bytes", file + full + "//", '\\', full},
      {"cut at 1023 bytes", file + full + "%zz" + full, '\\', full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(convert(c.uri, c.separator), c.local);
  }
}

TEST(DecodeUriPath, WritesNothingPastTheBuffer) {
  constexpr std::size_t guard = 16;
  for (const std::string& pathPart :
       {std::string(pathCapacity, 'a'), std::string(5000, '/') + "x"}) {
    std::vector<char> out(pathCapacity + guard, '\0');
    std::fill(out.begin() + pathCapacity, out.end(), '#');
    EXPECT_FALSE(decodeUriPath(pathPart.c_str(), out.data(), '\\'));
    EXPECT_EQ(std::string(out.data(), pathCapacity), std::string(pathCapacity, '\0'));
    EXPECT_EQ(std::string(out.data() + pathCapacity, guard), std::string(guard, '#'));
  }
}

TEST(HexDigitValue, OnlyAsciiHexDigitsAreDigits) {
  const std::string digits = "0123456789abcdefABCDEF";
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::size_t at = digits.find(static_cast<char>(byte));
    const int expected = at == std::string::npos ? -1 : static_cast<int>(at < 16 ? at : at - 6);
    EXPECT_EQ(hexDigitValue(static_cast<char>(byte)), expected);
  }
}

TEST(DecodePercentEscape, GivesTheEncodedByteOrZero) {
  const struct {
    const char* escape;
    unsigned char byte;
  } cases[] = {
      {"%41", 0x41},
      {"%2f", 0x2F},
      {"%2F", 0x2F},
      {"%C3", 0xC3},
      {"%ff", 0xFF},
      {"%00", 0x00},
      {"%zz", 0x00},
      {"%4z", 0x00},
      {"%z4", 0x00},
      {"%G0", 0x00},
      // Bytes whose low seven bits spell a digit are no digits.
      {"%\xB0\xB1", 0x00},
      {"%\xC1\xE1", 0x00},
      // Only the two bytes after the '%' count.
      {"%414", 0x41},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escape);
    EXPECT_EQ(static_cast<unsigned char>(decodePercentEscape(c.escape)), c.byte);
  }
}

}  // namespace
