/*
 * Decides whether a sweep may use its output folder, and which runs are left to do. setUpFolder
 * compares the record kept in the folder's state with the new one: an equal record lets the sweep
 * go on, a different one is an error unless --fresh has discardResults clear the old results. The
 * new record is written only after that clearing, so a clearing that stops halfway leaves the old
 * record to be found again. pendingRuns then lists this shard's runs, leaving out with --resume
 * those already done.
 */
#include "sweep/sweep_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <vector>

#include "files/csv_field.h"
#include "sweep/long_rows.h"
#include "sweep/sweep_record.h"
#include "sweep/sweep_results.h"

namespace {

// Results of a sweep with other options are discarded only when asked, and
// only while no other sweep writes into the folder.
bool discardResults(const SweepFolder& folder, const SweepClaim& claim, const std::string& was,
                    const std::string& why, std::string& error) {
  if (!claim.otherHolder.empty()) {
    error = folder.path + " holds the results of a sweep with other options (" + why +
            ") and another sweep writes into it (" + claim.otherHolder +
            "); --fresh discards them only when none does";
    return false;
  }
  // The names to remove come from the folder's runs file, so it must still be the older sweep's at
  // this point.
  std::string names;
  std::string ignored;
  // The older runs' CSVs where the older sweep's layout put them.
  SweepFolder older = folder;
  // The copied descriptors still belong to folder, so they are dropped here without being closed;
  // openBuckets fills in the older layout's own, which are closed below.
  older.buckets.clear();
  older.longRows = false;
  const bool inBuckets =
      was.find(std::string("\nlayout: ") + bucketsLayout + "\n") != std::string::npos;
  if (was.find(std::string("\nlayout: ") + longLayout + "\n") != std::string::npos) {
    removeLongRows(folder);
  }
  // A failure here is not reported: the CSVs then stay, while the summary and the rows are still
  // removed.
  if ((!inBuckets || openBuckets(older, false, ignored)) &&
      readFolderFile(folder, folder.state, "runs", names, ignored)) {
    std::istringstream in(names);
    std::vector<std::string> fields;
    int lines = 0;
    while (readCsvRecord(in, fields, lines, ignored)) {
      if (fields.size() == 1 && hasRunFile(older, fields[0])) {
        unlinkat(runFolder(older, fields[0]), (fields[0] + ".csv").c_str(), 0);
      }
    }
  }
  for (const int fd : older.buckets) close(fd);
  unlinkat(folder.dir, "summary.csv", 0);
  removeStateFiles(folder, "results-");
  return true;
}

}  // namespace

bool setUpFolder(const SweepFolder& folder, const SweepClaim& claim, const SweepOptions& o,
                 const std::string& record, std::string& error) {
  struct stat status {};
  std::string was;
  std::string why;
  if (fstatat(folder.state, "record", &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!readFolderFile(folder, folder.state, "record", was, error)) return false;
    why = recordDifference(was, record);
  } else if (fstatat(folder.state, "runs", &status, AT_SYMLINK_NOFOLLOW) == 0) {
    // Runs without a record cannot be compared, so they count as made with other options.
    why = "options: not recorded";
  }
  if (!why.empty()) {
    // Tested before --fresh, so --resume never discards results, even when both are given.
    if (o.resume) {
      error = "--resume: " + folder.path + " holds the results of a sweep with other options (" +
              why + "); resume with those";
      return false;
    }
    if (!o.fresh) {
      error = folder.path + " holds the results of a sweep with other options (" + why +
              "); give --fresh to discard them, or another --output-dir";
      return false;
    }
    if (!discardResults(folder, claim, was, why, error)) return false;
  }
  // An equal record is left as it is; a new folder, or one just cleared, gets the record below.
  if (why.empty() && !was.empty()) return true;
  if (!writeFolderFile(folder, folder.state, "record", record)) {
    error = "cannot write " + folderPath(folder, folder.state, "record");
    return false;
  }
  return true;
}

bool pendingRuns(const SweepFolder& folder, const std::vector<SweepRun>& runs, const Shard& shard,
                 bool resume, std::vector<std::size_t>& pending, std::string& error) {
  std::map<std::string, SweepResult> done;
  if (resume && !readSweepResults(folder, done, error)) return false;
  // For 10 runs in 3 shards this makes room for 4. shard.count must not be 0.
  pending.reserve(runs.size() / shard.count + 1);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!inShard(shard, i)) continue;
    if (resume) {
      const auto found = done.find(runs[i].name);
      // A worker writes the row before the CSV takes its name, so a success row alone may come
      // from a run stopped between the two.
      if (found != done.end() && found->second.succeeded && hasRunFile(folder, runs[i].name)) {
        continue;
      }
    }
    pending.push_back(i);
  }
  return true;
}
