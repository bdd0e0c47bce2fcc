#pragma once

// Counts the allocations a test program's thread makes while
// countAllocations is set, through a replacement of operator new, so that a
// test can prove a plug-in's audio path allocates nothing. Included by the one
// source file of each such program.
//
// Every allocation of a Linux plug-in module goes through the program's
// operator new. A statically linked Windows module keeps its own, and the
// sanitizer runtimes bring theirs: there ORBISYN_COUNTS_ALLOCATIONS is left
// undefined and the tests have nothing to count with.

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORBISYN_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORBISYN_SANITIZED 1
#endif
#if !defined(_WIN32) && !defined(ORBISYN_SANITIZED)
#define ORBISYN_COUNTS_ALLOCATIONS 1
#endif

#ifdef ORBISYN_COUNTS_ALLOCATIONS
namespace
{
thread_local bool countAllocations = false;
std::atomic<int> allocations{0};
} // namespace

// The replacement pair frees what it allocated itself.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t size)
{
  if (countAllocations)
    ++allocations;
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
  std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
  std::free(p);
}
#endif
