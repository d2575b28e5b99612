// Reading a .fmu archive, which may come from anyone: every entry is judged
// on the archive's own list before anything is read or written.
#ifndef OSTREL_HOST_FMU_ARCHIVE_H
#define OSTREL_HOST_FMU_ARCHIVE_H

#include <cstdint>
#include <string>
#include <vector>

// Beyond these an archive is taken for a zip bomb.
constexpr std::uint64_t maxArchiveEntries = 10000;
constexpr std::uint64_t maxUnpackedBytes = std::uint64_t{1} << 30;

enum class UnpackResult { unpacked, notAnArchive, refused };

// Unpacks into folder what a run needs: modelDescription.xml, this
// platform's folder under binaries/ (the unit's library may need others of
// its folder) and resources/. Refuses, with a one-line reason, an archive
// that cannot be read or whose list of entries is damaged, one with more
// than maxArchiveEntries entries or more than maxUnpackedBytes declared, an
// entry that names an absolute path or has a ".." segment, an entry that is
// not a plain file or folder (a link could carry later entries out), a name
// twice, and, while unpacking, an entry that turns out larger or smaller
// than its declared size, fails its checksum, is encrypted or packed by a
// method other than store and deflate.
UnpackResult unpackArchive(const std::string& archive, const std::string& folder,
                           std::string& reason);

// What an archive holds, read without writing anything.
struct ArchiveContents {
  std::vector<std::string> names;  // every entry, with forward slashes, a folder's ending in one
  bool hasDescription = false;
  std::string description;  // the text of modelDescription.xml
};

// Lists the archive's entries, judged as unpackArchive judges them, and
// reads modelDescription.xml, if there is one, into memory.
UnpackResult readArchive(const std::string& archive, ArchiveContents& contents,
                         std::string& reason);

#endif
