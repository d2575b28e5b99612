// A sweep's folder: DIR for the runs' CSVs and summary.csv, DIR/.sweep for
// its state. Every file is made there through the folders' descriptors,
// under a name no other process uses and never through a symbolic link, so
// that nothing planted in the folder redirects a write.
#ifndef OSTREL_HOST_SWEEP_FOLDER_H
#define OSTREL_HOST_SWEEP_FOLDER_H

#include <string>
#include <vector>

struct SweepFolder {
  std::string path;  // DIR as given
  int dir = -1;
  int state = -1;             // DIR/.sweep
  bool unnamedFiles = false;  // files are written unnamed and linked in when done
  std::vector<int> buckets;   // the buckets layout's folders DIR/00 ... DIR/ff; empty: flat
  bool longRows = false;      // the long layout: one rows file per worker, no CSV per run
  std::string share;          // the sweep's share as its files name it, "I-of-K"
};

constexpr char bucketsLayout[] = "buckets";
constexpr char longLayout[] = "long";

// The runs' CSVs go into 256 folders DIR/<bb>/, bb two hex digits of a
// hash of the run's name, so that workers seldom add to one folder at once
// (a file system changes one folder's entries one at a time). Opens them,
// making them when make is set; false with a one-line error when one
// cannot be made or is no folder.
bool openBuckets(SweepFolder& folder, bool make, std::string& error);

// The folder that holds run's CSV, and the CSV's path for messages.
int runFolder(const SweepFolder& folder, const std::string& run);
std::string runFilePath(const SweepFolder& folder, const std::string& run);

// The two hex digits of run's bucket.
std::string bucketOf(const std::string& run);

// Opens DIR and DIR/.sweep, making both when make is set. Returns false
// with a one-line error when DIR cannot be made or opened, or .sweep is no
// folder (a symbolic link included), or is missing and make is not set.
bool openSweepFolder(const std::string& path, bool make, SweepFolder& folder, std::string& error);
void closeSweepFolder(SweepFolder& folder);

// A file on its way into the folder: unnamed, or under a name in .sweep of
// this process's own.
struct FolderFile {
  int fd = -1;
  std::string temporary;  // in .sweep; empty when unnamed
};

// Starts a new file. False when none can be made.
bool beginFolderFile(const SweepFolder& folder, FolderFile& file);

// Closes the file and gives it name in the folder dir (folder.dir or
// folder.state), replacing what is there. False when it cannot be written
// or named; the file is gone either way.
bool commitFolderFile(const SweepFolder& folder, FolderFile& file, int dir,
                      const std::string& name);

void discardFolderFile(const SweepFolder& folder, FolderFile& file);

// Writes text as the whole file name in dir. False when it cannot.
bool writeFolderFile(const SweepFolder& folder, int dir, const std::string& name,
                     const std::string& text);

// Reads the regular file name in dir whole; a FIFO, device, link or folder
// there is refused unread. False with a one-line error naming the file.
bool readFolderFile(const SweepFolder& folder, int dir, const std::string& name, std::string& text,
                    std::string& error);

// A part of a file name that no other process makes.
std::string uniquePart();

// Makes the new file name in dir, never one that exists or a link, opened
// for appending. Returns its descriptor, or -1.
int makeExactFile(int dir, const std::string& name);

// The names in dir that begin with prefix.
std::vector<std::string> namesWithPrefix(int dir, const std::string& prefix);

// Makes a new file in .sweep named prefix followed by a part of this
// process's own, opened for appending. Returns its descriptor, or -1.
int makeStateFile(const SweepFolder& folder, const std::string& prefix);

// Removes the files of .sweep whose names begin with prefix.
void removeStateFiles(const SweepFolder& folder, const std::string& prefix);

// The path of name in dir, for messages.
std::string folderPath(const SweepFolder& folder, int dir, const std::string& name);

#endif
