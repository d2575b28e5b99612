/*
 * Turns a path into a unit the host can use: openFmu yields a folder on disk, readFmu the unit's
 * contents in memory. Both classify the path first; a folder is used where it lies, and a regular
 * file goes to the archive functions, which find out whether it is a zip. readFolder and readNames
 * fill the same UnitContents from the two forms. A location that openFmu filled goes to closeFmu
 * at the end, which removes a temporary folder only if one was made.
 */
#include "unit/fmu_location.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "files/temporary_folder.h"
#include "unit/fmu_archive.h"

namespace fs = std::filesystem;

namespace {

enum class FmuKind { missing, folder, archive, other };

// Symbolic links are followed, so a link to a folder counts as a folder. A path whose status
// cannot be read is reported as missing too.
FmuKind kindOf(const std::string& path, fs::path& absolute) {
  std::error_code ec;
  absolute = fs::absolute(path, ec).lexically_normal();
  const fs::file_status status = fs::status(absolute, ec);
  if (ec || !fs::exists(status)) return FmuKind::missing;
  if (fs::is_directory(status)) return FmuKind::folder;
  return fs::is_regular_file(status) ? FmuKind::archive : FmuKind::other;
}

// Returns true when the kind is refused, the reverse of the readers here, which return true on
// success.
bool refuseKind(FmuKind kind, const std::string& path, std::string& error) {
  if (kind == FmuKind::missing) {
    error = "no such file or folder: " + path;
  } else if (kind == FmuKind::other) {
    error = path + " is not a zip archive (an .fmu) or a folder";
  } else {
    return false;
  }
  return true;
}

std::string archiveError(UnpackResult result, const std::string& path, const std::string& reason,
                         const char* doing) {
  return result == UnpackResult::notAnArchive
             ? path + " is not a zip archive (an .fmu) or a folder"
             : std::string("cannot ") + doing + " " + path + ": " + reason;
}

void readFolder(const fs::path& root, UnitContents& contents) {
  std::ifstream in(root / "modelDescription.xml", std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    contents.hasDescription = true;
    contents.description = text.str();
  }
  std::error_code ec;
  // A missing binaries folder sets ec at once and leaves the list empty. increment sets ec anew,
  // so an entry whose type cannot be read is only skipped.
  for (fs::directory_iterator it(root / "binaries", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) contents.platforms.push_back(it->path().filename().string());
  }
  std::sort(contents.platforms.begin(), contents.platforms.end());
  contents.sources = fs::is_directory(root / "sources", ec);
}

// The folders that unpacking the names would make, as readFolder sees them.
void readNames(const std::vector<std::string>& names, UnitContents& contents) {
  const std::string binaries = "binaries/";
  std::set<std::string> platforms;
  for (const std::string& name : names) {
    if (name.rfind("sources/", 0) == 0) contents.sources = true;
    if (name.rfind(binaries, 0) != 0) continue;
    const std::size_t slash = name.find('/', binaries.size());
    // For binaries/linux64/unit.so the search starts at 9 and finds the slash at 16, which gives
    // linux64. A file directly under binaries/ has no second slash and names no platform.
    if (slash != std::string::npos && slash > binaries.size()) {
      platforms.insert(name.substr(binaries.size(), slash - binaries.size()));
    }
  }
  contents.platforms.assign(platforms.begin(), platforms.end());
}

}  // namespace

bool readFmu(const std::string& path, UnitContents& contents, std::string& error) {
  contents = UnitContents{};
  fs::path absolute;
  const FmuKind kind = kindOf(path, absolute);
  if (refuseKind(kind, path, error)) return false;
  if (kind == FmuKind::folder) {
    readFolder(absolute, contents);
    return true;
  }
  ArchiveContents archive;
  std::string reason;
  const UnpackResult result = readArchive(absolute.string(), archive, reason);
  if (result != UnpackResult::unpacked) {
    error = archiveError(result, path, reason, "read");
    return false;
  }
  contents.hasDescription = archive.hasDescription;
  contents.description = std::move(archive.description);
  readNames(archive.names, contents);
  return true;
}

bool openFmu(const std::string& path, FmuLocation& location, std::string& error) {
  location = FmuLocation{};
  fs::path absolute;
  const FmuKind kind = kindOf(path, absolute);
  if (refuseKind(kind, path, error)) return false;
  if (kind == FmuKind::folder) {
    location.root = absolute.string();
    // The normal form of unit/ keeps its last slash, which is dropped here; the root folder /
    // stays as it is.
    if (location.root.size() > 1 && location.root.back() == '/') location.root.pop_back();
    return true;
  }
  std::string folder;
  if (!makeTemporaryFolder(folder, error)) {
    error += " to unpack " + path;
    return false;
  }
  // Recorded before unpacking, so that closeFmu also removes a folder left half filled by a
  // failure.
  location.temporary = folder;
  location.root = folder;
  std::string reason;
  const UnpackResult result = unpackArchive(absolute.string(), folder, reason);
  if (result == UnpackResult::unpacked) return true;
  closeFmu(location);
  error = archiveError(result, path, reason, "unpack");
  return false;
}

void closeFmu(FmuLocation& location) {
  // The call takes no path: temporary only tells that there is a folder to remove. Clearing the
  // location makes a second call harmless.
  if (!location.temporary.empty()) removeTemporaryFolder();
  location = FmuLocation{};
}

std::string fileUri(const std::string& absolutePath) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : absolutePath) {
    // A plain char may be negative, and shifting it would give an index outside hex. A space,
    // 0x20, becomes %20.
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
