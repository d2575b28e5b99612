/*
 * Works on a sweep's folder through open directory descriptors and puts finished files in place
 * under their final names in one step. openSweepFolder comes first: it opens the folder and its
 * .sweep and finds out whether unnamed files can be used, which beginFolderFile then goes by.
 * Content is written to an unnamed or "part-" file in .sweep, which commitFolderFile links or
 * renames into place and discardFolderFile drops. openBuckets fills the list of bucket
 * descriptors, and runFolder and runFilePath choose a run's place by whether that list is empty.
 * closeSweepFolder ends the use of them all.
 */
#include "sweep/sweep_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char stateName[] = ".sweep";
constexpr int namingAttempts = 100;

}  // namespace

// The pid on this host, and random bytes for another host sharing the
// folder.
std::string uniquePart() {
  std::uint64_t bits = 0;
  // GRND_NONBLOCK keeps this from waiting for the system's random pool at boot; a failed or short
  // read falls back to the clock.
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  static constexpr char hex[] = "0123456789abcdef";
  // The pid and its dash come first because a lost worker's files are removed by the prefix
  // "part-<pid>-"; the dash keeps pid 12 from matching those of pid 123.
  std::string text = std::to_string(getpid()) + "-";
  for (int i = 0; i < 12; ++i, bits >>= 4) text += hex[bits & 15];
  return text;
}

namespace {

// A new file named prefix and a unique part in dir, never one that exists
// or a link; its name is written to name.
int makeNamed(int dir, const std::string& prefix, int flags, std::string& name) {
  for (int attempt = 0; attempt < namingAttempts; ++attempt) {
    name = prefix + uniquePart();
    const int fd =
        openat(dir, name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a name already taken is worth another try; any other failure returns -1 at once with
    // errno as openat left it.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives the unnamed file fd the name in dir; a file there already is
// replaced by way of a name of this process's in .sweep.
bool linkUnnamed(const SweepFolder& folder, int fd, int dir, const std::string& name) {
  const std::string from = procPath(fd);
  // AT_SYMLINK_FOLLOW makes the link lead to the open file itself rather than to the /proc entry.
  // linkat never replaces a file, so EEXIST leads to the detour below.
  if (linkat(AT_FDCWD, from.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) return false;
  for (int attempt = 0; attempt < namingAttempts; ++attempt) {
    const std::string temporary = "part-" + uniquePart();
    if (linkat(AT_FDCWD, from.c_str(), folder.state, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // A rename replaces the old file in one step, so a reader finds either the old content or the
    // new, never a gap.
    if (renameat(folder.state, temporary.c_str(), dir, name.c_str()) == 0) return true;
    unlinkat(folder.state, temporary.c_str(), 0);
    return false;
  }
  return false;
}

// Whether files can be made unnamed in .sweep and linked in (not every
// file system or system has it); tried once with an empty file.
bool unnamedFilesWork(const SweepFolder& folder) {
  // O_TMPFILE succeeding is not enough: without a usable /proc the file could never be given a
  // name, so the link is tried as well.
  const int fd = openat(folder.state, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string probe = "part-" + uniquePart();
  const bool linked =
      linkat(AT_FDCWD, procPath(fd).c_str(), folder.state, probe.c_str(), AT_SYMLINK_FOLLOW) == 0;
  if (linked) unlinkat(folder.state, probe.c_str(), 0);
  close(fd);
  return linked;
}

}  // namespace

// The path is for messages and is not used to open anything here. A bucket's descriptor adds no
// bucket to it, which is why runFilePath joins that part itself.
std::string folderPath(const SweepFolder& folder, int dir, const std::string& name) {
  const fs::path base = fs::path(folder.path);
  return (dir == folder.state ? base / stateName / name : base / name).string();
}

bool openSweepFolder(const std::string& path, bool make, SweepFolder& folder, std::string& error) {
  folder = SweepFolder{};
  folder.path = path;
  std::error_code ec;
  // The error is not looked at: whether the folder can be opened next decides.
  if (make) fs::create_directories(path, ec);
  folder.dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder.dir < 0) {
    error = make ? "cannot make the folder " + path : path + " holds no sweep: it is no folder";
    return false;
  }
  // EEXIST is accepted even when .sweep is no folder; O_DIRECTORY and O_NOFOLLOW in the open below
  // then refuse a plain file or a link.
  if (make && mkdirat(folder.dir, stateName, 0777) != 0 && errno != EEXIST) {
    error = "cannot make the folder " + folderPath(folder, -1, stateName);
    closeSweepFolder(folder);
    return false;
  }
  folder.state = openat(folder.dir, stateName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder.state < 0) {
    // Taken before the strings are built and the folder is closed, as either may change errno.
    const bool missing = errno == ENOENT;
    error = missing ? path + " holds no sweep: it has no .sweep/runs"
                    : folderPath(folder, -1, stateName) + " is not a folder";
    closeSweepFolder(folder);
    return false;
  }
  folder.unnamedFiles = unnamedFilesWork(folder);
  return true;
}

// The last two hex digits of the name's 32-bit FNV-1a hash: "a" hashes to e40c292c and goes to
// "2c". The place of a run's file is worked out anew each time, so a change here would lose the
// files of existing folders.
std::string bucketOf(const std::string& run) {
  std::uint32_t hash = 2166136261u;
  for (const char c : run) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  static constexpr char hex[] = "0123456789abcdef";
  return {hex[(hash >> 4) & 15], hex[hash & 15]};
}

bool openBuckets(SweepFolder& folder, bool make, std::string& error) {
  for (int b = 0; b < 256; ++b) {
    static constexpr char hex[] = "0123456789abcdef";
    const char name[3] = {hex[b >> 4], hex[b & 15], '\0'};
    if (make && mkdirat(folder.dir, name, 0777) != 0 && errno != EEXIST) {
      error = "cannot make the folder " + folderPath(folder, folder.dir, name);
      return false;
    }
    const int fd = openat(folder.dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      error = folderPath(folder, folder.dir, name) + " is not a folder";
      return false;
    }
    // Pushed in the order of b, so that a bucket's number is its index. After a failure those
    // already opened stay in the list for closeSweepFolder to close.
    folder.buckets.push_back(fd);
  }
  return true;
}

int runFolder(const SweepFolder& folder, const std::string& run) {
  if (folder.buckets.empty()) return folder.dir;
  // Bucket "2c" is read as 44 and gives buckets[44]. The descriptor still belongs to the folder,
  // so the caller must not close it.
  return folder.buckets[std::stoul(bucketOf(run), nullptr, 16)];
}

std::string runFilePath(const SweepFolder& folder, const std::string& run) {
  const std::string name = run + ".csv";
  if (folder.buckets.empty()) return folderPath(folder, folder.dir, name);
  return (fs::path(folder.path) / bucketOf(run) / name).string();
}

void closeSweepFolder(SweepFolder& folder) {
  for (const int fd : folder.buckets) close(fd);
  folder.buckets.clear();
  if (folder.state >= 0) close(folder.state);
  if (folder.dir >= 0) close(folder.dir);
  // With the descriptors at -1 and the buckets cleared, closing a second time does nothing.
  folder.state = folder.dir = -1;
}

bool beginFolderFile(const SweepFolder& folder, FolderFile& file) {
  file = FolderFile{};
  if (folder.unnamedFiles) {
    file.fd = openat(folder.state, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (file.fd >= 0) return true;
  }
  file.fd = makeNamed(folder.state, "part-", O_WRONLY, file.temporary);
  // makeNamed leaves the last name it tried, which may be another process's file;
  // discardFolderFile must not unlink that.
  if (file.fd < 0) file.temporary.clear();
  return file.fd >= 0;
}

bool commitFolderFile(const SweepFolder& folder, FolderFile& file, int dir,
                      const std::string& name) {
  if (file.fd < 0) return false;
  bool named = false;
  // An empty temporary name marks an unnamed file, which has to be linked; a named one is renamed.
  if (file.temporary.empty()) {
    named = linkUnnamed(folder, file.fd, dir, name);
  } else {
    named = renameat(folder.state, file.temporary.c_str(), dir, name.c_str()) == 0;
    if (named) file.temporary.clear();
  }
  // Runs after success too, to close the descriptor and reset file; after a failure it also
  // removes the named temporary, so a commit cannot be tried again.
  discardFolderFile(folder, file);
  return named;
}

void discardFolderFile(const SweepFolder& folder, FolderFile& file) {
  if (file.fd >= 0) close(file.fd);
  if (!file.temporary.empty()) unlinkat(folder.state, file.temporary.c_str(), 0);
  file = FolderFile{};
}

bool writeFolderFile(const SweepFolder& folder, int dir, const std::string& name,
                     const std::string& text) {
  FolderFile file;
  if (!beginFolderFile(folder, file)) return false;
  std::size_t written = 0;
  while (written < text.size()) {
    // write may take only part of the text, so the rest is offered again from where it stopped. An
    // empty text skips the loop and makes an empty file.
    const ssize_t n = write(file.fd, text.data() + written, text.size() - written);
    if (n <= 0) {
      discardFolderFile(folder, file);
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return commitFolderFile(folder, file, dir, name);
}

bool readFolderFile(const SweepFolder& folder, int dir, const std::string& name, std::string& text,
                    std::string& error) {
  text.clear();
  const std::string shown = folderPath(folder, dir, name);
  // O_NONBLOCK keeps a FIFO of this name from blocking the open until a writer comes; the fstat
  // below then refuses it.
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ELOOP ? shown + " is a symbolic link, not the sweep's own file"
                           : "cannot read " + shown;
    return false;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    error = shown + " is not a regular file";
    return false;
  }
  // What is there now; rows appended meanwhile belong to a later reading.
  text.resize(static_cast<std::size_t>(status.st_size));
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the unread tail, in case the file shrank after its size was taken.
  text.resize(got);
  close(fd);
  return true;
}

int makeStateFile(const SweepFolder& folder, const std::string& prefix) {
  std::string name;
  return makeNamed(folder.state, prefix, O_WRONLY | O_APPEND, name);
}

// O_EXCL lets just one of several processes make the name; the others get -1 with errno EEXIST.
int makeExactFile(int dir, const std::string& name) {
  return openat(dir, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                0666);
}

std::vector<std::string> namesWithPrefix(int dir, const std::string& prefix) {
  std::vector<std::string> names;
  // Opened anew because closedir closes the descriptor it was given, and a duplicate would share
  // its reading position with dir.
  const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* entries = fdopendir(fd);
  if (entries == nullptr) {
    close(fd);
    return names;
  }
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    // rfind from position 0 can match only at the start of the name. An empty prefix would match
    // every entry, "." and ".." included.
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  closedir(entries);
  return names;
}

void removeStateFiles(const SweepFolder& folder, const std::string& prefix) {
  // The names are gathered before the first is unlinked, so the folder does not change while it is
  // being read.
  for (const std::string& name : namesWithPrefix(folder.state, prefix)) {
    unlinkat(folder.state, name.c_str(), 0);
  }
}
