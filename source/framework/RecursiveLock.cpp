#include "RecursiveLock.h"

#include "RecursiveLockNative.h"

#include <chrono>
#include <thread>

namespace framework
{

using native_lock::ThisThread;

bool RecursiveLock::HeldByThisThread() const
{
  return owner.load(std::memory_order_relaxed) == ThisThread();
}

void RecursiveLock::Lock()
{
  // Entering again costs a count: the thread inside holds the native lock
  // once, from its first entry to its last exit.
  if (HeldByThisThread())
  {
    ++depth;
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
    native_lock::Enter(storage);
    // The audio thread may have come while this one queued for the native
    // lock, which would then hand it here first: hand it back.
    if (audioWaiting.load() == 0)
      break;
    native_lock::Leave(storage);
  }
  depth = 1;
  owner.store(ThisThread(), std::memory_order_relaxed);
}

void RecursiveLock::LockForAudio()
{
  if (HeldByThisThread())
  {
    ++depth;
    return;
  }
  // A free lock is taken at once; only a held one needs the announcement.
  if (!native_lock::TryEnter(storage))
  {
    audioWaiting.fetch_add(1);
    native_lock::Enter(storage);
    audioWaiting.fetch_sub(1);
  }
  depth = 1;
  owner.store(ThisThread(), std::memory_order_relaxed);
}

void RecursiveLock::Unlock()
{
  if (--depth > 0)
    return;
  owner.store(0, std::memory_order_relaxed);
  native_lock::Leave(storage);
}

} // namespace framework
