/*
 * Backs RecursiveLock with a Windows critical section built inside the lock's own byte storage.
 * The constructor must run before the native_lock functions touch that storage, and the destructor
 * after the last of them.
 */
#include "RecursiveLockNative.h"
#include "RecursiveLock.h"

#include <new>

#include <windows.h>

namespace framework
{

using NativeLock = CRITICAL_SECTION;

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
  InitializeCriticalSection(new (storage) NativeLock);
}

RecursiveLock::~RecursiveLock()
{
  DeleteCriticalSection(Native(storage));
}

namespace native_lock
{
uintptr_t ThisThread()
{
  return static_cast<uintptr_t>(GetCurrentThreadId());
}

void Enter(std::byte* storage)
{
  EnterCriticalSection(Native(storage));
}

bool TryEnter(std::byte* storage)
{
  // Never waits; it also succeeds when the calling thread already holds the lock.
  return TryEnterCriticalSection(Native(storage)) != 0;
}

// Each successful Enter or TryEnter needs its own Leave, on the same thread.
void Leave(std::byte* storage)
{
  LeaveCriticalSection(Native(storage));
}
} // namespace native_lock

} // namespace framework
