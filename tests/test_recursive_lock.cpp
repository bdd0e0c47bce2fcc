// The re-entrant lock behind pluginLock, on whichever native lock the
// platform gives it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RecursiveLock.h"

namespace
{

// The holder enters twice, as the framework and a hook of the plug-in do; a
// second thread gets in only once both have been left. A lock that excluded
// nobody would let it in during the waits below; one that was not re-entrant
// would never get past the second Lock.
TEST(RecursiveLock, IsReenteredByItsHolderAndExcludesOthersUntilFullyLeft)
{
  RecursiveLock lock;
  std::atomic<bool> entered{false};
  lock.Lock();
  lock.Lock();
  std::thread other(
      [&]
      {
        ScopedLock held(lock);
        entered.store(true);
      });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered.load());
  lock.Unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered.load()) << "one Unlock of two released the lock";
  lock.Unlock();
  other.join();
  EXPECT_TRUE(entered.load());

  // Many locks side by side, each in storage of its own.
  RecursiveLock locks[8];
  for (RecursiveLock& l : locks)
    l.Lock();
  for (RecursiveLock& l : locks)
    l.Unlock();
}

} // namespace
