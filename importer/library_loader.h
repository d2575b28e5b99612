// The platform loader behind one small interface, as an importer uses it.
#ifndef OSTREL_IMPORTER_LIBRARY_LOADER_H
#define OSTREL_IMPORTER_LIBRARY_LOADER_H

#include <string>

// Loads the library at path; null on failure, with the loader's reason in error.
void* openLibrary(const std::string& path, std::string& error);

// The address of an exported symbol, or null.
void* findSymbol(void* library, const char* name);

// Unloads the library; its static data goes with it.
void closeLibrary(void* library);

// True while the library at path is still mapped into the process.
bool isLibraryLoaded(const std::string& path);

#endif
