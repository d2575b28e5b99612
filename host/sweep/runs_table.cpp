#include "sweep/runs_table.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include "files/csv_field.h"
#include "sweep/side_by_side.h"

namespace {

constexpr char byteOrderMark[] = "\xEF\xBB\xBF";

// The longest <run>.csv: file systems take 255 bytes, and copies and
// archives of a sweep's files add their own suffixes.
constexpr std::size_t longestFileName = 245;

// A run's output is <name>.csv beside summary.csv, on every platform.
bool usableName(const std::string& name) {
  if (name.size() + 4 > longestFileName) return false;
  if (name.empty() || name == "." || name == ".." || name == "summary" || name[0] == '.') {
    return false;
  }
  for (const char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c == '"' || c == '*' || c == '?' || c == '<' ||
        c == '>' || c == '|' || static_cast<unsigned char>(c) < 0x20) {
      return false;
    }
  }
  return true;
}

std::string rowName(std::size_t number, std::size_t count) {
  std::string text = std::to_string(number);
  const std::size_t width = std::to_string(count).size();
  return std::string(width - text.size(), '0') + text;
}

// The next record of text from at, as readCsvRecord reads it from a
// stream: a quoted field runs on over line breaks, a CR before a line's end
// is dropped outside quotes. False at the end of the text; error set for a
// quoted field not closed or text after a closing quote.
bool nextRecord(const std::string& text, std::size_t& at, std::vector<std::string>& fields,
                int& lines, std::string& error) {
  fields.clear();
  error.clear();
  if (at >= text.size()) return false;
  std::size_t end = text.find('\n', at);
  if (end == std::string::npos) end = text.size();
  ++lines;
  const std::string_view line(text.data() + at, end - at);
  if (line.find('"') == std::string_view::npos) {
    // The usual row: no quotes, its fields between the commas.
    const std::string_view body =
        !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
    for (std::size_t from = 0;;) {
      const std::size_t comma = body.find(',', from);
      fields.emplace_back(
          body.substr(from, comma == std::string_view::npos ? comma : comma - from));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    at = end + 1;
    return true;
  }
  // A quoted field, maybe over several lines: the stream's reading.
  std::istringstream in(text.substr(at));
  int read = 0;
  readCsvRecord(in, fields, read, error);
  lines += read - 1;
  const std::streampos consumed = in.tellg();
  at = consumed < 0 ? text.size() : at + static_cast<std::size_t>(consumed);
  return true;
}

// How many records a text without quotes has, a line each, and how many of
// them at its end are blank (empty, or a CR alone).
std::size_t recordsWithoutQuotes(const std::string& text, std::size_t& blank) {
  std::size_t count = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++count;
  blank = 0;
  std::size_t end = text.size();  // of the line looked at, its break left out
  if (end > 0 && text[end - 1] == '\n') --end;
  for (std::size_t left = count; left > 0; --left) {
    const std::size_t previous = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
    const std::size_t start = previous == std::string::npos ? 0 : previous + 1;
    const std::size_t length = end - start;
    if (length > 1 || (length == 1 && text[start] != '\r')) break;
    ++blank;
    if (start == 0) break;
    end = start - 1;
  }
  return count;
}

// The file's text, how many records it has and whether it has a row a line
// (no quotes): its syntax is checked whole before any row is read, and
// blank lines at the end are no runs.
bool readRecords(const std::string& path, std::string& text, std::size_t& count, bool& rowALine,
                 std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the runs " + path;
    return false;
  }
  // One read of the file's size rather than a byte at a time: a table has
  // millions of rows.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size > 0) {
    text.resize(static_cast<std::size_t>(size));
    in.read(text.data(), size);
    text.resize(static_cast<std::size_t>(in.gcount()));
  } else {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  int lines = 0;
  std::size_t at = 0;
  count = 0;
  std::size_t blank = 0;  // blank records since the last other one
  rowALine = text.find('"') == std::string::npos;
  if (rowALine) {
    count = recordsWithoutQuotes(text, blank);
    at = text.size();
  }
  for (std::vector<std::string> fields; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    if (line.find('"') == std::string_view::npos) {
      // Without quotes a line is one record whatever its fields, and only
      // whether it is blank matters here.
      ++lines;
      ++count;
      blank = line.empty() || line == "\r" ? blank + 1 : 0;
      at = end + 1;
      continue;
    }
    const int start = lines + 1;
    nextRecord(text, at, fields, lines, error);
    if (!error.empty()) {
      error = path + " line " + std::to_string(start) + ": " + error;
      return false;
    }
    ++count;
    blank = fields.size() == 1 && fields[0].empty() ? blank + 1 : 0;
  }
  count -= blank;
  if (count < 2) {
    error = path + " has no runs: it needs a header of variable names and a row per run";
    return false;
  }
  return true;
}

// The runs' names, to find one named twice once the rows are read: a
// table has up to millions of rows, and looking each name up as its row is
// read waits on memory once a row. Checked in a pass of their own, they are
// shared out to threads by their hashes.
std::uint64_t nameHash(const std::string& name) {
  std::uint64_t hash = 14695981039346656037u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  // FNV's low bits see only the low bits of the bytes: mixed down, or names
  // that differ in a digit crowd into runs of slots.
  hash ^= hash >> 32;
  hash *= 0xbf58476d1ce4e5b9u;
  hash ^= hash >> 29;
  return hash;
}

// The names' hashes of a part of the table's rows, in order, from its
// first run's number on.
struct PartHashes {
  const std::vector<std::uint64_t>& hashes;
  std::size_t first;
};

// The first run of the parts, in the table's order, whose name an earlier
// run has, among the runs whose hash falls to share of shares; npos when
// there is none. Names used twice hash alike, so each share is checked on
// its own. An open table of run numbers: a run's number + 1 in a slot's low
// half, its name's hash in the high half, so that a slot of another name
// is passed without reading the name.
std::size_t firstRepeatIn(const std::vector<SweepRun>& runs, const std::vector<PartHashes>& parts,
                          std::size_t share, std::size_t shares) {
  const auto ours = [&](std::uint64_t hash) { return (hash >> 40) % shares == share; };
  std::size_t count = 0;
  for (const PartHashes& part : parts) {
    for (const std::uint64_t hash : part.hashes) count += ours(hash) ? 1 : 0;
  }
  std::size_t size = 16;
  while (size < 2 * count) size *= 2;
  std::vector<std::uint64_t> slots(size, 0);
  const std::size_t mask = size - 1;
  for (const PartHashes& part : parts) {
    for (std::size_t j = 0; j < part.hashes.size(); ++j) {
      const std::uint64_t hash = part.hashes[j];
      if (!ours(hash)) continue;
      const std::size_t number = part.first + j;
      const std::uint64_t tag = hash & 0xffffffff00000000u;
      const std::string& name = runs[number].name;
      for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = slots[i];
        if (slot == 0) {
          slots[i] = tag | (number + 1);
          break;
        }
        if ((slot & 0xffffffff00000000u) == tag && runs[(slot & 0xffffffffu) - 1].name == name) {
          return number;
        }
      }
    }
  }
  return std::string::npos;
}

// The first run whose name an earlier run has, the names shared out to as
// many threads as the table was read in parts by: a table of millions of
// rows would wait on memory for each name in turn.
std::size_t firstRepeat(const std::vector<SweepRun>& runs, const std::vector<PartHashes>& parts) {
  const std::size_t shares = parts.size();
  std::vector<std::size_t> found(shares, std::string::npos);
  sideBySide(shares,
             [&](std::size_t share) { found[share] = firstRepeatIn(runs, parts, share, shares); });
  return *std::min_element(found.begin(), found.end());
}

// Makes the pages within bytes from at ready to be written, as a hint: the
// first touch of a page costs more than filling it, and the threads that
// read a table's parts share that out.
void prepareMemory(void* at, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t begin = (from + page - 1) & ~(page - 1);
  const std::uintptr_t end = (from + bytes) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

// The header's variables, after run when named: each a start value's, once.
bool readHeader(const std::string& path, const ModelDescription& description,
                const std::vector<std::string>& header, bool named,
                std::vector<const ScalarVariable*>& variables, std::string& error) {
  if (header[0].rfind(byteOrderMark, 0) == 0) {
    error = path +
            " line 1: it begins with a byte order mark (UTF-8 BOM); the header must begin "
            "with a variable's name or run";
    return false;
  }
  std::set<std::string> seen;
  for (std::size_t i = named ? 1 : 0; i < header.size(); ++i) {
    std::string problem;
    const ScalarVariable* variable = startVariable(description, header[i], problem);
    if (variable == nullptr) {
      error = path + " line 1: " + problem;
      return false;
    }
    if (!seen.insert(header[i]).second) {
      error = path + " line 1: " + header[i] + " is named twice";
      return false;
    }
    variables.push_back(variable);
  }
  return true;
}

// One row's start values, appended to values, which has room for them.
// where() tells the row's place, for an error only: a table has many rows.
template <class Where>
bool readRun(Where&& where, const std::vector<std::string>& fields, bool named,
             const std::vector<const ScalarVariable*>& variables,
             std::vector<VariableValue>& values, SweepRun& run, std::string& error) {
  const std::size_t first = values.size();
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const std::string& text = fields[i + (named ? 1 : 0)];
    if (text.empty()) continue;
    std::string problem;
    double value = 0.0;
    if (!readStartValue(*variables[i], text, value, problem)) {
      error = where() + problem + ", not '" + text + "'";
      return false;
    }
    values.push_back(VariableValue{variables[i], value});
  }
  run.startValues = StartValues{values.data() + first, values.size() - first};
  return true;
}

// What the table's header tells of each row.
struct TableColumns {
  const std::string& path;
  std::size_t width;
  bool named;
  std::vector<const ScalarVariable*> variables;
  std::size_t runCount;
};

// Rows from the one numbered row on (its record from at, beginning on line
// line), up to but not including end or the end of the text at, read into
// runs. Stops at the first row it refuses, with error set; hashes are those
// of the runs' names to look for repeats in (not of a name refused), and
// lines where each run's row begins when the table's lines are not its
// rows.
struct ReadRows {
  std::vector<SweepRun> runs;
  std::vector<VariableValue> values;  // the runs' start values, never moved while read
  std::vector<std::uint64_t> hashes;  // of the names checked
  std::vector<int> lines;
  std::string error;
};

// Room for most rows: the runs point into the block of values, which must
// not move. Made before a part's thread starts, so that the threads only
// fill memory and do not map it while others fault theirs in.
void makeRoom(ReadRows& read, std::size_t most, std::size_t variables) {
  read.runs.reserve(most);
  read.values.reserve(most * variables);
  read.hashes.reserve(most);
}

void readRows(const std::string& text, const TableColumns& table, std::size_t row, std::size_t at,
              std::size_t end, int line, bool keepLines, ReadRows& read) {
  std::vector<std::string> fields;
  std::string ignored;  // the syntax was checked whole
  for (; row <= table.runCount && at < end; ++row) {
    const int start = line + 1;
    nextRecord(text, at, fields, line, ignored);
    const auto where = [&] { return table.path + " line " + std::to_string(start) + ": "; };
    if (fields.size() != table.width) {
      read.error = where() + "has " + std::to_string(fields.size()) + " fields, the header " +
                   std::to_string(table.width);
      return;
    }
    read.runs.push_back(
        SweepRun{table.named ? std::move(fields[0]) : rowName(row, table.runCount), {}});
    if (keepLines) read.lines.push_back(start);
    if (!usableName(read.runs.back().name)) {
      read.error = where() + "'" + read.runs.back().name +
                   "' cannot name a run: its output is <run>.csv, a file name of at most " +
                   std::to_string(longestFileName) + " bytes beside summary.csv";
      return;
    }
    read.hashes.push_back(nameHash(read.runs.back().name));
    if (!readRun(where, fields, table.named, table.variables, read.values, read.runs.back(),
                 read.error)) {
      return;
    }
  }
}

// A table without quotes has a row a line, so that its rows can be cut
// into parts read side by side: a sweep of millions of runs waits for them.
constexpr std::size_t rowsAPart = 4096;

void readInParts(const std::string& text, const TableColumns& table, std::size_t at,
                 std::vector<SweepRun>& runs, std::vector<ReadRows>& parts) {
  const std::size_t count = sideBySideParts(table.runCount, rowsAPart);
  std::vector<std::size_t> begins{at};
  std::vector<std::size_t> firstRows{1};
  for (std::size_t i = 1; i < count; ++i) {
    std::size_t cut = std::max(begins.back(), at + (text.size() - at) * i / count);
    cut = text.find('\n', cut);
    if (cut == std::string::npos) break;
    ++cut;
    firstRows.push_back(firstRows.back() + static_cast<std::size_t>(std::count(
                                               text.begin() + static_cast<long>(begins.back()),
                                               text.begin() + static_cast<long>(cut), '\n')));
    begins.push_back(cut);
  }
  parts.resize(begins.size());
  begins.push_back(text.size());
  // The runs' block is filled in order once all parts are read; each part's
  // thread first makes its share of it ready.
  runs.reserve(table.runCount);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t last = i + 1 < firstRows.size() ? firstRows[i + 1] : table.runCount + 1;
    makeRoom(parts[i], last - firstRows[i], table.variables.size());
  }
  const auto readPart = [&](std::size_t i) {
    readRows(text, table, firstRows[i], begins[i], begins[i + 1], static_cast<int>(firstRows[i]),
             false, parts[i]);
    prepareMemory(runs.data() + (firstRows[i] - 1), parts[i].runs.size() * sizeof(SweepRun));
  };
  sideBySide(parts.size(), readPart);
}

bool readTable(const std::string& path, const ModelDescription& description, SweepRuns& read,
               std::string& error) {
  std::vector<SweepRun>& runs = read.runs;
  std::string text;
  std::size_t records = 0;
  bool rowALine = false;
  if (!readRecords(path, text, records, rowALine, error)) return false;
  std::size_t at = 0;
  int lines = 0;
  std::vector<std::string> header;
  nextRecord(text, at, header, lines, error);
  TableColumns table{path, header.size(), header[0] == "run", {}, records - 1};
  if (!readHeader(path, description, header, table.named, table.variables, error)) return false;
  std::vector<ReadRows> parts;
  if (rowALine && table.runCount >= 2 * rowsAPart) {
    readInParts(text, table, at, runs, parts);
  } else {
    parts.resize(1);
    makeRoom(parts[0], table.runCount, table.variables.size());
    readRows(text, table, 1, at, text.size(), lines, !rowALine, parts[0]);
  }
  // The parts in order, up to the first row refused.
  std::vector<PartHashes> hashes;
  std::string rowError;
  for (ReadRows& part : parts) {
    hashes.push_back(PartHashes{part.hashes, runs.size()});
    if (parts.size() == 1) {
      runs = std::move(part.runs);
    } else {
      runs.insert(runs.end(), std::make_move_iterator(part.runs.begin()),
                  std::make_move_iterator(part.runs.end()));
    }
    // The block moves whole, so the runs' values stay where they point.
    read.values.push_back(std::move(part.values));
    if (!part.error.empty()) {
      rowError = part.error;
      break;
    }
  }
  // A name used twice is told before any fault of a later row, or of the
  // repeating row's values, as a reading row by row would find them.
  const std::size_t repeat = firstRepeat(runs, hashes);
  if (repeat != std::string::npos) {
    const int line = rowALine ? static_cast<int>(repeat) + 2 : parts[0].lines[repeat];
    error = path + " line " + std::to_string(line) + ": the run " + runs[repeat].name +
            " is named twice";
    return false;
  }
  error = rowError;
  return rowError.empty();
}

}  // namespace

bool readRunsTable(const std::string& path, const ModelDescription& description, SweepRuns& table,
                   std::string& error) {
  table = SweepRuns{};
  if (readTable(path, description, table, error)) return true;
  // Names and values from the file may hold any byte; the message stays
  // one line and whole.
  error = printable(error);
  table = SweepRuns{};
  return false;
}
