#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "DriftNoise.h"
#include "Oscillator.h"
#include "ParameterNumbers.h"
#include "VoiceLanes.h"
#include "dsp/EngineMath.h"
#include "dsp/Formulas.h"

namespace engine
{

// The engine's per-sample state, everything a render kernel reads and writes.
// One cache-line-aligned block per instance, shared with nothing.
struct alignas(64) EngineState
{
  double paramValues[kNumParameters] = {};
  double oscMixTarget = 0.0;
  const double* cutoffValue; // the filter cutoff's plain value, read at every sample
  double dt = 0.0;
  Oscillator vibratoOscillator;
  double driftVelocity = 0.0;
  double driftPhase = 0.0;
  VoiceLanes voices{paramValues};

  explicit EngineState(const double* cutoffValue) : cutoffValue(cutoffValue) {}
};

// The drift noise of one block, taken in runs of consecutive values, one
// lock-free reservation per run, so that a block takes exactly nFrames values.
struct RandomRun
{
  uint32_t values[kMaxRandomRun];
  int length = 0;
  int index = 0;
};

// What all voices share at one sample.
struct SharedModulation
{
  double vibrato;
  double drift;
};

// Maps a 32-bit random number onto [-1, 1]: the double nearest 2 / (2^32 - 1).
constexpr double kRandomScale = 2.0 / 4294967295.0;

// The shared walks of sample s of a block of nFrames: the two smoothings, the
// vibrato source's phase and the drift walk, without the two sines that turn
// them into values. Without smoothing, the two smoothings are left out, for
// spans in which SmoothingsAtRest holds.
template <bool smoothing = true>
ORBISYN_INLINE void AdvanceSharedPhases(EngineState& st, RandomRun& run, int s, int nFrames)
{
  double* const P = st.paramValues;
  const double dt = st.dt;
  if constexpr (smoothing)
  {
    P[kOscMix] = EngineMath::OnePoleStep(P[kOscMix], st.oscMixTarget, 100.0, dt);
    const double cutoff = *st.cutoffValue;
    P[kFilterCutoff] = EngineMath::OnePoleStep(P[kFilterCutoff], cutoff, 100.0, dt);
  }

  // The vibrato source is a sine that never fades: its value is a function
  // of the phase alone.
  st.vibratoOscillator.Advance(dt, P[kVibratoFrequency]);

  if (run.index == run.length)
  {
    run.length = nFrames - s < kMaxRandomRun ? nFrames - s : kMaxRandomRun;
    NextRandomRun(run.values, run.length);
    run.index = 0;
  }
  const uint32_t u = run.values[run.index++];
  const double r = u * kRandomScale - 1.0;
  const double a = r * 10000.0 * dt + st.driftVelocity;
  st.driftVelocity = a - (a + a) * dt;
  st.driftPhase = st.driftVelocity * dt + st.driftPhase;
}

// Whether both smoothed values have arrived: a value with its target's bits
// that is +0 or a finite normal number is left as it is by a step with a
// finite time step (target - x is +0, times the rate and dt a zero, plus x is
// x). Subnormal values are excluded, as the host's denormal flushing would
// turn them into zeros. Nothing changes the targets while a span renders.
inline bool SmoothingsAtRest(const EngineState& st)
{
  auto arrived = [](double x, double target)
  {
    const uint64_t a = std::bit_cast<uint64_t>(x);
    const uint64_t exponent = (a >> 52) & 0x7FFu;
    return a == std::bit_cast<uint64_t>(target) && (a == 0 || (exponent != 0 && exponent != 0x7FFu));
  };
  return std::isfinite(st.dt) && arrived(st.paramValues[kOscMix], st.oscMixTarget) &&
         arrived(st.paramValues[kFilterCutoff], *st.cutoffValue);
}

ORBISYN_INLINE double VibratoValue(const EngineState& st)
{
  return EngineMath::Sine(Oscillator::kTwoPi * st.vibratoOscillator.phase);
}

ORBISYN_INLINE double DriftValue(const EngineState& st)
{
  return EngineMath::Sine(st.driftPhase) * 0.001;
}

// The shared part of sample s in the written order: the walks, then the
// vibrato oscillator's value and the drift.
ORBISYN_INLINE SharedModulation AdvanceShared(EngineState& st, RandomRun& run, int s, int nFrames)
{
  AdvanceSharedPhases(st, run, s, nFrames);
  return {VibratoValue(st), DriftValue(st)};
}

} // namespace engine
