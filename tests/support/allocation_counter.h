// Counting heap allocations, so that a test can check that browsing,
// navigation or typed reads allocate nothing per record.
//
// Replacing the global allocation functions is a whole-program decision, so
// it is made by one test source only: write QUIRE_COUNT_ALLOCATIONS() once,
// at file scope outside any namespace, and read AllocationCount() before and
// after the code under test.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace quire::test {
// Allocations made so far (only in a program that counts them).
long AllocationCount();
}  // namespace quire::test

#define QUIRE_COUNT_ALLOCATIONS()                                                          \
  static std::atomic<long> gQuireAllocations{0};                                           \
  void* operator new(std::size_t n) {                                                      \
    ++gQuireAllocations;                                                                   \
    if (void* p = std::malloc(n ? n : 1)) return p;                                        \
    throw std::bad_alloc();                                                                \
  }                                                                                        \
  void* operator new[](std::size_t n) {                                                    \
    ++gQuireAllocations;                                                                   \
    if (void* p = std::malloc(n ? n : 1)) return p;                                        \
    throw std::bad_alloc();                                                                \
  }                                                                                        \
  void operator delete(void* p) noexcept { std::free(p); }                                 \
  void operator delete[](void* p) noexcept { std::free(p); }                               \
  void operator delete(void* p, std::size_t) noexcept { std::free(p); }                    \
  void operator delete[](void* p, std::size_t) noexcept { std::free(p); }                  \
  void* operator new(std::size_t n, const std::nothrow_t&) noexcept {                      \
    ++gQuireAllocations;                                                                   \
    return std::malloc(n ? n : 1);                                                         \
  }                                                                                        \
  void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {                    \
    ++gQuireAllocations;                                                                   \
    return std::malloc(n ? n : 1);                                                         \
  }                                                                                        \
  void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }          \
  void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }        \
  long quire::test::AllocationCount() { return gQuireAllocations.load(); }
