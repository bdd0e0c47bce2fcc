#pragma once

#include <cstddef>
#include <cstdint>

namespace framework
{

// The operating system's half of RecursiveLock, one file per platform
// (platform/<os>/RecursiveLockNative.cpp): the native recursive lock kept in
// the lock's storage, and a cheap identity of the calling thread. The
// platform's file also defines the lock's constructor and destructor, which
// make and destroy the native lock.
namespace native_lock
{
void Enter(std::byte* storage);
bool TryEnter(std::byte* storage);
void Leave(std::byte* storage);

// Tells the threads apart without a system call or thread-local storage (a
// library's first use of that on a thread may allocate); never 0.
uintptr_t ThisThread();
} // namespace native_lock

} // namespace framework
