#include "engine/MidiQueue.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace engine
{

MidiQueue::MidiQueue() : buffer(nullptr), capacity(0), growth(kGrowth), front(0), back(0)
{
  // Without the first storage the queue starts empty and grows on the first Add.
  buffer = static_cast<MidiEvent*>(std::malloc(sizeof(MidiEvent) * static_cast<size_t>(growth)));
  if (buffer)
    capacity = growth;
}

MidiQueue::~MidiQueue()
{
  std::free(buffer);
}

void MidiQueue::Add(const MidiEvent& message)
{
  if (back >= capacity)
  {
    if (front > 0)
    {
      back = back - front;
      if (back > 0)
        std::memmove(buffer, buffer + front, sizeof(MidiEvent) * static_cast<size_t>(back));
      front = 0;
    }
    else
    {
      if (capacity / growth >= std::numeric_limits<int32_t>::max() / growth - 1)
        return; // the next capacity would not fit an int32
      const int32_t newCapacity = (capacity / growth + 1) * growth;
      void* grown = std::realloc(buffer, sizeof(MidiEvent) * static_cast<size_t>(newCapacity));
      if (!grown)
        return; // dropped; the queue stays as it was
      buffer = static_cast<MidiEvent*>(grown);
      capacity = newCapacity;
    }
  }

  if (back > front && message.position < buffer[back - 1].position)
  {
    int32_t i = back - 2;
    while (i >= front && message.position < buffer[i].position)
      --i;
    std::memmove(buffer + i + 2, buffer + i + 1, sizeof(MidiEvent) * static_cast<size_t>(back - 1 - i));
    buffer[i + 1] = message;
  }
  else
  {
    buffer[back] = message;
  }
  back = back + 1;
}

} // namespace engine
