// Paths and file URIs in the layout of an unpacked unit ("binaries/<platform>"
// and "resources"), for model code that loads units lying below the current
// instance's resources or below a folder "_fmu" beside the host executable.
#ifndef OSTREL_PATH_BUILDERS_H
#define OSTREL_PATH_BUILDERS_H

#include "location/platform.h"

// The platform terms a built text is written in.
struct PathStyle {
  char separator;
  const char* platformFolder;
};

// The terms of the platform this library is built for. Not inline: it
// refers to the platform's texts, which each translation unit has its own of.
constexpr PathStyle nativeStyle{pathSeparator[0], platformFolder};

// Called by model code; nothing in this unit calls them. Each returns its own
// static buffer, which its next call overwrites. A text that would need more
// than pathCapacity - 1 bytes comes back empty, and so do the two resource
// builders when there is no live instance or it has no resourcePath, and the
// two executable builders when the executable's path cannot be had. A null
// subfolder is left out; every non-zero omitResources leaves out "resources".
const char* resourceBinaryPath(const char* folder, const char* subfolder, const char* fileName);
const char* resourceLocationUri(const char* folder, const char* subfolder, int omitResources);
const char* executableBinaryPath(const char* folder, const char* subfolder, const char* fileName);
const char* executableLocationUri(const char* folder, const char* subfolder, int omitResources);

// The builders' work with every input given, so that any platform's texts can
// be built on any host. Called by the builders above (and tests). out holds
// pathCapacity bytes, which they zero-fill; they return out. A null
// resourcePath gives an empty text; executable is the host executable's path,
// of which only the folder is used, and an empty one gives an empty text.
const char* buildResourceBinaryPath(char* out, const char* resourcePath, const char* folder,
                                    const char* subfolder, const char* fileName,
                                    const PathStyle& style);
const char* buildResourceLocationUri(char* out, const char* resourcePath, const char* folder,
                                     const char* subfolder, int omitResources,
                                     const PathStyle& style);
const char* buildExecutableBinaryPath(char* out, const char* executable, const char* folder,
                                      const char* subfolder, const char* fileName,
                                      const PathStyle& style);
const char* buildExecutableLocationUri(char* out, const char* executable, const char* folder,
                                       const char* subfolder, int omitResources,
                                       const PathStyle& style);

#endif
