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

#include "AudioCallback.h"
#include "AudioWatchHooks.h"

namespace audio_watch
{
namespace
{

using win32::Kind;
using win32::kStubSize;
using win32::Library;
using win32::Rule;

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
    const Library library = win32::Classify(dll, from);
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
        rule = &win32::kSystemCall;
      }
      else
      {
        const char* importName = nullptr;
        if (nameThunk->u1.AddressOfData > size ||
            !Text(base, size, static_cast<DWORD>(nameThunk->u1.AddressOfData) + offsetof(IMAGE_IMPORT_BY_NAME, Name),
                  &importName))
          continue;
        rule = library == Library::Runtime ? win32::RuntimeRule(importName) : win32::SystemRule(importName, ntdll);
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
    const size_t bytes = win32::RegionBytes(newHooks);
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
        win32::WriteStub(region + static_cast<size_t>(n) * kStubSize, static_cast<uint32_t>(first + n), h.original,
                         &Note);
        h.stub = region + static_cast<size_t>(n) * kStubSize;
      }
      RUNTIME_FUNCTION* table = win32::WriteUnwindTable(region, newHooks);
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
