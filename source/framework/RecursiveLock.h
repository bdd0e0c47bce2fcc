#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

// A re-entrant lock. pluginLock is one: the framework holds it around every
// host call, and the plug-in's hooks take it again themselves, so the thread
// that holds it must be able to enter it again.
class RecursiveLock
{
public:
  RecursiveLock();
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void Lock();
  void Unlock();

private:
#ifdef _WIN32
  CRITICAL_SECTION section;
#else
  pthread_mutex_t mutex;
#endif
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
