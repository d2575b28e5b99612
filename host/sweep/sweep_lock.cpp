/*
 * Keeps two processes from writing the same runs of one folder. claimSweepFolder takes an
 * exclusive flock on .sweep/lock, goes through the claim files already there, removes those nobody
 * holds locked, and refuses when a held one overlaps the wanted share. Otherwise it locks a claim
 * file of its own and returns with both locks held; the caller lets go of the first with
 * endSweepSetup and of the claim with releaseSweepClaim. The locks decide, not the files'
 * existence, so a claim left by a dead process does not block a later one.
 */
#include "sweep/sweep_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <numeric>
#include <vector>

namespace {

constexpr char claimPrefix[] = "claim-";

std::string claimName(const Shard& shard) {
  return claimPrefix + std::to_string(shard.index) + "-of-" + std::to_string(shard.count);
}

// Reads "claim-1-of-4" as index 1, count 4. Text after the count, a count of 0 and an index not
// below the count, as in "claim-4-of-4", are refused, so sharesOverlap gets no zero count from a
// name found in the folder.
bool parseClaimName(const std::string& name, Shard& shard) {
  if (name.rfind(claimPrefix, 0) != 0) return false;
  const char* at = name.data() + sizeof claimPrefix - 1;
  const char* end = name.data() + name.size();
  auto [afterIndex, e1] = std::from_chars(at, end, shard.index);
  if (e1 != std::errc{} || std::string_view(afterIndex, end - afterIndex).rfind("-of-", 0) != 0) {
    return false;
  }
  auto [afterCount, e2] = std::from_chars(afterIndex + 4, end, shard.count);
  return e2 == std::errc{} && afterCount == end && shard.count > 0 && shard.index < shard.count;
}

std::vector<std::string> claimFiles(const SweepFolder& folder) {
  std::vector<std::string> names;
  // Opened anew rather than duplicated: closedir closes the descriptor and reading moves its
  // position, and folder.state must keep both.
  const int fd = openat(folder.state, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = fd < 0 ? nullptr : fdopendir(fd);
  if (entries == nullptr) {
    if (fd >= 0) close(fd);
    return names;
  }
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name.rfind(claimPrefix, 0) == 0) names.push_back(name);
  }
  closedir(entries);
  return names;
}

// Who holds the claim file name, or empty when nobody does (a stale one,
// which is removed).
std::string holderOf(const SweepFolder& folder, const std::string& name, const Shard& shard) {
  const int fd = openat(folder.state, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  // The kernel drops a flock when the last descriptor of the opened file closes, so getting it
  // means the claimant is gone. The caller holds the setup lock, so no process is between creating
  // this file and locking it.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    unlinkat(folder.state, name.c_str(), 0);
    close(fd);
    return {};
  }
  char text[512];
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  close(fd);
  std::string who = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : "a process";
  if (shard.count > 1) {
    who += ", share " + std::to_string(shard.index) + "/" + std::to_string(shard.count);
  }
  return who;
}

std::string self() {
  char host[256] = {};
  // The last byte stays zero, since a host name cut to fit may come without its terminator.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return "pid " + std::to_string(getpid()) + (host[0] != '\0' ? " on " + std::string(host) : "");
}

}  // namespace

// A share is the numbers n with n % count == index, and two shares meet exactly when their indexes
// agree modulo the counts' greatest common divisor. Shares 1/4 and 3/6 have divisor 2 and
// remainders 1 and 1, so they meet, at 9 for one; 0/2 and 1/4 give 0 and 1 and never do.
bool sharesOverlap(const Shard& a, const Shard& b) {
  return a.index % std::gcd(a.count, b.count) == b.index % std::gcd(a.count, b.count);
}

bool claimSweepFolder(const SweepFolder& folder, const Shard& shard, SweepClaim& claim,
                      std::string& error) {
  claim = SweepClaim{};
  const std::string lockPath = folderPath(folder, folder.state, "lock");
  claim.setup = openat(folder.state, "lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (claim.setup < 0) {
    error = errno == ELOOP ? lockPath + " is a symbolic link, not the sweep's own file"
                           : "cannot open " + lockPath;
    return false;
  }
  // A setup takes milliseconds; a process stopped in one holds it up.
  int locked = -1;
  for (int attempt = 0; attempt < 100 && locked != 0; ++attempt) {
    locked = flock(claim.setup, LOCK_EX);
    if (locked != 0 && errno != EINTR) break;
  }
  if (locked != 0) {
    error = "cannot lock " + lockPath;
    endSweepSetup(claim);
    return false;
  }
  claim.name = claimName(shard);
  for (const std::string& name : claimFiles(folder)) {
    Shard other{};
    if (!parseClaimName(name, other)) continue;
    const bool overlaps = name == claim.name || sharesOverlap(shard, other);
    // Asked for shares that do not overlap too, so that their stale files go and otherHolder can
    // name a neighbour.
    const std::string holder = holderOf(folder, name, other);
    if (holder.empty()) continue;
    if (overlaps) {
      error = folder.path + " is being written by another sweep (" + holder +
              "); wait for it to end or give another --output-dir";
      endSweepSetup(claim);
      return false;
    }
    if (claim.otherHolder.empty()) claim.otherHolder = holder;
  }
  claim.claim =
      openat(folder.state, claim.name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (claim.claim < 0 || flock(claim.claim, LOCK_EX | LOCK_NB) != 0) {
    error = "cannot lock " + folderPath(folder, folder.state, claim.name);
    if (claim.claim >= 0) close(claim.claim);
    claim.claim = -1;
    endSweepSetup(claim);
    return false;
  }
  const std::string who = self();
  if (ftruncate(claim.claim, 0) != 0 ||
      pwrite(claim.claim, who.data(), who.size(), 0) != static_cast<ssize_t>(who.size())) {
    // The claim holds without its text; a refused sweep names "a process".
  }
  return true;
}

void endSweepSetup(SweepClaim& claim) {
  if (claim.setup >= 0) close(claim.setup);
  claim.setup = -1;
}

void releaseSweepClaim(const SweepFolder& folder, SweepClaim& claim) {
  if (claim.claim >= 0) {
    // Under the setup lock, so that no process opens the file between its
    // removal and the release and takes a claim on a file without a name.
    if (claim.setup < 0) {
      claim.setup = openat(folder.state, "lock", O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      if (claim.setup >= 0) flock(claim.setup, LOCK_EX);
    }
    // Removed while still locked, so that the name that goes is this process's claim and not one
    // taken after the release.
    unlinkat(folder.state, claim.name.c_str(), 0);
    close(claim.claim);
    claim.claim = -1;
  }
  endSweepSetup(claim);
}
