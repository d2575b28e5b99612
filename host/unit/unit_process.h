// The unit runs in a child process that the host watches, forked once for
// the whole run, so that a unit that crashes or ends the process itself
// cannot take the host's report, its rows or its clean-up with it.
#ifndef OSTREL_HOST_UNIT_PROCESS_H
#define OSTREL_HOST_UNIT_PROCESS_H

#include <sys/types.h>

#include <cstdio>
#include <functional>

#include "files/row_buffer.h"

// What the child's run gets: a stream to fd, memory shared with the host to
// build the rows in, so that the rows reach fd even if the child dies
// between two of them, and the place to note each time reached.
struct ChildRun {
  std::FILE* rows;
  SharedRows shared;
  volatile double* reached;
};

constexpr int unitEndedTheProcess = 3;

// Called first in a process just forked from host to run a unit: it goes
// with an interrupt, and with host.
void becomeUnitProcess(pid_t host);

// Runs work in a child process with CSV rows going to fd (kept open) and
// returns its exit status when it ran to its own end. When the child was
// ended by a signal or an exit of the unit's own, the rows it wrote are
// written to fd when writeRowsOfLostRun is set, one line naming the signal
// or exit status and the last time reached goes to standard error, and the
// result is unitEndedTheProcess. startTime is the time reported for a child
// that dies before its first step.
int runUnitProcess(int fd, bool writeRowsOfLostRun, double startTime,
                   const std::function<int(const ChildRun&)>& work);

#endif
