// The audio watch on Windows: the plug-in's import address table.
//
// Every import of the plug-in's library that matters is pointed at a small
// stub of machine code made here. The stub hands the call's register
// arguments and the import's number to Note(), which counts the call when the
// thread is watched and inside an audio callback, then jumps on to the
// original function with every argument as it was: the callee returns
// straight to the plug-in. While Note runs the stub is a frame with unwind
// data like any other.
//
// What is seen: calls the plug-in's library (and the libraries of its own it
// imports from, not the system's or the C runtime's) makes through its import
// table. Not seen: delay-loaded imports, functions found with GetProcAddress,
// what the C runtime or a system library does inside, and what code linked
// into the plug-in does without an import: a statically linked C++ runtime's
// std::mutex is atomics alone until it has to wait, and only that wait, a
// system call, shows.

#include "AudioWatch.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>

#include "AudioCallback.h"

namespace audio_watch
{
namespace
{

// ---- what each watched import is ----

enum class Kind : uint8_t
{
  SystemCall,  // any other call into a system library, and the C runtime's input and output
  Allocation,  // of args[sizeArg] bytes, times args[countArg]
  DupString,   // a copy of the narrow string args[0]
  DupWide,     // a copy of the wide string args[0]
  Free,        // of args[sizeArg], when not null
  Lock,        // the lock at args[0]
  RuntimeLock, // one of the C runtime's own locks, numbered args[0]
  Wait,
};

struct Rule
{
  Kind kind = Kind::SystemCall;
  int8_t sizeArg = 0;
  int8_t countArg = -1;
  bool systemCall = false; // a wait inside a system library is a system call as well
};

struct Named
{
  const char* name;
  Rule rule;
};

constexpr Rule Alloc(int size, int count = -1)
{
  return {Kind::Allocation, static_cast<int8_t>(size), static_cast<int8_t>(count), false};
}
constexpr Rule FreeOf(int pointer)
{
  return {Kind::Free, static_cast<int8_t>(pointer), -1, false};
}
constexpr Rule kLock = {Kind::Lock};
constexpr Rule kWait = {Kind::Wait};
constexpr Rule kSystemWait = {Kind::Wait, 0, -1, true};
constexpr Rule kSystemCall = {Kind::SystemCall};

// The C and C++ runtimes (msvcrt, ucrtbase and its api-ms-win-crt sets, the
// Visual C++ runtimes, libstdc++, winpthread): their allocator, locks and
// waits, and what reaches files or the console. The rest (memcpy, sqrt, ...)
// is not watched.
constexpr Named kRuntime[] = {
    {"malloc", Alloc(0)},
    {"calloc", Alloc(0, 1)},
    {"realloc", Alloc(1)},
    {"_recalloc", Alloc(1, 2)},
    {"_expand", Alloc(1)},
    {"_aligned_malloc", Alloc(0)},
    {"_aligned_realloc", Alloc(1)},
    {"_aligned_recalloc", Alloc(1, 2)},
    {"_aligned_offset_malloc", Alloc(0)},
    {"_aligned_offset_realloc", Alloc(1)},
    {"_aligned_offset_recalloc", Alloc(1, 2)},
    {"_malloc_base", Alloc(0)},
    {"_calloc_base", Alloc(0, 1)},
    {"_realloc_base", Alloc(1)},
    {"_recalloc_base", Alloc(1, 2)},
    {"_malloc_dbg", Alloc(0)},
    {"_calloc_dbg", Alloc(0, 1)},
    {"_realloc_dbg", Alloc(1)},
    {"_recalloc_dbg", Alloc(1, 2)},
    {"_aligned_malloc_dbg", Alloc(0)},
    {"_aligned_realloc_dbg", Alloc(1)},
    {"_strdup", {Kind::DupString}},
    {"strdup", {Kind::DupString}},
    {"_mbsdup", {Kind::DupString}},
    {"_wcsdup", {Kind::DupWide}},
    {"wcsdup", {Kind::DupWide}},
    {"free", FreeOf(0)},
    {"_free_base", FreeOf(0)},
    {"_free_dbg", FreeOf(0)},
    {"_aligned_free", FreeOf(0)},
    {"_aligned_free_dbg", FreeOf(0)},

    {"pthread_mutex_lock", kLock},
    {"pthread_mutex_trylock", kLock},
    {"pthread_mutex_timedlock", kLock},
    {"pthread_rwlock_rdlock", kLock},
    {"pthread_rwlock_wrlock", kLock},
    {"pthread_rwlock_tryrdlock", kLock},
    {"pthread_rwlock_trywrlock", kLock},
    {"pthread_rwlock_timedrdlock", kLock},
    {"pthread_rwlock_timedwrlock", kLock},
    {"pthread_spin_lock", kLock},
    {"pthread_spin_trylock", kLock},
    {"_Mtx_lock", kLock},
    {"_Mtx_trylock", kLock},
    {"_Mtx_timedlock", kLock},
    {"mtx_lock", kLock},
    {"mtx_trylock", kLock},
    {"mtx_timedlock", kLock},
    {"_lock_file", kLock},
    {"_lock", {Kind::RuntimeLock}},

    {"pthread_cond_wait", kWait},
    {"pthread_cond_timedwait", kWait},
    {"pthread_cond_timedwait_relative_np", kWait},
    {"sem_wait", kWait},
    {"sem_timedwait", kWait},
    {"pthread_join", kWait},
    {"pthread_barrier_wait", kWait},
    {"pthread_delay_np", kWait},
    {"nanosleep", kWait},
    {"clock_nanosleep", kWait},
    {"_Cnd_wait", kWait},
    {"_Cnd_timedwait", kWait},
    {"_Thrd_join", kWait},
    {"_Thrd_sleep", kWait},
    {"_Thrd_sleep_for", kWait},
    {"cnd_wait", kWait},
    {"cnd_timedwait", kWait},
    {"thrd_join", kWait},
    {"thrd_sleep", kWait},
    {"_cwait", kWait},
    {"_sleep", kWait},
};

// The C runtime's calls into the operating system: files, the console,
// processes and threads.
// clang-format off
constexpr const char* kRuntimeSystemCalls[] = {
    "fopen", "_wfopen", "fopen_s", "_wfopen_s", "freopen", "_wfreopen", "freopen_s", "_wfreopen_s", "_fsopen",
    "_wfsopen", "_fdopen", "_wfdopen", "fclose", "_fcloseall", "_fclose_nolock", "fflush", "_flushall",
    "_fflush_nolock", "fread", "fread_s", "_fread_nolock", "fwrite", "_fwrite_nolock", "fgets", "fgetws", "fgetc",
    "fgetwc", "getc", "getwc", "getchar", "getwchar", "_fgetchar", "_fgetwchar", "_fgetc_nolock", "_fgetwc_nolock",
    "_getc_nolock", "gets", "_getws", "gets_s", "fputs", "fputws", "fputc", "fputwc", "putc", "putwc", "putchar",
    "putwchar", "_fputchar", "_fputwchar", "_fputc_nolock", "_fputwc_nolock", "_putc_nolock", "puts", "_putws",
    "_putw", "_getw", "fseek", "_fseeki64", "_fseek_nolock", "_fseeki64_nolock", "ftell", "_ftelli64",
    "_ftell_nolock", "_ftelli64_nolock", "fgetpos", "fsetpos", "rewind", "setvbuf", "setbuf", "tmpfile",
    "tmpfile_s", "printf", "wprintf", "fprintf", "fwprintf", "vprintf", "vwprintf", "vfprintf", "vfwprintf",
    "printf_s", "wprintf_s", "fprintf_s", "fwprintf_s", "vprintf_s", "vwprintf_s", "vfprintf_s", "vfwprintf_s",
    "scanf", "wscanf", "fscanf", "fwscanf", "vscanf", "vwscanf", "vfscanf", "vfwscanf", "scanf_s", "fscanf_s",
    "__stdio_common_vfprintf", "__stdio_common_vfprintf_s", "__stdio_common_vfprintf_p", "__stdio_common_vfwprintf",
    "__stdio_common_vfwprintf_s", "__stdio_common_vfwprintf_p", "__stdio_common_vfscanf", "__stdio_common_vfwscanf",
    "_cprintf", "_cwprintf", "_cputs", "_cputws", "_getch", "_getwch", "_getche", "_getwche", "_kbhit", "perror",
    "_wperror", "_write", "_read", "_open", "_wopen", "_sopen", "_wsopen", "_sopen_s", "_wsopen_s", "_creat",
    "_wcreat", "_close", "_lseek", "_lseeki64", "_tell", "_telli64", "_commit", "_chsize", "_chsize_s", "_locking",
    "_eof", "_filelength", "_filelengthi64", "_dup", "_dup2", "_pipe", "_access", "_waccess", "_access_s",
    "_waccess_s", "_chmod", "_wchmod", "_mkdir", "_wmkdir", "_rmdir", "_wrmdir", "_chdir", "_wchdir", "_getcwd",
    "_wgetcwd", "remove", "_wremove", "rename", "_wrename", "_unlink", "_wunlink", "_findclose", "_beginthread",
    "_beginthreadex", "_endthread", "_endthreadex", "exit", "_exit", "_Exit", "quick_exit", "abort", "_amsg_exit",
    "_assert", "_wassert", "system", "_wsystem", "_popen", "_wpopen", "_pclose",
};
// clang-format on
// Families of the same, by the start of their names.
constexpr const char* kRuntimeSystemCallPrefixes[] = {
    "_stat",      "_wstat", "_fstat",  "_findfirst", "_findnext", "_wfindfirst",
    "_wfindnext", "_spawn", "_wspawn", "_exec",      "_wexec",
};

// System libraries: allocation, locks and waits by what they do; every other
// import is a system call but for these few that stay in user mode.
constexpr Named kSystem[] = {
    {"HeapAlloc", Alloc(2)},
    {"HeapReAlloc", Alloc(3)},
    {"HeapFree", FreeOf(2)},
    {"RtlAllocateHeap", Alloc(2)},
    {"RtlReAllocateHeap", Alloc(3)},
    {"RtlFreeHeap", FreeOf(2)},
    {"LocalAlloc", Alloc(1)},
    {"LocalReAlloc", Alloc(1)},
    {"LocalFree", FreeOf(0)},
    {"GlobalAlloc", Alloc(1)},
    {"GlobalReAlloc", Alloc(1)},
    {"GlobalFree", FreeOf(0)},
    {"CoTaskMemAlloc", Alloc(0)},
    {"CoTaskMemRealloc", Alloc(1)},
    {"CoTaskMemFree", FreeOf(0)},

    {"EnterCriticalSection", kLock},
    {"TryEnterCriticalSection", kLock},
    {"AcquireSRWLockExclusive", kLock},
    {"AcquireSRWLockShared", kLock},
    {"TryAcquireSRWLockExclusive", kLock},
    {"TryAcquireSRWLockShared", kLock},
    {"RtlEnterCriticalSection", kLock},
    {"RtlTryEnterCriticalSection", kLock},
    {"RtlAcquireSRWLockExclusive", kLock},
    {"RtlAcquireSRWLockShared", kLock},
    {"RtlTryAcquireSRWLockExclusive", kLock},
    {"RtlTryAcquireSRWLockShared", kLock},

    {"WaitForSingleObject", kSystemWait},
    {"WaitForSingleObjectEx", kSystemWait},
    {"WaitForMultipleObjects", kSystemWait},
    {"WaitForMultipleObjectsEx", kSystemWait},
    {"SignalObjectAndWait", kSystemWait},
    {"MsgWaitForMultipleObjects", kSystemWait},
    {"MsgWaitForMultipleObjectsEx", kSystemWait},
    {"SleepConditionVariableCS", kSystemWait},
    {"SleepConditionVariableSRW", kSystemWait},
    {"Sleep", kSystemWait},
    {"SleepEx", kSystemWait},
    {"WaitOnAddress", kSystemWait},
    {"WaitMessage", kSystemWait},
    {"GetMessageA", kSystemWait},
    {"GetMessageW", kSystemWait},
    {"RtlSleepConditionVariableCS", kSystemWait},
    {"RtlSleepConditionVariableSRW", kSystemWait},
    {"RtlWaitOnAddress", kSystemWait},
    {"NtWaitForSingleObject", kSystemWait},
    {"NtWaitForMultipleObjects", kSystemWait},
    {"NtDelayExecution", kSystemWait},
    {"ZwWaitForSingleObject", kSystemWait},
    {"ZwWaitForMultipleObjects", kSystemWait},
    {"ZwDelayExecution", kSystemWait},
};

// Calls into system libraries that never leave user mode: thread and error
// state, clocks read from shared memory, releases and wakes, pointer
// encoding, unwinding, memory helpers.
// clang-format off
constexpr const char* kUserMode[] = {
    "GetLastError", "SetLastError", "GetCurrentThreadId", "GetCurrentProcessId", "GetCurrentThread",
    "GetCurrentProcess", "TlsGetValue", "TlsSetValue", "FlsGetValue", "FlsSetValue", "QueryPerformanceCounter",
    "QueryPerformanceFrequency", "GetTickCount", "GetTickCount64", "GetSystemTimeAsFileTime",
    "GetSystemTimePreciseAsFileTime", "LeaveCriticalSection", "ReleaseSRWLockExclusive", "ReleaseSRWLockShared",
    "RtlLeaveCriticalSection", "RtlReleaseSRWLockExclusive", "RtlReleaseSRWLockShared", "WakeConditionVariable",
    "WakeAllConditionVariable", "RtlWakeConditionVariable", "RtlWakeAllConditionVariable", "WakeByAddressSingle",
    "WakeByAddressAll", "RtlWakeAddressSingle", "RtlWakeAddressAll", "InitializeSRWLock",
    "InitializeConditionVariable", "RtlInitializeSRWLock", "RtlInitializeConditionVariable", "EncodePointer",
    "DecodePointer", "RtlEncodePointer", "RtlDecodePointer", "IsProcessorFeaturePresent", "GetProcessHeap",
    "RtlCaptureContext", "RtlLookupFunctionEntry", "RtlVirtualUnwind", "RtlUnwindEx", "RtlUnwind",
    "__C_specific_handler", "RtlMoveMemory", "RtlCopyMemory", "RtlFillMemory", "RtlZeroMemory", "RtlCompareMemory",
};
// clang-format on
constexpr const char* kUserModePrefixes[] = {"Interlocked", "RtlInterlocked"};

bool StartsWith(const char* text, const char* prefix)
{
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool InList(const char* name, const char* const* list, size_t count, bool prefixes = false)
{
  for (size_t i = 0; i < count; ++i)
    if (prefixes ? StartsWith(name, list[i]) : std::strcmp(name, list[i]) == 0)
      return true;
  return false;
}

template <size_t N> bool InList(const char* name, const char* const (&list)[N], bool prefixes = false)
{
  return InList(name, list, N, prefixes);
}

template <size_t N> const Rule* Find(const char* name, const Named (&list)[N])
{
  for (const Named& n : list)
    if (std::strcmp(name, n.name) == 0)
      return &n.rule;
  return nullptr;
}

// What a C runtime import is watched as, or null when it is not.
const Rule* RuntimeRule(const char* name)
{
  static constexpr Rule kNew = Alloc(0), kDelete = FreeOf(0);
  if (const Rule* r = Find(name, kRuntime))
    return r;
  // operator new and delete, every overload: Itanium (libstdc++, libc++)
  // and Visual C++ manglings.
  if (StartsWith(name, "_Znw") || StartsWith(name, "_Zna") || StartsWith(name, "??2@") || StartsWith(name, "??_U@"))
    return &kNew;
  if (StartsWith(name, "_Zdl") || StartsWith(name, "_Zda") || StartsWith(name, "??3@") || StartsWith(name, "??_V@"))
    return &kDelete;
  if (InList(name, kRuntimeSystemCalls) || InList(name, kRuntimeSystemCallPrefixes, true))
    return &kSystemCall;
  return nullptr;
}

// What a system library import is watched as, or null when it stays in user
// mode. ntdll's small C library (memcpy, strlen, _snprintf ...) is the C
// runtime's kind of code and not watched.
const Rule* SystemRule(const char* name, bool ntdll)
{
  if (const Rule* r = Find(name, kSystem))
    return r;
  if (InList(name, kUserMode) || InList(name, kUserModePrefixes, true))
    return nullptr;
  if (ntdll && (name[0] == '_' || (name[0] >= 'a' && name[0] <= 'z')))
    return nullptr;
  return &kSystemCall;
}

// ---- libraries ----

enum class Library
{
  Runtime,
  System,
  Other, // one of the plug-in's own: its imports are watched as well
};

bool IsSystemFile(HMODULE module)
{
  wchar_t system[MAX_PATH], file[MAX_PATH];
  const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
  const DWORD fileLength = GetModuleFileNameW(module, file, MAX_PATH);
  if (systemLength == 0 || systemLength >= MAX_PATH || fileLength == 0 || fileLength >= MAX_PATH ||
      fileLength <= systemLength)
    return false;
  return _wcsnicmp(file, system, systemLength) == 0 && (file[systemLength] == L'\\' || file[systemLength] == L'/');
}

Library Classify(const char* dll, HMODULE module)
{
  char name[128];
  size_t i = 0;
  for (; dll[i] != '\0' && i + 1 < sizeof name; ++i)
    name[i] = (dll[i] >= 'A' && dll[i] <= 'Z') ? static_cast<char>(dll[i] - 'A' + 'a') : dll[i];
  name[i] = '\0';
  static constexpr const char* kRuntimeLibraries[] = {"msvcr",           "msvcp",     "ucrtbase", "vcruntime",
                                                      "api-ms-win-crt-", "libstdc++", "libgcc_s", "libwinpthread",
                                                      "libc++.",         "libunwind."};
  if (InList(name, kRuntimeLibraries, true))
    return Library::Runtime;
  if (StartsWith(name, "api-ms-win-") || StartsWith(name, "ext-ms-"))
    return Library::System;
  if (module != nullptr && IsSystemFile(module))
    return Library::System;
  return Library::Other;
}

// ---- the hooked imports and their stubs ----

constexpr int kMaxHooks = 4096;
constexpr size_t kNameSize = 64;

struct Hook
{
  char name[kNameSize];
  Rule rule;
  const void* original;
  const void* stub;
};
Hook hooks[kMaxHooks];
std::atomic<int> hookCount{0};

// Executable memory holding stubs; a region is never written again once it
// is executable.
struct Region
{
  const uint8_t* begin;
  size_t size;
};
constexpr int kMaxRegions = 256;
Region regions[kMaxRegions];
int regionCount = 0;

std::mutex patchLock; // WatchLibraryOf's own: never taken inside a hook
std::atomic<bool> anyLibrary{false};

bool IsStub(const void* p)
{
  const auto* b = static_cast<const uint8_t*>(p);
  for (int i = 0; i < regionCount; ++i)
    if (b >= regions[i].begin && b < regions[i].begin + regions[i].size)
      return true;
  return false;
}

bool IsCode(const void* p)
{
  MEMORY_BASIC_INFORMATION m;
  if (p == nullptr || VirtualQuery(p, &m, sizeof m) != sizeof m || m.State != MEM_COMMIT)
    return false;
  return (m.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

void Note(uint32_t index, const uint64_t* args);

// One stub, x86-64 for the Windows calling convention. On entry the stack
// is 8 past a 16-byte boundary (the return address). It saves the four
// argument registers and xmm0-xmm3, keeps the call to Note 16-byte aligned
// with its 32 bytes of shadow space, restores everything and jumps to the
// original, which returns to the plug-in directly. Of the registers only
// those a call may change anyway (rax, r10, r11, xmm4, xmm5) can differ.
// While Note runs the stub is a frame like any other, described by unwind
// data, so that a debugger, a profiler or an exception can walk through it.
constexpr size_t kStubSize = 128;
constexpr uint8_t kStubPrologBytes = 10; // the four pushes and the sub
constexpr DWORD kStubCodeBytes = 96;     // up to the jump's target address

void WriteStub(uint8_t* at, uint32_t index, const void* original)
{
  uint8_t* p = at;
  auto put = [&p](std::initializer_list<uint8_t> bytes)
  {
    for (uint8_t b : bytes)
      *p++ = b;
  };
  auto put64 = [&p](const void* address)
  {
    const uint64_t v = reinterpret_cast<uintptr_t>(address);
    std::memcpy(p, &v, sizeof v);
    p += sizeof v;
  };
  put({0x41, 0x51, 0x41, 0x50, 0x52, 0x51}); // push r9; push r8; push rdx; push rcx
  put({0x48, 0x83, 0xEC, 0x68});             // sub rsp, 0x68: shadow space, xmm saves, alignment
  put({0xF3, 0x0F, 0x7F, 0x44, 0x24, 0x20}); // movdqu [rsp+0x20], xmm0
  put({0xF3, 0x0F, 0x7F, 0x4C, 0x24, 0x30}); // movdqu [rsp+0x30], xmm1
  put({0xF3, 0x0F, 0x7F, 0x54, 0x24, 0x40}); // movdqu [rsp+0x40], xmm2
  put({0xF3, 0x0F, 0x7F, 0x5C, 0x24, 0x50}); // movdqu [rsp+0x50], xmm3
  put({0xB9});                               // mov ecx, index
  std::memcpy(p, &index, sizeof index);
  p += sizeof index;
  put({0x48, 0x8D, 0x54, 0x24, 0x68}); // lea rdx, [rsp+0x68]: the saved rcx, rdx, r8, r9
  put({0x48, 0xB8});                   // mov rax, Note
  put64(reinterpret_cast<const void*>(&Note));
  put({0xFF, 0xD0});                         // call rax
  put({0xF3, 0x0F, 0x6F, 0x44, 0x24, 0x20}); // movdqu xmm0, [rsp+0x20]
  put({0xF3, 0x0F, 0x6F, 0x4C, 0x24, 0x30}); // movdqu xmm1, [rsp+0x30]
  put({0xF3, 0x0F, 0x6F, 0x54, 0x24, 0x40}); // movdqu xmm2, [rsp+0x40]
  put({0xF3, 0x0F, 0x6F, 0x5C, 0x24, 0x50}); // movdqu xmm3, [rsp+0x50]
  put({0x48, 0x83, 0xC4, 0x68});             // add rsp, 0x68
  put({0x59, 0x5A, 0x41, 0x58, 0x41, 0x59}); // pop rcx; pop rdx; pop r8; pop r9
  put({0xFF, 0x25, 0, 0, 0, 0});             // jmp [rip]: the epilog form unwinders know
  put64(original);
  while (p < at + kStubSize)
    *p++ = 0xCC;
}

// The stubs' shared unwind data: the prolog's operations, last first.
struct StubUnwind
{
  uint8_t versionAndFlags = 1;
  uint8_t prologBytes = kStubPrologBytes;
  uint8_t codeCount = 5;
  uint8_t frameRegister = 0;
  uint8_t codes[12] = {
      10, 2 | (12 << 4), // sub rsp, 0x68: a small allocation of (12 + 1) * 8 bytes
      6,  0 | (1 << 4),  // push rcx
      5,  0 | (2 << 4),  // push rdx
      4,  0 | (8 << 4),  // push r8
      2,  0 | (9 << 4),  // push r9
      0,  0,             // padding to an even count
  };
};
static_assert(sizeof(StubUnwind) == 16);

// A region: the stubs, then their unwind data and function table.
size_t RegionBytes(int stubs)
{
  return static_cast<size_t>(stubs) * (kStubSize + sizeof(RUNTIME_FUNCTION)) + sizeof(StubUnwind);
}

RUNTIME_FUNCTION* WriteUnwindTable(uint8_t* region, int stubs)
{
  const size_t unwindAt = static_cast<size_t>(stubs) * kStubSize;
  new (region + unwindAt) StubUnwind;
  auto* table = reinterpret_cast<RUNTIME_FUNCTION*>(region + unwindAt + sizeof(StubUnwind));
  for (int n = 0; n < stubs; ++n)
  {
    table[n].BeginAddress = static_cast<DWORD>(static_cast<size_t>(n) * kStubSize);
    table[n].EndAddress = table[n].BeginAddress + kStubCodeBytes;
    table[n].UnwindData = static_cast<DWORD>(unwindAt);
  }
  return table;
}

// An import slot to point at a stub, found before the stubs are made.
struct Pending
{
  void** slot;
  int hook; // an existing hook, or -1 for a new one
  char name[kNameSize];
  Rule rule;
  const void* original;
};
Pending pending[kMaxHooks];

int ExistingHook(const void* original, const Rule& rule)
{
  const int count = hookCount.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i)
    if (hooks[i].original == original && hooks[i].rule.kind == rule.kind && hooks[i].rule.sizeArg == rule.sizeArg &&
        hooks[i].rule.countArg == rule.countArg && hooks[i].rule.systemCall == rule.systemCall)
      return i;
  return -1;
}

template <typename T> const T* At(const uint8_t* base, DWORD size, DWORD rva)
{
  if (rva == 0 || rva > size || size - rva < sizeof(T))
    return nullptr;
  return reinterpret_cast<const T*>(base + rva);
}

bool Text(const uint8_t* base, DWORD size, DWORD rva, const char** text)
{
  if (rva == 0 || rva >= size)
    return false;
  const char* s = reinterpret_cast<const char*>(base + rva);
  if (std::memchr(s, '\0', size - rva) == nullptr)
    return false;
  *text = s;
  return true;
}

void WriteSlot(void** slot, const void* stub)
{
  MEMORY_BASIC_INFORMATION m;
  if (VirtualQuery(slot, &m, sizeof m) != sizeof m)
    return;
  const bool executable =
      (m.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof *slot, executable ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE, &old))
    return;
  __atomic_store_n(slot, const_cast<void*>(stub), __ATOMIC_RELEASE);
  VirtualProtect(slot, sizeof *slot, old, &old);
}

constexpr int kMaxLibraries = 32;

// Points the module's watched imports at stubs; adds the plug-in's own
// libraries it imports from to the work list.
void PatchModule(HMODULE module, HMODULE* libraries, int* libraryCount)
{
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0)
    return;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
      nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
    return;
  const DWORD size = nt->OptionalHeader.SizeOfImage;
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  int pendingCount = 0, newHooks = 0;
  for (DWORD at = directory.VirtualAddress; directory.Size != 0; at += sizeof(IMAGE_IMPORT_DESCRIPTOR))
  {
    const auto* d = At<IMAGE_IMPORT_DESCRIPTOR>(base, size, at);
    const char* dll = nullptr;
    if (d == nullptr || d->Name == 0 || !Text(base, size, d->Name, &dll))
      break;
    const HMODULE from = GetModuleHandleA(dll);
    const Library library = Classify(dll, from);
    if (library == Library::Other)
    {
      bool known = from == nullptr;
      for (int i = 0; i < *libraryCount && !known; ++i)
        known = libraries[i] == from;
      if (!known && *libraryCount < kMaxLibraries)
        libraries[(*libraryCount)++] = from;
      continue;
    }
    // Without the names table the imports cannot be told apart.
    if (d->OriginalFirstThunk == 0)
      continue;
    const bool ntdll = _stricmp(dll, "ntdll.dll") == 0;
    for (DWORD k = 0;; ++k)
    {
      const auto* nameThunk =
          At<IMAGE_THUNK_DATA64>(base, size, d->OriginalFirstThunk + k * sizeof(IMAGE_THUNK_DATA64));
      const auto* slotThunk = At<IMAGE_THUNK_DATA64>(base, size, d->FirstThunk + k * sizeof(IMAGE_THUNK_DATA64));
      if (nameThunk == nullptr || slotThunk == nullptr || nameThunk->u1.AddressOfData == 0)
        break;
      char name[kNameSize];
      const Rule* rule = nullptr;
      if (IMAGE_SNAP_BY_ORDINAL64(nameThunk->u1.Ordinal))
      {
        // By number there is no telling what it does; in a system library
        // it is a system call like the rest.
        if (library != Library::System)
          continue;
        std::snprintf(name, sizeof name, "%s#%u", dll, static_cast<unsigned>(IMAGE_ORDINAL64(nameThunk->u1.Ordinal)));
        rule = &kSystemCall;
      }
      else
      {
        const char* importName = nullptr;
        if (nameThunk->u1.AddressOfData > size ||
            !Text(base, size, static_cast<DWORD>(nameThunk->u1.AddressOfData) + offsetof(IMAGE_IMPORT_BY_NAME, Name),
                  &importName))
          continue;
        rule = library == Library::Runtime ? RuntimeRule(importName) : SystemRule(importName, ntdll);
        std::snprintf(name, sizeof name, "%s", importName);
      }
      void** slot = const_cast<void**>(reinterpret_cast<void* const*>(&slotThunk->u1.Function));
      const void* original = *slot;
      // Data imports are left alone, and so are slots already watched.
      if (rule == nullptr || IsStub(original) || !IsCode(original))
        continue;
      if (pendingCount == kMaxHooks)
        break;
      Pending& p = pending[pendingCount++];
      p.slot = slot;
      p.rule = *rule;
      p.original = original;
      std::memcpy(p.name, name, sizeof name);
      p.hook = ExistingHook(original, *rule);
      for (int i = 0; i < pendingCount - 1 && p.hook < 0; ++i)
        if (pending[i].hook <= -2 && pending[i].original == original && pending[i].rule.kind == rule->kind &&
            pending[i].rule.sizeArg == rule->sizeArg && pending[i].rule.countArg == rule->countArg)
          p.hook = pending[i].hook; // the same function imported twice: one new hook
      if (p.hook == -1)
        p.hook = -2 - newHooks++;
    }
  }
  if (pendingCount == 0)
    return;

  // The new stubs, all in one region made executable before any slot points
  // there. What does not fit stays unwatched.
  const int first = hookCount.load(std::memory_order_relaxed);
  if (newHooks > kMaxHooks - first)
    newHooks = kMaxHooks - first;
  uint8_t* region = nullptr;
  if (newHooks > 0 && regionCount < kMaxRegions)
  {
    const size_t bytes = RegionBytes(newHooks);
    region = static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (region != nullptr)
    {
      for (int i = 0; i < pendingCount; ++i)
      {
        const int n = pending[i].hook <= -2 ? -2 - pending[i].hook : -1;
        if (n < 0 || n >= newHooks || hooks[first + n].stub != nullptr)
          continue;
        Hook& h = hooks[first + n];
        std::memcpy(h.name, pending[i].name, kNameSize);
        h.rule = pending[i].rule;
        h.original = pending[i].original;
        WriteStub(region + static_cast<size_t>(n) * kStubSize, static_cast<uint32_t>(first + n), h.original);
        h.stub = region + static_cast<size_t>(n) * kStubSize;
      }
      RUNTIME_FUNCTION* table = WriteUnwindTable(region, newHooks);
      DWORD old = 0;
      if (VirtualProtect(region, bytes, PAGE_EXECUTE_READ, &old))
      {
        RtlAddFunctionTable(table, static_cast<DWORD>(newHooks), reinterpret_cast<DWORD64>(region));
        FlushInstructionCache(GetCurrentProcess(), region, bytes);
        regions[regionCount++] = {region, bytes};
        hookCount.store(first + newHooks, std::memory_order_release);
      }
      else
      {
        for (int n = 0; n < newHooks; ++n)
          hooks[first + n] = Hook{};
        VirtualFree(region, 0, MEM_RELEASE);
        region = nullptr;
      }
    }
  }
  const int count = hookCount.load(std::memory_order_relaxed);
  for (int i = 0; i < pendingCount; ++i)
  {
    const int h = pending[i].hook >= 0 ? pending[i].hook : first + (-2 - pending[i].hook);
    if (h < count && hooks[h].stub != nullptr)
      WriteSlot(pending[i].slot, hooks[h].stub);
  }
}

// ---- the watched threads ----

// A watched thread's slot, found by its id: the hooks run on every thread,
// and a thread-local (emulated here, made on first use) would allocate in
// them.
struct Watched
{
  std::atomic<DWORD> thread{0};
  bool inside = false;
  Report report;
};
constexpr int kMaxThreads = 16;
Watched watched[kMaxThreads];
std::atomic<int> watchers{0};

// The C runtime's numbered locks (_lock), as addresses to tell them apart.
constexpr int kRuntimeLocks = 64;
char runtimeLocks[kRuntimeLocks + 1];

Watched* Mine()
{
  const DWORD me = GetCurrentThreadId();
  for (Watched& w : watched)
    if (w.thread.load(std::memory_order_relaxed) == me)
      return &w;
  return nullptr;
}

void NoteAllocation(Report& r, size_t bytes)
{
  if (r.allocations++ == 0)
    r.firstAllocationBytes = bytes;
}

// Called by every stub with the call's rcx, rdx, r8 and r9. Allocates
// nothing, locks nothing, and leaves the thread's last error alone.
void Note(uint32_t index, const uint64_t* args)
{
  if (watchers.load(std::memory_order_relaxed) == 0)
    return;
  Watched* w = Mine();
  if (w == nullptr || !w->inside)
    return;
  const Rule& rule = hooks[index].rule;
  Report& r = w->report;
  switch (rule.kind)
  {
  case Kind::SystemCall:
    r.NoteSystemCall(static_cast<int>(index));
    break;
  case Kind::Allocation:
  {
    size_t bytes = args[rule.sizeArg];
    if (rule.countArg >= 0 && __builtin_mul_overflow(bytes, static_cast<size_t>(args[rule.countArg]), &bytes))
      bytes = SIZE_MAX;
    NoteAllocation(r, bytes);
    break;
  }
  case Kind::DupString:
    if (args[0] != 0)
      NoteAllocation(r, std::strlen(reinterpret_cast<const char*>(args[0])) + 1);
    break;
  case Kind::DupWide:
    if (args[0] != 0)
      NoteAllocation(r, (std::wcslen(reinterpret_cast<const wchar_t*>(args[0])) + 1) * sizeof(wchar_t));
    break;
  case Kind::Free:
    if (args[rule.sizeArg] != 0)
      ++r.frees;
    break;
  case Kind::Lock:
    r.NoteLock(reinterpret_cast<const void*>(args[0]));
    break;
  case Kind::RuntimeLock:
  {
    const uint32_t number = static_cast<uint32_t>(args[0]);
    r.NoteLock(&runtimeLocks[number < kRuntimeLocks ? number : kRuntimeLocks]);
    break;
  }
  case Kind::Wait:
    ++r.waits;
    if (rule.systemCall)
      r.NoteSystemCall(static_cast<int>(index));
    break;
  }
}

void OnAudioCallback(bool entering)
{
  if (watchers.load(std::memory_order_relaxed) == 0)
    return;
  if (Watched* w = Mine())
    w->inside = entering;
}

} // namespace

bool CanWatchAllocations()
{
  return true;
}

bool CanWatchLocks()
{
  return true;
}

// Calls into system libraries through the import table.
bool CanWatchSystemCalls()
{
  return true;
}

void WatchLibraryOf(const void* codeAddress)
{
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(codeAddress), &module) ||
      module == nullptr)
    return;
  // Never this program itself: its own calls would come back into the hooks.
  if (module == GetModuleHandleW(nullptr))
    return;
  std::lock_guard<std::mutex> lock(patchLock);
  HMODULE libraries[kMaxLibraries] = {module};
  int libraryCount = 1;
  for (int i = 0; i < libraryCount; ++i)
    if (libraries[i] != GetModuleHandleW(nullptr))
      PatchModule(libraries[i], libraries, &libraryCount);
  anyLibrary = true;
}

bool Start(bool systemCalls)
{
  static std::once_flag observer;
  std::call_once(observer, [] { audio_callback::SetObserver(&OnAudioCallback); });
  Watched* w = Mine();
  if (w == nullptr)
  {
    const DWORD me = GetCurrentThreadId();
    for (Watched& slot : watched)
    {
      DWORD none = 0;
      if (slot.thread.compare_exchange_strong(none, me))
      {
        w = &slot;
        watchers.fetch_add(1);
        break;
      }
    }
    if (w == nullptr)
      return false;
  }
  w->report = Report{};
  w->inside = audio_callback::Inside();
  return !systemCalls || anyLibrary.load();
}

Report Take()
{
  Watched* w = Mine();
  if (w == nullptr)
    return {};
  Report r = w->report;
  w->report = Report{};
  return r;
}

void Stop()
{
  Watched* w = Mine();
  if (w == nullptr)
    return;
  w->inside = false;
  w->report = Report{};
  w->thread.store(0);
  watchers.fetch_sub(1);
}

size_t SanitizerHeapBytes()
{
  return 0;
}

const char* SystemCallName(int number)
{
  if (number < 0 || number >= hookCount.load(std::memory_order_acquire))
    return nullptr;
  return hooks[number].name;
}

} // namespace audio_watch
