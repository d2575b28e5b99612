#include "sweep/sweep_results.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "files/csv_field.h"

namespace {

constexpr char resultsPrefix[] = "results-";

int refuse(const std::string& error) {
  std::fprintf(stderr, "ostrel-host: %s\n", error.c_str());
  return 1;
}

std::vector<std::string> resultFiles(const SweepFolder& folder) {
  std::vector<std::string> names;
  const int fd = openat(folder.state, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = fd < 0 ? nullptr : fdopendir(fd);
  if (entries == nullptr) {
    if (fd >= 0) close(fd);
    return names;
  }
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name.rfind(resultsPrefix, 0) == 0) names.push_back(name);
  }
  closedir(entries);
  return names;
}

}  // namespace

bool appendResultRow(const SweepFolder& folder, ResultsFile& file, const std::string& row) {
  if (file.fd < 0) {
    file.fd = makeStateFile(folder, resultsPrefix);
    file.size = 0;
    if (file.fd < 0) return false;
  }
  const ssize_t n = write(file.fd, row.data(), row.size());
  if (n == static_cast<ssize_t>(row.size())) {
    file.size += n;
    return true;
  }
  // A part of a row would read as a row of other values.
  if (n > 0 && ftruncate(file.fd, file.size) != 0) {
    closeResultsFile(file);
  }
  return false;
}

void closeResultsFile(ResultsFile& file) {
  if (file.fd >= 0) close(file.fd);
  file = ResultsFile{};
}

bool readSweepResults(const SweepFolder& folder, std::map<std::string, SweepResult>& results,
                      std::string& error) {
  results.clear();
  for (const std::string& name : resultFiles(folder)) {
    std::string text;
    if (!readFolderFile(folder, folder.state, name, text, error)) return false;
    text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::map<std::string, SweepResult> own;
    std::istringstream in(text);
    std::vector<std::string> fields;
    int lines = 0;
    for (;;) {
      const std::streampos at = in.tellg();
      std::string problem;
      if (!readCsvRecord(in, fields, lines, problem)) break;
      if (!problem.empty() || fields.size() < 2) continue;
      const std::streampos end = in.tellg();
      const std::size_t from = static_cast<std::size_t>(at);
      const std::size_t to = end < 0 ? text.size() : static_cast<std::size_t>(end);
      own[fields[0]] = SweepResult{fields[1] != "failed", text.substr(from, to - from)};
    }
    for (auto& [run, result] : own) {
      SweepResult& kept = results[run];
      if (kept.row.empty() || result.succeeded) kept = std::move(result);
    }
  }
  return true;
}

bool hasRunFile(const SweepFolder& folder, const std::string& run) {
  struct stat status {};
  return fstatat(folder.dir, (run + ".csv").c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode);
}

bool writeSummaryFile(const SweepFolder& folder, bool& allOk, std::string& error) {
  allOk = false;
  std::string summary;
  std::string names;
  struct stat status {};
  if (fstatat(folder.state, "runs", &status, AT_SYMLINK_NOFOLLOW) != 0) {
    error = folder.path + " holds no sweep: it has no .sweep/runs";
    return false;
  }
  if (!readFolderFile(folder, folder.state, "header", summary, error) ||
      !readFolderFile(folder, folder.state, "runs", names, error)) {
    return false;
  }
  std::map<std::string, SweepResult> results;
  if (!readSweepResults(folder, results, error)) return false;
  bool ok = true;
  std::istringstream in(names);
  std::vector<std::string> fields;
  int lines = 0;
  std::string ignored;
  while (readCsvRecord(in, fields, lines, ignored)) {
    const std::string name = fields.empty() ? std::string() : fields[0];
    const auto found = results.find(name);
    if (found == results.end() || (found->second.succeeded && !hasRunFile(folder, name))) {
      summary += csvField(name) + ",missing\n";
      ok = false;
      continue;
    }
    ok = ok && found->second.succeeded;
    summary += found->second.row;
  }
  if (!writeFolderFile(folder, folder.dir, "summary.csv", summary)) {
    error = "cannot write " + folderPath(folder, folder.dir, "summary.csv");
    return false;
  }
  allOk = ok;
  return true;
}

int writeSweepSummary(const std::string& path) {
  SweepFolder folder;
  std::string error;
  bool allOk = false;
  if (!openSweepFolder(path, false, folder, error)) return refuse(error);
  const bool written = writeSummaryFile(folder, allOk, error);
  closeSweepFolder(folder);
  if (!written) return refuse(error);
  return allOk ? 0 : 1;
}
