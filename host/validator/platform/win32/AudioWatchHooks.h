#pragma once

// The parts of the Windows audio watch (AudioWatch.cpp) that stand on
// their own: what each import of a watched library is watched as, and the
// stubs of machine code that report a call before going on to it.

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace audio_watch::win32
{

// ---- what each watched import is (AudioWatchImports.cpp) ----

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

constexpr Rule kSystemCall = {Kind::SystemCall};

// What a C runtime import is watched as, or null when it is not.
const Rule* RuntimeRule(const char* name);

// What a system library import is watched as, or null when it stays in user
// mode. ntdll's small C library (memcpy, strlen, _snprintf ...) is the C
// runtime's kind of code and not watched.
const Rule* SystemRule(const char* name, bool ntdll);

enum class Library
{
  Runtime,
  System,
  Other, // one of the plug-in's own: its imports are watched as well
};

// The kind of library a module imported by name is.
Library Classify(const char* dll, HMODULE module);

// ---- the stubs (AudioWatchStubs.cpp) ----

// What a stub calls with the import's number and the call's rcx, rdx, r8
// and r9, before it jumps on to the original.
using NoteFunction = void (*)(uint32_t index, const uint64_t* args);

constexpr size_t kStubSize = 128;

// Writes the stub for import `index` at `at`: kStubSize bytes.
void WriteStub(uint8_t* at, uint32_t index, const void* original, NoteFunction note);

// A region: the stubs, then their unwind data and function table.
size_t RegionBytes(int stubs);
RUNTIME_FUNCTION* WriteUnwindTable(uint8_t* region, int stubs);

} // namespace audio_watch::win32
