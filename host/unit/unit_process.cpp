#include "unit/unit_process.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "files/numbers.h"
#include "files/temporary_folder.h"

// What the child shares with the host: how far the run has come, whether
// the child's own code saw it to its end, and the CSV rows not yet written
// to the output, so that the host can write them when the child dies.
struct UnitWatch {
  volatile double reached;
  volatile int finished;  // set by the child's own code as it ends
  int fd;
  volatile std::size_t used;  // the bytes of whole rows in rows
  char rows[1 << 16];
};

namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int childRun(UnitWatch& watch, const std::function<int(const ChildRun&)>& work) {
  // A stream of the child's own on fd, unbuffered: the rows wait in the
  // shared page, and a full page goes out in one write.
  const int fd = dup(watch.fd);
  std::FILE* rows = fd < 0 ? nullptr : fdopen(fd, "w");
  if (rows == nullptr || setvbuf(rows, nullptr, _IONBF, 0) != 0) {
    std::fputs("ostrel-host: cannot write the CSV\n", stderr);
    return 1;
  }
  int code = 1;
  try {
    code = work(
        ChildRun{rows, SharedRows{watch.rows, sizeof watch.rows, &watch.used}, &watch.reached});
  } catch (const std::bad_alloc&) {
    std::fputs("ostrel-host: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ostrel-host: %s\n", e.what());
  }
  if (std::fclose(rows) != 0 && code == 0) {
    std::fputs("ostrel-host: cannot write the CSV\n", stderr);
    code = 1;
  }
  return code;
}

// The rows of a child that died, up to its last whole line.
void writeLostRows(UnitWatch& watch) {
  std::size_t size = watch.used;
  while (size > 0 && watch.rows[size - 1] != '\n') --size;
  writeAll(watch.fd, watch.rows, size);
  watch.used = 0;
}

void reportLostChild(const UnitWatch& watch, int status) {
  const std::string at = shortestText(watch.reached);
  if (WIFSIGNALED(status)) {
    const int number = WTERMSIG(status);
    const char* abbreviation = sigabbrev_np(number);
    std::fprintf(stderr,
                 "ostrel-host: the unit's process was ended by signal SIG%s (%s) after t = %s\n",
                 abbreviation != nullptr ? abbreviation : std::to_string(number).c_str(),
                 strsignal(number), at.c_str());
  } else {
    std::fprintf(stderr,
                 "ostrel-host: the unit ended its process with exit status %d after t = %s, before "
                 "the run's end\n",
                 WEXITSTATUS(status), at.c_str());
  }
}

}  // namespace

void becomeUnitProcess(pid_t host) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != host) _exit(1);
  sigset_t set;
  sigemptyset(&set);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&set, number);
    signal(number, SIG_DFL);
  }
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int runUnitProcess(int fd, bool writeRowsOfLostRun, double startTime,
                   const std::function<int(const ChildRun&)>& work) {
  void* page =
      mmap(nullptr, sizeof(UnitWatch), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) {
    std::fputs("ostrel-host: cannot share memory with the unit's process\n", stderr);
    return 1;
  }
  UnitWatch& watch = *static_cast<UnitWatch*>(page);
  watch.reached = startTime;
  watch.finished = 0;
  watch.fd = fd;
  watch.used = 0;
  // Nothing buffered before the fork may be written twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t host = getpid();
  const pid_t child = forkUnitProcess();
  if (child < 0) {
    munmap(page, sizeof(UnitWatch));
    std::fputs("ostrel-host: cannot start the unit's process\n", stderr);
    return 1;
  }
  if (child == 0) {
    becomeUnitProcess(host);
    const int code = childRun(watch, work);
    std::fflush(stderr);
    watch.finished = 1;
    _exit(code);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Waits for an interrupt that is ending the host, which has killed the
  // child: nothing is to be reported of it then.
  forgetUnitProcess();
  int result = unitEndedTheProcess;
  if (watch.finished != 0 && WIFEXITED(status)) {
    result = WEXITSTATUS(status);
  } else {
    if (writeRowsOfLostRun) writeLostRows(watch);
    reportLostChild(watch, status);
  }
  munmap(page, sizeof(UnitWatch));
  return result;
}
