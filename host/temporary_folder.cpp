/*
 * Keeps the host's one temporary folder and removes it on request, or when SIGINT, SIGTERM or
 * SIGHUP ends the process. A detached thread waits for these signals, and folderLock keeps its
 * removal apart from the making and removing done elsewhere. removeTemporaryFolderOnInterrupt has
 * to run before other threads start: they inherit its blocked signals, and a thread without the
 * block could take the signal and end the process with the folder left behind.
 */
#include "temporary_folder.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::mutex folderLock;
std::string registeredFolder;  // guarded by folderLock

sigset_t interrupts() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Runs as a thread of its own, so the removal is ordinary code rather than
// a signal handler's.
void waitForInterrupt() {
  const sigset_t set = interrupts();
  int received = 0;
  if (sigwait(&set, &received) != 0) return;
  folderLock.lock();  // never released: the host ends here
  if (!registeredFolder.empty()) {
    std::error_code ec;
    fs::remove_all(registeredFolder, ec);
  }
  // With the default action back and the signal unblocked in this thread, raise ends the process
  // by the signal itself, which its parent can see. _Exit serves only if raise returns, with 130
  // for SIGINT.
  signal(received, SIG_DFL);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(received);
  _Exit(128 + received);
}

}  // namespace

void removeTemporaryFolderOnInterrupt() {
  const sigset_t set = interrupts();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(waitForInterrupt).detach();
}

bool makeTemporaryFolder(std::string& path, std::string& error) {
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "ostrel-host-XXXXXX").string();
  const std::lock_guard<std::mutex> hold(folderLock);
  if (ec || mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a temporary folder";
    return false;
  }
  registeredFolder = pattern;
  path = pattern;
  return true;
}

void removeTemporaryFolder() {
  const std::lock_guard<std::mutex> hold(folderLock);
  if (registeredFolder.empty()) return;
  std::error_code ec;
  fs::remove_all(registeredFolder, ec);
  registeredFolder.clear();
}

// While the caller keeps this lock, an interrupt waits before it removes the folder. The holder
// must not call makeTemporaryFolder or removeTemporaryFolder, which take the same lock.
std::unique_lock<std::mutex> holdTemporaryFolder() {
  return std::unique_lock<std::mutex>(folderLock);
}
