/*
 * Wraps the Win32 loader so that callers handle a DLL as a plain void* instead of an HMODULE. The
 * pointer from openLibrary is the one findSymbol and closeLibrary cast back, so it must stay open
 * as long as symbols found in it are in use. A failed open returns null and puts the system's
 * reason into the caller's error string. isLibraryLoaded works from a path and needs no handle.
 */
#include <windows.h>

#include "library_loader.h"

namespace {

// The system's text for the last error, without its line end.
std::string lastErrorText() {
  // Read before any other API call, since FormatMessageA may itself change the thread's last
  // error.
  const DWORD code = GetLastError();
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text, so the address of the pointer is passed
  // where a buffer would go. IGNORE_INSERTS leaves placeholders such as %1 as they are, because no
  // arguments are supplied for them.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = "LoadLibrary failed with error " + std::to_string(code);
  if (length > 0 && text != nullptr) {
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
      message.pop_back();
    }
    result += ": " + message;
  }
  // Releases the buffer FormatMessageA allocated; if that call failed, text is still null, which
  // LocalFree accepts.
  LocalFree(text);
  return result;
}

}  // namespace

void* openLibrary(const std::string& path, std::string& error) {
  HMODULE library = LoadLibraryA(path.c_str());
  // On success error keeps whatever the caller had in it, so the returned handle, not the string,
  // tells the outcome.
  if (library == nullptr) error = lastErrorText();
  return reinterpret_cast<void*>(library);
}

void* findSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool isLibraryLoaded(const std::string& path) {
  HMODULE library = nullptr;
  // The flag keeps the query from adding a reference; without it each successful check would need
  // a matching FreeLibrary before the DLL could unload.
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path.c_str(), &library) !=
         0;
}
