#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "VstAbi.h"

// The events of one block as the interface hands them over: a VstEvents
// header followed by exactly numEvents pointers (the record is variable
// length), each to a 32-byte MIDI event. The list owns everything it points to
// until the next Build or Clear.
class EventList
{
public:
  void Clear() { midi.clear(); }
  // One short message at a frame of the coming block. flags 1 marks it as
  // played live, a realtime event rather than a sequenced one.
  void Add(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2, int32_t flags = 1);
  size_t Size() const { return midi.size(); }
  vst::VstMidiEvent& Event(size_t i) { return midi[i]; }

  // Lays out the header and the pointers; null for an empty list.
  vst::VstEvents* Build();
  // Bytes of the header with its pointers for n events.
  static size_t ListBytes(size_t n) { return sizeof(vst::VstEvents) + n * sizeof(vst::VstEvent*); }

private:
  std::vector<vst::VstMidiEvent> midi;
  // Sized exactly, so that a reader past the last pointer leaves the block.
  std::unique_ptr<unsigned char[]> list;
  size_t listBytes = 0;
};
