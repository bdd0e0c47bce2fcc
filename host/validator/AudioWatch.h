#pragma once

#include <cstddef>
#include <cstdint>

// Watches what a plug-in does inside its audio callbacks (see AudioCallback.h)
// on the calling thread: allocations and frees, locks and waits, system calls.
//
// Allocations: this executable's own malloc family interposes for every
// library it loads and forwards to the C library's allocator; under the
// address or thread sanitizer, whose runtimes own malloc, the sanitizer's
// allocation hooks count instead.
//
// Locks and waits: this executable's pthread mutex, read-write lock,
// condition and semaphore functions interpose in the same way and forward to
// the C library's (not under the thread sanitizer, which must see them).
//
// System calls: the kernel's syscall user dispatch, per thread. While the
// thread is inside an audio callback a selector byte blocks every system call
// outside the signal return code; each one raises SIGSYS, whose handler notes
// its number, lets it through by issuing it itself and blocks again. Not
// under the thread sanitizer, whose signal handling would run in between.
//
// On Windows all of it is seen at the plug-in's import table instead (see
// WatchLibraryOf): its calls into the C runtime's allocator, into lock and
// wait functions, and into system libraries, which count as system calls.
namespace audio_watch
{

constexpr int kMaxNoted = 16;

struct Report
{
  uint64_t allocations = 0;
  uint64_t frees = 0;
  size_t firstAllocationBytes = 0;
  uint64_t systemCalls = 0;
  int systemCallNumbers[kMaxNoted] = {}; // the distinct ones, first seen first
  int distinctSystemCalls = 0;
  uint64_t lockCalls = 0;
  const void* locks[kMaxNoted] = {}; // distinct lock addresses, first seen first
  int distinctLocks = 0;
  uint64_t waits = 0; // condition and semaphore waits

  // Counted as the watches count, from inside hooks and signal handlers:
  // every call, and each distinct lock or system call once, the first
  // kMaxNoted of them. Nothing is allocated.
  void NoteLock(const void* lock)
  {
    ++lockCalls;
    NoteDistinct(locks, distinctLocks, lock);
  }
  void NoteSystemCall(int number)
  {
    ++systemCalls;
    NoteDistinct(systemCallNumbers, distinctSystemCalls, number);
  }

  // Another report's counts added to these.
  void Add(const Report& other)
  {
    if (allocations == 0)
      firstAllocationBytes = other.firstAllocationBytes;
    allocations += other.allocations;
    frees += other.frees;
    systemCalls += other.systemCalls;
    for (int i = 0; i < other.distinctSystemCalls; ++i)
      NoteDistinct(systemCallNumbers, distinctSystemCalls, other.systemCallNumbers[i]);
    lockCalls += other.lockCalls;
    for (int i = 0; i < other.distinctLocks; ++i)
      NoteDistinct(locks, distinctLocks, other.locks[i]);
    waits += other.waits;
  }

private:
  template <typename T> static void NoteDistinct(T (&seen)[kMaxNoted], int& count, T value)
  {
    for (int i = 0; i < count; ++i)
      if (seen[i] == value)
        return;
    if (count < kMaxNoted)
      seen[count++] = value;
  }
};

// What can be watched in this build and on this kernel.
bool CanWatchAllocations();
bool CanWatchLocks();
bool CanWatchSystemCalls();

// Where watching needs the plug-in's library itself (on Windows its import
// table is patched): the library that holds this address, such as the
// plug-in's dispatcher. Called before Start; the library stays loaded while
// it is watched.
void WatchLibraryOf(const void* codeAddress);

// Starts watching the calling thread's audio callbacks from now on, with an
// empty report; system calls only where asked.
// Returns false when system calls were asked for and cannot be watched.
bool Start(bool systemCalls);
// The calling thread's report since Start or the last Take, which begins
// the next one afresh; watching goes on.
Report Take();
// Ends watching on the calling thread.
void Stop();

// Live heap bytes as the address or thread sanitizer counts them; 0 in
// other builds.
size_t SanitizerHeapBytes();

// A name for common x86-64 system call numbers (on Windows: the imported
// function a number stands for), else null.
const char* SystemCallName(int number);

} // namespace audio_watch
