// The one temporary folder a run unpacks into, and the temporary files its
// outputs are written to before they take their names. They are removed on
// every way out of the host, an interrupt (SIGINT, SIGTERM, SIGHUP) included,
// which also ends the unit's process.
#ifndef OSTREL_HOST_TEMPORARY_FOLDER_H
#define OSTREL_HOST_TEMPORARY_FOLDER_H

#include <sys/types.h>

#include <mutex>
#include <string>

// Blocks SIGINT, SIGTERM and SIGHUP and starts the thread that takes them: it
// removes the folder, then ends the host by the same signal. Call it first
// in main, before any other thread exists, so that every thread inherits
// the blocked signals.
void removeTemporaryFolderOnInterrupt();

// Makes a new folder under TMPDIR (or /tmp) and registers it for removal.
// Returns false with a one-line error when it cannot be made.
bool makeTemporaryFolder(std::string& path, std::string& error);

// Removes the registered folder, if any, and the registered files.
void removeTemporaryFolder();

// Makes a new file from a mkstemp pattern (its name is written back) and
// registers it, so that an interrupt removes it too until it is forgotten
// (once it is renamed or removed by its owner). Returns its descriptor, or
// -1.
int makeTemporaryFile(std::string& pattern);

// Forks the process that runs the unit (fork's result), registered before
// an interrupt can be taken, so that the interrupt ends it before it removes
// anything. In that process the folder and files are left to the host.
pid_t forkUnitProcess();
// The unit's process has ended.
void forgetUnitProcess();
void forgetTemporaryFile(const std::string& path);

// Held while writing into the folder, so that an interrupt removes it only
// between two files, never while one is half made.
std::unique_lock<std::mutex> holdTemporaryFolder();

#endif
