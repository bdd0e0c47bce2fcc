#pragma once

#include <cstdint>

#include "MidiEvent.h"

namespace engine
{

// The MIDI messages waiting for their sample, in order of position and, among
// equal positions, in order of arrival.
//
// Positions are sample indices within "the coming block" and are never
// rebased: a message whose position a block does not reach simply waits for
// the first later sample index that does. Handled entries stay in front of
// `front` until the buffer fills; only then is their room reclaimed, so a
// steady stream of messages costs no copying. The storage is malloc/realloc so
// that a failed growth drops the message instead of throwing.
class MidiQueue
{
public:
  static constexpr int32_t kGrowth = 1024;
  static constexpr int32_t kMaxCarriedOver = 1024;

  MidiQueue();
  ~MidiQueue();
  MidiQueue(const MidiQueue&) = delete;
  MidiQueue& operator=(const MidiQueue&) = delete;

  // [under pluginLock, event thread] Stores a copy behind every pending
  // message whose position is at most its own; may grow the storage.
  void Add(const MidiEvent& message);

  // [under pluginLock, audio thread] The first pending message if it is due at
  // sampleIndex (its position is at most sampleIndex), else null. Inline: it
  // runs once per sample.
  const MidiEvent* NextDue(int32_t sampleIndex) const
  {
    if (front == back || buffer[front].position > sampleIndex)
      return nullptr;
    return &buffer[front];
  }
  // Marks the first pending message handled.
  void PopFront() { ++front; }

  // [under pluginLock, audio thread, after a block] What is still pending lies
  // past the block's end and waits for a longer block. A host that keeps
  // placing messages there would pile them up without end, and every later
  // insertion would wade through them; beyond kMaxCarriedOver of them the
  // latest are dropped.
  void LimitCarriedOver()
  {
    if (back - front > kMaxCarriedOver)
      back = front + kMaxCarriedOver;
  }

  // Views for tests and tools.
  int32_t Capacity() const { return capacity; }
  int32_t Front() const { return front; }
  int32_t Back() const { return back; }
  int32_t Pending() const { return back - front; }
  // The i-th pending message, 0 <= i < Pending().
  const MidiEvent& PendingAt(int32_t i) const { return buffer[front + i]; }

private:
  MidiEvent* buffer;
  int32_t capacity;
  int32_t growth;
  int32_t front;
  int32_t back;
};

} // namespace engine
