// The re-entrant lock behind pluginLock, on whichever native lock the
// platform gives it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "RecursiveLock.h"

using namespace framework;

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

// Waits until the audio thread has announced itself.
void UntilAudioWaits(const RecursiveLock& lock)
{
  while (!lock.AudioWaiting())
    std::this_thread::yield();
}

// Another thread that leaves the lock and at once takes it again (a flood of
// program changes) no longer wins it again and again: the waiting audio
// thread is let in first. The holder here re-enters while the audio thread
// waits, as a hook inside a host call does, without waiting itself.
TEST(RecursiveLock, HandsTheLockToAWaitingAudioThreadFirst)
{
  for (int round = 0; round < 20; ++round)
  {
    RecursiveLock lock;
    std::vector<char> order;
    lock.Lock();
    std::thread audio(
        [&]
        {
          ScopedLock held(lock, ScopedLock::ForAudio{});
          order.push_back('a');
          ScopedLock again(lock); // a hook taking the lock again
          order.push_back('b');
        });
    UntilAudioWaits(lock);
    lock.Lock(); // re-entered by its holder: no wait for the audio thread
    order.push_back('1');
    lock.Unlock();
    lock.Unlock();
    lock.Lock(); // anew: after the audio thread
    order.push_back('2');
    lock.Unlock();
    audio.join();
    EXPECT_EQ(std::string(order.begin(), order.end()), "1ab2") << "round " << round;
    EXPECT_FALSE(lock.AudioWaiting());
  }
}

// The audio thread's own hold is re-entrant too, and other threads meet it as
// an ordinary hold.
TEST(RecursiveLock, AudioHoldExcludesOthersAndIsReentered)
{
  RecursiveLock lock;
  std::atomic<bool> entered{false};
  lock.LockForAudio();
  lock.LockForAudio();
  lock.Lock();
  std::thread other(
      [&]
      {
        ScopedLock held(lock);
        entered.store(true);
      });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered.load());
  lock.Unlock();
  lock.Unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered.load());
  lock.Unlock();
  other.join();
  EXPECT_TRUE(entered.load());
}

} // namespace
