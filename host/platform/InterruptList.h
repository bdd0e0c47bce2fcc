#pragma once

// The files to remove when the program is interrupted (ListForInterrupt in
// HostPlatform.h): one list for every platform, kept in HostPlatform.cpp,
// each name in the platform's own characters so that the handler has nothing
// to convert.
namespace interrupt_list
{

#ifdef _WIN32
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif

// Lists a name made with malloc (strdup, _wcsdup), which the list then owns.
// Its ticket for UnlistForInterrupt, or -1 when the name is null or the list
// is full (the name is then freed).
int Add(NativeChar* name);

// Removes every listed file, each taken out of the list before it is
// removed. Safe in a signal handler and from any thread: it allocates
// nothing, takes no lock and frees nothing.
void RemoveAll(void (*remove)(const NativeChar* name));

} // namespace interrupt_list
