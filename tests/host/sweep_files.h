// A sweep's folder as tests compare it.
#ifndef OSTREL_TESTS_SWEEP_FILES_H
#define OSTREL_TESTS_SWEEP_FILES_H

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "host_process.h"

// A sweep's folder as the user compares it: every file by name, the
// summary without its wall times.
inline std::map<std::string, std::string> folderFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    std::string text = readFile(entry.path());
    if (name == "summary.csv") {
      const std::vector<std::string> rows = lines(text);
      const std::vector<std::string> header = fields(rows.at(0));
      const std::size_t wall =
          std::find(header.begin(), header.end(), "wall time") - header.begin();
      std::string kept;
      for (const std::string& row : rows) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < wall && start != std::string::npos; ++i) {
          start = row.find(',', start);
          if (start != std::string::npos) ++start;
        }
        const std::size_t end = start == std::string::npos ? start : row.find(',', start);
        kept += start == std::string::npos ? row : row.substr(0, start) + row.substr(end);
        kept += "\n";
      }
      text = kept;
    }
    files[name] = text;
  }
  return files;
}

// Every file under folder, .sweep's included, by its path there.
inline std::map<std::string, std::string> everyFile(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    files[name] = entry.is_symlink()        ? "link to " + fs::read_symlink(entry.path()).string()
                  : entry.is_regular_file() ? readFile(entry.path())
                                            : "(not a file)";
  }
  return files;
}

// The long layout's rows files, DIR/rows-*.csv: each run's CSV as run
// writes it, made again from its rows (the run column taken off, the
// header put back), and the file it is in. A run's rows lie together in
// one file, once; the runs' names hold no comma.
struct LongRows {
  std::map<std::string, std::string> csv;   // by run
  std::map<std::string, std::string> file;  // by run: the rows file's name
};

inline LongRows longRows(const fs::path& folder) {
  LongRows rows;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("rows-", 0) != 0 || entry.path().extension() != ".csv") continue;
    const std::vector<std::string> text = lines(readFile(entry.path()));
    EXPECT_FALSE(text.empty()) << name;
    if (text.empty()) continue;
    EXPECT_EQ(text[0].rfind("run,", 0), 0u) << name;
    const std::string header = text[0].substr(4) + "\n";
    std::string last;
    for (std::size_t i = 1; i < text.size(); ++i) {
      const std::size_t comma = text[i].find(',');
      const std::string run = text[i].substr(0, comma);
      if (run != last) {
        EXPECT_EQ(rows.csv.count(run), 0u) << run << " has rows in two places";
        rows.csv[run] = header;
        rows.file[run] = name;
        last = run;
      }
      rows.csv[run] += text[i].substr(comma == std::string::npos ? text[i].size() : comma + 1);
      rows.csv[run] += "\n";
    }
  }
  return rows;
}

#endif
