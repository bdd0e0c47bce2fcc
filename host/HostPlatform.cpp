// What the platforms share of HostPlatform.h: the list of files an interrupt
// removes. Listing and removing the files are each platform's own.

#include "HostPlatform.h"

#include <atomic>
#include <cstdlib>

#include "platform/InterruptList.h"

namespace interrupt_list
{
namespace
{

// What an interrupt handler may touch: pointers swapped atomically, each file
// name taken by whoever swaps it out first.
constexpr int kSlots = 16;
std::atomic<NativeChar*> files[kSlots];

} // namespace

int Add(NativeChar* name)
{
  if (name == nullptr)
    return -1;
  for (int i = 0; i < kSlots; ++i)
  {
    NativeChar* empty = nullptr;
    if (files[i].compare_exchange_strong(empty, name))
      return i;
  }
  std::free(name);
  return -1;
}

void RemoveAll(void (*remove)(const NativeChar* name))
{
  for (std::atomic<NativeChar*>& slot : files)
    if (NativeChar* name = slot.exchange(nullptr))
      remove(name);
}

} // namespace interrupt_list

void UnlistForInterrupt(int ticket)
{
  if (ticket >= 0 && ticket < interrupt_list::kSlots)
    std::free(interrupt_list::files[ticket].exchange(nullptr));
}
