/*
 * Maps the loader interface onto dlopen: RTLD_NOW makes an undefined function fail at load, not
 * mid-run, and RTLD_LOCAL hides the library's symbols from libraries loaded later.
 */
#include <dlfcn.h>

#include "library_loader.h"

void* openLibrary(const std::string& path, std::string& error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "unknown reason";
  }
  return library;
}

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

void closeLibrary(void* library) { dlclose(library); }
