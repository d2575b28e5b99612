#include "sweep/runs_table.h"

#include <fstream>
#include <set>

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

// The file's records, each with the line it begins on; blank lines at the
// end are no runs.
bool readRecords(const std::string& path, std::vector<std::vector<std::string>>& records,
                 std::vector<int>& startLines, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the runs " + path;
    return false;
  }
  int lines = 0;
  for (std::vector<std::string> fields;;) {
    const int start = lines + 1;
    if (!readCsvRecord(in, fields, lines, error)) break;
    if (!error.empty()) {
      error = path + " line " + std::to_string(start) + ": " + error;
      return false;
    }
    records.push_back(fields);
    startLines.push_back(start);
  }
  while (!records.empty() && records.back().size() == 1 && records.back()[0].empty()) {
    records.pop_back();
  }
  if (records.size() < 2) {
    error = path + " has no runs: it needs a header of variable names and a row per run";
    return false;
  }
  return true;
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
bool readRun(const std::string& where, const std::vector<std::string>& fields, bool named,
             const std::vector<const ScalarVariable*>& variables, std::set<std::string>& names,
             SweepRun& run, std::string& error) {
  if (!usableName(run.name)) {
    error = where + "'" + run.name +
            "' cannot name a run: its output is <run>.csv, a file name of at most " +
            std::to_string(longestFileName) + " bytes beside summary.csv";
    return false;
  }
  if (!names.insert(run.name).second) {
    error = where + "the run " + run.name + " is named twice";
    return false;
  }
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const std::string& text = fields[i + (named ? 1 : 0)];
    if (text.empty()) continue;
    std::string problem;
    double value = 0.0;
    if (!readStartValue(*variables[i], text, value, problem)) {
      error = where + problem + ", not '" + text + "'";
      return false;
    }
    run.startValues.push_back(VariableValue{variables[i], value});
  }
  return true;
}

bool readTable(const std::string& path, const ModelDescription& description,
               std::vector<SweepRun>& runs, std::string& error) {
  std::vector<std::vector<std::string>> records;
  std::vector<int> startLines;
  if (!readRecords(path, records, startLines, error)) return false;
  const std::vector<std::string>& header = records[0];
  const bool named = header[0] == "run";
  std::vector<const ScalarVariable*> variables;
  if (!readHeader(path, description, header, named, variables, error)) return false;
  std::set<std::string> names;
  for (std::size_t row = 1; row < records.size(); ++row) {
    const std::string where = path + " line " + std::to_string(startLines[row]) + ": ";
    const std::vector<std::string>& fields = records[row];
    if (fields.size() != header.size()) {
      error = where + "has " + std::to_string(fields.size()) + " fields, the header " +
              std::to_string(header.size());
      return false;
    }
    SweepRun run{named ? fields[0] : rowName(row, records.size() - 1), {}};
    if (!readRun(where, fields, named, variables, names, run, error)) return false;
    runs.push_back(std::move(run));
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
