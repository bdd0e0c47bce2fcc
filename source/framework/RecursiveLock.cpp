#include "RecursiveLock.h"

#ifdef _WIN32

RecursiveLock::RecursiveLock() { InitializeCriticalSection(&section); }
RecursiveLock::~RecursiveLock() { DeleteCriticalSection(&section); }
void RecursiveLock::Lock() { EnterCriticalSection(&section); }
void RecursiveLock::Unlock() { LeaveCriticalSection(&section); }

#else

RecursiveLock::RecursiveLock()
{
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

RecursiveLock::~RecursiveLock() { pthread_mutex_destroy(&mutex); }
void RecursiveLock::Lock() { pthread_mutex_lock(&mutex); }
void RecursiveLock::Unlock() { pthread_mutex_unlock(&mutex); }

#endif
