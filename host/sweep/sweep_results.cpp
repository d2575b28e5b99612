/*
 * Gathers the runs' result rows and makes summary.csv from them. Rows travel two ways:
 * appendResultRow puts them in a results file in .sweep, and sendRow passes them in batches over a
 * socket to a collecting thread. writeSummaryFile works from the files alone;
 * writeCollectedSummary takes the collected rows and turns to the files for runs without a
 * collected success. The collector's order is startCollector, openCollectorGate with the number of
 * runs, the sending, stopCollector, and then writeCollectedSummary, which reads the collector's
 * rows without a lock and so needs the thread to have ended.
 */
#include "sweep/sweep_results.h"

#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string_view>
#include <vector>

#include "files/csv_field.h"
#include "sweep/long_rows.h"
#include "sweep/side_by_side.h"

namespace {

constexpr char resultsPrefix[] = "results-";

// The names come in readdir's order, which nothing fixes, so which of two files is merged first in
// readSweepResults may vary.
std::vector<std::string> resultFiles(const SweepFolder& folder) {
  std::vector<std::string> names;
  const int fd = openat(folder.state, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = fd < 0 ? nullptr : fdopendir(fd);
  if (entries == nullptr) {
    if (fd >= 0) close(fd);
    return names;
  }
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name.rfind(resultsPrefix, 0) == 0) names.push_back(name);
  }
  closedir(entries);
  return names;
}

// A message holds rows, each the run's number, who sends it and its length
// before the row.
struct RowHeader {
  std::uint64_t run;
  std::uint32_t length;
  std::uint8_t bySweep;
};
// Marks the end message; as the highest run number it can never be an index into the rows.
constexpr std::uint64_t endOfRows = ~std::uint64_t{0};
// Both the limit for a sent message and the size of the receiving buffer, so what sendBatch sends
// fits whole.
constexpr std::size_t largestMessage = std::size_t{1} << 17;
constexpr std::size_t batchBytes = std::size_t{1} << 15;

// This process's rows not yet sent.
std::string batch;

// Held by the collecting thread while it works on a message, and by a
// fork: a worker forked while the thread allocated would inherit the
// allocator's lock held by a thread it does not have.
pthread_mutex_t collecting = PTHREAD_MUTEX_INITIALIZER;
void holdCollector() { pthread_mutex_lock(&collecting); }
void releaseCollector() { pthread_mutex_unlock(&collecting); }

// Files a row under its run's number. The row's bytes go to the end of collector.text and the
// entry holds their offset, which stays right when the text grows and moves. A replaced row's
// bytes remain there unused.
void keep(RowCollector& collector, const RowHeader& header, const char* row) {
  if (header.run >= collector.rows.size() || header.length == 0) return;
  const std::string_view text(row, header.length);
  const std::size_t comma = text.find(',');
  // The status is what follows the first comma: "r7,failed,..." is a failure.
  const std::size_t status = comma == std::string_view::npos ? text.size() : comma + 1;
  const bool succeeded = text.compare(status, 7, "failed,") != 0;
  CollectedRow& kept = collector.rows[header.run];
  // A failure the sweep reports for a run does not undo a success already received for it; in the
  // other cases the later row wins.
  if (header.bySweep != 0 && kept.succeeded && !succeeded) return;
  kept = CollectedRow{collector.text.size(), text.size(), succeeded};
  collector.text += text;
}

void* collect(void* argument) {
  RowCollector& collector = *static_cast<RowCollector*>(argument);
  std::vector<char>& message = collector.message;
  sem_post(&collector.running);
  // The rows have no size until openCollectorGate sets it, and keep would drop whatever came
  // before.
  while (sem_wait(&collector.gate) != 0 && errno == EINTR) {
  }
  // Ends with the sweep's own end message, sent after the last worker.
  for (;;) {
    // MSG_TRUNC makes recv return the message's full length even when the buffer holds less, which
    // is how a cut one is noticed. The lock is taken after the wait, or a fork would hang until
    // the next message.
    const ssize_t n = recv(collector.reads, message.data(), message.size(), MSG_TRUNC);
    if (n < 0 && errno == EINTR) continue;
    holdCollector();
    struct Release {
      ~Release() { releaseCollector(); }
    } release;
    // Also ends the thread on a failed recv (-1) and on a closed socket (0); the signed cast is
    // needed for the -1 to compare as less.
    if (n < static_cast<ssize_t>(sizeof(RowHeader))) break;
    // A cut message is left to the files.
    if (static_cast<std::size_t>(n) > message.size()) continue;
    const std::size_t size = static_cast<std::size_t>(n);
    RowHeader header{};
    std::memcpy(&header, message.data(), sizeof header);
    if (header.run == endOfRows) break;
    for (std::size_t at = 0; at + sizeof header <= size;) {
      std::memcpy(&header, message.data() + at, sizeof header);
      at += sizeof header;
      // Compared with what is left rather than by adding to at, so that a wrong length cannot
      // overflow or lead past the message.
      if (header.length > size - at) break;
      keep(collector, header, message.data() + at);
      at += header.length;
    }
  }
  return nullptr;
}

// Sends the batch as one message, waiting while the socket is full; the thread takes nothing out
// before the gate is open. True also when there is nothing to send.
bool sendBatch(const RowCollector& collector) {
  if (batch.empty() || collector.sends < 0) return true;
  bool sent = false;
  for (int attempt = 0; attempt < 100 && !sent; ++attempt) {
    const ssize_t n = send(collector.sends, batch.data(), batch.size(), MSG_NOSIGNAL);
    sent = n == static_cast<ssize_t>(batch.size());
    if (!sent && (n >= 0 || errno != EINTR)) break;
  }
  // Emptied even after a failure: the lost rows leave their runs without a collected row, and
  // writeCollectedSummary then looks in the results files.
  batch.clear();
  return sent;
}

}  // namespace

bool startCollector(RowCollector& collector) {
  // Registered once per process, since fork handlers cannot be taken back and a second set would
  // lock the same mutex twice in one fork.
  static const bool forksWait =
      pthread_atfork(holdCollector, releaseCollector, releaseCollector) == 0;
  if (!forksWait) return false;
  collector.rows.clear();
  collector.text.clear();
  collector.message.resize(largestMessage);
  int ends[2];
  // SOCK_SEQPACKET keeps message boundaries, so batches from several processes arrive whole and
  // unmixed.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  collector.reads = ends[0];
  collector.sends = ends[1];
  // Signals stay with the thread that waits for them.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  // A new thread inherits its creator's mask, so everything is blocked before pthread_create and
  // put back right after.
  pthread_sigmask(SIG_BLOCK, &all, &before);
  sem_init(&collector.running, 0, 0);
  sem_init(&collector.gate, 0, 0);
  collector.gateOpen = false;
  const int failure = pthread_create(&collector.thread, nullptr, collect, &collector);
  collector.started = failure == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // Until the thread is in its own code, whatever starting it allocated
  // could be cut in two by a fork.
  for (int attempt = 0; collector.started && attempt < 100; ++attempt) {
    if (sem_wait(&collector.running) == 0 || errno != EINTR) break;
  }
  if (!collector.started) {
    // With started false this closes the two sockets and leaves the thread and semaphores alone.
    stopCollector(collector);
    errno = failure;  // why, for the sweep's one line
  }
  return collector.started;
}

void sendRow(const RowCollector& collector, std::size_t run, bool bySweep, const std::string& row,
             bool now) {
  if (collector.sends < 0 || row.size() > largestMessage - sizeof(RowHeader)) return;
  // With a 16-byte header, a batch of 30,000 bytes and a row of 110,000 would make 140,016, above
  // the limit of 131,072, so the batch goes out first.
  if (batch.size() + sizeof(RowHeader) + row.size() > largestMessage) sendBatch(collector);
  // Zeroed first, padding included, since the bytes leave the process.
  RowHeader header{};
  header.run = run;
  header.length = static_cast<std::uint32_t>(row.size());
  header.bySweep = bySweep ? 1 : 0;
  batch.append(reinterpret_cast<const char*>(&header), sizeof header);
  batch += row;
  if (now || batch.size() >= batchBytes) sendBatch(collector);
}

// Rows below batchBytes sent without now stay in this process's memory, so a worker has to call
// this before it exits or they are lost with it.
void flushRows(const RowCollector& collector) { sendBatch(collector); }

void openCollectorGate(RowCollector& collector, std::size_t runs) {
  if (!collector.started || collector.gateOpen) return;
  // Sized before the post, because from then on the thread uses rows until it is joined.
  collector.rows.assign(runs, CollectedRow{});
  sem_post(&collector.gate);
  collector.gateOpen = true;
}

// Ends the thread and closes the sockets. Workers must have sent their last rows by now, since the
// thread reads nothing after the end message.
void stopCollector(RowCollector& collector) {
  if (collector.started) {
    // A thread still waiting at the gate could not see the end message, so the gate is opened
    // first; with no rows set, keep drops whatever arrives.
    openCollectorGate(collector, collector.rows.size());
    sendBatch(collector);
    RowHeader end{};
    end.run = endOfRows;
    if (send(collector.sends, &end, sizeof end, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof end)) {
      pthread_join(collector.thread, nullptr);
    } else {
      // Without its end message the thread would wait for ever.
      shutdown(collector.reads, SHUT_RDWR);
      // recv on the shut-down socket gives 0, shorter than a header, and collect leaves its loop.
      pthread_join(collector.thread, nullptr);
    }
    sem_destroy(&collector.running);
    sem_destroy(&collector.gate);
    collector.started = false;
  }
  if (collector.reads >= 0) close(collector.reads);
  if (collector.sends >= 0) close(collector.sends);
  collector.reads = collector.sends = -1;
}

// Appends row to this process's results file, which is made at the first row. file.size counts
// whole rows only: if 15 of 40 bytes reach a file of 120, it is cut back to 120.
bool appendResultRow(const SweepFolder& folder, ResultsFile& file, const std::string& row) {
  if (file.fd < 0) {
    file.fd = makeStateFile(folder, resultsPrefix);
    file.size = 0;
    if (file.fd < 0) return false;
  }
  const ssize_t n = write(file.fd, row.data(), row.size());
  if (n == static_cast<ssize_t>(row.size())) {
    file.size += n;
    return true;
  }
  // A part of a row would read as a row of other values.
  if (n > 0 && ftruncate(file.fd, file.size) != 0) {
    // The cut could not be made, so the file is left as it is and the next row starts a new one;
    // readSweepResults ignores the unfinished last line.
    closeResultsFile(file);
  }
  return false;
}

void closeResultsFile(ResultsFile& file) {
  if (file.fd >= 0) close(file.fd);
  file = ResultsFile{};
}

bool readSweepResults(const SweepFolder& folder, std::map<std::string, SweepResult>& results,
                      std::string& error) {
  results.clear();
  for (const std::string& name : resultFiles(folder)) {
    std::string text;
    if (!readFolderFile(folder, folder.state, name, text, error)) return false;
    // In the long layout a success stands only with the rows file beside it.
    const bool rowsThere = !folder.longRows || hasRowsFile(folder, name);
    // Drops a line still being written: text ending "...\nb,fa" is cut after the last line break,
    // and text without one becomes empty.
    text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::map<std::string, SweepResult> own;
    std::istringstream in(text);
    std::vector<std::string> fields;
    int lines = 0;
    for (;;) {
      const std::streampos at = in.tellg();
      std::string problem;
      if (!readCsvRecord(in, fields, lines, problem)) break;
      if (!problem.empty() || fields.size() < 2) continue;
      if (!rowsThere && fields[1] != "failed") continue;
      // tellg gives -1 once the last record has met the end of the text, so that record runs to
      // text.size(). The row is kept as its original bytes, not rebuilt from the fields.
      const std::streampos end = in.tellg();
      const std::size_t from = static_cast<std::size_t>(at);
      const std::size_t to = end < 0 ? text.size() : static_cast<std::size_t>(end);
      // Within one file a run's later row replaces its earlier one, even a success by a failure.
      own[fields[0]] = SweepResult{fields[1] != "failed", text.substr(from, to - from)};
    }
    for (auto& [run, result] : own) {
      SweepResult& kept = results[run];
      // Between files a success replaces whatever is kept, and a failure is taken only when the
      // run has no row yet.
      if (kept.row.empty() || result.succeeded) kept = std::move(result);
    }
  }
  return true;
}

bool hasRunFile(const SweepFolder& folder, const std::string& run) {
  // A success's rows are in its rows file, which its results file is read with.
  if (folder.longRows) return true;
  struct stat status {};
  return fstatat(runFolder(folder, run), (run + ".csv").c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
             0 &&
         S_ISREG(status.st_mode);
}

// Makes the summary in the order of .sweep/runs, starting from the stored header. allOk becomes
// true only when every listed run succeeded and the file was written.
bool writeSummaryFile(const SweepFolder& folder, bool& allOk, std::string& error) {
  allOk = false;
  std::string summary;
  std::string names;
  struct stat status {};
  if (fstatat(folder.state, "runs", &status, AT_SYMLINK_NOFOLLOW) != 0) {
    error = folder.path + " holds no sweep: it has no .sweep/runs";
    return false;
  }
  if (!readFolderFile(folder, folder.state, "header", summary, error) ||
      !readFolderFile(folder, folder.state, "runs", names, error)) {
    return false;
  }
  std::map<std::string, SweepResult> results;
  if (!readSweepResults(folder, results, error)) return false;
  bool ok = true;
  std::istringstream in(names);
  std::vector<std::string> fields;
  int lines = 0;
  std::string ignored;
  while (readCsvRecord(in, fields, lines, ignored)) {
    const std::string name = fields.empty() ? std::string() : fields[0];
    const auto found = results.find(name);
    // A success whose CSV is gone counts as missing, just as a run without a row does.
    if (found == results.end() || (found->second.succeeded && !hasRunFile(folder, name))) {
      summary += csvField(name) + ",missing\n";
      ok = false;
      continue;
    }
    ok = ok && found->second.succeeded;
    summary += found->second.row;
  }
  if (!writeFolderFile(folder, folder.dir, "summary.csv", summary)) {
    error = "cannot write " + folderPath(folder, folder.dir, "summary.csv");
    return false;
  }
  allOk = ok;
  return true;
}

// Returns false only for an error. When some run has no usable row yet it returns true with
// complete false, and no file has been started.
bool writeCollectedSummary(const SweepFolder& folder, const std::string& header,
                           const std::vector<SweepRun>& runs, const RowCollector& collector,
                           bool& complete, std::string& error) {
  complete = false;
  if (collector.rows.size() < runs.size()) return true;  // it never took rows
  bool needFiles = false;
  // The results files are read only if some run lacks a collected success, which spares the usual
  // complete sweep that work.
  for (const CollectedRow& own : collector.rows) needFiles = needFiles || !own.succeeded;
  std::map<std::string, SweepResult> files;
  if (needFiles && !readSweepResults(folder, files, error)) return false;
  // Each run's row, or none when the summary cannot be had yet.
  const auto rowOf = [&](std::size_t i, std::string_view& row) {
    const CollectedRow& own = collector.rows[i];
    const std::string_view ownRow(collector.text.data() + own.at, own.length);
    if (own.succeeded) {
      row = ownRow;
      return true;
    }
    const auto found = files.find(runs[i].name);
    const bool other = found != files.end();
    // Another process's success stands only with its CSV; a failure of
    // this sweep's holds over an older one's.
    if (other && found->second.succeeded && hasRunFile(folder, runs[i].name)) {
      row = found->second.row;
    } else if (own.length > 0) {
      row = ownRow;
    } else if (other && !found->second.succeeded) {
      row = found->second.row;
    } else {
      return false;
    }
    return true;
  };
  // Written in parts side by side, each through a buffer of its own rather
  // than made whole first: the summary of millions of runs is as large
  // again as their table, and filling a file's pages is most of writing it.
  const std::size_t parts = sideBySideParts(runs.size(), 8192);
  // Ten runs in four parts begin at 0, 2, 5 and 7, and the last part ends at 10.
  const auto firstOf = [&](std::size_t part) { return runs.size() * part / parts; };
  // Where each part's bytes begin in the file. With a header of 20 bytes and parts of 100 and 80
  // the offsets are 20, 120 and 200, so the parts can be written in any order.
  std::vector<std::size_t> offsets(parts + 1, header.size());
  std::string_view row;
  for (std::size_t part = 0; part < parts; ++part) {
    offsets[part + 1] = offsets[part];
    for (std::size_t i = firstOf(part); i < firstOf(part + 1); ++i) {
      if (!rowOf(i, row)) return true;
      offsets[part + 1] += row.size();
    }
  }
  complete = true;
  FolderFile file;
  bool written = beginFolderFile(folder, file);
  const auto writeAt = [&](const std::string& bytes, std::size_t at) {
    // pwrite may take only some of the bytes, so the rest is tried again further on. It carries
    // its own position, which lets the parts share one descriptor.
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n =
          pwrite(file.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
  // One char per part, not vector<bool>, whose packed bits could not be set from several threads
  // at once.
  std::vector<char> partWritten(parts, 0);
  const auto writePart = [&](std::size_t part) {
    constexpr std::size_t bufferSize = 1 << 18;
    std::string buffer;
    buffer.reserve(bufferSize);
    std::size_t at = offsets[part];
    std::string_view each;
    for (std::size_t i = firstOf(part); i < firstOf(part + 1); ++i) {
      rowOf(i, each);
      // A row larger than the whole buffer still fits, since the string grows past its reserve
      // after being emptied.
      if (buffer.size() + each.size() > bufferSize) {
        if (!writeAt(buffer, at)) return;
        at += buffer.size();
        buffer.clear();
      }
      buffer += each;
    }
    partWritten[part] = writeAt(buffer, at) ? 1 : 0;
  };
  if (written) {
    written = writeAt(header, 0);
    sideBySide(parts, writePart);
    // A part that stopped early has left its 0 here, and one such part keeps the file from being
    // committed.
    for (const char one : partWritten) written = written && one != 0;
  }
  if (written) {
    written = commitFolderFile(folder, file, folder.dir, "summary.csv");
  } else if (file.fd >= 0) {
    discardFolderFile(folder, file);
  }
  if (!written) {
    error = "cannot write " + folderPath(folder, folder.dir, "summary.csv");
    return false;
  }
  return true;
}
