/*
 * Composes the paths and file URIs that lead to a folder's binary or resources, starting from the
 * instance's resource path or from the host executable. Each builder clears the caller's buffer,
 * appends its pieces in order and lets finish return the text, or the empty text if a piece did
 * not fit. The four functions at the end feed the builders with the current paths and nativeStyle,
 * and return static buffers.
 */
#include "location/path_builders.h"

#include <cstring>

#include "location/executable_path.h"
#include "location/instance_accessors.h"
#include "location/uri_to_local.h"

namespace {

// A text composed piece by piece in a zero-filled buffer of pathCapacity
// bytes. Once a piece does not fit, the whole text is given up rather than
// cut, and nothing is written past the buffer.
struct PathText {
  char* out;
  std::size_t length;
  bool fits;
};

PathText startText(char* out) {
  std::memset(out, 0, pathCapacity);
  return PathText{out, 0, true};
}

// After a miss nothing more is added, even a piece that would fit, so no text with a gap arises.
void append(PathText& text, const char* piece, std::size_t size) {
  if (!text.fits) return;
  // One byte is kept for the terminator. length never exceeds pathCapacity - 1, so the subtraction
  // cannot wrap, while a sum with a huge size could.
  if (size > pathCapacity - 1 - text.length) {
    text.fits = false;
    return;
  }
  std::memcpy(text.out + text.length, piece, size);
  text.length += size;
}

void append(PathText& text, const char* piece) { append(text, piece, std::strlen(piece)); }

void appendSeparated(PathText& text, const PathStyle& style, const char* piece) {
  // The separator is a single character without a terminator, hence the explicit size.
  append(text, &style.separator, 1);
  append(text, piece);
}

// Must end each composition: until then out may hold the start of a text that did not fit.
const char* finish(PathText& text) {
  if (!text.fits) std::memset(text.out, 0, pathCapacity);
  return text.out;
}

// The folder "_fmu" in the executable's folder, which is its path up to the
// last separator, or the whole path when it has none.
void appendFmuBesideExecutable(PathText& text, const char* executable, const PathStyle& style) {
  // With '/' as separator, "/opt/app/sim" gives "/opt/app/_fmu" and a bare "sim" gives "sim/_fmu".
  const char* last = std::strrchr(executable, style.separator);
  append(text, executable,
         last != nullptr ? static_cast<std::size_t>(last - executable) : std::strlen(executable));
  appendSeparated(text, style, "_fmu");
}

void appendUnitFolder(PathText& text, const char* folder, const char* subfolder,
                      const PathStyle& style) {
  appendSeparated(text, style, folder);
  // Null leaves the level out; an empty subfolder would add a separator with nothing after it.
  if (subfolder != nullptr) appendSeparated(text, style, subfolder);
}

void appendBinary(PathText& text, const char* fileName, const PathStyle& style) {
  appendSeparated(text, style, "binaries");
  appendSeparated(text, style, style.platformFolder);
  appendSeparated(text, style, fileName);
}

void appendResources(PathText& text, int omitResources, const PathStyle& style) {
  if (omitResources == 0) appendSeparated(text, style, "resources");
}

// The URIs carry the local path as it is: no separator is turned into '/'
// and nothing is percent-encoded. On Windows uriToLocal gives the same path
// back, since it keeps separator characters as they stand.
constexpr char uriPrefix[] = "file:///";

}  // namespace

const char* buildResourceBinaryPath(char* out, const char* resourcePath, const char* folder,
                                    const char* subfolder, const char* fileName,
                                    const PathStyle& style) {
  // out is cleared before the inputs are read, so they must not lie in it; a null path then
  // returns the empty text.
  PathText text = startText(out);
  if (resourcePath == nullptr) return out;
  append(text, resourcePath);
  appendUnitFolder(text, folder, subfolder, style);
  appendBinary(text, fileName, style);
  return finish(text);
}

const char* buildResourceLocationUri(char* out, const char* resourcePath, const char* folder,
                                     const char* subfolder, int omitResources,
                                     const PathStyle& style) {
  PathText text = startText(out);
  if (resourcePath == nullptr) return out;
  append(text, uriPrefix);
  append(text, resourcePath);
  appendUnitFolder(text, folder, subfolder, style);
  appendResources(text, omitResources, style);
  return finish(text);
}

const char* buildExecutableBinaryPath(char* out, const char* executable, const char* folder,
                                      const char* subfolder, const char* fileName,
                                      const PathStyle& style) {
  PathText text = startText(out);
  // An unknown executable comes as an empty text, not as null, and gives an empty result.
  if (executable[0] == '\0') return out;
  appendFmuBesideExecutable(text, executable, style);
  appendUnitFolder(text, folder, subfolder, style);
  appendBinary(text, fileName, style);
  return finish(text);
}

const char* buildExecutableLocationUri(char* out, const char* executable, const char* folder,
                                       const char* subfolder, int omitResources,
                                       const PathStyle& style) {
  PathText text = startText(out);
  if (executable[0] == '\0') return out;
  append(text, uriPrefix);
  appendFmuBesideExecutable(text, executable, style);
  appendUnitFolder(text, folder, subfolder, style);
  appendResources(text, omitResources, style);
  return finish(text);
}

const char* resourceBinaryPath(const char* folder, const char* subfolder, const char* fileName) {
  // Each of the four functions has its own buffer, so a result lasts until the same function is
  // called again.
  static char buffer[pathCapacity];
  return buildResourceBinaryPath(buffer, currentResourcePath(), folder, subfolder, fileName,
                                 nativeStyle);
}

const char* resourceLocationUri(const char* folder, const char* subfolder, int omitResources) {
  static char buffer[pathCapacity];
  return buildResourceLocationUri(buffer, currentResourcePath(), folder, subfolder, omitResources,
                                  nativeStyle);
}

const char* executableBinaryPath(const char* folder, const char* subfolder, const char* fileName) {
  static char buffer[pathCapacity];
  return buildExecutableBinaryPath(buffer, executablePath(), folder, subfolder, fileName,
                                   nativeStyle);
}

const char* executableLocationUri(const char* folder, const char* subfolder, int omitResources) {
  static char buffer[pathCapacity];
  return buildExecutableLocationUri(buffer, executablePath(), folder, subfolder, omitResources,
                                    nativeStyle);
}
