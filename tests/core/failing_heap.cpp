/*
 * Numbers the allocation requests since the last arming and returns null for the chosen one, while
 * the count of live blocks runs on across armings.
 */
#include "failing_heap.h"

#include <cstdlib>

#include "heap.h"

namespace {
int failAt = 0;
int made = 0;
int live = 0;
}  // namespace

void failAllocation(int n) {
  failAt = n;
  made = 0;
}

int allocationsMade() { return made; }

int blocksLive() { return live; }

void* allocateZeroed(std::size_t count, std::size_t size) {
  ++made;
  if (made == failAt) return nullptr;
  void* block = std::calloc(count, size);
  if (block != nullptr) ++live;
  return block;
}

void releaseBlock(void* block) {
  if (block != nullptr) --live;
  std::free(block);
}
