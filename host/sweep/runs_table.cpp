#include "sweep/runs_table.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string_view>

#include "files/csv_field.h"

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

// The file's text and how many records it has: its syntax is checked
// whole before any row is read, and blank lines at the end are no runs.
bool readRecords(const std::string& path, std::string& text, std::size_t& count,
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
  for (std::vector<std::string> fields;;) {
    const int start = lines + 1;
    if (!nextRecord(text, at, fields, lines, error)) break;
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

// The runs' names seen so far, to find one named twice: an open table of
// their numbers in runs, whose names stay in place (runs is never
// reallocated while it is filled). A table has up to millions of rows.
struct SeenNames {
  const std::vector<SweepRun>& runs;
  // A run's number + 1 in the low half, or 0; the high half is its name's
  // hash, so that a slot of another name is passed without reading it.
  std::vector<std::uint64_t> slots;
};

SeenNames seenNames(const std::vector<SweepRun>& runs, std::size_t count) {
  std::size_t size = 16;
  while (size < 2 * count) size *= 2;
  return SeenNames{runs, std::vector<std::uint64_t>(size, 0)};
}

// Adds run number; false when an earlier run has its name.
bool firstOfItsName(SeenNames& seen, std::size_t number) {
  const std::string& name = seen.runs[number].name;
  std::uint64_t hash = 14695981039346656037u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  // FNV's low bits see only the low bits of the bytes: mixed down, or names
  // that differ in a digit crowd into runs of slots.
  hash ^= hash >> 32;
  hash *= 0xbf58476d1ce4e5b9u;
  hash ^= hash >> 29;
  const std::size_t mask = seen.slots.size() - 1;
  const std::uint64_t tag = hash & 0xffffffff00000000u;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = seen.slots[i];
    if (slot == 0) {
      seen.slots[i] = tag | (number + 1);
      return true;
    }
    if ((slot & 0xffffffff00000000u) == tag && seen.runs[(slot & 0xffffffffu) - 1].name == name) {
      return false;
    }
  }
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

// One row's run: its name, unused so far, and its start values.
// where() tells the row's place, for an error only: a table has many rows.
template <class Where>
bool readRun(Where&& where, const std::vector<std::string>& fields, bool named,
             const std::vector<const ScalarVariable*>& variables, SeenNames& names, SweepRun& run,
             std::string& error) {
  if (!usableName(run.name)) {
    error = where() + "'" + run.name +
            "' cannot name a run: its output is <run>.csv, a file name of at most " +
            std::to_string(longestFileName) + " bytes beside summary.csv";
    return false;
  }
  if (!firstOfItsName(names, names.runs.size() - 1)) {
    error = where() + "the run " + run.name + " is named twice";
    return false;
  }
  run.startValues.reserve(variables.size());
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const std::string& text = fields[i + (named ? 1 : 0)];
    if (text.empty()) continue;
    std::string problem;
    double value = 0.0;
    if (!readStartValue(*variables[i], text, value, problem)) {
      error = where() + problem + ", not '" + text + "'";
      return false;
    }
    run.startValues.push_back(VariableValue{variables[i], value});
  }
  return true;
}

bool readTable(const std::string& path, const ModelDescription& description,
               std::vector<SweepRun>& runs, std::string& error) {
  std::string text;
  std::size_t records = 0;
  if (!readRecords(path, text, records, error)) return false;
  std::size_t at = 0;
  int lines = 0;
  std::vector<std::string> header;
  nextRecord(text, at, header, lines, error);
  const bool named = header[0] == "run";
  std::vector<const ScalarVariable*> variables;
  if (!readHeader(path, description, header, named, variables, error)) return false;
  runs.reserve(records - 1);
  SeenNames names = seenNames(runs, records - 1);
  std::vector<std::string> fields;
  for (std::size_t row = 1; row < records; ++row) {
    const int start = lines + 1;
    nextRecord(text, at, fields, lines, error);
    const auto where = [&] { return path + " line " + std::to_string(start) + ": "; };
    if (fields.size() != header.size()) {
      error = where() + "has " + std::to_string(fields.size()) + " fields, the header " +
              std::to_string(header.size());
      return false;
    }
    runs.push_back(SweepRun{named ? fields[0] : rowName(row, records - 1), {}});
    if (!readRun(where, fields, named, variables, names, runs.back(), error)) return false;
  }
  return true;
}

}  // namespace

bool readRunsTable(const std::string& path, const ModelDescription& description,
                   std::vector<SweepRun>& runs, std::string& error) {
  runs.clear();
  if (readTable(path, description, runs, error)) return true;
  // Names and values from the file may hold any byte; the message stays
  // one line and whole.
  error = printable(error);
  runs.clear();
  return false;
}
