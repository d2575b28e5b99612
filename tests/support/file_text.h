// Whole files as text, for tests that look at what the build or a run wrote.
#ifndef OSTREL_TESTS_FILE_TEXT_H
#define OSTREL_TESTS_FILE_TEXT_H

#include <fstream>
#include <sstream>
#include <string>

// The file's bytes, or "" when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

#endif
