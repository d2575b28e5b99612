#include "unit/fmu_archive.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "files/temporary_folder.h"
#include "host_config.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned long madeOnUnix = 3;
constexpr unsigned long stored = 0;

struct Entry {
  unz64_file_pos position;
  std::string name;      // as the archive has it
  std::string unpacked;  // with forward slashes
  std::uint64_t size;    // declared
  unsigned long crc;
  unsigned long method;
  bool encrypted;
  bool folder;
  bool executable;
};

// The one owner of an open archive.
struct OpenArchive {
  unzFile file = nullptr;
  OpenArchive() = default;
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;
  ~OpenArchive() {
    if (file != nullptr) unzClose(file);
  }
};

// An entry's name as an error shows it: a control character in it would
// break the error's one line, or write to the terminal.
std::string shown(const std::string& name) {
  std::string text = name;
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
  }
  return text;
}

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
    if (name.compare(start, stop - start, "..") == 0) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// An archive cut off before its end record begins as a zip does; minizip
// cannot tell it from any other file.
bool beginsLikeZip(const std::string& path) {
  constexpr char fileHeaderSignature[] = {'P', 'K', 3, 4};
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, sizeof magic) && std::equal(magic, magic + 4, fileHeaderSignature);
}

UnpackResult openArchive(const std::string& path, OpenArchive& archive, std::string& reason) {
  const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe < 0) {
    reason = std::string("it cannot be read: ") + std::strerror(errno);
    return UnpackResult::refused;
  }
  close(probe);
  archive.file = unzOpen64(path.c_str());
  if (archive.file != nullptr) return UnpackResult::unpacked;
  if (!beginsLikeZip(path)) return UnpackResult::notAnArchive;
  reason = "it is a damaged zip archive: its list of entries is missing or unreadable";
  return UnpackResult::refused;
}

bool judgeEntry(unzFile archive, std::uint64_t index, std::set<std::string>& names,
                std::uint64_t& declared, std::vector<Entry>& entries, std::string& reason) {
  const std::string unreadable = "its entry " + std::to_string(index) + " cannot be read";
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    reason = unreadable;
    return false;
  }
  std::string name(info.size_filename, '\0');
  unz64_file_pos position;
  if (unzGetCurrentFileInfo64(archive, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) !=
          UNZ_OK ||
      unzGetFilePos64(archive, &position) != UNZ_OK || name.find('\0') != std::string::npos) {
    reason = unreadable;
    return false;
  }
  if (!staysInside(name)) {
    reason = "its entry " + shown(name) + " would be unpacked outside the unit's folder";
    return false;
  }
  // Only archives made on Unix carry a file type; the others hold files
  // and folders only.
  const mode_t mode =
      (info.version >> 8) == madeOnUnix ? static_cast<mode_t>(info.external_fa >> 16) : 0;
  const mode_t type = mode & S_IFMT;
  if (type != 0 && type != S_IFREG && type != S_IFDIR) {
    reason = "its entry " + shown(name) + " is neither a file nor a folder";
    return false;
  }
  declared += info.uncompressed_size;
  if (info.uncompressed_size > maxUnpackedBytes || declared > maxUnpackedBytes) {
    reason = "it would unpack to more than 1 GiB";
    return false;
  }
  const bool folder = type == S_IFDIR || name.back() == '/' || name.back() == '\\';
  std::string unpacked = name;
  std::replace(unpacked.begin(), unpacked.end(), '\\', '/');
  if (!names.insert(unpacked).second && !folder) {
    reason = "its entry " + shown(name) + " appears twice";
    return false;
  }
  entries.push_back(Entry{position, name, unpacked, info.uncompressed_size, info.crc,
                          info.compression_method, (info.flag & 1) != 0, folder,
                          (mode & S_IXUSR) != 0});
  return true;
}

bool listEntries(unzFile archive, std::vector<Entry>& entries, std::string& reason) {
  unz_global_info64 global;
  if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) {
    reason = "it is a damaged zip archive: its list of entries is unreadable";
    return false;
  }
  if (global.number_entry > maxArchiveEntries) {
    reason = "it has more than " + std::to_string(maxArchiveEntries) + " entries";
    return false;
  }
  std::uint64_t declared = 0;
  std::set<std::string> names;  // as unpacked, with either slash
  // minizip ends the list at the count of the archive's end record.
  int status = global.number_entry == 0 ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(archive);
  for (std::uint64_t i = 0; status == UNZ_OK; ++i, status = unzGoToNextFile(archive)) {
    if (!judgeEntry(archive, i, names, declared, entries, reason)) return false;
  }
  if (status != UNZ_END_OF_LIST_OF_FILE) {
    reason = "its entry " + std::to_string(entries.size()) + " cannot be read";
    return false;
  }
  return true;
}

// The entry opened for its raw bytes, when it is packed in a way the host
// unpacks.
bool openEntry(unzFile archive, const Entry& entry, const std::string& name, std::string& reason) {
  if (entry.encrypted) {
    reason = name + " is encrypted";
    return false;
  }
  if (entry.method != stored && entry.method != Z_DEFLATED) {
    reason = name + " is packed by method " + std::to_string(entry.method) +
             ", neither stored nor deflated";
    return false;
  }
  unz64_file_pos position = entry.position;
  int method = 0;
  int level = 0;
  if (unzGoToFilePos64(archive, &position) != UNZ_OK ||
      unzOpenCurrentFile2(archive, &method, &level, 1) != UNZ_OK) {
    reason = name + " cannot be read";
    return false;
  }
  return true;
}

// The entry's bytes come from minizip as they are packed and are inflated
// here, so that an entry that lies about its size is caught, and stopped
// one buffer past it, rather than cut to the size it claims.
template <typename Sink>
bool readEntry(unzFile archive, const Entry& entry, std::uint64_t& unpacked, std::string& reason,
               Sink&& sink) {
  const std::string name = "its entry " + shown(entry.name);
  if (!openEntry(archive, entry, name, reason)) return false;
  z_stream stream{};
  const bool deflated = entry.method == Z_DEFLATED;
  if (deflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    unzCloseCurrentFile(archive);
    reason = "out of memory";
    return false;
  }
  std::vector<unsigned char> packed(1 << 16);
  std::vector<unsigned char> plain(deflated ? 1 << 16 : 0);
  std::uint64_t written = 0;
  unsigned long crc = crc32(0, nullptr, 0);
  bool ended = !deflated;
  std::string fault;
  // Returns false with fault once the entry's bytes pass a limit.
  const auto take = [&](const unsigned char* bytes, std::size_t n) {
    written += n;
    unpacked += n;
    if (written > entry.size) {
      fault = name + " is larger than its declared size";
    } else if (unpacked > maxUnpackedBytes) {
      fault = "it would unpack to more than 1 GiB";
    } else if (!sink(bytes, n)) {
      fault = "cannot write " + name;
    } else {
      crc = crc32(crc, bytes, static_cast<uInt>(n));
      return true;
    }
    return false;
  };
  // minizip reads no further than the packed size; each round inflates all
  // it was given.
  for (;;) {
    const int n = unzReadCurrentFile(archive, packed.data(), static_cast<unsigned>(packed.size()));
    if (n < 0) {
      fault = name + " cannot be read";
      break;
    }
    if (n == 0) break;
    if (!deflated) {
      if (!take(packed.data(), static_cast<std::size_t>(n))) break;
      continue;
    }
    if (ended) continue;  // packed bytes past the end of the data are ignored
    stream.next_in = packed.data();
    stream.avail_in = static_cast<uInt>(n);
    do {
      stream.next_out = plain.data();
      stream.avail_out = static_cast<uInt>(plain.size());
      const int inflated = inflate(&stream, Z_NO_FLUSH);
      if (inflated == Z_STREAM_END) {
        ended = true;
      } else if (inflated != Z_OK && inflated != Z_BUF_ERROR) {
        fault = name + " cannot be read: its data are damaged";
        break;
      }
      if (!take(plain.data(), plain.size() - stream.avail_out)) break;
    } while (!ended && stream.avail_out == 0);
    if (!fault.empty()) break;
  }
  if (deflated) inflateEnd(&stream);
  unzCloseCurrentFile(archive);
  if (fault.empty() && !ended) fault = name + " cannot be read: its data end early";
  if (fault.empty() && written < entry.size) fault = name + " is smaller than its declared size";
  if (fault.empty() && crc != entry.crc) fault = name + " cannot be read: its checksum fails";
  reason = fault;
  return fault.empty();
}

bool writeFile(unzFile archive, const Entry& entry, const fs::path& target, std::uint64_t& unpacked,
               std::string& reason) {
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       entry.executable ? 0755 : 0644);
  if (out < 0) {
    reason = "cannot write its entry " + shown(entry.name);
    return false;
  }
  bool ok =
      readEntry(archive, entry, unpacked, reason, [&](const unsigned char* bytes, std::size_t n) {
        return ::write(out, bytes, n) == static_cast<ssize_t>(n);
      });
  if (close(out) != 0 && ok) {
    reason = "cannot write its entry " + shown(entry.name);
    ok = false;
  }
  return ok;
}

// What a run needs: the description, the library of this platform with
// whatever its folder holds beside it (under either version's name of the
// platform, as the description is read after), and the resources.
bool runNeeds(const std::string& unpacked) {
  static const std::string library = std::string("binaries/") + hostPlatformFolder + "/";
  static const std::string fmi3Library = std::string("binaries/") + hostFmi3PlatformFolder + "/";
  return unpacked == "modelDescription.xml" || unpacked.rfind("resources/", 0) == 0 ||
         unpacked.rfind(library, 0) == 0 || unpacked.rfind(fmi3Library, 0) == 0;
}

bool writeEntries(unzFile archive, const std::vector<Entry>& entries, const fs::path& folder,
                  std::string& reason) {
  std::uint64_t unpacked = 0;
  for (const Entry& entry : entries) {
    if (!runNeeds(entry.unpacked)) continue;
    const auto hold = holdTemporaryFolder();
    const fs::path target = folder / entry.unpacked;
    std::error_code ec;
    fs::create_directories(entry.folder ? target : target.parent_path(), ec);
    if (ec) {
      reason = "cannot make the folder of its entry " + shown(entry.name);
      return false;
    }
    if (!entry.folder && !writeFile(archive, entry, target, unpacked, reason)) return false;
  }
  return true;
}

}  // namespace

UnpackResult unpackArchive(const std::string& archivePath, const std::string& folder,
                           std::string& reason) {
  OpenArchive archive;
  const UnpackResult opened = openArchive(archivePath, archive, reason);
  if (opened != UnpackResult::unpacked) return opened;
  std::vector<Entry> entries;
  const bool ok = listEntries(archive.file, entries, reason) &&
                  writeEntries(archive.file, entries, folder, reason);
  return ok ? UnpackResult::unpacked : UnpackResult::refused;
}

UnpackResult readArchive(const std::string& archivePath, ArchiveContents& contents,
                         std::string& reason) {
  contents = ArchiveContents{};
  OpenArchive archive;
  const UnpackResult opened = openArchive(archivePath, archive, reason);
  if (opened != UnpackResult::unpacked) return opened;
  std::vector<Entry> entries;
  if (!listEntries(archive.file, entries, reason)) return UnpackResult::refused;
  std::uint64_t unpacked = 0;
  for (const Entry& entry : entries) {
    const bool slashed = entry.unpacked.back() == '/';
    contents.names.push_back(entry.folder && !slashed ? entry.unpacked + "/" : entry.unpacked);
    if (entry.folder || entry.unpacked != "modelDescription.xml") continue;
    contents.hasDescription = true;
    const bool read = readEntry(
        archive.file, entry, unpacked, reason, [&](const unsigned char* bytes, std::size_t n) {
          contents.description.append(reinterpret_cast<const char*>(bytes), n);
          return true;
        });
    if (!read) return UnpackResult::refused;
  }
  return UnpackResult::unpacked;
}
