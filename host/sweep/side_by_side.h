// Work cut into parts done side by side, for the sweep's process: its
// serial part is what bounds how a sweep scales with its jobs.
#ifndef OSTREL_HOST_SIDE_BY_SIDE_H
#define OSTREL_HOST_SIDE_BY_SIDE_H

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// The most threads a part of the sweep's own work is cut for: more cost
// more to start than they save.
constexpr std::size_t mostSideBySide = 8;

// How many parts work of count items is cut into: no more than the cores
// and mostSideBySide, and about each items or more a part, so that work
// too small to gain is done in one.
inline std::size_t sideBySideParts(std::size_t count, std::size_t each) {
  std::size_t parts = std::thread::hardware_concurrency();
  if (parts == 0) parts = 1;
  if (parts > mostSideBySide) parts = mostSideBySide;
  const std::size_t enough = count / each + 1;
  return parts < enough ? parts : enough;
}

// part(i) for each i below parts, each on a thread of its own and part(0)
// on the caller's; a part no thread can be had for is done on the caller's
// too. Returns when all are done.
template <class Part>
void sideBySide(std::size_t parts, const Part& part) {
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < parts; ++i) {
    try {
      threads.emplace_back(part, i);
    } catch (const std::system_error&) {
      part(i);
    }
  }
  if (parts > 0) part(0);
  for (std::thread& t : threads) t.join();
}

#endif
