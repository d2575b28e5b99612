// ostrel-host run as a user runs it: a fixture that starts the built host in
// a scratch folder of its own and shows what it wrote and left behind.
#ifndef OSTREL_TESTS_HOST_PROCESS_H
#define OSTREL_TESTS_HOST_PROCESS_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "host_under_test.h"

namespace fs = std::filesystem;

struct HostResult {
  bool exited;   // false when a signal ended it
  int exitCode;  // when it exited
  std::string out;
  std::string err;
};

inline void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

inline std::vector<std::string> fields(const std::string& row) {
  std::vector<std::string> result;
  std::istringstream in(row);
  for (std::string field; std::getline(in, field, ',');) result.push_back(field);
  return result;
}

// One run in a fresh scratch folder, which is removed afterwards.
class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ostrel-host-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    temporary = scratch / "tmp";
    fs::create_directory(temporary);
  }
  void TearDown() override { fs::remove_all(scratch); }

  // Starts the host with standard output and error going to files in the
  // scratch folder, or to errFd and outFd when they are given; returns its
  // process id, or 0.
  pid_t start(const std::vector<std::string>& args, int errFd = -1, int outFd = -1) {
    const std::string outPath = (scratch / "stdout").string();
    const std::string errPath = (scratch / "stderr").string();
    std::vector<char*> argv;
    for (std::string& word : launcher) argv.push_back(word.data());
    argv.push_back(const_cast<char*>(hostExecutable));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The host unpacks archives under TMPDIR; this test's own folder shows
    // what it leaves there.
    std::vector<std::string> environment = {
        "TMPDIR=" + (temporaryName.empty() ? temporary.string() : temporaryName)};
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      bool given = false;
      for (const std::string& g : environment) {
        given = given || entry.compare(0, entry.find('='), g, 0, g.find('=')) == 0;
      }
      if (!given) environment.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (errFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot start " << hostExecutable;
    return spawned == 0 ? child : 0;
  }

  HostResult run(const std::vector<std::string>& args) {
    const std::string outPath = (scratch / "stdout").string();
    const std::string errPath = (scratch / "stderr").string();
    HostResult result{false, -1, "", ""};
    const pid_t child = start(args);
    if (child == 0) return result;
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    EXPECT_TRUE(fs::is_empty(temporary)) << "the host left files in TMPDIR";
    return result;
  }

  // What the scratch folder holds besides the host's standard output and
  // error, the temporary folder and the test's own copies of the unit.
  std::set<fs::path> scratchFiles() {
    std::set<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
      const fs::path name = entry.path().filename();
      if (name != "stdout" && name != "stderr") found.insert(entry.path());
    }
    return found;
  }

  // A failure reported as the single line "ostrel-host: ...\n" holding
  // message, with nothing written beside the files the test made.
  void expectOneLineFailure(const std::vector<std::string>& args, const std::string& message) {
    const std::set<fs::path> before = scratchFiles();
    const HostResult r = run(args);
    EXPECT_EQ(scratchFiles(), before) << "the host wrote into the scratch folder";
    ASSERT_TRUE(r.exited) << "ended by a signal";
    EXPECT_NE(r.exitCode, 0);
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.rfind("ostrel-host: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }

  // A copy of the built folder to spoil.
  fs::path copyOfFolder() {
    const fs::path copy = scratch / "unit";
    fs::copy(fmuFolder, copy, fs::copy_options::recursive);
    return copy;
  }

  fs::path scratch;
  fs::path temporary;
  std::string temporaryName;                  // TMPDIR as the host is given it; empty: temporary
  std::vector<std::string> launcher;          // a program that starts the host, and its arguments
  std::vector<std::string> extraEnvironment;  // NAME=VALUE, in place of the inherited ones
};

#endif
