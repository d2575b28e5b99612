#include "heap.h"

#include <cstdlib>

// Kept alone in this file so that a test can link its own failing
// allocator in place of this one.
void* allocateZeroed(std::size_t count, std::size_t size) { return std::calloc(count, size); }

void releaseBlock(void* block) { std::free(block); }
