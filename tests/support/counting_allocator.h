// Counts the process's heap allocations while counting is on. Linked into a
// test executable, it stands in front of the C library's allocator for the
// whole process, the loaded unit included.
#ifndef OSTREL_TESTS_COUNTING_ALLOCATOR_H
#define OSTREL_TESTS_COUNTING_ALLOCATOR_H

void startCountingAllocations();

// Allocations made since startCountingAllocations; stops counting.
long stopCountingAllocations();

#endif
