// The voices as lanes: the scalar Voice::Process, Oscillator::Process and
// Envelope::Update of Voice.h, Oscillator.h and Envelope.h, written once more
// for a group of voices at a time, one per lane (lanes::kWidth of them: two
// with SSE2, four with AVX2). Each lane performs exactly the scalar operations
// in the scalar order; a branch becomes a per-lane blend, and state changes
// only in the lanes the scalar code would change. Work that no lane needs is
// skipped as a whole, which the scalar code does per voice.
//
// Included by one file per target, which defines ORBISYN_KERNEL_NAME first.

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <new>
#include <type_traits>

#include "dsp/EngineMath.h"
#include "dsp/Formulas.h"
#include "dsp/Pitch.h"
#include "engine/Lanes.h"
#include "engine/VoiceKernel.h"

namespace engine
{

// The loops over the groups of lanes are unrolled where GCC builds the
// kernels, so that each group's plan stays in registers.
#if defined(__GNUC__) && !defined(__clang__)
#define ORBISYN_UNROLL_GROUPS _Pragma("GCC unroll 4")
#else
#define ORBISYN_UNROLL_GROUPS
#endif

namespace
{

using EngineMath::FilterCoefficient;
using EngineMath::OnePoleStep;
using lanes::AndNot;
using lanes::Lanes;
using lanes::Mask;
using lanes::Select;

// The engine's own sine and semitone power, the very templates the scalar
// code instantiates for double, here on lanes.
ORBISYN_LANES_INLINE Lanes LaneSine(Lanes x)
{
  return EngineMath::Sine(x);
}

ORBISYN_LANES_INLINE Lanes LaneSemitonePower(Lanes x)
{
  return EngineMath::SemitonePower(x);
}

// The kind bit of every waveform number above kNoise, all of which sound as
// silence.
constexpr unsigned kOtherKind = 1u << (kNoise + 1);

// One oscillator of a group of voices, the lanes of voices base..base +
// kWidth - 1 of an OscillatorLanes, held in registers while a chunk of
// samples renders.
struct OscillatorState
{
  Lanes previousWaveform, waveform, fading, fade, phase, increment, triangleState, noiseState;

  ORBISYN_LANES_INLINE void Load(const OscillatorLanes& o, int base)
  {
    previousWaveform = Lanes::Load(o.previousWaveform + base);
    waveform = Lanes::Load(o.waveform + base);
    fading = Lanes::Load(o.fading + base);
    fade = Lanes::Load(o.fade + base);
    phase = Lanes::Load(o.phase + base);
    increment = Lanes::Load(o.increment + base);
    triangleState = Lanes::Load(o.triangleState + base);
    noiseState = Lanes::Load(o.noiseState + base);
  }
  // The waveforms never change while a span renders. kHeld: nor do the
  // fades, where none goes on (see kHeldShape), and then only the waveforms
  // of `kinds` step their states: a triangle its integrator, noise its own.
  template <bool kHeld = false>
  ORBISYN_LANES_INLINE void Store(OscillatorLanes& o, int base, unsigned kinds = ~0u) const
  {
    if constexpr (!kHeld)
    {
      fading.Store(o.fading + base);
      fade.Store(o.fade + base);
    }
    phase.Store(o.phase + base);
    increment.Store(o.increment + base);
    if (!kHeld || (kinds & (1u << kTriangle)))
      triangleState.Store(o.triangleState + base);
    if (!kHeld || (kinds & (1u << kNoise)))
      noiseState.Store(o.noiseState + base);
  }
};

struct OscillatorView
{
  OscillatorState& o;
  // The waveforms these lanes hold (bit w for waveform w, kOtherKind for
  // any number above kNoise), and those they fade out from.
  unsigned kinds;
  unsigned previousKinds;
};

// Oscillator::PolyBlep with the lanes' increments.
ORBISYN_LANES_INLINE Lanes PolyBlep(Lanes t, Lanes increment)
{
  const Mask first = increment > t;
  const Mask second = AndNot(t > Lanes(1.0) - increment, first);
  const Mask any = first | second;
  // Most samples lie outside both edges in every lane: no correction, and no
  // division to make.
  if (!lanes::Any(any))
    return Lanes(0.0);
  const Lanes x = Select(first, t, t - Lanes(1.0)) / Select(any, increment, Lanes(1.0));
  const Lanes rising = x + x - x * x - Lanes(1.0);
  const Lanes falling = x * x + x + x + Lanes(1.0);
  return Select(first, rising, Select(second, falling, Lanes(0.0)));
}

// Oscillator's WrapUnit: fmod(x, 1) by subtraction for 0 <= x < 2, the library
// for anything else (a lane at a time; no phase in (0, 1] gets there).
ORBISYN_LANES_INLINE Lanes WrapUnit(Lanes x)
{
  const Mask below1 = (x >= Lanes(0.0)) & (x < Lanes(1.0));
  const Mask below2 = (x >= Lanes(1.0)) & (x < Lanes(2.0));
  Lanes r = Select(below2, x - Lanes(1.0), x);
  const Mask other = !(below1 | below2);
  if (lanes::Any(other)) [[unlikely]]
  {
    double v[lanes::kWidth];
    r.Store(v);
    for (int i = 0; i < lanes::kWidth; ++i)
      if (lanes::Lane(other, i))
        v[i] = std::fmod(x[i], 1.0);
    r = Lanes::Load(v);
  }
  return r;
}

ORBISYN_LANES_INLINE Lanes Pulse(Lanes width, Lanes phase, Lanes increment)
{
  Lanes v = Select(width > phase, Lanes(1.0), Lanes(-1.0));
  v = v + PolyBlep(phase, increment);
  return v - PolyBlep(WrapUnit((Lanes(1.0) - width) + phase), increment);
}

// Oscillator::Evaluate of the one waveform `kind` in every lane; steps the
// triangle integrator or the noise state in the lanes of `where`.
ORBISYN_LANES_INLINE Lanes EvaluateOne(const OscillatorView& o, unsigned kind, Mask where, Lanes phase, Lanes increment)
{
  switch (kind)
  {
  case kSine:
    return LaneSine(Lanes(Oscillator::kTwoPi) * phase);
  case kTriangle:
  {
    const Lanes k = Select(increment > Lanes(2.0), Lanes(1.0), increment);
    const Lanes state = o.o.triangleState;
    const Lanes next = Pulse(Lanes(0.5), phase, increment) * k + (Lanes(1.0) - k) * state;
    o.o.triangleState = Select(where, next, state);
    return Lanes(5.0) * next;
  }
  case kSaw:
    return (Lanes(1.0) - Lanes(2.0) * phase) + PolyBlep(phase, increment);
  case kSquare:
    return Pulse(Lanes(0.5), phase, increment);
  case kPulse:
    return Pulse(Lanes(0.75), phase, increment);
  case kNoise:
  {
    const Lanes state = o.o.noiseState;
    const Lanes s = state + Lanes(19.0);
    const Lanes y = s * s;
    // trunc(y) for y >= 0 (a square): round to an integer by the 1.5 * 2^52
    // addition, one down where that rounded up. Exact, as y < 2^51.
    const Lanes magic(0x1.8p52);
    Lanes t = (y + magic) - magic;
    t = Select(t > y, t - Lanes(1.0), t);
    const Lanes next = y - t;
    o.o.noiseState = Select(where, next, state);
    return next - Lanes(0.5);
  }
  default:
    return Lanes(0.0);
  }
}

// Oscillator::Evaluate for each lane's waveform w, in the lanes of `apply`;
// steps the triangle integrator and the noise state in those lanes whose w is
// triangle or noise. kinds holds every waveform of the applied lanes (a
// superset will do); the others are not computed. Lanes outside `apply` give
// values nobody uses.
ORBISYN_LANES_INLINE Lanes EvaluateEach(const OscillatorView& o, unsigned kinds, Lanes w, Mask apply, Lanes phase,
                                        Lanes increment)
{
  Lanes result(0.0);
  // The waveforms held, from the lowest number up.
  for (unsigned left = kinds & ((1u << (kNoise + 1)) - 1u); left != 0; left &= left - 1u)
  {
    const auto kind = static_cast<unsigned>(__builtin_ctz(left));
    const Mask is = apply & (w == Lanes(static_cast<double>(kind)));
    if (lanes::Any(is))
      result = Select(is, EvaluateOne(o, kind, is, phase, increment), result);
  }
  return result;
}

// In a group's lanes different waveforms are rare (a waveform changed while
// notes of the old one still sound), so their code is kept out of the
// kernel's loops, which it would otherwise multiply. A voice alone has them
// at every sample where its two oscillators differ, and takes them inline.
__attribute__((noinline)) Lanes EvaluateMixed(const OscillatorView& o, unsigned kinds, Lanes w, Mask apply, Lanes phase,
                                              Lanes increment)
{
  return EvaluateEach(o, kinds, w, apply, phase, increment);
}

// The paths kept out of line work on a copy of the oscillator's state: the
// state the loops hold never has its address taken, so the compiler is free
// to keep it in registers. kInPlace works on the state itself, for state
// that lives in memory anyway (the lone voice's, whose lanes mostly mix
// waveforms).
template <typename Rare> ORBISYN_LANES_INLINE Lanes OnCopy(const OscillatorView& o, Rare rare)
{
  OscillatorState copy = o.o;
  const Lanes result = rare(OscillatorView{copy, o.kinds, o.previousKinds});
  o.o = copy;
  return result;
}

template <bool kInPlace = false>
ORBISYN_LANES_INLINE Lanes Evaluate(const OscillatorView& o, unsigned kinds, Lanes w, Mask apply, Lanes phase,
                                    Lanes increment)
{
  // One waveform in every lane that counts; no kind at all evaluates as the
  // silent default.
  if ((kinds & (kinds - 1)) == 0) [[likely]]
    return EvaluateOne(o, static_cast<unsigned>(__builtin_ctz(kinds | (kOtherKind << 1))), apply, phase, increment);
  if constexpr (kInPlace)
    return EvaluateEach(o, kinds, w, apply, phase, increment);
  else
    return OnCopy(o,
                  [&](const OscillatorView& copy) { return EvaluateMixed(copy, kinds, w, apply, phase, increment); });
}

// The waveforms of the lanes of `fading`, fading from their previous ones;
// as rare as a waveform change, and kept out of the loops for that.
__attribute__((noinline)) Lanes EvaluateFading(const OscillatorView& o, Mask apply, Mask fading, double dt, Lanes phase,
                                               Lanes increment)
{
  const Lanes waveform = o.o.waveform;
  Lanes fade = o.o.fade + Lanes(100.0 * dt);
  const Mask done = fade >= Lanes(1.0);
  fade = Select(done, Lanes(1.0), fade);
  o.o.fade = Select(fading, fade, o.o.fade);
  o.o.fading = Select(fading & done, Lanes(0.0), o.o.fading);
  const Lanes a = Evaluate(o, o.kinds, waveform, apply, phase, increment);
  const Lanes b = Evaluate(o, o.previousKinds, o.o.previousWaveform, fading, phase, increment);
  return Select(fading, b * (Lanes(1.0) - fade) + a * fade, a);
}

// Oscillator::Process in the lanes of `apply`; the other lanes keep their
// state and return 0.
struct PhaseStep
{
  Lanes phase;
  Lanes increment;
};

// The phase step of Oscillator::Process, in the lanes of `apply`.
ORBISYN_LANES_INLINE PhaseStep StepPhase(OscillatorState& o, Mask apply, double dt, Lanes frequency)
{
  const Lanes increment = Lanes(dt) * frequency;
  Lanes phase = o.phase + increment;
  const Mask wraps = phase > Lanes(1.0);
  phase = Select(wraps, phase - Lanes(1.0), phase);
  const Mask again = wraps & (phase > Lanes(1.0));
  if (lanes::Any(again & apply)) [[unlikely]]
  {
    double v[lanes::kWidth];
    phase.Store(v);
    for (int i = 0; i < lanes::kWidth; ++i)
      if (lanes::Lane(again, i))
        v[i] = v[i] < 9007199254740992.0 ? v[i] - (std::ceil(v[i]) - 1.0) : 1.0;
    phase = Lanes::Load(v);
  }
  o.increment = Select(apply, increment, o.increment);
  o.phase = Select(apply, phase, o.phase);
  return {phase, increment};
}

// The rest of Oscillator::Process, once the phase has stepped. kNoFade: no
// lane of the span fades.
template <bool kInPlace = false, bool kNoFade = false>
ORBISYN_LANES_INLINE Lanes EvaluateStepped(const OscillatorView& o, Mask apply, double dt, const PhaseStep& step)
{
  const Lanes phase = step.phase;
  const Lanes increment = step.increment;

  const Lanes waveform = o.o.waveform;
  // No previous waveform: no lane fades in this span (a fade starts only
  // with a waveform change, between blocks).
  if (kNoFade || o.previousKinds == 0) [[likely]]
    return Evaluate<kInPlace>(o, o.kinds, waveform, apply, phase, increment);
  const Mask fading = apply & (o.o.fading != Lanes(0.0));
  if (!lanes::Any(fading))
    return Evaluate<kInPlace>(o, o.kinds, waveform, apply, phase, increment);
  if constexpr (kInPlace)
    return EvaluateFading(o, apply, fading, dt, phase, increment);
  else
    return OnCopy(o, [&](const OscillatorView& copy)
                  { return EvaluateFading(copy, apply, fading, dt, phase, increment); });
}

template <bool kInPlace = false, bool kNoFade = false>
ORBISYN_LANES_INLINE Lanes ProcessOscillator(const OscillatorView& o, Mask apply, double dt, Lanes frequency)
{
  return EvaluateStepped<kInPlace, kNoFade>(o, apply, dt, StepPhase(o.o, apply, dt, frequency));
}

// Which stages an envelope's lanes are in at the start of a span (bit s for
// stage s, bit 4 for any other number). Only the attack and the release end
// by themselves; decay and idle lanes stay as they are until a message, so
// without an attack or a release lane the stages hold for the span.
struct EnvelopePlan
{
  unsigned stages;
  Mask inDecay; // when the stages hold
  // The stages hold and a step of the decay leaves every lane in it as it
  // is: the envelope holds for the span.
  bool steady;
};

constexpr unsigned kMovingStages = (1u << kAttack) | (1u << kRelease);

ORBISYN_LANES_INLINE EnvelopePlan PlanEnvelope(const EnvelopeLanes& e, int base)
{
  const Lanes stage = Lanes::Load(e.stage + base);
  const Mask attack = stage == Lanes(static_cast<double>(kAttack));
  const Mask decay = stage == Lanes(static_cast<double>(kDecay));
  const Mask release = stage == Lanes(static_cast<double>(kRelease));
  const Mask idle = stage == Lanes(static_cast<double>(kIdle));
  const Mask other = !(attack | decay | release | idle);
  EnvelopePlan plan{0u, decay, false};
  plan.stages = (lanes::Any(attack) ? 1u << kAttack : 0u) | (lanes::Any(decay) ? 1u << kDecay : 0u) |
                (lanes::Any(release) ? 1u << kRelease : 0u) | (lanes::Any(idle) ? 1u << kIdle : 0u) |
                (lanes::Any(other) ? 1u << 4 : 0u);
  return plan;
}

// Envelope::Update in every lane (an idle stage changes nothing). Only the
// stages some lane is in are computed: held notes all sit in the decay, and
// then no stage changes within the span.
// One envelope of a group of voices, held in registers while a chunk renders.
struct EnvelopeState
{
  Lanes stage, value;

  ORBISYN_LANES_INLINE void Load(const EnvelopeLanes& e, int base)
  {
    stage = Lanes::Load(e.stage + base);
    value = Lanes::Load(e.value + base);
  }
  ORBISYN_LANES_INLINE void Store(EnvelopeLanes& e, int base) const
  {
    stage.Store(e.stage + base);
    value.Store(e.value + base);
  }
};

ORBISYN_LANES_INLINE void UpdateEnvelope(EnvelopeState& e, const EnvelopePlan& plan, double dt, double attack,
                                         double decay, double sustain, double release)
{
  if (plan.steady)
    return;
  if ((plan.stages & kMovingStages) == 0)
  {
    if (!(plan.stages & (1u << kDecay)))
      return; // nothing moves
    const Lanes value = e.value;
    Lanes v = OnePoleStep(value, Lanes(sustain), Lanes(decay), Lanes(dt));
    if (plan.stages != (1u << kDecay))
      v = Select(plan.inDecay, v, value);
    e.value = v;
    return;
  }
  const Lanes stage = e.stage;
  const Lanes value = e.value;
  const Mask inAttack = stage == Lanes(static_cast<double>(kAttack));
  const Mask inDecay = stage == Lanes(static_cast<double>(kDecay));
  const Mask inRelease = stage == Lanes(static_cast<double>(kRelease));

  Lanes v = value;
  Lanes next = stage;
  if (lanes::Any(inDecay))
    v = Select(inDecay, OnePoleStep(value, Lanes(sustain), Lanes(decay), Lanes(dt)), v);
  if (lanes::Any(inAttack))
  {
    const Lanes rising = OnePoleStep(value, Lanes(1.1), Lanes(attack), Lanes(dt));
    const Mask risen = inAttack & (rising >= Lanes(1.0));
    v = Select(inAttack, Select(risen, Lanes(1.0), rising), v);
    next = Select(risen, Lanes(static_cast<double>(kDecay)), next);
  }
  if (lanes::Any(inRelease))
  {
    const Lanes falling = value - (value + Lanes(0.1)) * Lanes(release) * Lanes(dt);
    const Mask fallen = inRelease & (falling <= Lanes(0.0));
    v = Select(inRelease, Select(fallen, Lanes(0.0), falling), v);
    next = Select(fallen, Lanes(static_cast<double>(kIdle)), next);
  }
  e.value = v;
  e.stage = next;
}

// What the group of voices from `base` knows after their envelopes have moved.
struct GroupStart
{
  Lanes volOut;
  Lanes modOut;
  Mask sounding;
};

// The first part of Voice::Process: the three envelopes (an idle envelope does
// not move, so idle voices take the same steps as the scalar early return),
// the two envelope outputs and whether the voice sounds.
// Smoothed values that have arrived: x + (target - x) * a * dt is x again,
// bit for bit, when x is the target (not -0) and a and dt are finite, so such
// a value holds for the span and its lanes are neither computed nor written.
struct GroupPlan
{
  EnvelopePlan volume, mod, delay;
  bool glideAtRest;  // every lane's frequency is its target
  bool split1AtRest; // oscillator 1's split off and its copy's mix +0 in every lane
  bool split2AtRest;
  // A step of the copy's mix leaves it as it is in every lane: it holds.
  bool split1Steady;
  bool split2Steady;
  bool filterMixAtRest; // the filter mix at its target, 0 or 1, in every lane
  // A step of the filter mix leaves it as it is in every lane of a voice
  // awake (at its target, or stalled short of it): it holds for the span.
  bool filterMixSteady;
};

// The same bits as the target, which is finite and not negative (a sign bit
// of 0 and an exponent below all ones): compared as integers, branch-free.
bool AtRest(const double* x, const double* target, int base)
{
  uint64_t differ = 0;
  uint64_t outside = 0;
  for (int i = base; i < base + lanes::kWidth; ++i)
  {
    const uint64_t a = std::bit_cast<uint64_t>(x[i]);
    const uint64_t b = std::bit_cast<uint64_t>(target[i]);
    differ |= a ^ b;
    outside |= (a >> 63) | static_cast<uint64_t>((a >> 52) == 0x7FFu);
  }
  return (differ | outside) == 0;
}

// Whether one step of a one-pole smoother toward target(i) at rate leaves x
// as it is, bit for bit, in every lane i (counted from 0) that counts: x is
// at its target or stalled an ulp or two short of it. The step is a pure
// function of x, the target, the rate and dt, none of which anything else
// changes within a span, so x then holds for the span.
template <typename Target, typename Counts>
bool StepHolds(const double* x, int base, Target target, double rate, double dt, Counts counts)
{
  uint64_t differ = 0;
  for (int i = 0; i < lanes::kWidth; ++i)
    if (counts(i))
    {
      const double next = OnePoleStep(x[base + i], target(i), rate, dt);
      differ |= std::bit_cast<uint64_t>(next) ^ std::bit_cast<uint64_t>(x[base + i]);
    }
  return differ == 0;
}

// Counts the lanes of the voices awake (bit i of awake for lane i).
auto AwakeLanes(unsigned awake)
{
  return [awake](int i) { return (awake & (1u << i)) != 0; };
}

// Whether the split copy's mix holds in every lane of a voice awake (bit i of
// awake for lane i); its target is 1 where the split is on and the copy is no
// noise, +0 elsewhere. A voice asleep stays so for the span and never sounds:
// nothing reads its mix, and nothing writes it.
bool SplitSteady(const double* mix, const double* waveform, double split, double dt, int base, unsigned awake)
{
  return StepHolds(
      mix, base, [&](int i) { return split != 0.0 && waveform[base + i] != static_cast<double>(kNoise) ? 1.0 : 0.0; },
      100.0, dt, AwakeLanes(awake));
}

// The same for the filter mix, whose target every voice shares.
bool FilterMixSteady(const double* mix, double target, double dt, int base, unsigned awake)
{
  return StepHolds(
      mix, base, [target](int) { return target; }, 100.0, dt, AwakeLanes(awake));
}

// Whether the decay holds in every lane in it, where no lane attacks or
// releases.
bool DecaySteady(const EnvelopeLanes& e, int base, double decay, double sustain, double dt)
{
  return StepHolds(
      e.value, base, [sustain](int) { return sustain; }, decay, dt,
      [&e, base](int i) { return e.stage[base + i] == static_cast<double>(kDecay); });
}

// Marks an envelope planned as holding as steady, where it is.
void PlanSteady(EnvelopePlan& plan, const EnvelopeLanes& e, int base, double decay, double sustain, double dt)
{
  plan.steady =
      (plan.stages & kMovingStages) == 0 && (plan.stages & (1u << kDecay)) && DecaySteady(e, base, decay, sustain, dt);
}

bool AtRest(const double* x, double target, int base)
{
  const uint64_t b = std::bit_cast<uint64_t>(target);
  if ((b >> 63) != 0 || (b >> 52) == 0x7FFu)
    return false;
  uint64_t differ = 0;
  for (int i = base; i < base + lanes::kWidth; ++i)
    differ |= std::bit_cast<uint64_t>(x[i]) ^ b;
  return differ == 0;
}

// awake has bit i set for lane i's voice awake.
ORBISYN_LANES_INLINE GroupPlan PlanGroup(const VoiceLanes& V, int base, const double* P, double dt, unsigned awake)
{
  GroupPlan plan{PlanEnvelope(V.volumeEnvelope, base),
                 PlanEnvelope(V.modEnvelope, base),
                 PlanEnvelope(V.delayEnvelope, base),
                 false,
                 false,
                 false,
                 false,
                 false,
                 false,
                 false};
  if (!std::isfinite(dt))
    return plan;
  PlanSteady(plan.volume, V.volumeEnvelope, base, P[kVolEnvD], P[kVolEnvS], dt);
  PlanSteady(plan.mod, V.modEnvelope, base, P[kModEnvD], P[kModEnvS], dt);
  PlanSteady(plan.delay, V.delayEnvelope, base, 0.5, 1.0, dt);
  plan.glideAtRest = std::isfinite(P[kGlideSpeed]) && AtRest(V.frequency, V.targetFrequency, base);
  plan.split1AtRest = P[kOsc1Split] == 0.0 && AtRest(V.osc1SplitMix, 0.0, base);
  plan.split2AtRest = P[kOsc2Split] == 0.0 && AtRest(V.osc2SplitMix, 0.0, base);
  plan.split1Steady =
      plan.split1AtRest || SplitSteady(V.osc1SplitMix, V.osc1Split.waveform, P[kOsc1Split], dt, base, awake);
  plan.split2Steady =
      plan.split2AtRest || SplitSteady(V.osc2SplitMix, V.osc2Split.waveform, P[kOsc2Split], dt, base, awake);
  const double filterTarget = P[kFilterEnabled] != 0.0 ? 1.0 : 0.0;
  plan.filterMixAtRest = AtRest(V.filterMix, filterTarget, base);
  plan.filterMixSteady = plan.filterMixAtRest || FilterMixSteady(V.filterMix, filterTarget, dt, base, awake);
  return plan;
}

// A group of voices as the kernel works on it: loaded from the lanes before
// a chunk of samples, kept in registers (or the kernel's own stack, which
// nothing else writes) across the chunk, stored after it.
struct GroupState
{
  OscillatorState fmOscillator, osc1, osc1Split, osc2, osc2Split;
  EnvelopeState volumeEnvelope, modEnvelope, delayEnvelope;
  Lanes filterBand, filterLow, frequency, osc1SplitMix, osc2SplitMix, filterMix;
  // Constant while a span renders.
  Lanes targetFrequency, pitchBend, velocity, osc1Ratio, osc1Detune, osc1SplitDetune, osc2Ratio, osc2Detune,
      osc2SplitDetune;

  ORBISYN_LANES_INLINE void Load(const VoiceLanes& V, int base)
  {
    fmOscillator.Load(V.fmOscillator, base);
    osc1.Load(V.osc1, base);
    osc1Split.Load(V.osc1Split, base);
    osc2.Load(V.osc2, base);
    osc2Split.Load(V.osc2Split, base);
    volumeEnvelope.Load(V.volumeEnvelope, base);
    modEnvelope.Load(V.modEnvelope, base);
    delayEnvelope.Load(V.delayEnvelope, base);
    filterBand = Lanes::Load(V.filterBand + base);
    filterLow = Lanes::Load(V.filterLow + base);
    frequency = Lanes::Load(V.frequency + base);
    osc1SplitMix = Lanes::Load(V.osc1SplitMix + base);
    osc2SplitMix = Lanes::Load(V.osc2SplitMix + base);
    filterMix = Lanes::Load(V.filterMix + base);
    targetFrequency = Lanes::Load(V.targetFrequency + base);
    pitchBend = Lanes::Load(V.pitchBend + base);
    velocity = Lanes::Load(V.velocity + base);
    osc1Ratio = Lanes::Load(V.osc1Ratio + base);
    osc1Detune = Lanes::Load(V.osc1Detune + base);
    osc1SplitDetune = Lanes::Load(V.osc1SplitDetune + base);
    osc2Ratio = Lanes::Load(V.osc2Ratio + base);
    osc2Detune = Lanes::Load(V.osc2Detune + base);
    osc2SplitDetune = Lanes::Load(V.osc2SplitDetune + base);
  }
  // kHeld: with the waveforms of each oscillator's lanes in kinds.
  template <bool kHeld = false> ORBISYN_LANES_INLINE void Store(VoiceLanes& V, int base, const unsigned* kinds) const
  {
    fmOscillator.Store<kHeld>(V.fmOscillator, base, kinds[0]);
    osc1.Store<kHeld>(V.osc1, base, kinds[1]);
    osc1Split.Store<kHeld>(V.osc1Split, base, kinds[2]);
    osc2.Store<kHeld>(V.osc2, base, kinds[3]);
    osc2Split.Store<kHeld>(V.osc2Split, base, kinds[4]);
    volumeEnvelope.Store(V.volumeEnvelope, base);
    modEnvelope.Store(V.modEnvelope, base);
    delayEnvelope.Store(V.delayEnvelope, base);
    filterBand.Store(V.filterBand + base);
    filterLow.Store(V.filterLow + base);
    frequency.Store(V.frequency + base);
    osc1SplitMix.Store(V.osc1SplitMix + base);
    osc2SplitMix.Store(V.osc2SplitMix + base);
    filterMix.Store(V.filterMix + base);
  }
};

ORBISYN_LANES_INLINE GroupStart StartVoices(GroupState& G, const GroupPlan& plan, const double* P, double dt)
{
  UpdateEnvelope(G.volumeEnvelope, plan.volume, dt, P[kVolEnvA], P[kVolEnvD], P[kVolEnvS], P[kVolEnvR]);
  UpdateEnvelope(G.modEnvelope, plan.mod, dt, P[kModEnvA], P[kModEnvD], P[kModEnvS], P[kModEnvR]);
  UpdateEnvelope(G.delayEnvelope, plan.delay, dt, P[kVibratoDelay], 0.5, 1.0, 0.5);

  const Lanes velocity = G.velocity;
  GroupStart g;
  g.volOut = ((velocity - Lanes(1.0)) * Lanes(P[kVolEnvV]) + Lanes(1.0)) * G.volumeEnvelope.value;
  g.modOut = ((velocity - Lanes(1.0)) * Lanes(P[kModEnvV]) + Lanes(1.0)) * G.modEnvelope.value;
  g.sounding = !((g.volOut == Lanes(0.0)) & (G.filterLow == Lanes(0.0)));
  return g;
}

// The waveforms of the five oscillators of a group of voices, for a span:
// waveforms change only between blocks, and within a span a fade can only end.
struct GroupKinds
{
  unsigned current[5];
  unsigned previous[5];
};

unsigned KindBit(double waveform)
{
  return waveform >= 0.0 && waveform <= static_cast<double>(kNoise) ? 1u << static_cast<unsigned>(waveform)
                                                                    : kOtherKind;
}

GroupKinds KindsOf(const VoiceLanes& V, int base)
{
  GroupKinds kinds{};
  const OscillatorLanes* oscillators[5] = {&V.fmOscillator, &V.osc1, &V.osc1Split, &V.osc2, &V.osc2Split};
  for (int o = 0; o < 5; ++o)
  {
    // Mostly every lane holds the same waveform and none fades.
    const Lanes waveform = Lanes::Load(oscillators[o]->waveform + base);
    if (!lanes::Any(waveform != Lanes(waveform[0])))
      kinds.current[o] = KindBit(waveform[0]);
    else
      for (int i = base; i < base + lanes::kWidth; ++i)
        kinds.current[o] |= KindBit(oscillators[o]->waveform[i]);
    if (lanes::Any(Lanes::Load(oscillators[o]->fading + base) != Lanes(0.0)))
      for (int i = base; i < base + lanes::kWidth; ++i)
        if (oscillators[o]->fading[i] != 0.0)
          kinds.previous[o] |= KindBit(oscillators[o]->previousWaveform[i]);
  }
  return kinds;
}

// What the kernel knows of a chunk when its code is built, so that the
// decisions it would otherwise take again at every sample are taken once.
// kHeldShape: in every group of the chunk the glide, the split copies' mixes
// and the filter mix hold and no oscillator fades, as with held notes once
// their smoothings have arrived or stalled. kSharedShape: no FM, and every
// sample's filter coefficient is the one all voices share.
constexpr unsigned kHeldShape = 1;
constexpr unsigned kSharedShape = 2;

// Whether the group from base is held for the span (bit i of awake for lane
// i's voice awake). A voice asleep may keep a fade that began while it
// slept; it goes on only once the voice sounds, and the kernel steps no
// oscillator of a voice that does not, so only the voices awake count.
bool Held(const VoiceLanes& V, int base, unsigned awake, const GroupPlan& plan)
{
  const OscillatorLanes* oscillators[5] = {&V.fmOscillator, &V.osc1, &V.osc1Split, &V.osc2, &V.osc2Split};
  Mask fading = Lanes(0.0) != Lanes(0.0);
  for (const OscillatorLanes* o : oscillators)
    fading = fading | (Lanes::Load(o->fading + base) != Lanes(0.0));
  return plan.glideAtRest && plan.split1Steady && plan.split2Steady && plan.filterMixSteady &&
         !lanes::Any(fading & lanes::MaskOfBits(awake));
}

// A voice alone in its group of four lanes (the other three asleep) has its
// four oscillators side by side instead, one in each lane: oscillator 1, its
// split copy, oscillator 2 and its copy. Each lane takes exactly the steps
// that oscillator takes in the voice's own lane, so the bits are the same,
// for a quarter of the work.
constexpr bool kLoneVoices = lanes::kWidth == 4;

struct LoneVoice
{
  int voice; // its index in the lanes
  int lane;  // its lane in the group
  OscillatorState o;
  unsigned kinds;
  unsigned previousKinds;
  Lanes detune;

  static constexpr int kSlots = 4;
  // Room for a register's lanes and for the four slots, whichever is more
  // (the code is built for every width and runs for four).
  static constexpr int kRoom = lanes::kWidth > kSlots ? lanes::kWidth : kSlots;
  static ORBISYN_LANES_INLINE OscillatorLanes* Slot(VoiceLanes& V, int k)
  {
    OscillatorLanes* const slots[kSlots] = {&V.osc1, &V.osc1Split, &V.osc2, &V.osc2Split};
    return slots[k];
  }

  ORBISYN_LANES_INLINE void Load(VoiceLanes& V, int base, int inGroup)
  {
    voice = base + inGroup;
    lane = inGroup;
    auto across = [&](double(OscillatorLanes::*field)[kLaneVoices])
    {
      double v[kRoom] = {};
      for (int k = 0; k < kSlots; ++k)
        v[k] = (Slot(V, k)->*field)[voice];
      return Lanes::Load(v);
    };
    o.previousWaveform = across(&OscillatorLanes::previousWaveform);
    o.waveform = across(&OscillatorLanes::waveform);
    o.fading = across(&OscillatorLanes::fading);
    o.fade = across(&OscillatorLanes::fade);
    o.phase = across(&OscillatorLanes::phase);
    o.increment = across(&OscillatorLanes::increment);
    o.triangleState = across(&OscillatorLanes::triangleState);
    o.noiseState = across(&OscillatorLanes::noiseState);
    kinds = 0;
    previousKinds = 0;
    for (int k = 0; k < kSlots; ++k)
    {
      kinds |= KindBit(Slot(V, k)->waveform[voice]);
      if (Slot(V, k)->fading[voice] != 0.0)
        previousKinds |= KindBit(Slot(V, k)->previousWaveform[voice]);
    }
    const double d[kRoom] = {V.osc1Detune[voice], V.osc1SplitDetune[voice], V.osc2Detune[voice],
                             V.osc2SplitDetune[voice]};
    detune = Lanes::Load(d);
  }
  // After the group's own store, which wrote the voice's oscillators as they
  // were.
  ORBISYN_LANES_INLINE void Store(VoiceLanes& V) const
  {
    double v[kRoom];
    auto back = [&](Lanes x, double(OscillatorLanes::*field)[kLaneVoices])
    {
      x.Store(v);
      for (int k = 0; k < kSlots; ++k)
        (Slot(V, k)->*field)[voice] = v[k];
    };
    back(o.fading, &OscillatorLanes::fading);
    back(o.fade, &OscillatorLanes::fade);
    back(o.phase, &OscillatorLanes::phase);
    back(o.increment, &OscillatorLanes::increment);
    back(o.triangleState, &OscillatorLanes::triangleState);
    back(o.noiseState, &OscillatorLanes::noiseState);
  }
};

bool Asleep(const VoiceLanes& V, int k);

// How many of voice k's oscillators run at the smoothed mix m: each main
// oscillator on its side of the mix, with its split copy where that is on
// or still fading out.
int RunningOscillators(const VoiceLanes& V, int k, const double* P, double m)
{
  const bool copy1 = P[kOsc1Split] != 0.0 || V.osc1SplitMix[k] != 0.0;
  const bool copy2 = P[kOsc2Split] != 0.0 || V.osc2SplitMix[k] != 0.0;
  return (m < 0.99 ? (copy1 ? 2 : 1) : 0) + (m > 0.01 ? (copy2 ? 2 : 1) : 0);
}

// The lane of the voice alone in the group from base, or -1 where the group
// has more than one voice awake (or lanes of another width), or where at most
// two of its oscillators run at the smoothed mix m: side by side they would
// save less than the moves into and out of the lanes cost.
int LoneVoiceLane(const VoiceLanes& V, int base, const double* P, double m)
{
  if constexpr (!kLoneVoices)
    return -1;
  int awake = -1;
  for (int i = 0; i < lanes::kWidth; ++i)
    if (!Asleep(V, base + i))
    {
      if (awake >= 0)
        return -1;
      awake = i;
    }
  if (awake < 0 || RunningOscillators(V, base + awake, P, m) < 3)
    return -1;
  return awake;
}

// A filter coefficient that an earlier group computed at this sample, with
// the cutoff argument it was computed for: a later group whose filtered lanes
// all have that argument takes it instead of a lane sine of its own. Equal
// arguments give the same bits (+0 and -0 both give the lower bound).
struct CoefficientMemo
{
  bool valid;
  double c;
  double g;
  double q;
};

// What every voice shares at one sample, computed once for all of them.
struct SampleShared
{
  double dt;
  double vibrato;
  double k;      // 1 + drift
  double mix;    // the smoothed oscillator mix m
  double cutoff; // the smoothed cutoff
  double mix1;   // sqrt(1 - m), when m < 0.99
  double mix2;   // sqrt(m), when m > 0.01
  // When every voice's cutoff argument is the same number, the filter
  // coefficient and the damping, computed once.
  bool filterShared = false;
  double g = 0.0;
  double q = 0.0;
  CoefficientMemo* memo = nullptr; // this sample's, passed from group to group
};

// The rest of Voice::Process for a group of voices, in three stages: the
// controls (what depends on neither the oscillators nor the filter), the
// filter coefficient and the FM ratio (pure functions of the controls), and
// the oscillators and the filter.
struct VoiceControls
{
  Mask sounding;
  Lanes volOut;
  Lanes split1, split2;
  Lanes filterMix;
  Mask filtered;
  bool anyFiltered;
  Lanes c;      // the cutoff argument, where the coefficient is not shared
  Lanes f1, f2; // the oscillators' frequencies, before FM
  PhaseStep fm; // the FM oscillator's step
  Lanes depth;
};

// A split copy's mix at this sample: as it is where it holds for the span,
// else one step toward its target (1 where the split is on and the copy is
// no noise, which has no split copy, else 0), kept in the sounding lanes.
ORBISYN_LANES_INLINE Lanes SplitMix(Lanes& mix, double split, Lanes waveform, bool steady, Mask sounding, double dt)
{
  if (steady)
    return mix;
  const Lanes target =
      Select((Lanes(split) != Lanes(0.0)) & (waveform != Lanes(static_cast<double>(kNoise))), Lanes(1.0), Lanes(0.0));
  const Lanes next = OnePoleStep(mix, target, Lanes(100.0), Lanes(dt));
  mix = Select(sounding, next, mix);
  return next;
}

template <unsigned kShape = 0>
ORBISYN_LANES_INLINE VoiceControls ControlsOf(GroupState& G, const double* P, const GroupStart& start,
                                              const SampleShared& sh, const GroupPlan& plan, bool fm)
{
  constexpr bool kHeld = (kShape & kHeldShape) != 0;
  constexpr bool kShared = (kShape & kSharedShape) != 0;
  fm = fm && !kShared;
  const double dt = sh.dt;
  VoiceControls v;
  const Mask sounding = start.sounding;
  v.sounding = sounding;
  const Lanes volOut = start.volOut;
  v.volOut = volOut;
  const Lanes modOut = start.modOut;

  const Lanes vib = Lanes(sh.vibrato) * G.delayEnvelope.value;

  Lanes frequency = G.frequency;
  if (!kHeld && !plan.glideAtRest)
  {
    frequency = OnePoleStep(frequency, G.targetFrequency, Lanes(P[kGlideSpeed]), Lanes(dt));
    G.frequency = Select(sounding, frequency, G.frequency);
  }

  v.split1 = SplitMix(G.osc1SplitMix, P[kOsc1Split], G.osc1Split.waveform, kHeld || plan.split1Steady, sounding, dt);
  v.split2 = SplitMix(G.osc2SplitMix, P[kOsc2Split], G.osc2Split.waveform, kHeld || plan.split2Steady, sounding, dt);

  const Lanes k(sh.k);
  const Lanes pitchBend = G.pitchBend;

  const Lanes filterTarget(P[kFilterEnabled] != 0.0 ? 1.0 : 0.0);
  // Held, the mix of every voice awake holds as it is.
  v.filterMix = kHeld ? G.filterMix : filterTarget;
  if (!kHeld && !plan.filterMixAtRest)
  {
    v.filterMix = OnePoleStep(G.filterMix, filterTarget, Lanes(100.0), Lanes(dt));
    G.filterMix = Select(sounding, v.filterMix, G.filterMix);
  }
  v.filtered = AndNot(sounding, v.filterMix <= Lanes(0.01));
  v.anyFiltered = lanes::Any(v.filtered);
  if (!kShared && v.anyFiltered && !sh.filterShared)
    v.c = k * Lanes(sh.cutoff) + volOut * Lanes(P[kVolEnvCutoff]) + modOut * Lanes(P[kModEnvCutoff]) +
          vib * Lanes(P[kVibratoCutoff]) + Lanes(P[kFilterKeyTrack]) * frequency * pitchBend;

  Lanes f1 = frequency * G.osc1Ratio * pitchBend * k;
  Lanes f2 = frequency * G.osc2Ratio * pitchBend * k;

  const double a = P[kVibratoAmount];
  const Lanes w = Lanes(std::fabs(a)) * vib + Lanes(1.0);
  if (a < 0.0)
    f1 = f1 * w;
  f2 = w * f2;
  v.f1 = f1;
  v.f2 = f2;

  if (fm)
  {
    v.depth = Lanes(P[kFmFine]) + Lanes(P[kFmCoarse]) + volOut * Lanes(P[kVolEnvFm]) + modOut * Lanes(P[kModEnvFm]) +
              vib * Lanes(P[kVibratoFm]);
    v.fm = StepPhase(G.fmOscillator, sounding, dt, f1);
  }
  return v;
}

struct Coefficients
{
  Lanes g;
  Lanes q;
};

// The filter coefficient of the filtered lanes: shared by every voice, taken
// from an earlier group at this sample, or computed (and offered to the
// groups after this one).
template <unsigned kShape = 0>
ORBISYN_LANES_INLINE Coefficients CoefficientsOf(const VoiceControls& v, const SampleShared& sh, double resonance)
{
  if (!v.anyFiltered)
    return {Lanes(0.0), Lanes(0.0)};
  if ((kShape & kSharedShape) || sh.filterShared)
    return {Lanes(sh.g), Lanes(sh.q)};
  CoefficientMemo& memo = *sh.memo;
  if (memo.valid && !lanes::Any(AndNot(v.filtered, v.c == Lanes(memo.c))))
    return {Lanes(memo.g), Lanes(memo.q)};
  const auto coefficients = FilterCoefficient(v.c, Lanes(sh.dt), Lanes(resonance));
  if (!memo.valid)
  {
    int lane = 0;
    while (!lanes::Lane(v.filtered, lane))
      ++lane; // some lane is filtered, or this is not reached
    memo = CoefficientMemo{true, v.c[lane], coefficients.g[lane], coefficients.q[lane]};
  }
  return {coefficients.g, coefficients.q};
}

// The oscillators of a lone voice, one in each lane, mixed as SoundOf mixes
// them in the voice's lane.
template <unsigned kShape>
ORBISYN_LANES_INLINE Lanes LoneSoundOf(LoneVoice& lone, const VoiceControls& v, const SampleShared& sh,
                                       const GroupPlan& plan)
{
  const int L = lone.lane;
  const double m = sh.mix;
  const bool on1 = m < 0.99;
  const bool on2 = m > 0.01;
  const bool sounding = lanes::Lane(v.sounding, L);
  const double split1 = v.split1[L];
  const double split2 = v.split2[L];
  const bool copy1 = sounding && !plan.split1AtRest && split1 > 0.01;
  const bool copy2 = sounding && !plan.split2AtRest && split2 > 0.01;
  // Oscillator 1 and its copy in lanes 0 and 1, oscillator 2 and its copy
  // in lanes 2 and 3.
  const unsigned applied =
      (sounding && on1 ? 1u : 0u) | (copy1 && on1 ? 2u : 0u) | (sounding && on2 ? 4u : 0u) | (copy2 && on2 ? 8u : 0u);
  const Mask apply = lanes::MaskOfBits(applied);
  const Mask first = lanes::MaskOfBits(3u);
  const Lanes frequency = Select(first, Lanes(v.f1[L]), Lanes(v.f2[L])) * lone.detune;
  const Lanes r = ProcessOscillator<true, (kShape & kHeldShape) != 0>(
      OscillatorView{lone.o, lone.kinds, lone.previousKinds}, apply, sh.dt, frequency);
  // Slot k's value (built for every width, run for four lanes only).
  auto slot = [&](int k)
  {
    if constexpr (kLoneVoices)
      return r[k];
    else
      return 0.0;
  };
  double out = 0.0;
  if (on1)
  {
    double x = slot(0);
    if (copy1)
      x = x + slot(1) * split1;
    out = sh.mix1 * x;
  }
  if (on2)
  {
    double y = slot(2);
    if (copy2)
      y = y + slot(3) * split2;
    out = out + sh.mix2 * y;
  }
  return Lanes(out);
}

// The oscillators (those of a lone voice side by side) and the filter.
template <unsigned kShape = 0>
ORBISYN_LANES_INLINE Lanes SoundOf(GroupState& G, const VoiceControls& v, Coefficients co, const SampleShared& sh,
                                   const GroupKinds& kinds, const GroupPlan& plan, LoneVoice* lone)
{
  constexpr bool kNoFade = (kShape & kHeldShape) != 0;
  const double dt = sh.dt;
  const Mask sounding = v.sounding;
  const double m = sh.mix;
  Lanes out(0.0);
  if (lone)
    out = LoneSoundOf<kShape>(*lone, v, sh, plan);
  else
  {
    if (m < 0.99)
    {
      Lanes x = ProcessOscillator<false, kNoFade>(OscillatorView{G.osc1, kinds.current[1], kinds.previous[1]}, sounding,
                                                  dt, v.f1 * G.osc1Detune);
      const Mask split = sounding & (v.split1 > Lanes(0.01));
      if (!plan.split1AtRest && lanes::Any(split))
      {
        const Lanes y =
            ProcessOscillator<false, kNoFade>(OscillatorView{G.osc1Split, kinds.current[2], kinds.previous[2]}, split,
                                              dt, v.f1 * G.osc1SplitDetune) *
            v.split1;
        x = Select(split, x + y, x);
      }
      out = Lanes(sh.mix1) * x;
    }
    if (m > 0.01)
    {
      Lanes y = ProcessOscillator<false, kNoFade>(OscillatorView{G.osc2, kinds.current[3], kinds.previous[3]}, sounding,
                                                  dt, v.f2 * G.osc2Detune);
      const Mask split = sounding & (v.split2 > Lanes(0.01));
      if (!plan.split2AtRest && lanes::Any(split))
      {
        const Lanes z =
            ProcessOscillator<false, kNoFade>(OscillatorView{G.osc2Split, kinds.current[4], kinds.previous[4]}, split,
                                              dt, v.f2 * G.osc2SplitDetune) *
            v.split2;
        y = Select(split, y + z, y);
      }
      out = out + Lanes(sh.mix2) * y;
    }
  }

  out = out * v.volOut;

  if (!v.anyFiltered)
    return Select(sounding, out, Lanes(0.0));

  const Lanes g = co.g;
  const Lanes q = co.q;
  const Lanes filterLow = G.filterLow;
  const Lanes band = G.filterBand;
  const Lanes nextBand = (out - ((Lanes(1.0) - q) * band + filterLow)) * g + band;
  const Lanes y = (nextBand * g + filterLow) * Lanes(0.1);
  const Lanes nextLow = Lanes(10.0) * y / (y * y * Lanes(0.28) + Lanes(1.0));
  G.filterBand = Select(v.filtered, nextBand, band);
  G.filterLow = Select(v.filtered, nextLow, filterLow);

  const Lanes mixed = (Lanes(1.0) - v.filterMix) * out + nextLow * v.filterMix;
  return Select(sounding, Select(v.filtered, mixed, out), Lanes(0.0));
}

// The three stages one after another, for one sample.
template <unsigned kShape>
ORBISYN_LANES_INLINE Lanes FinishVoices(GroupState& G, const double* P, const GroupStart& start, const SampleShared& sh,
                                        const GroupKinds& kinds, const GroupPlan& plan, LoneVoice* lone)
{
  const int32_t fmMode = static_cast<int32_t>(P[kFmMode]);
  const bool fm = !(kShape & kSharedShape) && (fmMode == kFmOsc1 || fmMode == kFmOsc2);
  VoiceControls v = ControlsOf<kShape>(G, P, start, sh, plan, fm);
  const Coefficients co = CoefficientsOf<kShape>(v, sh, P[kFilterResonance]);
  if (fm)
  {
    // Any waveform the FM oscillator holds, fading or not.
    const Lanes s =
        EvaluateStepped(OscillatorView{G.fmOscillator, kinds.current[0], kinds.previous[0]}, v.sounding, sh.dt, v.fm);
    const Lanes r = LaneSemitonePower(s * v.depth);
    if (fmMode == kFmOsc1)
      v.f1 = v.f1 * r;
    else
      v.f2 = v.f2 * r;
  }
  return SoundOf<kShape>(G, v, co, sh, kinds, plan, lone);
}

// Without key tracking and cutoff routings every voice's cutoff argument is
// (1 + drift) times the smoothed cutoff, plus terms that are all zero.
bool CutoffShared(const double* P)
{
  return P[kFilterKeyTrack] == 0.0 && P[kVolEnvCutoff] == 0.0 && P[kModEnvCutoff] == 0.0 && P[kVibratoCutoff] == 0.0;
}

// Whether each voice computes sines and powers of its own (a filter
// coefficient, an FM ratio), which the kernels take in stages.
bool StagedPatch(const double* P)
{
  const int32_t fmMode = static_cast<int32_t>(P[kFmMode]);
  return !CutoffShared(P) || fmMode == kFmOsc1 || fmMode == kFmOsc2;
}

// A voice asleep: all three envelopes idle and the filter at rest. It stays
// asleep until a note starts it, which takes a MIDI message.
bool Asleep(const VoiceLanes& V, int k)
{
  const double idle = static_cast<double>(kIdle);
  return V.volumeEnvelope.stage[k] == idle && V.modEnvelope.stage[k] == idle && V.delayEnvelope.stage[k] == idle &&
         V.filterLow[k] == 0.0;
}

// The samples of a span are rendered in chunks of at most kChunk. A chunk
// is rendered in three passes: first what every voice shares at each sample
// (the walks, the drift, the vibrato, a shared filter coefficient), then each
// group of voices across the whole chunk with its state in registers, then
// the voices' outputs summed in voice order. A voice reads nothing another
// voice writes but the coefficient memo, which the groups pass on in group
// order at each sample, so every value is the one the scalar order gives.
constexpr int kChunk = 32;
static_assert(kChunk % lanes::kWidth == 0 && kChunk <= kMaxSharedAhead && lanes::kWidth <= kWidestLanes &&
              kChunk <= 32);

struct ChunkShared
{
  SharedWalks walks; // the phases, the smoothed cutoff and the smoothed mix
  double k[kChunk];
  double vibrato[kChunk];
  double mix1[kChunk];
  double mix2[kChunk];
  double c[kChunk];
  double g[kChunk];
  double q[kChunk];
  uint32_t filterShared; // bit i: sample i shares its filter coefficient
  CoefficientMemo memo[kChunk];
};

// What the voices share at sample i of the chunk.
SampleShared SharedAt(ChunkShared& sh, int i, double dt)
{
  SampleShared one;
  one.dt = dt;
  one.vibrato = sh.vibrato[i];
  one.k = sh.k[i];
  one.mix = sh.walks.mix[i];
  one.cutoff = sh.walks.cutoff[i];
  one.mix1 = sh.mix1[i];
  one.mix2 = sh.mix2[i];
  one.filterShared = ((sh.filterShared >> i) & 1u) != 0;
  one.g = sh.g[i];
  one.q = sh.q[i];
  one.memo = &sh.memo[i];
  return one;
}

// Renders the groups from bases[0..kBatch-1] (in increasing order) across a
// chunk of n samples, side by side at each sample so that their filters'
// chains of dependent operations overlap. The output of group gr at sample
// i goes to out[i][its lanes], and whether any of its voices sounded to
// sounding[i][gr]. p is the kernel's own copy of the parameters, which
// nothing writes while it renders: the outputs' stores leave its values
// in registers.
template <int kBatch, int kLoneLane, unsigned kShape>
__attribute__((noinline)) void RenderGroupsShaped(VoiceLanes& V, const int* groups, const GroupPlan* plans,
                                                  const GroupKinds* kinds, ChunkShared& sh, const double* __restrict p,
                                                  double dt, int n, double (*out)[kLaneVoices],
                                                  bool (*sounding)[kLaneVoices / lanes::kWidth])
{
  // The span's plans, in locals that no store of the loop can be taken to
  // change.
  GroupState G[kBatch];
  GroupPlan plan[kBatch];
  GroupKinds kind[kBatch];
  int group[kBatch];
  LoneVoice loneState[kBatch];
  LoneVoice* lone[kBatch];
  for (int b = 0; b < kBatch; ++b)
  {
    group[b] = groups[b];
    plan[b] = plans[group[b]];
    kind[b] = kinds[group[b]];
    G[b].Load(V, group[b] * lanes::kWidth);
    lone[b] = nullptr;
    if constexpr (kLoneLane >= 0)
    {
      loneState[b].Load(V, group[b] * lanes::kWidth, kLoneLane);
      lone[b] = &loneState[b];
    }
  }
  for (int i = 0; i < n; ++i)
  {
    const SampleShared one = SharedAt(sh, i, dt);
    for (int b = 0; b < kBatch; ++b)
    {
      const GroupStart start = StartVoices(G[b], plan[b], p, dt);
      const bool any = lanes::Any(start.sounding);
      sounding[i][group[b]] = any;
      if (any)
        FinishVoices<kShape>(G[b], p, start, one, kind[b], plan[b], lone[b]).Store(out[i] + group[b] * lanes::kWidth);
    }
  }
  for (int b = 0; b < kBatch; ++b)
  {
    G[b].template Store<(kShape & kHeldShape) != 0>(V, group[b] * lanes::kWidth, kind[b].current);
    if (lone[b])
      lone[b]->Store(V);
  }
}

// RenderGroupsShaped with the code built for the chunk's shape: held notes
// whose voices share their filter coefficient have a loop of their own;
// anything else takes the loop that decides at every sample.
template <int kBatch, int kLoneLane = -1>
void RenderGroups(VoiceLanes& V, const int* groups, const GroupPlan* plans, const GroupKinds* kinds, ChunkShared& sh,
                  const double* p, double dt, int n, double (*out)[kLaneVoices],
                  bool (*sounding)[kLaneVoices / lanes::kWidth], unsigned shape)
{
  constexpr unsigned kHeldShared = kHeldShape | kSharedShape;
  if (shape == kHeldShared)
    RenderGroupsShaped<kBatch, kLoneLane, kHeldShared>(V, groups, plans, kinds, sh, p, dt, n, out, sounding);
  else
    RenderGroupsShaped<kBatch, kLoneLane, 0>(V, groups, plans, kinds, sh, p, dt, n, out, sounding);
}

// How many registers of lanes the staged sines and powers run side by side.
constexpr int kInterleave = 8;
// And the shared sines of a chunk: at most 16 samples a step, so that a
// block of 16 frames computes no padding.
constexpr int kSharedInterleave = lanes::kWidth > 4 ? 16 / lanes::kWidth : 4;
static_assert(kChunk % (kSharedInterleave * lanes::kWidth) == 0, "a chunk is whole steps of the shared sines");

// The staged sines and powers take only the lanes whose results are used:
// their arguments are packed kWidth to a register, however the lanes that
// need them lie in their groups, so one voice sounding alone pays for one
// lane, not for a group. Each lane's result is the same bits either way.
constexpr int kMaxPacked = 2 * kChunk * lanes::kWidth;

// g and q for the packed cutoff arguments c[0..count-1].
void PackedCoefficients(const double* c, double* g, double* q, int count, double dt, double resonance)
{
  using Side = lanes::LanesN<kInterleave>;
  constexpr int kStep = kInterleave * lanes::kWidth;
  for (int first = 0; first < count; first += kStep)
  {
    Side argument;
    for (int k = 0; k < kInterleave; ++k)
      argument.part[k] = Lanes::Load(c + first + k * lanes::kWidth);
    const auto coefficients = FilterCoefficient(argument, Side(dt), Side(resonance));
    for (int k = 0; k < kInterleave; ++k)
    {
      coefficients.g.part[k].Store(g + first + k * lanes::kWidth);
      coefficients.q.part[k].Store(q + first + k * lanes::kWidth);
    }
  }
}

// The FM ratio for the packed phases and depths.
void PackedFmRatios(const double* phase, const double* depth, double* ratio, int count)
{
  using Side = lanes::LanesN<kInterleave>;
  constexpr int kStep = kInterleave * lanes::kWidth;
  for (int first = 0; first < count; first += kStep)
  {
    Side x, d;
    for (int k = 0; k < kInterleave; ++k)
    {
      x.part[k] = Lanes::Load(phase + first + k * lanes::kWidth);
      d.part[k] = Lanes::Load(depth + first + k * lanes::kWidth);
    }
    const Side sine = EngineMath::Sine(Side(Oscillator::kTwoPi) * x);
    const Side r = EngineMath::SemitonePower(sine * d);
    for (int k = 0; k < kInterleave; ++k)
      r.part[k].Store(ratio + first + k * lanes::kWidth);
  }
}

// The same for whole registers of lanes, where most lanes need the results.
ORBISYN_LANES_INLINE void WholeCoefficients(Coefficients* const* into, const Lanes* const* arguments, int count,
                                            double dt, double resonance)
{
  using Side = lanes::LanesN<kInterleave>;
  for (int first = 0; first < count; first += kInterleave)
  {
    const int m = count - first < kInterleave ? count - first : kInterleave;
    Side c(0.0);
    for (int k = 0; k < m; ++k)
      c.part[k] = *arguments[first + k];
    const auto coefficients = FilterCoefficient(c, Side(dt), Side(resonance));
    for (int k = 0; k < m; ++k)
      *into[first + k] = {coefficients.g.part[k], coefficients.q.part[k]};
  }
}

ORBISYN_LANES_INLINE void WholeFmRatios(VoiceControls* const* items, int count, int32_t fmMode)
{
  using Side = lanes::LanesN<kInterleave>;
  for (int first = 0; first < count; first += kInterleave)
  {
    const int m = count - first < kInterleave ? count - first : kInterleave;
    Side phase(0.0);
    Side depth(0.0);
    for (int k = 0; k < m; ++k)
    {
      phase.part[k] = items[first + k]->fm.phase;
      depth.part[k] = items[first + k]->depth;
    }
    const Side sine = EngineMath::Sine(Side(Oscillator::kTwoPi) * phase);
    const Side r = EngineMath::SemitonePower(sine * depth);
    for (int k = 0; k < m; ++k)
    {
      VoiceControls& v = *items[first + k];
      if (fmMode == kFmOsc1)
        v.f1 = v.f1 * r.part[k];
      else
        v.f2 = v.f2 * r.part[k];
    }
  }
}

// RenderGroups in stages: first every sample's controls, then every sample's
// filter coefficient and FM ratio, then every sample's oscillators and
// filter. The sines and powers of the second stage do not wait on each
// other, so they overlap, where within one sample they would form one long
// chain. Each state is still changed by the same operations in the same
// order, so the samples are the same bits as RenderGroups gives.
//
// That holds only while no lane starts or stops sounding within the chunk:
// sounding depends on the filter's output, which the first stage does not
// know yet. So it takes that each lane's sounding at the first sample holds
// through the chunk, with a volume output other than 0 at every sample where
// it sounds (then the filter's output does not matter). Where that is not
// so, or FM does not take the plain sine, it changes nothing and returns
// false, and the caller renders the chunk with RenderGroups.
//
// memoShared is false where these are the only groups awake and kBatch is 1:
// no other group could take a coefficient from the memo, so it is neither
// consulted nor offered.
template <int kBatch, int kLoneLane, unsigned kShape>
__attribute__((noinline)) bool RenderGroupsStagedShaped(VoiceLanes& V, const int* groups, const GroupPlan* plans,
                                                        const GroupKinds* kinds, ChunkShared& sh, const double* p,
                                                        double dt, int n, double (*out)[kLaneVoices],
                                                        bool (*sounding)[kLaneVoices / lanes::kWidth], bool memoShared)
{
  const int32_t fmMode = static_cast<int32_t>(p[kFmMode]);
  const bool fm = fmMode == kFmOsc1 || fmMode == kFmOsc2;
  GroupState G[kBatch];
  GroupPlan plan[kBatch];
  GroupKinds kind[kBatch];
  int group[kBatch];
  LoneVoice loneState[kBatch];
  LoneVoice* lone[kBatch];
  for (int b = 0; b < kBatch; ++b)
  {
    group[b] = groups[b];
    plan[b] = plans[group[b]];
    kind[b] = kinds[group[b]];
    if (fm && (kind[b].current[0] != 1u << kSine || kind[b].previous[0] != 0))
      return false;
    G[b].Load(V, group[b] * lanes::kWidth);
    lone[b] = nullptr;
  }

  VoiceControls controls[kBatch][kChunk];
  Mask S[kBatch];
  // The lanes where the sounding did not hold, gathered over the chunk and
  // tested once after it.
  Mask broken[kBatch];
  for (int b = 0; b < kBatch; ++b)
    broken[b] = Lanes(0.0) != Lanes(0.0);
  for (int i = 0; i < n; ++i)
  {
    const SampleShared one = SharedAt(sh, i, dt);
    for (int b = 0; b < kBatch; ++b)
    {
      const GroupStart start = StartVoices(G[b], plan[b], p, dt);
      if (i == 0)
        S[b] = start.sounding;
      const Mask changed = AndNot(start.sounding, S[b]) | AndNot(S[b], start.sounding);
      broken[b] = broken[b] | changed | (S[b] & (start.volOut == Lanes(0.0)));
      controls[b][i] = ControlsOf<kShape>(G[b], p, start, one, plan[b], fm);
    }
  }
  for (int b = 0; b < kBatch; ++b)
    if (lanes::Any(broken[b]))
      return false;
  // Where a voice alone is the only lane sounding, as it is through the
  // chunk, it is the only one filtered and the only one modulated: its lane
  // is a constant of the code.
  constexpr int kAloneLane = kLoneLane >= 0 ? kLoneLane : 0;
  bool alone[kBatch];
  for (int b = 0; b < kBatch; ++b)
    alone[b] =
        kLoneLane >= 0 && lanes::Lane(S[b], kAloneLane) && !lanes::Any(AndNot(S[b], lanes::OnlyLane(kAloneLane)));

  // The filter coefficients: which lanes' come from where is decided in
  // sample and group order, as CoefficientsOf decides it; the sines then run
  // several at a time, and a memo this batch set gets its values after them.
  Coefficients coefficients[kBatch][kChunk];
  // The packed arguments of the lanes to compute, with room for a whole
  // last step of padding.
  alignas(64) double packedIn[kMaxPacked + kInterleave * lanes::kWidth];
  alignas(64) double packedG[kMaxPacked + kInterleave * lanes::kWidth];
  alignas(64) double packedQ[kMaxPacked + kInterleave * lanes::kWidth];
  bool pending[kBatch][kChunk];
  bool single[kBatch][kChunk];
  int pendingCount = 0;
  Coefficients* pendingInto[kBatch * kChunk];
  const Lanes* pendingArgument[kBatch * kChunk];
  int pendingWhole = 0;
  // Packed where at most half the lanes sound.
  int soundingLanes = 0;
  for (int b = 0; b < kBatch; ++b)
    for (int lane = 0; lane < lanes::kWidth; ++lane)
      soundingLanes += lanes::Lane(S[b], lane) ? 1 : 0;
  const bool packed = 2 * soundingLanes <= kBatch * lanes::kWidth;
  bool fromMemo[kBatch][kChunk];
  int memoGroup[kChunk];
  int memoLane[kChunk];
  for (int i = 0; i < n; ++i)
  {
    memoGroup[i] = -1;
    for (int b = 0; b < kBatch; ++b)
    {
      const VoiceControls& v = controls[b][i];
      fromMemo[b][i] = false;
      pending[b][i] = false;
      if (!v.anyFiltered)
        coefficients[b][i] = {Lanes(0.0), Lanes(0.0)};
      else if ((sh.filterShared >> i) & 1u)
        coefficients[b][i] = {Lanes(sh.g[i]), Lanes(sh.q[i])};
      else
      {
        CoefficientMemo& memo = sh.memo[i];
        if (memoShared && memo.valid && !lanes::Any(AndNot(v.filtered, v.c == Lanes(memo.c))))
          fromMemo[b][i] = true;
        else
        {
          pending[b][i] = true;
          if (alone[b])
          {
            single[b][i] = true;
            packedIn[pendingCount++] = v.c[kAloneLane];
            continue; // no memo: a voice alone is the only group
          }
          int first = 0;
          while (!lanes::Lane(v.filtered, first))
            ++first; // some lane is filtered, or this is not reached
          // Every filtered lane with the same argument (equal velocities
          // through a routing, say): one value computed for all of them.
          single[b][i] = !lanes::Any(AndNot(v.filtered, v.c == Lanes(v.c[first])));
          if (single[b][i])
            packedIn[pendingCount++] = v.c[first];
          else if (packed)
          {
            for (int lane = 0; lane < lanes::kWidth; ++lane)
              if (lanes::Lane(v.filtered, lane))
                packedIn[pendingCount++] = v.c[lane];
          }
          else
          {
            pendingInto[pendingWhole] = &coefficients[b][i];
            pendingArgument[pendingWhole] = &v.c;
            ++pendingWhole;
          }
          if (memoShared && !memo.valid)
          {
            memo.valid = true;
            memo.c = v.c[first];
            memoGroup[i] = b;
            memoLane[i] = first;
          }
        }
      }
    }
  }
  if (pendingWhole > 0)
    WholeCoefficients(pendingInto, pendingArgument, pendingWhole, dt, p[kFilterResonance]);
  for (int k = pendingCount; k < pendingCount + kInterleave * lanes::kWidth; ++k)
    packedIn[k] = 0.0;
  if (pendingCount > 0)
    PackedCoefficients(packedIn, packedG, packedQ, pendingCount, dt, p[kFilterResonance]);
  // Back into their lanes, in the order they were packed; the lanes that do
  // not filter get 0 (or the value of those that do), which nothing reads.
  int unpacked = 0;
  for (int i = 0; i < n; ++i)
    for (int b = 0; b < kBatch; ++b)
      if (pending[b][i] && single[b][i])
      {
        coefficients[b][i] = {Lanes(packedG[unpacked]), Lanes(packedQ[unpacked])};
        ++unpacked;
      }
      else if (packed && pending[b][i])
      {
        // Blended into registers: a register loaded from narrower stores
        // just made would wait for them to reach the cache.
        Lanes g(0.0), q(0.0);
        for (int lane = 0; lane < lanes::kWidth; ++lane)
          if (lanes::Lane(controls[b][i].filtered, lane))
          {
            const Mask only = lanes::OnlyLane(lane);
            g = Select(only, Lanes(packedG[unpacked]), g);
            q = Select(only, Lanes(packedQ[unpacked]), q);
            ++unpacked;
          }
        coefficients[b][i] = {g, q};
      }
  for (int i = 0; memoShared && i < n; ++i)
  {
    if (memoGroup[i] >= 0)
    {
      const Coefficients& source = coefficients[memoGroup[i]][i];
      sh.memo[i].g = source.g[memoLane[i]];
      sh.memo[i].q = source.q[memoLane[i]];
    }
    for (int b = 0; b < kBatch; ++b)
      if (fromMemo[b][i])
        coefficients[b][i] = {Lanes(sh.memo[i].g), Lanes(sh.memo[i].q)};
  }

  // The FM ratios of the sounding lanes; the others get 1, which nothing
  // reads.
  if (fm && !packed)
  {
    VoiceControls* items[kBatch * kChunk];
    int count = 0;
    for (int i = 0; i < n; ++i)
      for (int b = 0; b < kBatch; ++b)
        items[count++] = &controls[b][i];
    WholeFmRatios(items, count, fmMode);
  }
  else if (fm)
  {
    alignas(64) double packedDepth[kMaxPacked + kInterleave * lanes::kWidth];
    int count = 0;
    for (int i = 0; i < n; ++i)
      for (int b = 0; b < kBatch; ++b)
        if (alone[b])
        {
          packedIn[count] = controls[b][i].fm.phase[kAloneLane];
          packedDepth[count] = controls[b][i].depth[kAloneLane];
          ++count;
        }
        else
          for (int lane = 0; lane < lanes::kWidth; ++lane)
            if (lanes::Lane(S[b], lane))
            {
              packedIn[count] = controls[b][i].fm.phase[lane];
              packedDepth[count] = controls[b][i].depth[lane];
              ++count;
            }
    for (int k = count; k < count + kInterleave * lanes::kWidth; ++k)
    {
      packedIn[k] = 0.0;
      packedDepth[k] = 0.0;
    }
    PackedFmRatios(packedIn, packedDepth, packedG, count);
    int taken = 0;
    for (int i = 0; i < n; ++i)
      for (int b = 0; b < kBatch; ++b)
      {
        Lanes r(1.0);
        if (alone[b])
          r = Select(lanes::OnlyLane(kAloneLane), Lanes(packedG[taken++]), r);
        else
          for (int lane = 0; lane < lanes::kWidth; ++lane)
            if (lanes::Lane(S[b], lane))
              r = Select(lanes::OnlyLane(lane), Lanes(packedG[taken++]), r);
        VoiceControls& v = controls[b][i];
        if (fmMode == kFmOsc1)
          v.f1 = v.f1 * r;
        else
          v.f2 = v.f2 * r;
      }
  }

  bool anySounding[kBatch];
  for (int b = 0; b < kBatch; ++b)
  {
    anySounding[b] = lanes::Any(S[b]);
    if constexpr (kLoneLane >= 0)
    {
      loneState[b].Load(V, group[b] * lanes::kWidth, kLoneLane);
      lone[b] = &loneState[b];
    }
  }
  for (int i = 0; i < n; ++i)
  {
    const SampleShared one = SharedAt(sh, i, dt);
    for (int b = 0; b < kBatch; ++b)
    {
      sounding[i][group[b]] = anySounding[b];
      if (anySounding[b])
        SoundOf<kShape>(G[b], controls[b][i], coefficients[b][i], one, kind[b], plan[b], lone[b])
            .Store(out[i] + group[b] * lanes::kWidth);
    }
  }
  for (int b = 0; b < kBatch; ++b)
  {
    G[b].template Store<(kShape & kHeldShape) != 0>(V, group[b] * lanes::kWidth, kind[b].current);
    if (lone[b])
      lone[b]->Store(V);
  }
  return true;
}

// RenderGroupsStagedShaped with the code built for held notes where they
// are held (staged patches share no coefficient).
template <int kBatch, int kLoneLane = -1>
bool RenderGroupsStaged(VoiceLanes& V, const int* groups, const GroupPlan* plans, const GroupKinds* kinds,
                        ChunkShared& sh, const double* p, double dt, int n, double (*out)[kLaneVoices],
                        bool (*sounding)[kLaneVoices / lanes::kWidth], bool memoShared, unsigned shape)
{
  if (shape & kHeldShape)
    return RenderGroupsStagedShaped<kBatch, kLoneLane, kHeldShape>(V, groups, plans, kinds, sh, p, dt, n, out, sounding,
                                                                   memoShared);
  return RenderGroupsStagedShaped<kBatch, kLoneLane, 0>(V, groups, plans, kinds, sh, p, dt, n, out, sounding,
                                                        memoShared);
}

// One group with the voice in lane kLane alone in it.
template <int kLane>
void RenderGroupsAlone(VoiceLanes& V, const int* groups, const GroupPlan* plans, const GroupKinds* kinds,
                       ChunkShared& sh, const double* p, double dt, int n, double (*out)[kLaneVoices],
                       bool (*sounding)[kLaneVoices / lanes::kWidth], bool staged, unsigned shape)
{
  if constexpr (kLoneVoices)
  {
    if (!staged || !RenderGroupsStaged<1, kLane>(V, groups, plans, kinds, sh, p, dt, n, out, sounding, false, shape))
      RenderGroups<1, kLane>(V, groups, plans, kinds, sh, p, dt, n, out, sounding, shape);
  }
}

} // namespace

namespace
{

constexpr int kGroups = kLaneVoices / lanes::kWidth;

// The plans of a span's groups: the kinds of their waveforms, their plans,
// whether each is held, and the lanes awake when they were made.
struct SpanPlans
{
  GroupKinds kinds[kGroups];
  GroupPlan plans[kGroups];
  bool held[kGroups];
  unsigned awake[kGroups];
};
static_assert(sizeof(SpanPlans) <= KernelPlans::kBytes && alignof(SpanPlans) <= alignof(KernelPlans) &&
              std::is_trivially_copyable_v<SpanPlans>);

// A span's plans hold for the spans after it as they hold within it: only the
// kernel has changed the voices since, and that makes a plan stale only the
// one way the kernel follows (an attack or a release that ends, a smoothing
// that arrives, a voice that falls asleep). So they are kept, and made anew
// once kReplanFrames have rendered with them (a stale plan takes slower
// paths), or when anything else has changed the state (EngineState::Changed)
// or a voice is awake that was not.
constexpr int kReplanFrames = 256;

// This kernel's mark on the plans it keeps: each build's own object.
const char kPlanner = 0;

// What a plan decides holds (a step that leaves a value as it is) is decided
// under the floating-point mode it was made in: flushing denormals or not.
unsigned FlushingMode()
{
  return _mm_getcsr() & 0x8040u;
}

// The kept plans, where they still hold for a span of `frames`; else null.
const SpanPlans* KeptPlans(KernelPlans& kept, const unsigned* awakeLanes, int frames)
{
  if (kept.owner != &kPlanner || kept.frames >= kReplanFrames || kept.mode != FlushingMode())
    return nullptr;
  // KeepPlans made this kernel's record in the bytes.
  const SpanPlans* const plans = std::launder(reinterpret_cast<const SpanPlans*>(kept.bytes));
  for (int gr = 0; gr < kGroups; ++gr)
    if ((awakeLanes[gr] & ~plans->awake[gr]) != 0)
      return nullptr;
  kept.frames += frames;
  return plans;
}

const SpanPlans* KeepPlans(KernelPlans& kept, const SpanPlans& plans, int frames)
{
  const SpanPlans* const record = new (kept.bytes) SpanPlans(plans);
  kept.owner = &kPlanner;
  kept.frames = frames;
  kept.mode = FlushingMode();
  return record;
}

} // namespace

void ORBISYN_KERNEL_NAME(EngineState& st, RandomRun& run, double* left, double* right, int begin, int end, int nFrames)
{
  const double dt = st.dt;
  const double* const P = st.paramValues;
  VoiceLanes& V = st.voices;

  // No message is due inside the span, so what depends only on parameters and
  // on which voices are awake holds for the whole span.
  // A group of lanes whose voices all sleep stays asleep for the span: its
  // voices return 0 and change nothing, so it is not run at all.
  // The lanes of each group whose voices are awake.
  bool groupAwake[kGroups];
  unsigned awakeLanes[kGroups];
  bool awake = false;
  for (int gr = 0; gr < kGroups; ++gr)
  {
    awakeLanes[gr] = 0;
    for (int i = 0; i < lanes::kWidth; ++i)
      if (!Asleep(V, gr * lanes::kWidth + i))
        awakeLanes[gr] |= 1u << i;
    groupAwake[gr] = awakeLanes[gr] != 0;
    awake = awake || groupAwake[gr];
  }
  if (!awake)
  {
    RenderSleepingSpan(st, run, left, right, begin, end, nFrames);
    return;
  }

  // The vibrato reaches a voice only through these three amounts; with all
  // three 0 its value changes no bit of any voice.
  const bool vibratoHeard = P[kVibratoAmount] != 0.0 || P[kVibratoFm] != 0.0 || P[kVibratoCutoff] != 0.0;
  const bool cutoffShared = CutoffShared(P);
  const bool smoothing = !SmoothingsAtRest(st);
  const bool staged = StagedPatch(P);

  // Each awake group is planned once for the span. Within a span a plan
  // can only grow stale one way: an attack or a release that ends, a glide,
  // a split copy or the filter mix that arrives, a fade that ends. The
  // kernel still follows each lane's own stage and fade, and anything
  // arrived stays so, so the plan of the span's start holds for all of it.
  int awakeGroups[kGroups];
  int awakeCount = 0;
  for (int gr = 0; gr < kGroups; ++gr)
    if (groupAwake[gr])
      awakeGroups[awakeCount++] = gr;
  const SpanPlans* kept = KeptPlans(st.plans, awakeLanes, end - begin);
  if (!kept)
  {
    SpanPlans span{};
    for (int gr = 0; gr < kGroups; ++gr)
    {
      span.awake[gr] = awakeLanes[gr];
      if (groupAwake[gr])
      {
        span.kinds[gr] = KindsOf(V, gr * lanes::kWidth);
        span.plans[gr] = PlanGroup(V, gr * lanes::kWidth, P, dt, awakeLanes[gr]);
        span.held[gr] = Held(V, gr * lanes::kWidth, awakeLanes[gr], span.plans[gr]);
      }
    }
    kept = KeepPlans(st.plans, span, end - begin);
  }
  const GroupKinds* const kinds = kept->kinds;
  const GroupPlan* const plans = kept->plans;
  const bool* const held = kept->held;
  const int32_t fmMode = static_cast<int32_t>(P[kFmMode]);
  const bool fm = fmMode == kFmOsc1 || fmMode == kFmOsc2;

  // The parameters the voices read, copied where the voices' own writes
  // cannot reach them, so that they stay in registers. The two smoothed ones
  // reach the voices through the shared pass only.
  double p[kNumParameters];
  for (int i = 0; i < kNumParameters; ++i)
    p[i] = P[i];
  const double masterVolume = P[kMasterVolume];

  double lastMix = st.weighedMix;
  double mix1 = st.mix1;
  double mix2 = st.mix2;
  ChunkShared sh;
  alignas(64) double out[kChunk][kLaneVoices];
  bool groupSounding[kChunk][kGroups];
  for (int c0 = begin; c0 < end; c0 += kChunk)
  {
    const int n = end - c0 < kChunk ? end - c0 : kChunk;
    sh.filterShared = 0;

    // What every voice shares: the walks of the whole chunk in one call;
    // then its sines, several registers side by side.
    AdvanceSharedWalks(st, run, c0, n, nFrames, smoothing, sh.walks);
    double* const driftPhase = sh.walks.driftPhase;
    double* const vibratoPhase = sh.walks.vibratoPhase;
    using Side = lanes::LanesN<kSharedInterleave>;
    constexpr int kStep = kSharedInterleave * lanes::kWidth;
    // The padding up to a whole step, in whole registers: the loads below
    // would wait for narrower stores to reach the cache.
    const int whole = (n + kWidestLanes - 1) / kWidestLanes * kWidestLanes;
    for (int j = whole; j < (n + kStep - 1) / kStep * kStep; j += lanes::kWidth)
      for (double* padded : {driftPhase, vibratoPhase, sh.walks.cutoff, sh.walks.mix})
        Lanes(0.0).Store(padded + j);
    for (int j = 0; j < n; j += kStep)
    {
      Side phase, cutoff;
      for (int r = 0; r < kSharedInterleave; ++r)
      {
        phase.part[r] = Lanes::Load(driftPhase + j + r * lanes::kWidth);
        cutoff.part[r] = Lanes::Load(sh.walks.cutoff + j + r * lanes::kWidth);
      }
      const Side k = Side(1.0) + EngineMath::Sine(phase) * Side(0.001);
      Side vibrato(0.0);
      if (vibratoHeard)
      {
        for (int r = 0; r < kSharedInterleave; ++r)
          phase.part[r] = Lanes::Load(vibratoPhase + j + r * lanes::kWidth);
        vibrato = EngineMath::Sine(Side(Oscillator::kTwoPi) * phase);
      }
      for (int r = 0; r < kSharedInterleave; ++r)
      {
        k.part[r].Store(sh.k + j + r * lanes::kWidth);
        vibrato.part[r].Store(sh.vibrato + j + r * lanes::kWidth);
      }
      if (cutoffShared)
      {
        const Side cs = k * cutoff;
        const auto coefficients = FilterCoefficient(cs, Side(dt), Side(P[kFilterResonance]));
        for (int r = 0; r < kSharedInterleave; ++r)
        {
          // Shared where the argument is a number other than 0: c - c is
          // +0 for every finite c, NaN for infinities and NaN.
          const Lanes c = cs.part[r];
          const Mask usable = (c != Lanes(0.0)) & ((c - c) == Lanes(0.0));
          sh.filterShared |= lanes::BitsOf(usable) << (j + r * lanes::kWidth);
          cs.part[r].Store(sh.c + j + r * lanes::kWidth);
          coefficients.g.part[r].Store(sh.g + j + r * lanes::kWidth);
          coefficients.q.part[r].Store(sh.q + j + r * lanes::kWidth);
        }
      }
    }
    // Whether every sample of the chunk shares its filter coefficient.
    const uint32_t chunkSamples = n == kChunk && kChunk == 32 ? ~0u : (1u << n) - 1u;
    const bool allShared = cutoffShared && !fm && (sh.filterShared & chunkSamples) == chunkSamples;
    for (int i = 0; i < n; ++i)
    {
      const double m = sh.walks.mix[i];
      if (!(m == lastMix)) // the smoothed mix stands still once it has arrived
      {
        lastMix = m;
        mix1 = m < 0.99 ? std::sqrt(1.0 - m) : 0.0;
        mix2 = m > 0.01 ? std::sqrt(m) : 0.0;
      }
      sh.mix1[i] = mix1;
      sh.mix2[i] = mix2;
    }
    // At a sample that shares no coefficient the first group that filters
    // computes its own, and the groups after it take it where their cutoff
    // arguments are the same (equal velocities through a routing, say). The
    // loop built for shared coefficients never looks at the memo.
    if (!allShared)
      for (int i = 0; i < n; ++i)
        sh.memo[i].valid = false;

    // The awake groups across the chunk, two at a time, in stages where
    // each group computes sines and powers of its own.
    for (int a = 0; a < awakeCount; a += 2)
    {
      const bool pairHeld = held[awakeGroups[a]] && (awakeCount - a < 2 || held[awakeGroups[a + 1]]);
      const unsigned shape = (pairHeld ? kHeldShape : 0u) | (allShared ? kSharedShape : 0u);
      if (awakeCount - a >= 2)
      {
        if (!staged ||
            !RenderGroupsStaged<2>(V, awakeGroups + a, plans, kinds, sh, p, dt, n, out, groupSounding, true, shape))
          RenderGroups<2>(V, awakeGroups + a, plans, kinds, sh, p, dt, n, out, groupSounding, shape);
      }
      else
      {
        // A voice alone: its lane a constant of the code, so that the paths
        // of full groups pay nothing for it.
        switch (awakeCount == 1 ? LoneVoiceLane(V, awakeGroups[a] * lanes::kWidth, p, sh.walks.mix[0]) : -1)
        {
        case 0:
          RenderGroupsAlone<0>(V, awakeGroups + a, plans, kinds, sh, p, dt, n, out, groupSounding, staged, shape);
          break;
        case 1:
          RenderGroupsAlone<1>(V, awakeGroups + a, plans, kinds, sh, p, dt, n, out, groupSounding, staged, shape);
          break;
        case 2:
          RenderGroupsAlone<2>(V, awakeGroups + a, plans, kinds, sh, p, dt, n, out, groupSounding, staged, shape);
          break;
        case 3:
          RenderGroupsAlone<3>(V, awakeGroups + a, plans, kinds, sh, p, dt, n, out, groupSounding, staged, shape);
          break;
        default:
          if (!staged || !RenderGroupsStaged<1>(V, awakeGroups + a, plans, kinds, sh, p, dt, n, out, groupSounding,
                                                awakeCount > 1, shape))
            RenderGroups<1>(V, awakeGroups + a, plans, kinds, sh, p, dt, n, out, groupSounding, shape);
        }
      }
    }

    // The voices' outputs in voice order, leaving out those of the groups
    // with no sounding voice, which are +0: the sum starts at +0, so it is
    // never -0 (an exact cancellation gives +0), and adding a zero of either
    // sign to anything but -0 changes no bit. Whole groups are added, in
    // code the compiler unrolls: leaving out the lanes asleep costs more
    // than their additions.
    for (int i = 0; i < n; ++i)
    {
      double sum = 0.0;
      for (int gr = 0; gr < kGroups; ++gr)
        if (groupAwake[gr] && groupSounding[i][gr])
          for (int v = gr * lanes::kWidth; v < (gr + 1) * lanes::kWidth; ++v)
            sum = sum + out[i][v];
      const double value = sum * masterVolume;
      right[c0 + i] = value;
      left[c0 + i] = value;
    }
  }
  st.weighedMix = lastMix;
  st.mix1 = mix1;
  st.mix2 = mix2;
}

#define ORBISYN_KERNEL_JOIN2(a, b) a##b
#define ORBISYN_KERNEL_JOIN(a, b) ORBISYN_KERNEL_JOIN2(a, b)
void ORBISYN_KERNEL_JOIN(ORBISYN_KERNEL_NAME, Maths)(const double* x, int n, double* sine, double* power,
                                                     double* fiveQuarters)
{
  for (int i = 0; i + lanes::kWidth <= n; i += lanes::kWidth)
  {
    const Lanes a = Lanes::Load(x + i);
    EngineMath::Sine(a).Store(sine + i);
    EngineMath::SemitonePower(a).Store(power + i);
    EngineMath::PowFiveQuarters(a).Store(fiveQuarters + i);
  }
}
#undef ORBISYN_KERNEL_JOIN
#undef ORBISYN_KERNEL_JOIN2

} // namespace engine
