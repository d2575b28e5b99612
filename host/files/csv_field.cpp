/*
 * Quotes single CSV fields for writing and splits records back into fields. The reader goes line
 * by line with two flags, one for being inside quotes and one for a field that had them.
 */
#include "files/csv_field.h"

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

bool readCsvRecord(std::istream& in, std::vector<std::string>& fields, int& lines,
                   std::string& error) {
  fields.clear();
  error.clear();
  std::string line;
  if (!std::getline(in, line)) return false;
  ++lines;
  std::string field;
  bool quoted = false;     // inside a quoted field
  bool wasQuoted = false;  // the field so far was quoted
  for (std::size_t i = 0;; ++i) {
    if (i == line.size()) {
      if (!quoted) break;
      // A line break inside quotes belongs to the field.
      if (!std::getline(in, line)) {
        // Still returns true: false means only that no record was left, so a caller must look at
        // error as well.
        error = "a quoted field is not closed";
        return true;
      }
      ++lines;
      field += '\n';
      // The loop's ++i wraps this to 0, the first character of the new line.
      i = static_cast<std::size_t>(-1);
      continue;
    }
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
      wasQuoted = false;
    } else if (c == '"' && field.empty() && !wasQuoted) {
      quoted = true;
      wasQuoted = true;
    } else if (wasQuoted && !(c == '\r' && i + 1 == line.size())) {
      // Only a comma or the line's end may follow: "a"b is refused, whereas a"b without an opening
      // quote keeps its quote as text.
      error = "text follows the closing quote of a field";
      return true;
    } else if (!(c == '\r' && i + 1 == line.size())) {
      field += c;
    }
  }
  fields.push_back(field);
  return true;
}
