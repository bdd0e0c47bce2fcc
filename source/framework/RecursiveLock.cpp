#include "RecursiveLock.h"

#include <chrono>
#include <new>
#include <thread>

#ifdef _WIN32
#include <windows.h>
using NativeLock = CRITICAL_SECTION;
#else
#include <pthread.h>
using NativeLock = pthread_mutex_t;
#endif

static_assert(sizeof(NativeLock) <= RecursiveLock::kStorageSize, "the native lock outgrows its storage");
static_assert(alignof(NativeLock) <= RecursiveLock::kStorageAlign, "the native lock needs a stricter alignment");

namespace
{
NativeLock* Native(std::byte* storage)
{
  return std::launder(reinterpret_cast<NativeLock*>(storage));
}

void NativeEnter(std::byte* storage);
bool NativeTryEnter(std::byte* storage);
void NativeLeave(std::byte* storage);

// Tells the threads apart without a system call or thread-local storage (a
// library's first use of that on a thread may allocate); never 0.
uintptr_t ThisThread();
} // namespace

bool RecursiveLock::HeldByThisThread() const
{
  return owner.load(std::memory_order_relaxed) == ThisThread();
}

void RecursiveLock::Enter()
{
  NativeEnter(storage);
  if (depth++ == 0)
    owner.store(ThisThread(), std::memory_order_relaxed);
}

void RecursiveLock::Lock()
{
  if (HeldByThisThread())
  {
    Enter();
    return;
  }
  for (;;)
  {
    // While the audio thread waits, it goes first. Such waits are short (one
    // section of the thread inside), so a few yields cover most; past those,
    // sleep rather than take a core from the audio thread.
    for (int spins = 0; audioWaiting.load() != 0; ++spins)
    {
      if (spins < 64)
        std::this_thread::yield();
      else
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    NativeEnter(storage);
    // The audio thread may have come while this one queued for the native
    // lock, which would then hand it here first: hand it back.
    if (audioWaiting.load() == 0)
      break;
    NativeLeave(storage);
  }
  depth = 1;
  owner.store(ThisThread(), std::memory_order_relaxed);
}

void RecursiveLock::LockForAudio()
{
  if (HeldByThisThread())
  {
    Enter();
    return;
  }
  // A free lock is taken at once; only a held one needs the announcement.
  if (!NativeTryEnter(storage))
  {
    audioWaiting.fetch_add(1);
    NativeEnter(storage);
    audioWaiting.fetch_sub(1);
  }
  depth = 1;
  owner.store(ThisThread(), std::memory_order_relaxed);
}

void RecursiveLock::Unlock()
{
  if (--depth == 0)
    owner.store(0, std::memory_order_relaxed);
  NativeLeave(storage);
}

#ifdef _WIN32

RecursiveLock::RecursiveLock()
{
  InitializeCriticalSection(new (storage) NativeLock);
}

RecursiveLock::~RecursiveLock()
{
  DeleteCriticalSection(Native(storage));
}

namespace
{
uintptr_t ThisThread()
{
  return static_cast<uintptr_t>(GetCurrentThreadId());
}

void NativeEnter(std::byte* storage)
{
  EnterCriticalSection(Native(storage));
}

bool NativeTryEnter(std::byte* storage)
{
  return TryEnterCriticalSection(Native(storage)) != 0;
}

void NativeLeave(std::byte* storage)
{
  LeaveCriticalSection(Native(storage));
}
} // namespace

#else

RecursiveLock::RecursiveLock()
{
  NativeLock* mutex = new (storage) NativeLock;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  // A thread inside runs at the priority of the audio thread waiting for it,
  // so that threads of middle priority cannot keep it from leaving.
  pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

RecursiveLock::~RecursiveLock()
{
  pthread_mutex_destroy(Native(storage));
}

namespace
{
uintptr_t ThisThread()
{
  return static_cast<uintptr_t>(pthread_self());
}

void NativeEnter(std::byte* storage)
{
  pthread_mutex_lock(Native(storage));
}

bool NativeTryEnter(std::byte* storage)
{
  return pthread_mutex_trylock(Native(storage)) == 0;
}

void NativeLeave(std::byte* storage)
{
  pthread_mutex_unlock(Native(storage));
}
} // namespace

#endif
