// A file the host writes whole or not at all: it is written under a
// temporary name in its target's folder and takes its name only when the
// run has succeeded, so that a failed run leaves an existing file as it was.
// A target that is no regular file (a device, a FIFO, a terminal) is written
// directly, since replacing it would destroy it; a symbolic link is followed
// and its target replaced, the link kept.
#ifndef OSTREL_HOST_OUTPUT_FILE_H
#define OSTREL_HOST_OUTPUT_FILE_H

#include <cstdint>
#include <optional>
#include <string>

struct OutputFile {
  std::string path;       // the name it takes: the target of a link
  std::string temporary;  // where it is written until then; empty when written directly
  int fd = -1;
};

// Makes the temporary file beside path (after following its links),
// registered for removal on an interrupt, or opens path itself when it is no
// regular file. Returns false with a one-line error when path is a folder or
// its folder cannot be written.
bool openOutputFile(const std::string& path, OutputFile& file, std::string& error);

// Gives the written file its name. Returns false with a one-line error when
// it cannot be written out or renamed; the temporary file is gone either way.
bool commitOutputFile(OutputFile& file, std::string& error);

// Removes the temporary file; path is left as it was.
void discardOutputFile(OutputFile& file);

// True when the two paths name one file, whether or not it exists yet.
bool sameFile(const std::string& a, const std::string& b);

// The bytes free to this user on the file system of fd, when fd is a
// regular file (writing to a device, a FIFO or a terminal fills no disk).
std::optional<std::uintmax_t> freeBytesFor(int fd);

#endif
