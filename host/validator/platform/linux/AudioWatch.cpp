#include "AudioWatch.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "AudioCallback.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORBISYN_SANITIZER_ALLOCATOR 1
#endif
#if __has_feature(thread_sanitizer)
#define ORBISYN_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORBISYN_SANITIZER_ALLOCATOR 1
#endif
#if defined(__SANITIZE_THREAD__)
#define ORBISYN_THREAD_SANITIZER 1
#endif

#ifdef ORBISYN_SANITIZER_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#endif

#ifndef PR_SET_SYSCALL_USER_DISPATCH
#define PR_SET_SYSCALL_USER_DISPATCH 59
#define PR_SYS_DISPATCH_OFF 0
#define PR_SYS_DISPATCH_ON 1
#define SYSCALL_DISPATCH_FILTER_ALLOW 0
#define SYSCALL_DISPATCH_FILTER_BLOCK 1
#endif

namespace audio_watch
{
namespace
{

// Everything here is touched from inside malloc and signal handlers: plain
// thread-locals of static storage, no allocation, no lock.
struct ThreadWatch
{
  bool active = false;
  bool systemCalls = false;
  Report report;
};
thread_local ThreadWatch watch;
thread_local volatile char selector = SYSCALL_DISPATCH_FILTER_ALLOW;

bool Watching()
{
  return watch.active && audio_callback::Inside();
}

void NoteAllocation(size_t bytes)
{
  if (!Watching())
    return;
  if (watch.report.allocations++ == 0)
    watch.report.firstAllocationBytes = bytes;
}

void NoteFree(const void* p)
{
  if (p != nullptr && Watching())
    ++watch.report.frees;
}

void NoteLock(const void* lock)
{
  if (Watching())
    watch.report.NoteLock(lock);
}

void NoteWait()
{
  if (Watching())
    ++watch.report.waits;
}

// ---- system calls ----

#if defined(__x86_64__) && defined(__linux__)
constexpr bool kDispatchArchitecture = true;
#else
constexpr bool kDispatchArchitecture = false;
#endif

#if defined(__x86_64__) && defined(__linux__)
extern "C" void OnBlockedSystemCall(int, siginfo_t* info, void* context)
{
  // Let our own call through, note it, and block again before the return,
  // which runs in the allowed signal-return code.
  const int savedErrno = errno;
  selector = SYSCALL_DISPATCH_FILTER_ALLOW;
  auto* uc = static_cast<ucontext_t*>(context);
  greg_t* regs = uc->uc_mcontext.gregs;
  watch.report.NoteSystemCall(info->si_syscall);
  long result =
      syscall(info->si_syscall, regs[REG_RDI], regs[REG_RSI], regs[REG_RDX], regs[REG_R10], regs[REG_R8], regs[REG_R9]);
  if (result == -1)
    result = -errno;
  regs[REG_RAX] = result;
  errno = savedErrno;
  selector = SYSCALL_DISPATCH_FILTER_BLOCK;
}
#endif

// Where the C library returns from signal handlers: syscall user dispatch
// always lets this range through, so the handler can block again.
std::atomic<uintptr_t> signalReturnCode{0};

bool InstallSystemCallHandler()
{
#if defined(__x86_64__) && defined(__linux__)
  static std::atomic<int> installed{0}; // 0 not yet, 1 installed, -1 failed
  int state = installed.load();
  if (state != 0)
    return state > 0;
  struct sigaction action = {};
  action.sa_sigaction = &OnBlockedSystemCall;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  struct sigaction now = {};
  if (sigaction(SIGSYS, &action, nullptr) != 0 || sigaction(SIGSYS, nullptr, &now) != 0 || now.sa_restorer == nullptr)
  {
    installed = -1;
    return false;
  }
  signalReturnCode = reinterpret_cast<uintptr_t>(now.sa_restorer);
  installed = 1;
  return true;
#else
  return false;
#endif
}

bool DispatchOn()
{
  if (!InstallSystemCallHandler())
    return false;
  selector = SYSCALL_DISPATCH_FILTER_ALLOW;
  return prctl(PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_ON, signalReturnCode.load(), 16,
               const_cast<char*>(&selector)) == 0;
}

void DispatchOff()
{
  selector = SYSCALL_DISPATCH_FILTER_ALLOW;
  prctl(PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_OFF, 0, 0, 0);
}

void OnAudioCallback(bool entering)
{
  if (watch.active && watch.systemCalls)
    selector = entering ? SYSCALL_DISPATCH_FILTER_BLOCK : SYSCALL_DISPATCH_FILTER_ALLOW;
}

#ifdef ORBISYN_SANITIZER_ALLOCATOR
void OnSanitizerMalloc(const volatile void*, size_t bytes)
{
  NoteAllocation(bytes);
}
void OnSanitizerFree(const volatile void* p)
{
  NoteFree(const_cast<const void*>(p));
}
#endif

} // namespace

bool CanWatchAllocations()
{
  return true;
}

bool CanWatchLocks()
{
#ifdef ORBISYN_THREAD_SANITIZER
  return false;
#else
  return true;
#endif
}

bool CanWatchSystemCalls()
{
#ifdef ORBISYN_THREAD_SANITIZER
  return false; // its signal handling would run inside the blocked stretch
#else
  if (!kDispatchArchitecture)
    return false;
  // Probe on a short-lived thread, so that this one stays untouched.
  static const bool available = []
  {
    bool ok = false;
    pthread_t probe;
    if (pthread_create(
            &probe, nullptr,
            [](void* result) -> void*
            {
              *static_cast<bool*>(result) = DispatchOn();
              DispatchOff();
              return nullptr;
            },
            &ok) != 0)
      return false;
    pthread_join(probe, nullptr);
    return ok;
  }();
  return available;
#endif
}

bool Start(bool systemCalls)
{
  static std::atomic<bool> hooked{false};
  if (!hooked.exchange(true))
  {
    audio_callback::SetObserver(&OnAudioCallback);
#ifdef ORBISYN_SANITIZER_ALLOCATOR
    __sanitizer_install_malloc_and_free_hooks(&OnSanitizerMalloc, &OnSanitizerFree);
#endif
  }
  watch.report = Report{};
  watch.systemCalls = false;
  if (systemCalls)
  {
    if (!CanWatchSystemCalls() || !DispatchOn())
      return false;
    watch.systemCalls = true;
  }
  watch.active = true;
  return true;
}

Report Take()
{
  Report r = watch.report;
  watch.report = Report{};
  return r;
}

void Stop()
{
  watch.active = false;
  if (watch.systemCalls)
    DispatchOff();
  watch.systemCalls = false;
}

size_t SanitizerHeapBytes()
{
#ifdef ORBISYN_SANITIZER_ALLOCATOR
  return __sanitizer_get_current_allocated_bytes();
#else
  return 0;
#endif
}

const char* SystemCallName(int number)
{
#if defined(__x86_64__)
  switch (number)
  {
  case SYS_read:
    return "read";
  case SYS_write:
    return "write";
  case SYS_openat:
    return "openat";
  case SYS_close:
    return "close";
  case SYS_mmap:
    return "mmap";
  case SYS_munmap:
    return "munmap";
  case SYS_mprotect:
    return "mprotect";
  case SYS_brk:
    return "brk";
  case SYS_futex:
    return "futex";
  case SYS_nanosleep:
    return "nanosleep";
  case SYS_clock_nanosleep:
    return "clock_nanosleep";
  case SYS_sched_yield:
    return "sched_yield";
  case SYS_poll:
    return "poll";
  case SYS_ppoll:
    return "ppoll";
  case SYS_getpid:
    return "getpid";
  case SYS_gettid:
    return "gettid";
  case SYS_madvise:
    return "madvise";
  case SYS_ioctl:
    return "ioctl";
  case SYS_writev:
    return "writev";
  case SYS_clock_gettime:
    return "clock_gettime";
  case SYS_getrandom:
    return "getrandom";
  default:
    return nullptr;
  }
#else
  (void)number;
  return nullptr;
#endif
}

// The allocator and lock functions interpose for every library loaded.
void WatchLibraryOf(const void*) {}

} // namespace audio_watch

// ---- the interposed C library functions ----
//
// Defined in the executable, they come before the C library's for every
// library this process loads. They note what happens inside an audio callback
// and forward.

#define ORBISYN_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef ORBISYN_SANITIZER_ALLOCATOR
extern "C"
{
  void* __libc_malloc(size_t);
  void __libc_free(void*);
  void* __libc_calloc(size_t, size_t);
  void* __libc_realloc(void*, size_t);
  void* __libc_memalign(size_t, size_t);
  void* __libc_valloc(size_t);
  void* __libc_pvalloc(size_t);
}

ORBISYN_EXPORT void* malloc(size_t bytes)
{
  audio_watch::NoteAllocation(bytes);
  return __libc_malloc(bytes);
}

ORBISYN_EXPORT void free(void* p)
{
  audio_watch::NoteFree(p);
  __libc_free(p);
}

ORBISYN_EXPORT void* calloc(size_t count, size_t bytes)
{
  audio_watch::NoteAllocation(count * bytes);
  return __libc_calloc(count, bytes);
}

ORBISYN_EXPORT void* realloc(void* p, size_t bytes)
{
  audio_watch::NoteAllocation(bytes);
  return __libc_realloc(p, bytes);
}

ORBISYN_EXPORT void* memalign(size_t alignment, size_t bytes)
{
  audio_watch::NoteAllocation(bytes);
  return __libc_memalign(alignment, bytes);
}

ORBISYN_EXPORT void* aligned_alloc(size_t alignment, size_t bytes)
{
  audio_watch::NoteAllocation(bytes);
  return __libc_memalign(alignment, bytes);
}

ORBISYN_EXPORT int posix_memalign(void** out, size_t alignment, size_t bytes)
{
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
    return EINVAL;
  audio_watch::NoteAllocation(bytes);
  void* p = __libc_memalign(alignment, bytes);
  if (p == nullptr)
    return ENOMEM;
  *out = p;
  return 0;
}

ORBISYN_EXPORT void* valloc(size_t bytes)
{
  audio_watch::NoteAllocation(bytes);
  return __libc_valloc(bytes);
}

ORBISYN_EXPORT void* pvalloc(size_t bytes)
{
  audio_watch::NoteAllocation(bytes);
  return __libc_pvalloc(bytes);
}
#endif

#ifndef ORBISYN_THREAD_SANITIZER
namespace
{
// The C library's own functions, found on first use. The dynamic linker's
// lookup takes its locks through the C library's internal functions, not
// through these, so the first call cannot recurse.
template <typename F> F Next(std::atomic<F>& slot, const char* name)
{
  F f = slot.load(std::memory_order_acquire);
  if (f == nullptr)
  {
    f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    slot.store(f, std::memory_order_release);
  }
  return f;
}

std::atomic<int (*)(pthread_mutex_t*)> realMutexLock, realMutexTrylock;
std::atomic<int (*)(pthread_mutex_t*, const struct timespec*)> realMutexTimedlock;
std::atomic<int (*)(pthread_rwlock_t*)> realRdlock, realWrlock, realTryRdlock, realTryWrlock;
std::atomic<int (*)(pthread_cond_t*, pthread_mutex_t*)> realCondWait;
std::atomic<int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> realCondTimedwait;
std::atomic<int (*)(sem_t*)> realSemWait;
std::atomic<int (*)(sem_t*, const struct timespec*)> realSemTimedwait;
} // namespace

ORBISYN_EXPORT int pthread_mutex_lock(pthread_mutex_t* m)
{
  audio_watch::NoteLock(m);
  return Next(realMutexLock, "pthread_mutex_lock")(m);
}

ORBISYN_EXPORT int pthread_mutex_trylock(pthread_mutex_t* m)
{
  audio_watch::NoteLock(m);
  return Next(realMutexTrylock, "pthread_mutex_trylock")(m);
}

ORBISYN_EXPORT int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t)
{
  audio_watch::NoteLock(m);
  return Next(realMutexTimedlock, "pthread_mutex_timedlock")(m, t);
}

ORBISYN_EXPORT int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
  audio_watch::NoteLock(l);
  return Next(realRdlock, "pthread_rwlock_rdlock")(l);
}

ORBISYN_EXPORT int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
  audio_watch::NoteLock(l);
  return Next(realWrlock, "pthread_rwlock_wrlock")(l);
}

ORBISYN_EXPORT int pthread_rwlock_tryrdlock(pthread_rwlock_t* l)
{
  audio_watch::NoteLock(l);
  return Next(realTryRdlock, "pthread_rwlock_tryrdlock")(l);
}

ORBISYN_EXPORT int pthread_rwlock_trywrlock(pthread_rwlock_t* l)
{
  audio_watch::NoteLock(l);
  return Next(realTryWrlock, "pthread_rwlock_trywrlock")(l);
}

ORBISYN_EXPORT int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m)
{
  audio_watch::NoteWait();
  return Next(realCondWait, "pthread_cond_wait")(c, m);
}

ORBISYN_EXPORT int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
  audio_watch::NoteWait();
  return Next(realCondTimedwait, "pthread_cond_timedwait")(c, m, t);
}

ORBISYN_EXPORT int sem_wait(sem_t* s)
{
  audio_watch::NoteWait();
  return Next(realSemWait, "sem_wait")(s);
}

ORBISYN_EXPORT int sem_timedwait(sem_t* s, const struct timespec* t)
{
  audio_watch::NoteWait();
  return Next(realSemTimedwait, "sem_timedwait")(s, t);
}
#endif
