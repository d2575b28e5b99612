// Unpacking a .fmu archive, which may come from anyone: every entry is
// judged on the archive's own list before anything is written.
#ifndef OSTREL_HOST_FMU_ARCHIVE_H
#define OSTREL_HOST_FMU_ARCHIVE_H

#include <cstdint>
#include <string>

// Beyond these an archive is taken for a zip bomb.
constexpr std::uint64_t maxArchiveEntries = 10000;
constexpr std::uint64_t maxUnpackedBytes = std::uint64_t{1} << 30;

enum class UnpackResult { unpacked, notAnArchive, refused };

// Unpacks archive into folder. Refuses, with a one-line reason, an archive
// that libzip cannot read or finds inconsistent, one with more than
// maxArchiveEntries entries or more than maxUnpackedBytes declared, an entry
// that names an absolute path or has a ".." segment, an entry that is not a
// plain file or folder (a link could carry later entries out), and, while
// unpacking, an entry that turns out larger than its declared size or an
// unreadable one.
UnpackResult unpackArchive(const std::string& archive, const std::string& folder,
                           std::string& reason);

#endif
