#pragma once

#include <cstddef>

// A re-entrant lock. pluginLock is one: the framework holds it around every
// host call, and the plug-in's hooks take it again themselves, so the thread
// that holds it must be able to enter it again.
//
// The native lock (a critical section on Windows, a recursive pthread mutex
// elsewhere) lives in storage of its own, so that this header, which nearly
// every file includes, pulls in no system header; the .cpp checks that it fits.
class RecursiveLock
{
public:
  RecursiveLock();
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void Lock();
  void Unlock();

  static constexpr size_t kStorageSize = 64;
  static constexpr size_t kStorageAlign = 16;

private:
  alignas(kStorageAlign) std::byte storage[kStorageSize];
};

class ScopedLock
{
public:
  explicit ScopedLock(RecursiveLock& lock) : held(lock) { held.Lock(); }
  ~ScopedLock() { held.Unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

private:
  RecursiveLock& held;
};
