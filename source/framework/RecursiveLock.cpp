#include "RecursiveLock.h"

#include <new>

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
} // namespace

#ifdef _WIN32

RecursiveLock::RecursiveLock()
{
  InitializeCriticalSection(new (storage) NativeLock);
}

RecursiveLock::~RecursiveLock()
{
  DeleteCriticalSection(Native(storage));
}

void RecursiveLock::Lock()
{
  EnterCriticalSection(Native(storage));
}

void RecursiveLock::Unlock()
{
  LeaveCriticalSection(Native(storage));
}

#else

RecursiveLock::RecursiveLock()
{
  NativeLock* mutex = new (storage) NativeLock;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

RecursiveLock::~RecursiveLock()
{
  pthread_mutex_destroy(Native(storage));
}

void RecursiveLock::Lock()
{
  pthread_mutex_lock(Native(storage));
}

void RecursiveLock::Unlock()
{
  pthread_mutex_unlock(Native(storage));
}

#endif
