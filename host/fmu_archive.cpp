/*
 * Unpacks a zip archive in two passes over one libzip handle. listEntries first walks the
 * archive's directory and builds a vector of Entry, stopping at the first name, type, size or
 * duplicate it does not accept. Only a list that passes whole reaches writeEntries, which makes
 * the folders and streams each file out through writeFile. Sizes are checked in both passes, first
 * as declared, then as read. After a refusal, files already written stay for the caller to remove.
 */
#include "fmu_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "temporary_folder.h"

namespace fs = std::filesystem;

namespace {

// name keeps the archive's own spelling, for messages; size is the declared unpacked size that
// writeFile enforces.
struct Entry {
  zip_uint64_t index;
  std::string name;
  zip_uint64_t size;
  bool folder;
  bool executable;
};

// An absolute name or a ".." segment would be written outside the folder.
// Both separators count: the archive may come from Windows.
bool staysInside(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  // A drive letter, C:\ or C:/; any other colon is part of a name.
  const bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
  if (letter && name.size() > 2 && name[1] == ':' && (name[2] == '/' || name[2] == '\\')) {
    return false;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find_first_of("/\\", start);
    const std::size_t stop = end == std::string::npos ? name.size() : end;
    // Whole segments are compared, so a\..\b is refused at its second segment while a..b passes.
    // After a trailing separator the last segment is empty and passes.
    if (name.compare(start, stop - start, "..") == 0) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// An archive cut off before its end record begins as a zip does; libzip
// cannot tell it from any other file.
bool beginsLikeZip(const std::string& path) {
  constexpr char fileHeaderSignature[] = {'P', 'K', 3, 4};
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, sizeof magic) && std::equal(magic, magic + 4, fileHeaderSignature);
}

// zip_open hands back only a code on failure, with no archive to ask, so a temporary zip_error_t
// supplies the text; it is copied before zip_error_fini releases it.
std::string libzipError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

bool listEntries(zip_t* archive, std::vector<Entry>& entries, std::string& reason) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0 || static_cast<zip_uint64_t>(count) > maxArchiveEntries) {
    reason = "it has more than " + std::to_string(maxArchiveEntries) + " entries";
    return false;
  }
  zip_uint64_t declared = 0;
  std::set<std::string> names;  // as unpacked, with either slash
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, i, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0) {
      reason = "its entry " + std::to_string(i) + " cannot be read";
      return false;
    }
    const std::string name = stat.name;
    if (!staysInside(name)) {
      reason = "its entry " + name + " would be unpacked outside the unit's folder";
      return false;
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, i, 0, &system, &attributes) != 0) {
      reason = "its entry " + name + " cannot be read";
      return false;
    }
    // Only archives made on Unix carry a file type; the others hold files
    // and folders only.
    const mode_t mode = system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
    // On Unix the high 16 bits are the file's mode: 0x81ED0000 gives 0100755, a regular file its
    // owner may execute. Type 0, as for other systems, passes, and the name's ending then decides
    // between folder and file.
    const mode_t type = mode & S_IFMT;
    if (type != 0 && type != S_IFREG && type != S_IFDIR) {
      reason = "its entry " + name + " is neither a file nor a folder";
      return false;
    }
    declared += stat.size;
    // The entry's own size is tested too because the sum can wrap: a size near 2^64 added to a
    // small total could come out below the limit.
    if (stat.size > maxUnpackedBytes || declared > maxUnpackedBytes) {
      reason = "it would unpack to more than 1 GiB";
      return false;
    }
    const bool folder = type == S_IFDIR || name.back() == '/' || name.back() == '\\';
    std::string unpacked = name;
    std::replace(unpacked.begin(), unpacked.end(), '\\', '/');
    // a\b and a/b unpack to the same path, so the converted name is compared. A folder may repeat,
    // since create_directories accepts an existing one.
    if (!names.insert(unpacked).second && !folder) {
      reason = "its entry " + name + " appears twice";
      return false;
    }
    entries.push_back(Entry{i, name, stat.size, folder, (mode & S_IXUSR) != 0});
  }
  return true;
}

// Reads no more than one byte past the declared size, so that an entry that
// lies about it is stopped before it can fill the disk.
bool writeFile(zip_t* archive, const Entry& entry, const fs::path& target, zip_uint64_t& unpacked,
               std::string& reason) {
  zip_file_t* in = zip_fopen_index(archive, entry.index, 0);
  if (in == nullptr) {
    reason = "its entry " + entry.name + " cannot be read: " + zip_strerror(archive);
    return false;
  }
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       entry.executable ? 0755 : 0644);
  if (out < 0) {
    zip_fclose(in);
    reason = "cannot write its entry " + entry.name;
    return false;
  }
  std::vector<char> buffer(1 << 16);
  zip_uint64_t written = 0;
  bool ok = true;
  for (;;) {
    const zip_int64_t n = zip_fread(in, buffer.data(), buffer.size());
    if (n < 0) {
      reason = "its entry " + entry.name + " cannot be read: " + zip_file_strerror(in);
      ok = false;
      break;
    }
    if (n == 0) break;
    written += static_cast<zip_uint64_t>(n);
    unpacked += static_cast<zip_uint64_t>(n);
    // Both limits are checked before the chunk is written, so one that overshoots never reaches
    // the disk: with 100 bytes declared, a first read of 300 is refused with nothing written.
    if (written > entry.size) {
      reason = "its entry " + entry.name + " is larger than its declared size";
      ok = false;
      break;
    }
    if (unpacked > maxUnpackedBytes) {
      reason = "it would unpack to more than 1 GiB";
      ok = false;
      break;
    }
    if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) {
      reason = "cannot write its entry " + entry.name;
      ok = false;
      break;
    }
  }
  // close can be the first call to report a failed write, so its result counts; testing ok keeps
  // an earlier reason from being overwritten.
  if (close(out) != 0 && ok) {
    reason = "cannot write its entry " + entry.name;
    ok = false;
  }
  zip_fclose(in);
  return ok;
}

bool writeEntries(zip_t* archive, const std::vector<Entry>& entries, const fs::path& folder,
                  std::string& reason) {
  zip_uint64_t unpacked = 0;
  for (const Entry& entry : entries) {
    // Taken anew for each entry, so that an interrupt can get in between two. The mutex is not
    // recursive: calling makeTemporaryFile or removeTemporaryFolder inside this loop would
    // deadlock.
    const auto hold = holdTemporaryFolder();
    std::string relative = entry.name;
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
    const fs::path target = folder / relative;
    std::error_code ec;
    // An archive need not list a folder before its files, so the parent is made for each file.
    fs::create_directories(entry.folder ? target : target.parent_path(), ec);
    if (ec) {
      reason = "cannot make the folder of its entry " + entry.name;
      return false;
    }
    if (!entry.folder && !writeFile(archive, entry, target, unpacked, reason)) return false;
  }
  return true;
}

}  // namespace

UnpackResult unpackArchive(const std::string& archivePath, const std::string& folder,
                           std::string& reason) {
  int code = 0;
  zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) {
    // A file that does begin like a zip falls through to the damaged archive message. reason stays
    // unset for notAnArchive; openFmu words that case itself.
    if (code == ZIP_ER_NOZIP && !beginsLikeZip(archivePath)) return UnpackResult::notAnArchive;
    if (code == ZIP_ER_OPEN || code == ZIP_ER_READ) {
      reason = "it cannot be read: " + libzipError(code);
      return UnpackResult::refused;
    }
    reason = "it is a damaged zip archive: " + libzipError(code);
    return UnpackResult::refused;
  }
  std::vector<Entry> entries;
  const bool ok =
      listEntries(archive, entries, reason) && writeEntries(archive, entries, folder, reason);
  zip_discard(archive);
  return ok ? UnpackResult::unpacked : UnpackResult::refused;
}
