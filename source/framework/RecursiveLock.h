#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace framework
{

// A re-entrant lock. pluginLock is one: the framework holds it around every
// host call, and the plug-in's hooks take it again themselves, so the thread
// that holds it must be able to enter it again.
//
// The audio thread enters with LockForAudio and is handed the lock next:
// while it waits, no other thread enters anew (a thread already inside may
// enter again), so however fast another thread takes and leaves the lock, the
// audio thread waits for at most the sections already under way.
//
// The native lock (a critical section on Windows, a recursive pthread mutex
// elsewhere) lives in storage of its own, so that this header, which nearly
// every file includes, pulls in no system header; the platform's half of the
// lock (RecursiveLockNative.h) checks that it fits.
class RecursiveLock
{
public:
  RecursiveLock();
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  // Waits first while an audio thread waits in LockForAudio, unless this
  // thread holds the lock already.
  void Lock();
  // The audio thread's entry: taken before any other thread enters anew.
  void LockForAudio();
  void Unlock();

  // Whether a thread waits in LockForAudio (for tests).
  bool AudioWaiting() const { return audioWaiting.load() != 0; }

  static constexpr size_t kStorageSize = 64;
  static constexpr size_t kStorageAlign = 16;

private:
  bool HeldByThisThread() const;

  alignas(kStorageAlign) std::byte storage[kStorageSize];
  std::atomic<int> audioWaiting{0};
  // The thread inside (0 for none), and how often it entered; both written
  // only by that thread, while it holds the native lock.
  std::atomic<uintptr_t> owner{0};
  int depth = 0;
};

class ScopedLock
{
public:
  explicit ScopedLock(RecursiveLock& lock) : held(lock) { held.Lock(); }
  struct ForAudio
  {
  };
  // The audio thread's hold, see RecursiveLock::LockForAudio.
  ScopedLock(RecursiveLock& lock, ForAudio) : held(lock) { held.LockForAudio(); }
  ~ScopedLock() { held.Unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

private:
  RecursiveLock& held;
};

} // namespace framework
