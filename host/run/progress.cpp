/*
 * Keeps one status line on a terminal. startProgress decides once whether there is an output;
 * updateProgress may then be called as often as wanted, since it limits itself by the clock, and
 * endProgress erases the line.
 */
#include "run/progress.h"

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto quietTime = std::chrono::seconds(1);
constexpr auto rewriteInterval = std::chrono::milliseconds(100);

}  // namespace

Progress startProgress(double startTime, double stopTime) {
  const Clock::time_point now = Clock::now();
  std::FILE* out = isatty(STDERR_FILENO) ? stderr : nullptr;
  return Progress{out, startTime, stopTime, now, now, false};
}

void updateProgress(Progress& progress, double time) {
  if (progress.out == nullptr) return;
  const Clock::time_point now = Clock::now();
  if (now - progress.began < quietTime) return;
  // The interval counts only while a line is showing, so the first one appears without this wait.
  if (progress.showing && now - progress.shown < rewriteInterval) return;
  const double span = progress.stopTime - progress.startTime;
  // A run of no length counts as done, which avoids dividing by zero.
  const double percent = span > 0.0 ? 100.0 * (time - progress.startTime) / span : 100.0;
  // Returns to the line's start and erases it, so a shorter text leaves no remains; without a
  // newline it needs the flush.
  std::fprintf(progress.out, "\r\033[Kostrel-host: %5.1f %%, t = %.6g of %.6g", percent, time,
               progress.stopTime);
  std::fflush(progress.out);
  progress.shown = now;
  progress.showing = true;
}

void endProgress(Progress& progress) {
  if (!progress.showing) return;
  std::fputs("\r\033[K", progress.out);
  std::fflush(progress.out);
  progress.showing = false;
}
