// Where the host finds an unpacked unit: the folder it was given, or a
// temporary folder that a .fmu archive is unpacked into; and a unit read
// without unpacking it, for info.
#ifndef OSTREL_HOST_FMU_LOCATION_H
#define OSTREL_HOST_FMU_LOCATION_H

#include <string>
#include <vector>

struct FmuLocation {
  std::string root;       // absolute path of the unpacked unit
  std::string temporary;  // the folder to remove afterwards, or empty
};

// Opens path, a folder or a zip archive; an archive is unpacked into the
// temporary folder. Returns false with a one-line error when path does not
// exist, is neither a folder nor a zip archive, or cannot be unpacked.
bool openFmu(const std::string& path, FmuLocation& location, std::string& error);

// A unit read where it lies: its description's text and what "info" shows
// beside it.
struct UnitContents {
  bool hasDescription = false;
  std::string description;             // the text of modelDescription.xml
  std::vector<std::string> platforms;  // the folders under binaries/, sorted
  bool sources = false;                // it has a sources/ folder
};

// Reads path, a folder or a zip archive, without unpacking or writing
// anything. Returns false with a one-line error as openFmu does.
bool readFmu(const std::string& path, UnitContents& contents, std::string& error);

// Removes the temporary folder, if any.
void closeFmu(FmuLocation& location);

// The file URI of an absolute path, with every byte that a URI path may not
// hold as such written as a percent escape.
std::string fileUri(const std::string& absolutePath);

#endif
