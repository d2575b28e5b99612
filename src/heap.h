// Every block the unit allocates comes from here and goes back through
// releaseBlock. The importer's memory callbacks are never used.
#ifndef OSTREL_HEAP_H
#define OSTREL_HEAP_H

#include <cstddef>

// A zero-filled block of count * size bytes from the process heap, or null.
void* allocateZeroed(std::size_t count, std::size_t size);

// Gives a block of allocateZeroed back; null is allowed.
void releaseBlock(void* block);

#endif
