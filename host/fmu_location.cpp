/*
 * Turns the path the user gives into a folder to run from: a folder is used in place, while a
 * regular file is unpacked into the registered temporary folder. location.temporary records which
 * it was, so closeFmu leaves the user's own folder alone. fileUri stands apart and percent-encodes
 * a path as a file URI.
 */
#include "fmu_location.h"

#include <filesystem>

#include "fmu_archive.h"
#include "temporary_folder.h"

namespace fs = std::filesystem;

bool openFmu(const std::string& path, FmuLocation& location, std::string& error) {
  location = FmuLocation{};
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec).lexically_normal();
  const fs::file_status status = fs::status(absolute, ec);
  if (ec || !fs::exists(status)) {
    error = "no such file or folder: " + path;
    return false;
  }
  if (fs::is_directory(status)) {
    location.root = absolute.string();
    // Paths are appended to root with their own slash, so /units/tank/ becomes /units/tank, while
    // / itself stays.
    if (location.root.size() > 1 && location.root.back() == '/') location.root.pop_back();
    return true;
  }
  if (!fs::is_regular_file(status)) {
    error = path + " is not a zip archive (an .fmu) or a folder";
    return false;
  }
  std::string folder;
  if (!makeTemporaryFolder(folder, error)) {
    error += " to unpack " + path;
    return false;
  }
  // Set before unpacking, so that closeFmu below removes a half-filled folder when the archive is
  // refused.
  location.temporary = folder;
  location.root = folder;
  std::string reason;
  const UnpackResult result = unpackArchive(absolute.string(), folder, reason);
  if (result == UnpackResult::unpacked) return true;
  closeFmu(location);
  error = result == UnpackResult::notAnArchive
              ? path + " is not a zip archive (an .fmu) or a folder"
              : "cannot unpack " + path + ": " + reason;
  return false;
}

void closeFmu(FmuLocation& location) {
  if (!location.temporary.empty()) removeTemporaryFolder();
  location = FmuLocation{};
}

std::string fileUri(const std::string& absolutePath) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : absolutePath) {
    // char may be signed; without the cast a byte such as 0xC3 could index hex negatively. It
    // becomes %C3.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += hex[byte >> 4];
      uri += hex[byte & 0x0F];
    }
  }
  return uri;
}
