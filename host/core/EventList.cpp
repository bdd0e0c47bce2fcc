/*
 * Collects short MIDI messages as VstMidiEvent records; Build then lays out a block whose pointers
 * lead into the midi vector itself, so an Add after Build may move the records and calls for a new
 * Build.
 */
#include "EventList.h"

#include <cstring>

void EventList::Add(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2, int32_t flags)
{
  vst::VstMidiEvent m{};
  m.type = vst::kEventTypeMidi;
  m.byteSize = sizeof(vst::VstMidiEvent);
  m.deltaFrames = deltaFrames;
  m.flags = flags;
  m.midiData[0] = static_cast<char>(status);
  m.midiData[1] = static_cast<char>(data1);
  m.midiData[2] = static_cast<char>(data2);
  midi.push_back(m);
}

vst::VstEvents* EventList::Build()
{
  if (midi.empty())
    return nullptr;
  const size_t bytes = ListBytes(midi.size());
  // The block is reused while the number of events stays the same.
  if (bytes != listBytes)
  {
    list.reset(new unsigned char[bytes]);
    listBytes = bytes;
  }
  std::memset(list.get(), 0, bytes);
  auto* events = reinterpret_cast<vst::VstEvents*>(list.get());
  events->numEvents = static_cast<int32_t>(midi.size());
  vst::VstEvent** pointers = vst::EventPointers(events);
  for (size_t i = 0; i < midi.size(); ++i)
    pointers[i] = reinterpret_cast<vst::VstEvent*>(&midi[i]);
  return events;
}
