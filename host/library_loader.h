// The platform loader behind one small interface.
#ifndef OSTREL_HOST_LIBRARY_LOADER_H
#define OSTREL_HOST_LIBRARY_LOADER_H

#include <string>

// Loads the library at path; null on failure, with the loader's reason in error.
void* openLibrary(const std::string& path, std::string& error);

// The address of an exported symbol, or null.
void* findSymbol(void* library, const char* name);

void closeLibrary(void* library);

#endif
