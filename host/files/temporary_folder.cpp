#include "files/temporary_folder.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::mutex folderLock;
std::string registeredFolder;              // guarded by folderLock
std::vector<std::string> registeredFiles;  // guarded by folderLock
pid_t registeredChild = 0;                 // guarded by folderLock
// Set in the unit's process, whose copy of folderLock was taken by the fork
// and is never free: the folder is the host's alone to remove.
bool inUnitProcess = false;

std::unique_lock<std::mutex> holdFolder() {
  return inUnitProcess ? std::unique_lock<std::mutex>() : std::unique_lock<std::mutex>(folderLock);
}

sigset_t interrupts() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Runs as a thread of its own, so the removal is ordinary code rather than
// a signal handler's. A plain POSIX thread: it holds no heap block, so a
// forked child, which has no such thread, loses none.
void* waitForInterrupt(void*) {
  const sigset_t set = interrupts();
  int received = 0;
  if (sigwait(&set, &received) != 0) return nullptr;
  folderLock.lock();  // never released: the host ends here
  // The unit's process goes first, so that it reports nothing about the
  // files removed under it.
  if (registeredChild > 0 && kill(registeredChild, SIGKILL) == 0) {
    siginfo_t ended;
    waitid(P_PID, static_cast<id_t>(registeredChild), &ended, WEXITED | WNOWAIT);
  }
  if (!registeredFolder.empty()) {
    std::error_code ec;
    fs::remove_all(registeredFolder, ec);
  }
  for (const std::string& file : registeredFiles) unlink(file.c_str());
  signal(received, SIG_DFL);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(received);
  _Exit(128 + received);
}

}  // namespace

void removeTemporaryFolderOnInterrupt() {
  const sigset_t set = interrupts();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_t waiter;
  if (pthread_create(&waiter, nullptr, waitForInterrupt, nullptr) == 0) {
    pthread_detach(waiter);
  } else {
    // Without the thread an interrupt still ends the host, by its default.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

bool makeTemporaryFolder(std::string& path, std::string& error) {
  std::error_code ec;
  std::error_code absoluteEc;
  // An absolute path, so that the unit's resource URI names no host even
  // when TMPDIR is relative.
  std::string pattern =
      fs::absolute(fs::temp_directory_path(ec) / "ostrel-host-XXXXXX", absoluteEc).string();
  const auto hold = holdFolder();
  if (ec || absoluteEc || mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a temporary folder";
    return false;
  }
  registeredFolder = pattern;
  path = pattern;
  return true;
}

void removeTemporaryFolder() {
  if (inUnitProcess) return;
  const auto hold = holdFolder();
  for (const std::string& file : registeredFiles) unlink(file.c_str());
  registeredFiles.clear();
  if (registeredFolder.empty()) return;
  std::error_code ec;
  fs::remove_all(registeredFolder, ec);
  registeredFolder.clear();
}

std::unique_lock<std::mutex> holdTemporaryFolder() { return holdFolder(); }

pid_t forkUnitProcess() {
  // An interrupt between the fork and the registration would remove the
  // folder under a unit's process it does not know of, which would then
  // report the files gone.
  folderLock.lock();
  const pid_t child = fork();
  if (child == 0) {
    inUnitProcess = true;
    return 0;
  }
  if (child > 0) registeredChild = child;
  folderLock.unlock();
  return child;
}

void forgetUnitProcess() {
  const auto hold = holdFolder();
  registeredChild = 0;
}

int makeTemporaryFile(std::string& pattern) {
  const auto hold = holdFolder();
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) registeredFiles.push_back(pattern);
  return fd;
}

void forgetTemporaryFile(const std::string& path) {
  const auto hold = holdFolder();
  registeredFiles.erase(std::remove(registeredFiles.begin(), registeredFiles.end(), path),
                        registeredFiles.end());
}
