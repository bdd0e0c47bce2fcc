// The voice record on its own, reading a working-value array as the plug-in keeps it.

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/ParameterNumbers.h"
#include "engine/Voice.h"

using namespace engine;

namespace
{

constexpr double kDt = 1.0 / 44100.0;

// Working values of the default parameters, as the plug-in holds them after
// the host has opened it (times reversed into rates).
struct WorkingValues
{
  double P[kNumParameters] = {};
  WorkingValues()
  {
    P[kOsc1Wave] = kSaw;
    P[kOsc2Wave] = kSaw;
    P[kOscMix] = 0.0;
    P[kFilterCutoff] = 8000;
    P[kVolEnvA] = 1000;
    P[kVolEnvD] = 2.5;
    P[kVolEnvS] = 1;
    P[kVolEnvR] = 75.5;
    P[kModEnvA] = 2.5;
    P[kModEnvD] = 2.5;
    P[kModEnvS] = 0.5;
    P[kModEnvR] = 2.5;
    P[kVibratoFrequency] = 4;
    P[kVibratoDelay] = 1000;
    P[kVoiceMode] = 2;
    P[kGlideSpeed] = 1000;
    P[kMasterVolume] = 0.25;
  }
};

class VoiceTest : public ::testing::Test
{
protected:
  WorkingValues w;
  double* P = w.P;

  // A voice with both oscillators on the waveform parameters' values.
  Voice Make()
  {
    Voice v(P);
    v.osc1.waveform = v.osc1Split.waveform = static_cast<uint32_t>(P[kOsc1Wave]);
    v.osc2.waveform = v.osc2Split.waveform = static_cast<uint32_t>(P[kOsc2Wave]);
    return v;
  }

  static void Play(Voice& v, int note, double frequency, double velocity = 0.5)
  {
    v.note = note;
    v.targetFrequency = v.frequency = frequency;
    v.velocity = velocity;
    v.Start();
  }

  static void Run(Voice& v, int samples, double vibrato = 0.0, double drift = 0.0)
  {
    for (int i = 0; i < samples; ++i)
      v.Process(kDt, vibrato, drift);
  }
};

TEST_F(VoiceTest, ANewVoiceIsIdleAtItsInitialValues)
{
  Voice v(P);
  EXPECT_EQ(v.paramValues, P);
  EXPECT_EQ(v.note, 69);
  EXPECT_EQ(v.targetFrequency, 440.0);
  EXPECT_EQ(v.frequency, 440.0);
  EXPECT_EQ(v.pitchBend, 1.0);
  EXPECT_EQ(v.velocity, 0.0);
  EXPECT_EQ(v.osc1Ratio, 1.0);
  EXPECT_EQ(v.osc2SplitDetune, 1.0);
  EXPECT_EQ(v.volumeEnvelope.stage, kIdle);
  EXPECT_TRUE(v.IsReleased());
  EXPECT_EQ(v.VolumeOutput(), 0.0);
}

TEST_F(VoiceTest, AnIdleVoiceOnlyAdvancesItsEnvelopes)
{
  Voice v = Make();
  v.targetFrequency = 880.0; // a glide that must not move
  v.Release();
  P[kOsc1Split] = 0.01;
  P[kFilterEnabled] = 1;
  EXPECT_EQ(v.Process(kDt, 1.0, 0.0005), 0.0);
  EXPECT_EQ(v.volumeEnvelope.stage, kIdle); // a release from 0 ends at once
  EXPECT_EQ(v.modEnvelope.stage, kIdle);
  EXPECT_EQ(v.frequency, 440.0);
  EXPECT_EQ(v.osc1.phase, 0.0);
  EXPECT_EQ(v.osc1SplitMix, 0.0);
  EXPECT_EQ(v.filterMix, 0.0);
  EXPECT_EQ(v.fmOscillator.phase, 0.0);
}

TEST_F(VoiceTest, StartingASilentVoiceResetsPhasesLevelsAndSwitches)
{
  Voice v = Make();
  for (Oscillator* o : {&v.fmOscillator, &v.osc1, &v.osc1Split, &v.osc2, &v.osc2Split})
  {
    o->phase = 0.6;
    o->SetWaveform(o->waveform);
  }
  v.volumeEnvelope.value = 0.4; // velocity 0 with full sensitivity: silent all the same
  P[kVolEnvV] = 1;
  v.modEnvelope.value = 0.3;
  P[kOsc1Split] = -0.01;
  P[kOsc2Split] = 0.02;
  P[kFilterEnabled] = 1;
  v.Start();
  for (Oscillator* o : {&v.fmOscillator, &v.osc1, &v.osc2, &v.osc2Split})
  {
    EXPECT_EQ(o->phase, 0.0);
    EXPECT_FALSE(o->fading);
    EXPECT_EQ(o->fade, 1.0);
  }
  EXPECT_EQ(v.osc1Split.phase, 0.33); // a negative split starts the copy ahead
  EXPECT_EQ(v.volumeEnvelope.value, 0.0);
  EXPECT_EQ(v.modEnvelope.value, 0.0);
  EXPECT_EQ(v.osc1SplitMix, 1.0);
  EXPECT_EQ(v.osc2SplitMix, 1.0);
  EXPECT_EQ(v.filterMix, 1.0);
  EXPECT_EQ(v.volumeEnvelope.stage, kAttack);
  EXPECT_EQ(v.modEnvelope.stage, kAttack);
  EXPECT_EQ(v.delayEnvelope.stage, kAttack);
}

TEST_F(VoiceTest, RestartingASoundingVoiceOnlyRestartsItsEnvelopes)
{
  Voice v = Make();
  Play(v, 60, 261.6);
  Run(v, 500);
  v.Release();
  Run(v, 10);
  const double phase = v.osc1.phase, level = v.volumeEnvelope.value;
  v.velocity = 0.9;
  v.Start();
  EXPECT_EQ(v.osc1.phase, phase);
  EXPECT_EQ(v.volumeEnvelope.value, level);
  EXPECT_EQ(v.volumeEnvelope.stage, kAttack);
}

TEST_F(VoiceTest, VelocitySensitivityWeighsTheVolumeEnvelope)
{
  Voice v = Make();
  v.velocity = 0.25;
  v.volumeEnvelope.value = 0.8;
  P[kVolEnvV] = 0;
  EXPECT_EQ(v.VolumeOutput(), 0.8);
  P[kVolEnvV] = 1;
  EXPECT_EQ(v.VolumeOutput(), 0.25 * 0.8);
}

TEST_F(VoiceTest, GlideIsAOnePoleStepTowardTheTarget)
{
  Voice v = Make();
  Play(v, 69, 440.0);
  v.targetFrequency = 880.0;
  P[kGlideSpeed] = 10;
  v.Process(kDt, 0, 0);
  EXPECT_EQ(v.frequency, (880.0 - 440.0) * 10 * kDt + 440.0);
}

TEST_F(VoiceTest, TheMixSkipsAGroupWhoseShareFailsItsTest)
{
  for (double m : {0.99, 0.995, 1.0})
  {
    P[kOscMix] = m;
    Voice v = Make();
    Play(v, 69, 440.0);
    Run(v, 10);
    EXPECT_EQ(v.osc1.phase, 0.0) << m;
    EXPECT_GT(v.osc2.phase, 0.0) << m;
  }
  for (double m : {0.0, 0.01})
  {
    P[kOscMix] = m;
    Voice v = Make();
    Play(v, 69, 440.0);
    Run(v, 10);
    EXPECT_GT(v.osc1.phase, 0.0) << m;
    EXPECT_EQ(v.osc2.phase, 0.0) << m;
  }
}

TEST_F(VoiceTest, AnEvenMixGivesEachGroupTheWeightRootHalf)
{
  P[kOscMix] = 0.0;
  Voice one = Make();
  P[kOscMix] = 0.5;
  Voice both = Make();
  // Each voice reads P when processing, so run them one sample at a time.
  double wOne[64], wBoth[64];
  Play(one, 69, 440.0);
  Play(both, 69, 440.0);
  for (int i = 0; i < 64; ++i)
  {
    P[kOscMix] = 0.0;
    wOne[i] = one.Process(kDt, 0, 0);
    P[kOscMix] = 0.5;
    wBoth[i] = both.Process(kDt, 0, 0);
    ASSERT_NEAR(wBoth[i], 2 * std::sqrt(0.5) * wOne[i], 1e-14);
  }
}

TEST_F(VoiceTest, SplitCopiesRunAtTheDetuneFactors)
{
  P[kOsc1Split] = -0.02;
  Voice v = Make();
  v.SetOsc1Split(P[kOsc1Split]);
  EXPECT_EQ(v.osc1Detune, 1 - 0.02);
  EXPECT_EQ(v.osc1SplitDetune, 1 / (1 - 0.02));
  Play(v, 69, 440.0);
  v.Process(kDt, 0, 0);
  EXPECT_EQ(v.osc1.increment, kDt * (440.0 * (1 - 0.02)));
  EXPECT_EQ(v.osc1Split.increment, kDt * (440.0 * (1 / (1 - 0.02))));
  EXPECT_EQ(v.osc1Split.phase, 0.33 + v.osc1Split.increment);
}

TEST_F(VoiceTest, NoiseHasNoSplitCopy)
{
  P[kOsc1Wave] = kNoise;
  P[kOsc1Split] = 0.01;
  Voice v = Make();
  Play(v, 69, 440.0);
  EXPECT_EQ(v.osc1SplitMix, 1.0); // the start does not look at the waveform
  v.Process(kDt, 0, 0);
  EXPECT_EQ(v.osc1SplitMix, (0.0 - 1.0) * 100 * kDt + 1.0);
  Run(v, 4410);
  EXPECT_LT(v.osc1SplitMix, 0.01);
  const double noiseState = v.osc1Split.noiseState;
  Run(v, 10);
  EXPECT_EQ(v.osc1Split.noiseState, noiseState); // no longer processed
}

TEST_F(VoiceTest, PositiveVibratoReachesOscillatorTwoOnlyNegativeBoth)
{
  P[kOscMix] = 0.5;
  for (double amount : {0.05, -0.05})
  {
    P[kVibratoAmount] = amount;
    P[kFmMode] = kFmOsc2; // the modulator shows oscillator 1's frequency
    Voice v = Make();
    Play(v, 69, 440.0);
    Run(v, 1000, 1.0); // the delay envelope has risen to 1
    ASSERT_EQ(v.delayEnvelope.value, 1.0);
    const double w = std::fabs(amount) * 1.0 + 1.0;
    EXPECT_EQ(v.fmOscillator.increment, kDt * (amount < 0 ? 440.0 * w : 440.0)) << amount;
    EXPECT_EQ(v.osc1.increment, v.fmOscillator.increment) << amount;
    EXPECT_EQ(v.osc2.increment, kDt * (w * 440.0)) << amount;
  }
}

TEST_F(VoiceTest, FmSwingsTheModulatedOscillatorByTheDepthInSemitones)
{
  P[kOscMix] = 0.5;
  P[kFmCoarse] = 12;
  for (int mode : {kFmOsc1, kFmOsc2})
  {
    P[kFmMode] = mode;
    Voice v = Make();
    Play(v, 69, 100.0);
    double low = 1e9, high = 0;
    for (int i = 0; i < 441; ++i)
    {
      v.Process(kDt, 0, 0);
      const double modulated = (mode == kFmOsc1 ? v.osc1.increment : v.osc2.increment) / (kDt * 100.0);
      const double plain = (mode == kFmOsc1 ? v.osc2.increment : v.osc1.increment) / (kDt * 100.0);
      ASSERT_NEAR(plain, 1.0, 1e-12);
      ASSERT_NEAR(v.fmOscillator.increment, kDt * 100.0, 1e-15);
      low = std::min(low, modulated);
      high = std::max(high, modulated);
    }
    EXPECT_NEAR(high / std::pow(1.0595, 12), 1.0, 1e-3) << mode;
    EXPECT_NEAR(low / std::pow(1.0595, -12), 1.0, 1e-3) << mode;
  }
  P[kFmMode] = kFmOff;
  Voice off = Make();
  Play(off, 69, 100.0);
  Run(off, 10);
  EXPECT_EQ(off.fmOscillator.phase, 0.0);
}

// With the filter states at 0, one filter step leaves filterBand = input * g,
// and an unfiltered twin voice shows the input.
struct CoefficientCase
{
  double cutoff;
  double g;
};

class VoiceFilterCoefficient : public VoiceTest, public ::testing::WithParamInterface<CoefficientCase>
{
};

TEST_P(VoiceFilterCoefficient, IsClampedToTheRange)
{
  P[kFilterCutoff] = GetParam().cutoff;
  Voice dry = Make();
  P[kFilterEnabled] = 1;
  Voice wet = Make();
  Play(wet, 69, 440.0);
  P[kFilterEnabled] = 0;
  Play(dry, 69, 440.0);
  const double input = dry.Process(kDt, 0, 0);
  P[kFilterEnabled] = 1;
  wet.Process(kDt, 0, 0);
  EXPECT_NEAR(wet.filterBand / input, GetParam().g, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Cutoffs, VoiceFilterCoefficient,
                         ::testing::Values(CoefficientCase{-500.0, 0.01}, CoefficientCase{20.0, 0.01},
                                           CoefficientCase{1000.0, 2 * std::sin(std::numbers::pi * 1000.0 / 44100.0)},
                                           CoefficientCase{8000.0, 1.0}, CoefficientCase{30000.0, 1.0}),
                         [](const ::testing::TestParamInfo<CoefficientCase>& info)
                         { return "Case" + std::to_string(info.index); });

TEST_F(VoiceTest, ResonanceRingsAndTheSaturationBoundsTheFilter)
{
  P[kFilterEnabled] = 1;
  P[kFilterResonance] = 1;
  P[kFilterCutoff] = 440;
  P[kOsc1Wave] = kSquare;
  Voice v = Make();
  Play(v, 69, 440.0, 1.0); // the fundamental right on the resonance
  double peak = 0;
  for (int i = 0; i < 44100; ++i)
  {
    v.Process(kDt, 0, 0);
    peak = std::max(peak, std::fabs(v.filterLow));
  }
  EXPECT_GT(peak, 2.0); // well above the square's own level
  EXPECT_LE(peak, 9.46);
  // Half a second after the volume has reached 0 it still rings (the
  // saturation damps the loud part of the tail, the resonance the rest).
  P[kVolEnvR] = 1000;
  v.Release();
  Run(v, 22050);
  ASSERT_EQ(v.volumeEnvelope.stage, kIdle);
  double ring = 0;
  for (int i = 0; i < 200; ++i)
  {
    v.Process(kDt, 0, 0);
    ring = std::max(ring, std::fabs(v.filterLow));
  }
  EXPECT_GT(ring, 0.05); // without resonance the tail would be long gone
}

TEST_F(VoiceTest, DisablingTheFilterFreezesItsStates)
{
  P[kFilterEnabled] = 1;
  P[kFilterCutoff] = 500;
  Voice v = Make();
  Play(v, 69, 440.0);
  Run(v, 1000);
  P[kFilterEnabled] = 0;
  while (v.filterMix > 0.01)
    v.Process(kDt, 0, 0);
  const double band = v.filterBand, low = v.filterLow;
  ASSERT_NE(low, 0.0);
  v.Release();
  Run(v, 44100); // volume long at 0; the frozen filterLow keeps the voice running
  EXPECT_EQ(v.volumeEnvelope.stage, kIdle);
  EXPECT_EQ(v.filterBand, band);
  EXPECT_EQ(v.filterLow, low);
  EXPECT_LT(v.filterMix, 1e-6); // still smoothing: the voice is not idle
  P[kFilterEnabled] = 1;
  Run(v, 200000); // resumes from the frozen states and decays to exactly 0
  EXPECT_EQ(v.filterLow, 0.0);
}

// The filter tail must reach exactly 0, so that a released voice goes idle,
// with or without flush-to-zero and denormals-are-zero (the host callbacks
// turn both on).
class VoiceFilterTail : public VoiceTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(VoiceFilterTail, ReachesExactlyZeroAndTheVoiceGoesIdle)
{
  const unsigned saved = _mm_getcsr();
  if (GetParam())
    _mm_setcsr(saved | 0x8040); // FTZ | DAZ
  for (double cutoff : {20.0, 300.0, 8000.0})
  {
    P[kFilterEnabled] = 1;
    P[kFilterCutoff] = cutoff;
    P[kFilterResonance] = 0.5;
    P[kVolEnvR] = 1000;
    Voice v = Make();
    Play(v, 69, 440.0);
    Run(v, 4410);
    v.Release();
    int afterVolume = 0;
    int samples = 0;
    while ((v.VolumeOutput() != 0.0 || v.filterLow != 0.0) && samples < 2000000)
    {
      v.Process(kDt, 0, 0);
      ++samples;
      if (v.volumeEnvelope.stage == kIdle)
        ++afterVolume;
    }
    EXPECT_EQ(v.filterLow, 0.0) << cutoff;
    EXPECT_EQ(v.volumeEnvelope.stage, kIdle) << cutoff;
    if (cutoff < 1000)
    {
      EXPECT_GT(afterVolume, 1) << cutoff; // the tail outlives the volume envelope
    }
    const double phase = v.osc1.phase;
    EXPECT_EQ(v.Process(kDt, 0, 0), 0.0);
    EXPECT_EQ(v.osc1.phase, phase); // idle: nothing advances
  }
  _mm_setcsr(saved);
}

INSTANTIATE_TEST_SUITE_P(FlushToZero, VoiceFilterTail, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "FtzDaz" : "Plain"; });

} // namespace
