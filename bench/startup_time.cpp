// Wall time of whole processes, for what a run's start costs:
//   ostrel_startup_time ROUNDS -- COMMAND... [-- COMMAND...]...
// Each round starts every command once, in an order that turns from round
// to round, with standard output and error on /dev/null, so that the
// machine's changing load falls on all of them alike. Prints a line per
// command: the median, the first and third quartile of its times in ms,
// then the command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

double nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The wall time of one run of the command, or a negative number when it
// cannot be started or does not end with status 0.
double timeOnce(const std::vector<char*>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const double start = nowMs();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  const double end = nowMs();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? end - start : -1;
}

double quantile(std::vector<double> times, double q) {
  std::sort(times.begin(), times.end());
  return times[static_cast<std::size_t>(q * static_cast<double>(times.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 0;
  std::vector<std::vector<char*>> commands;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      commands.emplace_back();
    } else if (!commands.empty()) {
      commands.back().push_back(argv[i]);
    }
  }
  commands.erase(std::remove_if(commands.begin(), commands.end(),
                                [](const std::vector<char*>& c) { return c.empty(); }),
                 commands.end());
  if (rounds < 1 || commands.empty()) {
    std::fprintf(stderr, "usage: ostrel_startup_time ROUNDS -- COMMAND... [-- COMMAND...]...\n");
    return 2;
  }
  for (std::vector<char*>& command : commands) command.push_back(nullptr);
  std::vector<std::vector<double>> times(commands.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < commands.size(); ++k) {
      const std::size_t which = (k + static_cast<std::size_t>(round)) % commands.size();
      const double ms = timeOnce(commands[which]);
      if (ms < 0) {
        std::fprintf(stderr, "ostrel_startup_time: %s did not run to a status of 0\n",
                     commands[which][0]);
        return 1;
      }
      times[which].push_back(ms);
    }
  }
  for (std::size_t k = 0; k < commands.size(); ++k) {
    std::printf("%.3f %.3f %.3f", quantile(times[k], 0.5), quantile(times[k], 0.25),
                quantile(times[k], 0.75));
    for (char** word = commands[k].data(); *word != nullptr; ++word) std::printf(" %s", *word);
    std::printf("\n");
  }
  return 0;
}
