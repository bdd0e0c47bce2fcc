#include <cmath>

#include "engine/DriftNoise.h"
#include "engine/Engine.h"
#include "engine/EngineMath.h"

namespace
{
// Maps a 32-bit random number onto [-1, 1]: the double nearest 2 / (2^32 - 1).
constexpr double kRandomScale = 2.0 / 4294967295.0;
} // namespace

// One sample at a time: due MIDI, the two smoothed values, the shared vibrato
// and drift, the eight voices, the master volume, the same value on both
// channels.
void Engine::Render(double* left, double* right, int nFrames)
{
  if (nFrames <= 0)
    return;

  // The drift noise is taken in runs of consecutive values, one lock-free
  // reservation per run, so blocks take exactly nFrames values of it.
  uint32_t randomRun[kMaxRandomRun];
  int runLength = 0;
  int runIndex = 0;

  for (int s = 0; s < nFrames; ++s)
  {
    if (midiQueue.NextDue(s)) // the common case, nothing due, stays inline
      DispatchMidi(s);

    paramValues[kOscMix] = (oscMixTarget - paramValues[kOscMix]) * 100.0 * dt + paramValues[kOscMix];
    const double cutoff = *cutoffValue;
    paramValues[kFilterCutoff] = (cutoff - paramValues[kFilterCutoff]) * 100.0 * dt + paramValues[kFilterCutoff];

    const double vibrato = vibratoOscillator.Process(dt, paramValues[kVibratoFrequency]);

    if (runIndex == runLength)
    {
      runLength = nFrames - s < kMaxRandomRun ? nFrames - s : kMaxRandomRun;
      NextRandomRun(randomRun, runLength);
      runIndex = 0;
    }
    const uint32_t u = randomRun[runIndex++];
    const double r = u * kRandomScale - 1.0;
    const double a = r * 10000.0 * dt + driftVelocity;
    driftVelocity = a - (a + a) * dt;
    driftPhase = driftVelocity * dt + driftPhase;
    const double drift = EngineMath::Sine(driftPhase) * 0.001;

    double sum = 0.0;
    for (Voice& voice : voices)
      sum = sum + voice.Process(dt, vibrato, drift);

    const double value = sum * paramValues[kMasterVolume];
    right[s] = value;
    left[s] = value;
  }
  midiQueue.LimitCarriedOver();
}
