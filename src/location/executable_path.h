// Where the host process's executable lies, for model code that looks for
// files beside it.
#ifndef OSTREL_EXECUTABLE_PATH_H
#define OSTREL_EXECUTABLE_PATH_H

// Called by model code and by executableBinaryPath/executableLocationUri;
// nothing else in this unit calls it. Returns the host executable's path as
// UTF-8 text in a static buffer that the next call overwrites: empty when the
// path cannot be had or its UTF-8 form needs more than pathCapacity - 1 bytes.
const char* executablePath();

#endif
