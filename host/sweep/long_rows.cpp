#include "sweep/long_rows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "files/csv_field.h"
#include "sweep/sweep_lock.h"

namespace {

constexpr char rowsPrefix[] = "rows-";
constexpr char rowsSuffix[] = ".csv";
constexpr char resultsPrefix[] = "results-";
constexpr int namingAttempts = 100;

bool writeAll(int fd, const char* bytes, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// "I-of-K-<unique>" of a rows file's name, or empty for another file.
std::string middleOf(const std::string& rowsName) {
  const std::size_t prefix = sizeof rowsPrefix - 1;
  const std::size_t suffix = sizeof rowsSuffix - 1;
  if (rowsName.size() <= prefix + suffix || rowsName.rfind(rowsPrefix, 0) != 0 ||
      rowsName.compare(rowsName.size() - suffix, suffix, rowsSuffix) != 0) {
    return {};
  }
  return rowsName.substr(prefix, rowsName.size() - prefix - suffix);
}

// The share a rows file's name tells; false for a name of another shape.
bool shareOf(const std::string& middle, Shard& shard) {
  std::size_t index = 0;
  std::size_t count = 0;
  int used = 0;
  if (std::sscanf(middle.c_str(), "%zu-of-%zu-%n", &index, &count, &used) != 2 || used == 0 ||
      count == 0 || index >= count) {
    return false;
  }
  shard = Shard{index, count};
  return true;
}

// A line's run field as written, quotes included: names hold no quote.
std::string runField(const std::string& text, std::size_t from, std::size_t to) {
  std::size_t end = from;
  if (end < to && text[end] == '"') {
    end = text.find('"', end + 1);
    end = end == std::string::npos || end >= to ? to : end + 1;
  } else {
    while (end < to && text[end] != ',') ++end;
  }
  return text.substr(from, end - from);
}

// The runs of a results file's rows by their field as written: whether
// the later row of each tells a success.
std::unordered_map<std::string, bool> successes(const std::string& text) {
  std::unordered_map<std::string, bool> succeeded;
  std::istringstream in(
      text.substr(0, text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1));
  std::vector<std::string> fields;
  int lines = 0;
  std::string problem;
  while (readCsvRecord(in, fields, lines, problem)) {
    if (!problem.empty() || fields.size() < 2) {
      problem.clear();
      continue;
    }
    succeeded[csvField(fields[0])] = fields[1] != "failed";
  }
  return succeeded;
}

// Replaces the file name's rows with those that keep allows (its header,
// and each run's first block only: a worker writes a run once), a block at
// a time, since a worker's file may be larger than memory; a line cut
// short at the end is none. rowsLeft tells whether any row stays.
template <class Keep>
bool filterRows(const SweepFolder& folder, const std::string& name, Keep&& keep, bool& rowsLeft,
                std::string& error) {
  rowsLeft = false;
  error = "cannot rewrite " + folderPath(folder, folder.dir, name);
  const int in = openat(folder.dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  FolderFile out;
  if (in < 0 || fstat(in, &status) != 0 || !S_ISREG(status.st_mode) ||
      !beginFolderFile(folder, out)) {
    if (in >= 0) close(in);
    return false;
  }
  std::string pending;  // from the start of a line not yet whole
  std::string kept;
  bool header = true;
  bool left = false;  // a line was left out
  std::unordered_set<std::string> ended;
  std::string current;
  bool keeping = false;
  std::vector<char> buffer(std::size_t{1} << 16);
  bool written = true;
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = n == 0;
      break;
    }
    pending.append(buffer.data(), static_cast<std::size_t>(n));
    std::size_t at = 0;
    for (std::size_t end; (end = pending.find('\n', at)) != std::string::npos; at = end + 1) {
      if (!header) {
        std::string run = runField(pending, at, end);
        if (run != current) {
          ended.insert(std::move(current));
          current = std::move(run);
          keeping = ended.count(current) == 0 && keep(current);
        }
      }
      if (header || keeping) {
        kept.append(pending, at, end + 1 - at);
        rowsLeft = rowsLeft || !header;
      } else {
        left = true;
      }
      header = false;
    }
    pending.erase(0, at);
    if (kept.size() >= buffer.size()) {
      written = writeAll(out.fd, kept.data(), kept.size());
      kept.clear();
      if (!written) break;
    }
  }
  close(in);
  left = left || !pending.empty();
  written = written && writeAll(out.fd, kept.data(), kept.size());
  if (!written || !left) {
    discardFolderFile(folder, out);
    if (written) error.clear();
    return written;
  }
  if (!commitFolderFile(folder, out, folder.dir, name)) return false;
  error.clear();
  return true;
}

// The whole summary rows of text but those of drop's runs.
template <class Drop>
std::string keptRecords(const std::string& text, Drop&& drop) {
  const std::string whole =
      text.substr(0, text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  std::istringstream in(whole);
  std::vector<std::string> fields;
  int lines = 0;
  std::string kept;
  for (;;) {
    const std::streampos at = in.tellg();
    std::string problem;
    if (!readCsvRecord(in, fields, lines, problem)) break;
    const std::streampos end = in.tellg();
    const std::size_t from = static_cast<std::size_t>(at);
    const std::size_t to = end < 0 ? whole.size() : static_cast<std::size_t>(end);
    if (problem.empty() && !fields.empty() && drop(csvField(fields[0]))) continue;
    kept.append(whole, from, to - from);
  }
  return kept;
}

// Replaces the file's text with kept: cut in place when it begins the text.
bool rewrite(const SweepFolder& folder, int dir, const std::string& name, const std::string& text,
             const std::string& kept) {
  if (kept.size() == text.size()) return true;
  if (text.compare(0, kept.size(), kept) == 0) {
    const int fd = openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool cut = fd >= 0 && ftruncate(fd, static_cast<off_t>(kept.size())) == 0;
    if (fd >= 0) close(fd);
    return cut;
  }
  return writeFolderFile(folder, dir, name, kept);
}

// The rows of a dead writer's file that stand: runs with a success in its
// results, but for those of drop.
template <class Drop>
bool tidyRowsFile(const SweepFolder& folder, const std::string& name, Drop&& drop,
                  std::string& error) {
  const std::string results = resultsPrefix + middleOf(name);
  std::string resultsText;
  std::string ignored;
  readFolderFile(folder, folder.state, results, resultsText, ignored);
  const std::unordered_map<std::string, bool> succeeded = successes(resultsText);
  bool rowsLeft = false;
  const bool filtered = filterRows(
      folder, name,
      [&](const std::string& run) {
        const auto found = succeeded.find(run);
        return found != succeeded.end() && found->second && !drop(run);
      },
      rowsLeft, error);
  if (!filtered) return false;
  const std::string keptResults = keptRecords(resultsText, drop);
  if (!rowsLeft && keptResults.empty()) {
    // Nothing of the file stands: it goes, rather than stay a header.
    unlinkat(folder.dir, name.c_str(), 0);
    unlinkat(folder.state, results.c_str(), 0);
    return true;
  }
  if (!rewrite(folder, folder.state, results, resultsText, keptResults)) {
    error = "cannot rewrite " + folderPath(folder, folder.state, results);
    return false;
  }
  return true;
}

// Cuts the run that a dead writer's file ends in when its results tell no
// success for it, and a line cut short after it, reading the file back
// from its end only as far as that run: a worker's file may be large, and
// nothing before its last run can be unfinished. nothingLeft tells whether
// only the header stays. False when the file cannot be read or cut.
bool cutUnfinishedRun(int fd, const std::unordered_map<std::string, bool>& succeeded,
                      bool& nothingLeft) {
  nothingLeft = false;
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  const off_t size = status.st_size;
  std::string tail;  // the file from base to its end
  off_t base = size;
  std::size_t chunk = std::size_t{1} << 16;
  const auto readBack = [&] {
    const off_t n = std::min<off_t>(static_cast<off_t>(chunk), base);
    chunk *= 2;
    std::string before(static_cast<std::size_t>(n), '\0');
    if (pread(fd, before.data(), before.size(), base - n) != n) return false;
    base -= n;
    tail.insert(0, before);
    return true;
  };
  while (tail.rfind('\n') == std::string::npos) {
    if (base == 0 || !readBack()) return base == 0;
  }
  off_t cut = base + static_cast<off_t>(tail.rfind('\n')) + 1;
  std::string run;
  for (off_t end = cut;;) {
    // The line that ends at end, from its start.
    std::size_t from = 0;
    for (;;) {
      const std::size_t last = static_cast<std::size_t>(end - 1 - base);
      const std::size_t before = last == 0 ? std::string::npos : tail.rfind('\n', last - 1);
      if (before != std::string::npos) {
        from = before + 1;
        break;
      }
      if (base == 0) break;
      if (!readBack()) return false;
    }
    const off_t start = base + static_cast<off_t>(from);
    if (start == 0) {
      nothingLeft = cut == end;
      break;
    }
    const std::string field = runField(tail, from, static_cast<std::size_t>(end - 1 - base));
    if (run.empty()) {
      const auto found = succeeded.find(field);
      if (found != succeeded.end() && found->second) break;
      run = field;
    } else if (field != run) {
      break;
    }
    cut = end = start;
  }
  return cut >= size || ftruncate(fd, cut) == 0;
}

// A dead writer's file, cut after its last finished run; removed with its
// results when no run stays.
bool cutRowsFile(const SweepFolder& folder, const std::string& name, std::string& error) {
  const std::string results = resultsPrefix + middleOf(name);
  std::string resultsText;
  std::string ignored;
  readFolderFile(folder, folder.state, results, resultsText, ignored);
  const int fd = openat(folder.dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (fd >= 0) close(fd);
    error = "cannot rewrite " + folderPath(folder, folder.dir, name);
    return false;
  }
  bool nothingLeft = false;
  const bool cut = cutUnfinishedRun(fd, successes(resultsText), nothingLeft);
  close(fd);
  if (!cut) {
    error = "cannot rewrite " + folderPath(folder, folder.dir, name);
    return false;
  }
  if (nothingLeft && keptRecords(resultsText, [](const std::string&) { return false; }).empty()) {
    unlinkat(folder.dir, name.c_str(), 0);
    unlinkat(folder.state, results.c_str(), 0);
  }
  return true;
}

}  // namespace

bool openLongRows(const SweepFolder& folder, const std::vector<const ScalarVariable*>& columns,
                  LongRows& rows, ResultsFile& results) {
  rows = LongRows{};
  for (int attempt = 0; attempt < namingAttempts && rows.fd < 0; ++attempt) {
    const std::string middle = folder.share + "-" + uniquePart();
    rows.name = rowsPrefix + middle + rowsSuffix;
    rows.fd = makeExactFile(folder.dir, rows.name);
    if (rows.fd < 0 && errno != EEXIST) break;
    if (rows.fd < 0) continue;
    results.fd = makeExactFile(folder.state, resultsPrefix + middle);
    results.size = 0;
    if (results.fd < 0) {
      closeLongRows(rows);
      unlinkat(folder.dir, rows.name.c_str(), 0);
      break;
    }
  }
  if (rows.fd < 0) {
    rows.name.clear();
    return false;
  }
  std::string header = "run,time";
  for (const ScalarVariable* column : columns) header += "," + csvField(column->name);
  header += '\n';
  if (!writeAll(rows.fd, header.data(), header.size())) {
    closeLongRows(rows);
    unlinkat(folder.dir, rows.name.c_str(), 0);
    rows.name.clear();
    return false;
  }
  rows.kept = rows.end = static_cast<off_t>(header.size());
  return true;
}

void closeLongRows(LongRows& rows) {
  if (rows.fd >= 0) close(rows.fd);
  rows.fd = -1;
}

void beginLongRun(LongRows& rows, const std::string& run) {
  rows.field = csvField(run) + ",";
  rows.inHeader = true;
  rows.lineStart = true;
}

ssize_t writeLongRows(LongRows& rows, const char* bytes, std::size_t size) {
  if (rows.fd < 0) return -1;
  const char* at = bytes;
  const char* const end = bytes + size;
  if (rows.inHeader) {
    const char* line = static_cast<const char*>(std::memchr(at, '\n', size));
    if (line == nullptr) return static_cast<ssize_t>(size);
    rows.inHeader = false;
    at = line + 1;
  }
  rows.chunk.clear();
  while (at < end) {
    if (rows.lineStart) rows.chunk += rows.field;
    const char* line = static_cast<const char*>(std::memchr(at, '\n', end - at));
    const char* next = line == nullptr ? end : line + 1;
    rows.chunk.append(at, next);
    rows.lineStart = line != nullptr;
    at = next;
  }
  if (!writeAll(rows.fd, rows.chunk.data(), rows.chunk.size())) return -1;
  rows.end += static_cast<off_t>(rows.chunk.size());
  return static_cast<ssize_t>(size);
}

void keepLongRun(LongRows& rows) { rows.kept = rows.end; }

void dropLongRun(LongRows& rows) {
  if (rows.fd < 0 || rows.end == rows.kept) return;
  // Rows left behind would read as the run's: no later run goes in.
  if (ftruncate(rows.fd, rows.kept) != 0) closeLongRows(rows);
  rows.end = rows.kept;
}

bool hasRowsFile(const SweepFolder& folder, const std::string& resultsName) {
  if (resultsName.rfind(resultsPrefix, 0) != 0) return false;
  const std::string name = rowsPrefix + resultsName.substr(sizeof resultsPrefix - 1) + rowsSuffix;
  return faccessat(folder.dir, name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

bool tidyLongRows(const SweepFolder& folder, const Shard& shard, const std::vector<SweepRun>& runs,
                  bool resume, std::string& error) {
  // Made at the first file to tidy: most sweeps start with none.
  std::unordered_map<std::string, std::size_t> numbers;
  const auto rerun = [&](const std::string& run) {
    const auto found = numbers.find(run);
    return found != numbers.end() && inShard(shard, found->second);
  };
  for (const std::string& name : namesWithPrefix(folder.dir, rowsPrefix)) {
    Shard writer{};
    if (!shareOf(middleOf(name), writer) || !sharesOverlap(shard, writer)) continue;
    if (!resume && numbers.empty()) {
      for (std::size_t i = 0; i < runs.size(); ++i) numbers[csvField(runs[i].name)] = i;
    }
    // Resumed, every finished run stays: only the file's end can be cut.
    if (resume ? !cutRowsFile(folder, name, error) : !tidyRowsFile(folder, name, rerun, error)) {
      return false;
    }
  }
  return true;
}

void trimLostWorkerRows(const SweepFolder& folder, pid_t pid) {
  const std::string prefix =
      std::string(rowsPrefix) + folder.share + "-" + std::to_string(pid) + "-";
  std::string ignored;
  for (const std::string& name : namesWithPrefix(folder.dir, prefix)) {
    cutRowsFile(folder, name, ignored);
  }
}

void removeLongRows(const SweepFolder& folder) {
  for (const std::string& name : namesWithPrefix(folder.dir, rowsPrefix)) {
    if (!middleOf(name).empty()) unlinkat(folder.dir, name.c_str(), 0);
  }
}
