// Feeds arbitrary bytes to the plug-in's set-chunk request, as a project file
// from anyone would, then checks that every parameter lies in its range and
// that the plug-in still renders finite audio. The first byte picks a bank or
// a program chunk; the rest is the chunk.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Orbisyn.h"

using namespace framework;

namespace
{
[[noreturn]] void Fail(const char* what, int index, double value)
{
  std::fprintf(stderr, "chunk fuzzer: %s (index %d, value %g)\n", what, index, value);
  std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  Orbisyn plug(nullptr);
  plug.FillFreePresets("Empty", Orbisyn::kNumPresets);
  plug.OnHostOpen();
  plug.SetSampleRateFromHost(44100.0);
  plug.SetChunkFromHost((data[0] & 1) == 0, data + 1, static_cast<int64_t>(size - 1));

  for (int i = 0; i < kNumParameters; ++i)
  {
    const Parameter* p = plug.ParameterAt(i);
    if (!(p->value >= p->minimum && p->value <= p->maximum))
      Fail("parameter out of range", i, p->value);
  }
  for (int slot = 0; slot < plug.NumPresets(); ++slot)
    if (plug.ProgramName(slot).size() > PresetSlot::kMaxNameLength)
      Fail("program name too long", slot, 0);

  // Play a chord through whatever sound the chunk made, in every program the bank left selectable.
  MidiMessage on{0, 0x90, 60, 127};
  plug.MidiFromHost(on);
  on.data1 = 67;
  plug.MidiFromHost(on);
  double left[256], right[256];
  double* outputs[2] = {left, right};
  for (int block = 0; block < 4; ++block)
  {
    plug.RenderFromHost(outputs, 256);
    for (int s = 0; s < 256; ++s)
      if (!std::isfinite(left[s]) || left[s] != right[s])
        Fail("output not finite or channels differ", s, left[s]);
  }
  return 0;
}
