#include "fmu_location.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host_config.h"

namespace fs = std::filesystem;

namespace {

constexpr char fileHeaderSignature[] = {'P', 'K', 3, 4};
constexpr char endRecordSignature[] = {'P', 'K', 5, 6};

// A zip archive begins with a local file header, or with the end record
// when it is empty.
bool looksLikeZip(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  if (!in.read(magic, sizeof magic)) return false;
  return std::equal(magic, magic + 4, fileHeaderSignature) ||
         std::equal(magic, magic + 4, endRecordSignature);
}

// The end record closes every whole archive, followed by at most a 64 KiB
// comment. The archive tool unpacks a cut-off archive as far as it goes
// without complaint, so this is what tells it from a whole one.
bool hasEndRecord(const fs::path& path) {
  constexpr std::uintmax_t searched = 22 + 65535;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size < 22) return false;
  const std::uintmax_t length = std::min(size, searched);
  std::ifstream in(path, std::ios::binary);
  std::string tail(static_cast<std::size_t>(length), '\0');
  in.seekg(static_cast<std::streamoff>(size - length));
  if (!in.read(tail.data(), static_cast<std::streamsize>(length))) return false;
  return tail.rfind(std::string(endRecordSignature, 4)) != std::string::npos;
}

// Runs the archive tool in folder with the given operation ("tf" lists the
// entries' names on its standard output, "tvf" their types and names, "xf"
// unpacks them) and collects what it says on the stream that matters: the
// listing, or the complaints while unpacking. Unpacking reports a damaged
// entry on standard error but still exits with 0, so anything said while
// unpacking counts as a failure; reason gets its first line.
bool runArchiveTool(const char* operation, const fs::path& archive, const std::string& folder,
                    std::string& said, std::string& reason) {
  const bool listing = operation[0] == 't';
  const std::string archiveText = archive.string();
  int messages[2];
  if (pipe(messages) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(messages[0]);
    close(messages[1]);
    return false;
  }
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, listing ? STDERR_FILENO : STDOUT_FILENO);
    }
    dup2(messages[1], listing ? STDOUT_FILENO : STDERR_FILENO);
    close(messages[0]);
    close(messages[1]);
    if (chdir(folder.c_str()) != 0) _exit(126);
    const char* args[] = {archiveTool, "-E", "tar", operation, archiveText.c_str(), nullptr};
    execv(archiveTool, const_cast<char* const*>(args));
    args[0] = "cmake";  // the build's cmake has moved; take the one on PATH
    execvp("cmake", const_cast<char* const*>(args));
    _exit(127);
  }
  close(messages[1]);
  said.clear();
  char buffer[512];
  for (;;) {
    const ssize_t n = read(messages[0], buffer, sizeof buffer);
    if (n > 0) {
      said.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(messages[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (exited && (listing || said.empty())) return true;
  reason = listing ? std::string() : said.substr(0, said.find('\n'));
  if (reason.empty()) reason = std::string(archiveTool) + " -E tar " + operation + " failed";
  return false;
}

// An entry that names an absolute path or climbs out with ".." would be
// written outside the folder the archive is unpacked into, and the archive
// tool does not refuse such entries. A ".." segment cannot hide across
// lines, so a name with a line end in it is judged line by line.
bool staysInside(const std::string& name) {
  if (name.empty()) return true;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() > 1 && name[1] == ':') return false;  // a drive letter
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = name.find_first_of("/\\", start);
    const std::size_t stop = end == std::string::npos ? name.size() : end;
    if (name.compare(start, stop - start, "..") == 0) return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Checked in the tool's own listings before anything is unpacked. Files and
// folders only: a link unpacked first could carry a later entry out of the
// folder, and a unit has no use for one. The long listing begins each entry
// with its type letter, '-' for a file and 'd' for a folder.
bool checkEntries(const fs::path& archive, const std::string& folder, std::string& reason) {
  std::string names;
  std::string details;
  if (!runArchiveTool("tf", archive, folder, names, reason) ||
      !runArchiveTool("tvf", archive, folder, details, reason)) {
    return false;
  }
  const std::vector<std::string> nameLines = splitLines(names);
  const std::vector<std::string> detailLines = splitLines(details);
  if (nameLines.size() != detailLines.size()) {
    reason = "its listing cannot be read";
    return false;
  }
  for (std::size_t i = 0; i < nameLines.size(); ++i) {
    if (!staysInside(nameLines[i])) {
      reason = "its entry " + nameLines[i] + " would be unpacked outside the unit's folder";
      return false;
    }
    const char type = detailLines[i].empty() ? '?' : detailLines[i][0];
    if (type != '-' && type != 'd') {
      reason = "its entry " + nameLines[i] + " is neither a file nor a folder";
      return false;
    }
  }
  return true;
}

bool unpackInto(const fs::path& archive, const std::string& folder, std::string& reason) {
  if (!checkEntries(archive, folder, reason)) return false;
  std::string said;
  return runArchiveTool("xf", archive, folder, said, reason);
}

}  // namespace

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
    if (location.root.size() > 1 && location.root.back() == '/') location.root.pop_back();
    return true;
  }
  if (!fs::is_regular_file(status) || !looksLikeZip(absolute)) {
    error = path + " is not a zip archive (an .fmu) or a folder";
    return false;
  }
  if (!hasEndRecord(absolute)) {
    error = path + " is a damaged zip archive: its end is missing";
    return false;
  }
  std::string pattern = (fs::temp_directory_path(ec) / "ostrel-host-XXXXXX").string();
  if (ec || mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a temporary folder to unpack " + path;
    return false;
  }
  location.temporary = pattern;
  location.root = pattern;
  std::string reason;
  if (!unpackInto(absolute, location.temporary, reason)) {
    closeFmu(location);
    error = "cannot unpack " + path + ": " + reason;
    return false;
  }
  return true;
}

void closeFmu(FmuLocation& location) {
  if (!location.temporary.empty()) {
    std::error_code ec;
    fs::remove_all(location.temporary, ec);
  }
  location = FmuLocation{};
}

std::string fileUri(const std::string& absolutePath) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : absolutePath) {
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
