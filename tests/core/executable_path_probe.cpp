// A host executable for check_non_ascii_executable_path.cmake, which copies
// it into a folder with a non-ASCII name and runs it there under wine. It
// writes, one per line, the executable's path and two texts built on its
// folder, as raw bytes: the script compares them byte for byte, so nothing
// may translate them on the way out (no CRLF, no code page).
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "location/executable_path.h"
#include "location/path_builders.h"

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  std::printf("%s\n", executablePath());
  std::printf("%s\n", executableBinaryPath("inner", nullptr, "inner.dll"));
  std::printf("%s\n", executableLocationUri("inner", "sub", 0));
  return std::fflush(stdout) == 0 ? 0 : 1;
}
