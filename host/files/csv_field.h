// CSV fields as RFC 4180 has them: a field that holds a comma, a quote or
// a line break is quoted, its quotes doubled.
#ifndef OSTREL_HOST_CSV_FIELD_H
#define OSTREL_HOST_CSV_FIELD_H

#include <istream>
#include <string>
#include <vector>

// The field as it is written.
std::string csvField(const std::string& text);

// Reads the next record from in into fields, a quoted field running on over
// line breaks; a record's CR LF or LF ends it. lines counts the lines read.
// Returns false at the end of the text, or with error set when a quoted
// field is not closed or text follows its closing quote.
bool readCsvRecord(std::istream& in, std::vector<std::string>& fields, int& lines,
                   std::string& error);

#endif
