#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace framework
{

// A fixed-capacity queue between one producing and one consuming thread,
// without locks and without allocation: Push never waits (it fails when the
// queue is full) and Pop never waits (it fails when it is empty). Several
// threads may take turns at one end, provided their turns are ordered (one
// has finished before the next begins, as with a thread that was joined).
template <typename T, size_t Capacity> class SpscQueue
{
  static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "the capacity is a power of two");

public:
  // [producer] False, with the queue unchanged, when it is full.
  bool Push(const T& item)
  {
    const size_t tail = writeIndex.load(std::memory_order_relaxed);
    if (tail - readIndex.load(std::memory_order_acquire) >= Capacity)
      return false;
    items[tail & (Capacity - 1)] = item;
    writeIndex.store(tail + 1, std::memory_order_release);
    return true;
  }

  // [consumer] False when there is nothing to take.
  bool Pop(T& item)
  {
    const size_t head = readIndex.load(std::memory_order_relaxed);
    if (head == writeIndex.load(std::memory_order_acquire))
      return false;
    item = items[head & (Capacity - 1)];
    readIndex.store(head + 1, std::memory_order_release);
    return true;
  }

  // [consumer] The oldest item without taking it; false when there is none.
  bool Peek(T& item) const
  {
    const size_t head = readIndex.load(std::memory_order_relaxed);
    if (head == writeIndex.load(std::memory_order_acquire))
      return false;
    item = items[head & (Capacity - 1)];
    return true;
  }

private:
  std::array<T, Capacity> items{};
  std::atomic<size_t> writeIndex{0};
  std::atomic<size_t> readIndex{0};
};

} // namespace framework
