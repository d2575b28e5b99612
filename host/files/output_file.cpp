#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "files/temporary_folder.h"

namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int maxLinks = 40;

// path with every link at its end followed, whether or not the last target
// exists; false for a loop of links.
bool followLinks(const fs::path& path, fs::path& target) {
  target = path;
  for (int hop = 0; hop < maxLinks; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(target, ec))) return true;
    const fs::path next = fs::read_symlink(target, ec);
    if (ec) return false;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return false;
}

}  // namespace

bool openOutputFile(const std::string& path, OutputFile& file, std::string& error) {
  file = OutputFile{};
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    error = "cannot write " + path + ": it is a folder";
    return false;
  }
  fs::path target;
  if (!followLinks(fs::absolute(path, ec), target) || ec || !target.has_filename()) {
    error = "cannot write " + path;
    return false;
  }
  const fs::file_status status = fs::status(target, ec);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    // A FIFO blocks here until its reader comes, as any writer of it would.
    const int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      error = "cannot write " + path;
      return false;
    }
    file = OutputFile{target.string(), "", fd};
    return true;
  }
  std::string pattern =
      (target.parent_path() / ("." + target.filename().string() + ".ostrel-host-XXXXXX")).string();
  // mkstemp makes the file readable by its owner only; the file takes the
  // permissions a new file of this user gets.
  const mode_t mask = umask(0);
  umask(mask);
  const int fd = makeTemporaryFile(pattern);
  if (fd < 0) {
    error = "cannot write " + path;
    return false;
  }
  fchmod(fd, 0666 & ~mask);
  file = OutputFile{target.string(), pattern, fd};
  return true;
}

bool commitOutputFile(OutputFile& file, std::string& error) {
  if (file.fd < 0) return true;
  const bool closed = close(file.fd) == 0;
  file.fd = -1;
  const bool direct = file.temporary.empty();
  if (!closed || (!direct && std::rename(file.temporary.c_str(), file.path.c_str()) != 0)) {
    error = "cannot write " + file.path;
    discardOutputFile(file);
    return false;
  }
  if (!direct) forgetTemporaryFile(file.temporary);
  file = OutputFile{};
  return true;
}

void discardOutputFile(OutputFile& file) {
  if (file.fd >= 0) close(file.fd);
  if (!file.temporary.empty()) {
    unlink(file.temporary.c_str());
    forgetTemporaryFile(file.temporary);
  }
  file = OutputFile{};
}

namespace {

fs::path resolved(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return fs::path(path).lexically_normal();
  const fs::path canonical = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : canonical;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) || resolved(a) == resolved(b);
}

std::optional<std::uintmax_t> freeBytesFor(int fd) {
  struct stat file {};
  struct statvfs disk {};
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || fstatvfs(fd, &disk) != 0) {
    return std::nullopt;
  }
  return static_cast<std::uintmax_t>(disk.f_bavail) * disk.f_frsize;
}
