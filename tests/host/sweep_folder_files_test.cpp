// How a sweep's files reach their names, both ways: unnamed and linked in,
// and, where a file system has no unnamed files, under a name of the
// process's own in .sweep.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sweep/sweep_folder.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FolderFiles : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ostrel-sweep-folder-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    std::string error;
    ASSERT_TRUE(openSweepFolder((scratch / "out").string(), true, folder, error)) << error;
    // Each way as this file system allows it.
    if (!GetParam()) folder.unnamedFiles = false;
    if (GetParam() && !folder.unnamedFiles) GTEST_SKIP() << "no unnamed files here";
  }
  void TearDown() override {
    closeSweepFolder(folder);
    fs::remove_all(scratch);
  }
  std::size_t stateEntries() {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(scratch / "out" / ".sweep")) {
      n += entry.path().filename().string().rfind("part-", 0) == 0;
    }
    return n;
  }
  fs::path scratch;
  SweepFolder folder;
};

TEST_P(FolderFiles, AFileTakesItsNameWholeReplacingALinkAndLeavesNothingBehind) {
  std::ofstream(scratch / "precious") << "kept\n";
  fs::create_symlink(scratch / "precious", scratch / "out" / "r.csv");
  FolderFile file;
  ASSERT_TRUE(beginFolderFile(folder, file));
  EXPECT_EQ(stateEntries(), GetParam() ? 0u : 1u);
  ASSERT_EQ(write(file.fd, "time,y\n0,1\n", 11), 11);
  EXPECT_FALSE(fs::exists(scratch / "out" / "s.csv"));
  ASSERT_TRUE(commitFolderFile(folder, file, folder.dir, "r.csv"));
  EXPECT_EQ(contents(scratch / "precious"), "kept\n");
  EXPECT_FALSE(fs::is_symlink(scratch / "out" / "r.csv"));
  EXPECT_EQ(contents(scratch / "out" / "r.csv"), "time,y\n0,1\n");
  EXPECT_EQ(stateEntries(), 0u);

  // A file given up leaves the one there as it was.
  ASSERT_TRUE(beginFolderFile(folder, file));
  ASSERT_EQ(write(file.fd, "x", 1), 1);
  discardFolderFile(folder, file);
  EXPECT_EQ(contents(scratch / "out" / "r.csv"), "time,y\n0,1\n");
  EXPECT_EQ(stateEntries(), 0u);

  // What a worker that died left under its pid goes with it.
  ASSERT_TRUE(beginFolderFile(folder, file));
  removeStateFiles(folder, "part-" + std::to_string(getpid()) + "-");
  EXPECT_EQ(stateEntries(), 0u);
  discardFolderFile(folder, file);
}

TEST_P(FolderFiles, TwoFilesAtOnceHaveNamesOfTheirOwn) {
  FolderFile a;
  FolderFile b;
  ASSERT_TRUE(beginFolderFile(folder, a));
  ASSERT_TRUE(beginFolderFile(folder, b));
  EXPECT_TRUE(a.temporary.empty() || a.temporary != b.temporary);
  ASSERT_EQ(write(a.fd, "a", 1), 1);
  ASSERT_EQ(write(b.fd, "b", 1), 1);
  ASSERT_TRUE(commitFolderFile(folder, b, folder.state, "header"));
  ASSERT_TRUE(commitFolderFile(folder, a, folder.dir, "a.csv"));
  EXPECT_EQ(contents(scratch / "out" / "a.csv"), "a");
  EXPECT_EQ(contents(scratch / "out" / ".sweep" / "header"), "b");
}

INSTANTIATE_TEST_SUITE_P(Ways, FolderFiles, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

}  // namespace
