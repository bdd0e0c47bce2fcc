#include "RecursiveLockNative.h"
#include "RecursiveLock.h"

#include <new>

#include <pthread.h>

namespace framework
{

using NativeLock = pthread_mutex_t;

static_assert(sizeof(NativeLock) <= RecursiveLock::kStorageSize, "the native lock outgrows its storage");
static_assert(alignof(NativeLock) <= RecursiveLock::kStorageAlign, "the native lock needs a stricter alignment");

namespace
{
NativeLock* Native(std::byte* storage)
{
  return std::launder(reinterpret_cast<NativeLock*>(storage));
}
} // namespace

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

namespace native_lock
{
uintptr_t ThisThread()
{
  return static_cast<uintptr_t>(pthread_self());
}

void Enter(std::byte* storage)
{
  pthread_mutex_lock(Native(storage));
}

bool TryEnter(std::byte* storage)
{
  return pthread_mutex_trylock(Native(storage)) == 0;
}

void Leave(std::byte* storage)
{
  pthread_mutex_unlock(Native(storage));
}
} // namespace native_lock

} // namespace framework
