#pragma once

#include <cstdint>

namespace framework
{

// One short MIDI message with the sample index within the coming block at
// which it takes effect. The position is signed: a negative one is due at once.
struct MidiMessage
{
  int32_t position = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

} // namespace framework
