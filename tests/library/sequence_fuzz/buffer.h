// An array of exactly the size a call is given, for the sequence fuzzers.
#ifndef OSTREL_TESTS_SEQUENCE_FUZZ_BUFFER_H
#define OSTREL_TESTS_SEQUENCE_FUZZ_BUFFER_H

#include <cstddef>
#include <cstring>
#include <memory>

// An array of exactly count elements on the heap, so that the sanitizers
// and valgrind see any access past its end, or a null pointer. Its bytes
// start as a known pattern, so that a write the unit must not make shows.
template <class T>
class Buffer {
 public:
  static constexpr unsigned char pattern = 0xA5;
  Buffer(std::size_t n, bool null) : count(n), storage(null ? nullptr : new T[n]) {
    if (storage) std::memset(static_cast<void*>(storage.get()), pattern, n * sizeof(T));
  }
  T* data() { return storage.get(); }
  const T* data() const { return storage.get(); }
  bool isNull() const { return storage == nullptr; }
  bool untouched() const {
    if (!storage) return true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(storage.get());
    for (std::size_t i = 0; i < count * sizeof(T); ++i) {
      if (bytes[i] != pattern) return false;
    }
    return true;
  }
  const std::size_t count;

 private:
  std::unique_ptr<T[]> storage;
};

#endif
