#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/EngineMath.h"
#include "dsp/Formulas.h"

namespace engine
{

// The per-sample operations of the engine's records are forced inline: they
// run up to 41 times per sample, and a call costs more than most of them.
#if defined(__GNUC__)
#define ORBISYN_INLINE inline __attribute__((always_inline))
#else
#define ORBISYN_INLINE inline
#endif

// Waveform numbers as the waveform parameters hold them. Any other number is
// a valid waveform that sounds as silence (the initial previousWaveform is 7).
enum Waveform : uint32_t
{
  kSine = 0,
  kTriangle = 1,
  kSaw = 2,
  kSquare = 3,
  kPulse = 4,
  kNoise = 5,
};

// One band-limited oscillator: six waveforms, polyBLEP edge correction, and a
// linear 10 ms fade whenever the waveform is set. A plain record so that a
// voice can hold five of them by value; the whole per-sample path is inline.
struct Oscillator
{
  static constexpr double kPi = EngineMath::kPi;
  static constexpr double kTwoPi = 2.0 * kPi;
  static constexpr double kNoiseSeed = 19.19191919191919; // the double nearest 1900 / 99
  static constexpr uint32_t kSilentWaveform = 7;

  uint32_t previousWaveform = kSilentWaveform; // fading out while fading is set
  uint32_t waveform = kSine;
  bool fading = false;
  double fade = 1.0;      // weight of waveform in a fade
  double phase = 0.0;     // cycles, kept at or below 1
  double increment = 0.0; // cycles per sample of the latest sample
  double triangleState = 0.0;
  double noiseState = kNoiseSeed;

  // Advances by one sample at frequency (Hz, not negative) and returns it.
  ORBISYN_INLINE double Process(double dt, double frequency)
  {
    Advance(dt, frequency);
    if (!fading)
      return Evaluate(waveform);
    fade = fade + 100.0 * dt;
    if (fade >= 1.0)
    {
      fade = 1.0;
      fading = false;
    }
    const double a = Evaluate(waveform);
    const double b = Evaluate(previousWaveform);
    return b * (1.0 - fade) + a * fade;
  }

  // The phase step of Process alone. For an oscillator that never fades and
  // whose value is not wanted at this sample, the state afterwards is the
  // same as after Process.
  ORBISYN_INLINE void Advance(double dt, double frequency)
  {
    increment = dt * frequency;
    phase = phase + increment;
    if (phase > 1.0)
      WrapPhase();
  }

  // Starts a fade to w, also when w is already current or a fade is running.
  void SetWaveform(uint32_t w)
  {
    previousWaveform = waveform;
    waveform = w;
    fading = true;
    fade = 0.0;
  }

  // The value of waveform w at the current phase; steps the triangle's
  // integrator or the noise generator when w is one of those.
  ORBISYN_INLINE double Evaluate(uint32_t w)
  {
    switch (w)
    {
    case kSine:
      return EngineMath::Sine(kTwoPi * phase);
    case kTriangle:
    {
      // The leaky integrator is stable for increments up to 2 cycles per
      // sample. Beyond that (strong FM on a high note) it would grow without
      // bound and end in NaN; there it takes the pulse itself, which is what
      // an increment of 1 gives.
      const double k = increment > 2.0 ? 1.0 : increment;
      triangleState = Pulse(0.5) * k + (1.0 - k) * triangleState;
      return 5.0 * triangleState;
    }
    case kSaw:
      return (1.0 - 2.0 * phase) + PolyBlep(phase);
    case kSquare:
      return Pulse(0.5);
    case kPulse:
      return Pulse(0.75);
    case kNoise:
    {
      const double s = noiseState + 19.0;
      const double y = s * s;
      // y lies between 361 and 400 after the first step, so the int32
      // conversion (truncation toward zero) never overflows.
      noiseState = y - static_cast<double>(static_cast<int32_t>(y));
      return noiseState - 0.5;
    }
    default:
      return 0.0;
    }
  }

  // Band-limited pulse, high while phase < width.
  double Pulse(double width) const
  {
    double v = width > phase ? 1.0 : -1.0;
    v = v + PolyBlep(phase);
    return v - PolyBlep(WrapUnit((1.0 - width) + phase));
  }

  // Correction for an edge at phase 0 seen from phase t, two samples wide.
  // With increment 0 neither test holds, so nothing is divided by it.
  double PolyBlep(double t) const
  {
    if (increment > t)
    {
      const double x = t / increment;
      return x + x - x * x - 1.0;
    }
    if (t > 1.0 - increment)
    {
      const double x = (t - 1.0) / increment;
      return x * x + x + x + 1.0;
    }
    return 0.0;
  }

private:
  // fmod(x, 1) without the library call for the arguments a pulse produces
  // (0 <= x < 2), where it is exact either way; anything else goes to fmod.
  static double WrapUnit(double x)
  {
    if (x >= 0.0 && x < 1.0)
      return x;
    if (x >= 1.0 && x < 2.0)
      return x - 1.0;
    return std::fmod(x, 1.0);
  }

  // Brings phase (> 1) back into (0, 1] with the result of subtracting 1 until
  // it is at most 1. Below 2^53 every such subtraction is exact, so removing
  // ceil(phase) - 1 in one step gives the same bits without a loop whose length
  // grows with the increment. A phase beyond that (only a non-finite or absurd
  // frequency gets there) is set to 1 instead of looping for ever.
  void WrapPhase()
  {
    phase = phase - 1.0;
    if (phase > 1.0)
    {
      if (phase < 9007199254740992.0)
        phase = phase - (std::ceil(phase) - 1.0);
      else
        phase = 1.0;
    }
  }
};

} // namespace engine
