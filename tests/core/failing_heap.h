// An allocator that the allocation tests link in place of the core's own:
// it counts blocks and fails the allocation it is told to.
#ifndef OSTREL_TESTS_FAILING_HEAP_H
#define OSTREL_TESTS_FAILING_HEAP_H

// The n-th allocation from now fails (1 for the next); 0 makes none fail.
void failAllocation(int n);

// Allocations made since the last failAllocation call.
int allocationsMade();

// Blocks allocated and not yet released.
int blocksLive();

#endif
