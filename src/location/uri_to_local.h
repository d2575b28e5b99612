// Conversion of the importer's resource location URI to a local path.
#ifndef OSTREL_URI_TO_LOCAL_H
#define OSTREL_URI_TO_LOCAL_H

#include <cstddef>

// Size in bytes, terminator included, of every path buffer of the location
// services.
constexpr std::size_t pathCapacity = 1024;

// Run by fmi2Instantiate for a non-null resource location. Returns a new
// text that the caller releases with releaseBlock, null when no storage could
// be had, or an empty text for a location it does not convert (http, ftp, an
// empty path, a result longer than pathCapacity - 1 bytes).
char* uriToLocal(const char* uri);

// uriToLocal for a given separator, so that both platforms' rules can be
// exercised on any host. With '/' the slash that ends a file-URI prefix is
// kept, so absolute paths stay absolute.
char* uriToLocalWith(const char* uri, char separator);

// Run by uriToLocalWith: decodes the path part of a file URI into out
// (zero-filled, pathCapacity bytes), mapping '/' to separator and trimming
// trailing separators. Returns false, leaving out untouched, when the trimmed
// result would need more than pathCapacity - 1 bytes.
bool decodeUriPath(const char* pathPart, char* out, char separator);

// Run by decodeUriPath: the byte that the two hex digits after the '%' at
// escape encode, or 0 when either is not a hex digit. escape has at least two
// bytes after the '%'.
char decodePercentEscape(const char* escape);

// Run by decodePercentEscape: 0 to 15 for a hex digit, -1 for every other
// byte (bytes 0x80 and above included).
int hexDigitValue(char ch);

#endif
