// A file the host writes whole or not at all: it is written under a
// temporary name in its target's folder and takes its name only when the
// run has succeeded, so that a failed run leaves an existing file as it was.
#ifndef OSTREL_HOST_OUTPUT_FILE_H
#define OSTREL_HOST_OUTPUT_FILE_H

#include <string>

struct OutputFile {
  std::string path;       // the name it takes
  std::string temporary;  // where it is written until then
  int fd = -1;
};

// Makes the temporary file beside path, registered for removal on an
// interrupt. Returns false with a one-line error when path is a folder or
// its folder cannot be written.
bool openOutputFile(const std::string& path, OutputFile& file, std::string& error);

// Gives the written file its name. Returns false with a one-line error when
// it cannot be written out or renamed; the temporary file is gone either way.
bool commitOutputFile(OutputFile& file, std::string& error);

// Removes the temporary file; path is left as it was.
void discardOutputFile(OutputFile& file);

// True when the two paths name one file, whether or not it exists yet.
bool sameFile(const std::string& a, const std::string& b);

#endif
