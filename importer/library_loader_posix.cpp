/*
 * Implements the loader interface with dlopen, dlsym and dlclose.
 */
#include <dlfcn.h>

#include "library_loader.h"

void* openLibrary(const std::string& path, std::string& error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) error = dlerror();
  return library;
}

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

void closeLibrary(void* library) { dlclose(library); }

bool isLibraryLoaded(const std::string& path) {
  // RTLD_NOLOAD loads nothing, yet a successful call adds a reference, which the dlclose below
  // must give back.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return false;
  dlclose(library);
  return true;
}
