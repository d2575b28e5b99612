/*
 * Openness is tracked in the OutputFile itself: openOutputFile fills it, the caller writes to its
 * descriptor, and either commitOutputFile or discardOutputFile ends its use and resets it. A
 * discard after either of them therefore does nothing.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "temporary_folder.h"

namespace fs = std::filesystem;

bool openOutputFile(const std::string& path, OutputFile& file, std::string& error) {
  file = OutputFile{};
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    error = "cannot write " + path + ": it is a folder";
    return false;
  }
  const fs::path target = fs::absolute(path, ec);
  if (ec || !target.has_filename()) {
    error = "cannot write " + path;
    return false;
  }
  // For /data/out.csv this gives /data/.out.csv.ostrel-host-XXXXXX. Being in the target's folder,
  // the file can take its name by a plain rename.
  std::string pattern =
      (target.parent_path() / ("." + target.filename().string() + ".ostrel-host-XXXXXX")).string();
  // mkstemp makes the file readable by its owner only; the file takes the
  // permissions a new file of this user gets.
  const mode_t mask = umask(0);
  // umask tells the mask only by replacing it, so the old one is put back at once. A mask of 022
  // later gives the file 0644.
  umask(mask);
  const int fd = makeTemporaryFile(pattern);
  if (fd < 0) {
    error = "cannot write " + path;
    return false;
  }
  fchmod(fd, 0666 & ~mask);
  file = OutputFile{path, pattern, fd};
  return true;
}

bool commitOutputFile(OutputFile& file, std::string& error) {
  if (file.fd < 0) return true;
  // close can report a write that failed late, so it comes before the rename. The descriptor is
  // then cleared, or discardOutputFile would close it a second time.
  const bool closed = close(file.fd) == 0;
  file.fd = -1;
  if (!closed || std::rename(file.temporary.c_str(), file.path.c_str()) != 0) {
    error = "cannot write " + file.path;
    discardOutputFile(file);
    return false;
  }
  forgetTemporaryFile(file.temporary);
  file = OutputFile{};
  return true;
}

void discardOutputFile(OutputFile& file) {
  if (file.temporary.empty()) return;
  if (file.fd >= 0) close(file.fd);
  unlink(file.temporary.c_str());
  forgetTemporaryFile(file.temporary);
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
  // equivalent also recognises links to one file but cannot match files that do not exist yet; for
  // those the resolved paths are compared.
  return fs::equivalent(a, b, ec) || resolved(a) == resolved(b);
}
