// What the Windows audio watch makes of each import of a watched library:
// the C and C++ runtimes' allocator, locks, waits and input and output, and
// the system libraries' calls, of which only a few stay in user mode.

#include "AudioWatchHooks.h"

#include <cstring>

namespace audio_watch::win32
{
namespace
{

// One row of a lookup table. The name must be the import's whole name in its exact case, because
// Find compares with strcmp, and callers receive a pointer to the rule inside the row, so tables
// of these need static storage.
struct Named
{
  const char* name;
  Rule rule;
};

// The numbers are zero-based positions among the four register arguments the stub saves (rcx, rdx,
// r8, r9), so only 0 to 3 are valid. A count of -1 tells Note not to multiply. For calloc(4, 16)
// under Alloc(0, 1), Note reads 4 and 16 and records 64 bytes.
constexpr Rule Alloc(int size, int count = -1)
{
  return {Kind::Allocation, static_cast<int8_t>(size), static_cast<int8_t>(count), false};
}
// A free has no size, so sizeArg carries the position of the pointer instead, and Note counts the
// call only when that argument is not null. HeapFree takes heap, flags and pointer, hence
// FreeOf(2).
constexpr Rule FreeOf(int pointer)
{
  return {Kind::Free, static_cast<int8_t>(pointer), -1, false};
}
// Holds no position: Note takes args[0] as the lock's address, so this rule fits only functions
// whose first argument is the lock. Note runs before the original function, so a try-lock is
// counted whether or not it succeeds.
constexpr Rule kLock = {Kind::Lock};
constexpr Rule kWait = {Kind::Wait};
// The final true makes Note count one call twice over, as a wait and as a system call under the
// import's number. kWait leaves it false and adds to the waits alone.
constexpr Rule kSystemWait = {Kind::Wait, 0, -1, true};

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

// A text shorter than the prefix gives false: strncmp stops at the text's terminator, which
// differs from the prefix's next character. Case matters.
bool StartsWith(const char* text, const char* prefix)
{
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The flag changes the comparison for the whole list, so whole names and name beginnings have to
// be kept in separate lists.
bool InList(const char* name, const char* const* list, size_t count, bool prefixes = false)
{
  for (size_t i = 0; i < count; ++i)
    if (prefixes ? StartsWith(name, list[i]) : std::strcmp(name, list[i]) == 0)
      return true;
  return false;
}

// Takes the length from the array itself, so adding a row needs no count to be updated. In a call
// such as InList(name, list, true) this overload wins because bool matches exactly; the pointer
// overload would have to convert true to a count of 1.
template <size_t N> bool InList(const char* name, const char* const (&list)[N], bool prefixes = false)
{
  // Four arguments fit only the pointer overload, so this does not call itself.
  return InList(name, list, N, prefixes);
}

template <size_t N> const Rule* Find(const char* name, const Named (&list)[N])
{
  // Bound by reference because the address of n.rule is returned: with a copy here the pointer
  // would dangle. The first match wins, so a second row with the same name would have no effect.
  for (const Named& n : list)
    if (std::strcmp(name, n.name) == 0)
      return &n.rule;
  return nullptr;
}

} // namespace

// Tries whole names first, then the operators by the start of their mangled names, then input and
// output. The pointer returned refers to static data, which the caller must not free.
const Rule* RuntimeRule(const char* name)
{
  // Static because their addresses are returned. Position 0 serves every overload: operator new
  // takes the size first and operator delete the pointer first, whatever alignment, size or
  // nothrow arguments follow.
  static constexpr Rule kNew = Alloc(0), kDelete = FreeOf(0);
  // Whole-name comparison matters here: "_locking" does not match the "_lock" row and goes on to
  // the list of system calls below.
  if (const Rule* r = Find(name, kRuntime))
    return r;
  // operator new and delete, every overload: Itanium (libstdc++, libc++)
  // and Visual C++ manglings.
  if (StartsWith(name, "_Znw") || StartsWith(name, "_Zna") || StartsWith(name, "??2@") || StartsWith(name, "??_U@"))
    return &kNew;
  if (StartsWith(name, "_Zdl") || StartsWith(name, "_Zda") || StartsWith(name, "??3@") || StartsWith(name, "??_V@"))
    return &kDelete;
  // The first list must match whole names, since "_open" as a prefix would also take in
  // "_open_osfhandle". The second matches beginnings, so "_stat" covers "_stat64".
  if (InList(name, kRuntimeSystemCalls) || InList(name, kRuntimeSystemCallPrefixes, true))
    return &kSystemCall;
  // Null makes PatchModule leave the slot alone. A runtime function that allocates or blocks
  // therefore goes uncounted until its name is added to a table above.
  return nullptr;
}

// The default is the reverse of RuntimeRule's: a name found in no list is counted as a system
// call, so it is the exceptions that must be listed.
const Rule* SystemRule(const char* name, bool ntdll)
{
  if (const Rule* r = Find(name, kSystem))
    return r;
  if (InList(name, kUserMode) || InList(name, kUserModePrefixes, true))
    return nullptr;
  // Goes by the first character: "memcpy" is skipped, while "NtClose" starts with a capital and
  // falls through. The ntdll condition is needed because other system libraries export lower-case
  // names that do enter the system, such as "send" and "recv" in ws2_32.dll.
  if (ntdll && (name[0] == '_' || (name[0] >= 'a' && name[0] <= 'z')))
    return nullptr;
  return &kSystemCall;
}

namespace
{

// Tells by location, not by name: true for a file in the system directory or in a folder below it.
// When either path cannot be had in full the answer is false, and Classify then treats the module
// as one of the plug-in's own.
bool IsSystemFile(HMODULE module)
{
  wchar_t system[MAX_PATH], file[MAX_PATH];
  const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
  const DWORD fileLength = GetModuleFileNameW(module, file, MAX_PATH);
  // Both functions return 0 on failure and at least MAX_PATH when the buffer is too small. The
  // last condition keeps file[systemLength] within the path when it is read below.
  if (systemLength == 0 || systemLength >= MAX_PATH || fileLength == 0 || fileLength >= MAX_PATH ||
      fileLength <= systemLength)
    return false;
  // The separator test rejects a folder that merely begins the same. With "C:\Windows\System32",
  // 19 characters long, file[19] is a backslash for a library inside it, but "x" for one in
  // "C:\Windows\System32x".
  return _wcsnicmp(file, system, systemLength) == 0 && (file[systemLength] == L'\\' || file[systemLength] == L'/');
}

} // namespace

// The order of the tests matters. The runtime names come first because "api-ms-win-crt-" also
// begins with "api-ms-win-", and because ucrtbase.dll and msvcrt.dll lie in the system directory;
// either would otherwise come out as System and be judged by SystemRule.
Library Classify(const char* dll, HMODULE module)
{
  char name[128];
  size_t i = 0;
  // Import tables spell library names in any case, "KERNEL32.dll" for one, and the prefixes below
  // are lower case. A name is cut at 127 characters to leave room for the terminator, which
  // changes nothing since the longest prefix has 15.
  for (; dll[i] != '\0' && i + 1 < sizeof name; ++i)
    name[i] = (dll[i] >= 'A' && dll[i] <= 'Z') ? static_cast<char>(dll[i] - 'A' + 'a') : dll[i];
  name[i] = '\0';
  static constexpr const char* kRuntimeLibraries[] = {"msvcr",           "msvcp",     "ucrtbase", "vcruntime",
                                                      "api-ms-win-crt-", "libstdc++", "libgcc_s", "libwinpthread",
                                                      "libc++.",         "libunwind."};
  // Prefixes let versioned names through, such as "vcruntime140.dll" and "libstdc++-6.dll". The
  // dot in "libc++." keeps it from matching "libc++abi.dll".
  if (InList(name, kRuntimeLibraries, true))
    return Library::Runtime;
  // These are API set names, which stand for a system library under another name. The name alone
  // settles it, so a null module does no harm here.
  if (StartsWith(name, "api-ms-win-") || StartsWith(name, "ext-ms-"))
    return Library::System;
  // The null test is needed because GetModuleFileNameW takes a null module to mean the running
  // program and would give that program's path.
  if (module != nullptr && IsSystemFile(module))
    return Library::System;
  // PatchModule puts such a module on its work list and goes through that module's imports in
  // turn; a null module it passes over.
  return Library::Other;
}

} // namespace audio_watch::win32
