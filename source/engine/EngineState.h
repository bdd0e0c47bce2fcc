#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "DriftNoise.h"
#include "Oscillator.h"
#include "ParameterNumbers.h"
#include "VoiceLanes.h"
#include "dsp/EngineMath.h"
#include "dsp/Formulas.h"

namespace engine
{

// What a lane kernel planned for its groups of voices at the start of a
// span, kept for the spans after it (see the kernels): the kernel's own
// record, as bytes, with the kernel that wrote it. Whatever but a kernel
// changes the voices, the parameters or the time step makes it stale.
struct KernelPlans
{
  static constexpr int kBytes = 1024;
  alignas(64) unsigned char bytes[kBytes];
  const void* owner = nullptr; // the kernel that planned; null when stale
  int frames = 0;              // rendered with these plans so far
  unsigned mode = 0;           // the floating-point mode they were made in
};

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
  KernelPlans plans;
  // The oscillators' shares of the last smoothed mix the lane kernels
  // weighed, sqrt(1 - m) and sqrt(m): a pure function of it, kept across
  // blocks since the mix mostly stands still.
  double weighedMix = std::numeric_limits<double>::quiet_NaN();
  double mix1 = 0.0;
  double mix2 = 0.0;

  explicit EngineState(const double* cutoffValue) : cutoffValue(cutoffValue) {}

  // Called by whatever changes the state outside a kernel.
  void Changed() { plans.owner = nullptr; }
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

// Whether neither smoothing moves in the coming span: a step of each, from
// its value toward its target, gives back its value's bits. The step is a
// pure function of the value, the target and dt, and nothing changes the
// targets, dt or the floating-point mode while a span renders, so a value
// that one step leaves as it is stays so for the whole span, and leaving the
// steps out gives the same bits. This holds at the target and also where a
// value has stalled an ulp or two short of it (the step's distance times the
// rate no longer moves it), where a smoothing that started moving mostly
// ends; and it is decided under the mode the span renders with, flushed
// denormals included.
inline bool SmoothingsAtRest(const EngineState& st)
{
  auto still = [dt = st.dt](double x, double target)
  { return std::bit_cast<uint64_t>(EngineMath::OnePoleStep(x, target, 100.0, dt)) == std::bit_cast<uint64_t>(x); };
  return still(st.paramValues[kOscMix], st.oscMixTarget) && still(st.paramValues[kFilterCutoff], *st.cutoffValue);
}

// What the voices read of the shared walks at one sample.
struct SharedWalkValues
{
  double driftPhase;
  double vibratoPhase;
  double cutoff; // the smoothed cutoff
  double mix;    // the smoothed oscillator mix
};

// The shared walks of n consecutive samples from s of a block of nFrames,
// exactly as n calls of AdvanceSharedPhases<smoothing> give them, with
// atSample(i, values) called after the walks of sample s + i (called again
// for the same i should a run have to be redone; see below). The walks'
// state is held in locals for the n samples and written back once: through
// the record, whose doubles the output stores may alias as far as the
// compiler knows, every loop-carried chain would pass through memory at every
// sample. The drift walk's (a + a) * dt is taken as a * (dt + dt): with a
// time step in [0, 1) the velocity's size never grows by more than the
// random step's (at most 10000 dt), so from a velocity below 1e300 neither
// doubling can overflow, both are exact, both products round the same real
// number and give the same bits, and the chain through the velocity is one
// addition shorter. Other time steps (none that a sample rate gives) and
// velocities take the written steps.
template <bool smoothing, typename AtSample>
ORBISYN_INLINE void WalkShared(EngineState& st, RandomRun& run, int s, int n, int nFrames, AtSample&& atSample)
{
  if (n <= 0)
    return;
  double* const P = st.paramValues;
  const double dt = st.dt;
  if (!(dt >= 0.0 && dt < 1.0 && std::fabs(st.driftVelocity) < 1e300))
  {
    for (int i = 0; i < n; ++i)
    {
      AdvanceSharedPhases<smoothing>(st, run, s + i, nFrames);
      atSample(i, SharedWalkValues{st.driftPhase, st.vibratoOscillator.phase, P[kFilterCutoff], P[kOscMix]});
    }
    return;
  }
  const double twoDt = dt + dt;
  const double mixTarget = st.oscMixTarget;
  const double cutoffTarget = *st.cutoffValue;
  Oscillator& vibrato = st.vibratoOscillator;
  const double frequency = P[kVibratoFrequency];
  const double increment = dt * frequency;
  double mix = P[kOscMix];
  double cutoff = P[kFilterCutoff];
  double vibratoPhase = vibrato.phase;
  double velocity = st.driftVelocity;
  double driftPhase = st.driftPhase;

  // One sample's walks from the random value u.
  auto step = [&](uint32_t u)
  {
    if constexpr (smoothing)
    {
      mix = EngineMath::OnePoleStep(mix, mixTarget, 100.0, dt);
      cutoff = EngineMath::OnePoleStep(cutoff, cutoffTarget, 100.0, dt);
    }
    const double next = vibratoPhase + increment;
    if (next > 1.0)
    {
      // The wrap, rare, through the oscillator's own step.
      vibrato.phase = vibratoPhase;
      vibrato.Advance(dt, frequency);
      vibratoPhase = vibrato.phase;
    }
    else
      vibratoPhase = next;
    const double r = u * kRandomScale - 1.0;
    const double a = r * 10000.0 * dt + velocity;
    velocity = a - a * twoDt;
    driftPhase = velocity * dt + driftPhase;
  };

  int i = 0;
  while (i < n)
  {
    if (run.index == run.length)
    {
      // A new run: the rest of the block, at least the rest of these n
      // samples. Its values are stepped in the same loop as the walks that
      // take them, where the integer steps cost nothing beside the walks'
      // floating-point chains; the run is published after. Should another
      // thread have taken values meanwhile, the walks start again from where
      // they were, from the state that thread left.
      int left = nFrames - (s + i);
      if (left < n - i)
        left = n - i;
      const int length = left < kMaxRandomRun ? left : kMaxRandomRun;
      const int taken = n - i < length ? n - i : length;
      const double saved[5] = {mix, cutoff, vibratoPhase, velocity, driftPhase};
      RandomState from = GuessRandomState();
      for (;;)
      {
        RandomState generator = from;
        for (int k = 0; k < taken; ++k)
        {
          const uint32_t u = XorshiftStep(generator);
          run.values[k] = u;
          step(u);
          atSample(i + k, SharedWalkValues{driftPhase, vibratoPhase, cutoff, mix});
        }
        for (int k = taken; k < length; ++k)
          run.values[k] = XorshiftStep(generator);
        if (PublishRandomRun(from, generator))
          break;
        mix = saved[0];
        cutoff = saved[1];
        vibratoPhase = saved[2];
        velocity = saved[3];
        driftPhase = saved[4];
      }
      run.length = length;
      run.index = taken;
      i += taken;
      continue;
    }
    const int first = i;
    const int available = run.length - run.index;
    const int stop = n - i < available ? n : i + available;
    const uint32_t* const values = run.values + run.index;
    for (; i < stop; ++i)
    {
      step(values[i - first]);
      atSample(i, SharedWalkValues{driftPhase, vibratoPhase, cutoff, mix});
    }
    run.index += stop - first;
  }

  P[kOscMix] = mix;
  P[kFilterCutoff] = cutoff;
  vibrato.increment = increment;
  vibrato.phase = vibratoPhase;
  st.driftVelocity = velocity;
  st.driftPhase = driftPhase;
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
