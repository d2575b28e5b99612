// glibc exports its allocator under __libc_ names, so the replacements below
// can forward to it without a loader lookup.
#include <cstddef>

#include "counting_allocator.h"

extern "C" {
// Declared by hand so that the replacements below reach glibc directly; calling malloc from the
// malloc defined here would recurse.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {
bool counting = false;
long counted = 0;
// Runs before the request is forwarded, so a request that fails is counted too.
void note() {
  if (counting) ++counted;
}
}  // namespace

// Clears the total before raising the flag, so counts from an earlier run don't carry over.
void startCountingAllocations() {
  counted = 0;
  counting = true;
}

long stopCountingAllocations() {
  counting = false;
  return counted;
}

extern "C" {

void* malloc(std::size_t size) {
  note();
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  note();
  return __libc_calloc(count, size);
}

// One call counts once, whether the block grows, shrinks or starts from null.
void* realloc(void* block, std::size_t size) {
  note();
  return __libc_realloc(block, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  note();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  note();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  note();
  *out = __libc_memalign(alignment, size);
  // posix_memalign reports failure through its return value.
  return *out != nullptr ? 0 : 12;  // ENOMEM
}

// Releases are forwarded without being counted.
void free(void* block) { __libc_free(block); }
}
