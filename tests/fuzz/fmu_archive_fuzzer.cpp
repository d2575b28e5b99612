// ostrel-host's reading of .fmu archives on any bytes: it never crashes,
// refuses in one line, writes nothing outside the folder it unpacks into
// and nothing there but plain files and folders, and the listing that info
// reads agrees with the unpacking.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "unit/fmu_archive.h"

namespace fs = std::filesystem;

namespace {

void check(bool property) {
  if (!property) std::abort();
}

// A folder of its own for each input, removed after it, so that nothing is
// left however the fuzzer ends.
fs::path makeScratch() {
  std::string pattern = (fs::temp_directory_path() / "ostrel-archive-fuzz-XXXXXX").string();
  check(mkdtemp(pattern.data()) != nullptr);
  return pattern;
}

std::string textOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path scratch = makeScratch();
  const fs::path archive = scratch / "unit.fmu";
  const fs::path folder = scratch / "unit";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  fs::create_directory(folder);

  ArchiveContents contents;
  std::string listReason;
  const UnpackResult listed = readArchive(archive.string(), contents, listReason);
  std::string reason;
  const UnpackResult unpacked = unpackArchive(archive.string(), folder.string(), reason);
  for (const std::string* why : {&listReason, &reason}) {
    check(why->find('\n') == std::string::npos);
  }
  check((listed == UnpackResult::notAnArchive) == (unpacked == UnpackResult::notAnArchive));
  if (listed == UnpackResult::refused) {
    check(unpacked == UnpackResult::refused && !listReason.empty());
  }
  if (unpacked == UnpackResult::unpacked && contents.hasDescription) {
    check(textOf(folder / "modelDescription.xml") == contents.description);
  }

  std::size_t beside = 0;
  for (const auto& entry : fs::directory_iterator(scratch)) {
    beside += entry.path() != archive && entry.path() != folder;
  }
  check(beside == 0);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const fs::file_status status = entry.symlink_status();
    check(fs::is_regular_file(status) || fs::is_directory(status));
  }
  fs::remove_all(scratch);
  return 0;
}
