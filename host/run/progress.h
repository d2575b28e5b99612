// The progress line of a long run: shown on standard error when it is a
// terminal, once the run has taken a second, rewritten in place at most ten
// times a second. Nothing of it reaches a pipe or a file.
#ifndef OSTREL_HOST_PROGRESS_H
#define OSTREL_HOST_PROGRESS_H

#include <chrono>
#include <cstdio>

struct Progress {
  std::FILE* out;  // null: none is shown
  double startTime;
  double stopTime;
  std::chrono::steady_clock::time_point began;
  std::chrono::steady_clock::time_point shown;
  bool showing;
};

// A progress line on standard error from startTime to stopTime, when that is
// a terminal.
Progress startProgress(double startTime, double stopTime);

// The run has reached time.
void updateProgress(Progress& progress, double time);

// Clears the line, if one is shown, before anything else is written there.
void endProgress(Progress& progress);

#endif
