#include "engine/Engine.h"

namespace engine
{

// Between the samples at which MIDI messages are due the kernel renders whole
// spans; at each such sample the due messages are handled first, so a note
// due at sample s already sounds in sample s.
void Engine::Render(double* left, double* right, int nFrames)
{
  if (nFrames <= 0)
    return;

  RandomRun run;
  int s = 0;
  while (s < nFrames)
  {
    if (midiQueue.NextDue(s))
      DispatchMidi(s);
    // Up to the next pending message's sample, at least this one.
    int end = nFrames;
    if (midiQueue.Pending() > 0)
    {
      const int32_t next = midiQueue.PendingAt(0).position;
      if (next < end)
        end = next > s ? next : s + 1;
    }
    kernel(st, run, left, right, s, end, nFrames);
    s = end;
  }
  midiQueue.LimitCarriedOver();
}

} // namespace engine
