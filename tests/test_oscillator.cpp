// The oscillator record: waveforms, edge correction, phase wrap and fades.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "engine/Oscillator.h"

using namespace engine;

namespace
{

constexpr double kDt = 1.0 / 44100.0;

TEST(Oscillator, StartsSteadyOnASineAtPhaseZero)
{
  Oscillator o;
  EXPECT_EQ(o.previousWaveform, 7u);
  EXPECT_EQ(o.waveform, kSine);
  EXPECT_FALSE(o.fading);
  EXPECT_EQ(o.fade, 1.0);
  EXPECT_EQ(o.phase, 0.0);
  EXPECT_EQ(o.increment, 0.0);
  EXPECT_EQ(o.triangleState, 0.0);
  EXPECT_EQ(o.noiseState, 1900.0 / 99.0);
}

struct FirstSamples
{
  Waveform waveform;
  double expected[3];
};

class OscillatorFirstSamples : public ::testing::TestWithParam<FirstSamples>
{
};

// 441 Hz at 44.1 kHz is an increment of (about) 0.01: a phase equal to the
// increment lies outside the correction region, so no edge is corrected yet.
TEST_P(OscillatorFirstSamples, At441HzFromPhaseZero)
{
  Oscillator o;
  o.waveform = GetParam().waveform;
  for (double expected : GetParam().expected)
    EXPECT_NEAR(o.Process(kDt, 441.0), expected, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Waveforms, OscillatorFirstSamples,
                         ::testing::Values(FirstSamples{kSaw, {0.98, 0.96, 0.94}}, FirstSamples{kSquare, {1, 1, 1}},
                                           FirstSamples{kPulse, {1, 1, 1}},
                                           FirstSamples{kSine,
                                                        {std::sin(2 * std::numbers::pi * 0.01),
                                                         std::sin(2 * std::numbers::pi * 0.02),
                                                         std::sin(2 * std::numbers::pi * 0.03)}}),
                         [](const ::testing::TestParamInfo<FirstSamples>& info)
                         { return "Waveform" + std::to_string(info.param.waveform); });

TEST(Oscillator, SquareIsExactlyOneOnItsFirstSamples)
{
  Oscillator o;
  o.waveform = kSquare;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(o.Process(kDt, 441.0), 1.0);
}

TEST(Oscillator, ZeroFrequencyStandsStillWithoutCorrection)
{
  Oscillator o;
  o.waveform = kSaw;
  o.phase = 0.0;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(o.Process(kDt, 0.0), 1.0); // 1 - 2 * 0, no division by the zero increment
  EXPECT_EQ(o.phase, 0.0);
  o.waveform = kSquare;
  EXPECT_EQ(o.Process(0.0, 1000.0), 1.0);
}

TEST(Oscillator, PhaseLandingOnOneStaysOne)
{
  Oscillator o;
  o.waveform = kSaw;
  o.phase = 0.5;
  EXPECT_EQ(o.Process(0.25, 2.0), 0.0); // phase 1: -1 plus a correction of 1
  EXPECT_EQ(o.phase, 1.0);
  o.Process(0.25, 2.0);
  EXPECT_EQ(o.phase, 0.5);
}

// The wrap must give the bits of subtracting 1 until the phase is at most 1.
TEST(Oscillator, LargeIncrementsWrapAsRepeatedSubtraction)
{
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> start(0.0, 1.0);
  std::exponential_distribution<double> cycles(0.05);
  for (int i = 0; i < 20000; ++i)
  {
    Oscillator o;
    o.phase = start(random);
    const double increment = i % 4 == 0 ? std::floor(cycles(random)) : cycles(random);
    double reference = o.phase + 1.0 * increment;
    while (reference > 1.0)
      reference -= 1.0;
    o.Process(1.0, increment);
    ASSERT_EQ(o.phase, reference) << "increment " << increment;
  }
}

TEST(Oscillator, NoiseStartsFromTheSeedAndRepeats)
{
  const double y = (19.19191919191919 + 19.0) * (19.19191919191919 + 19.0);
  const double first = (y - std::trunc(y)) - 0.5;
  Oscillator a, b;
  a.waveform = b.waveform = kNoise;
  EXPECT_EQ(a.Process(kDt, 440.0), first);
  EXPECT_EQ(b.Process(kDt, 1.0), first); // the frequency plays no part
  for (int i = 0; i < 10000; ++i)
  {
    const double va = a.Process(kDt, 440.0);
    ASSERT_EQ(va, b.Process(kDt, 440.0));
    ASSERT_GE(va, -0.5);
    ASSERT_LT(va, 0.5);
  }
}

TEST(Oscillator, TriangleSettlesToAboutOnePointTwoTwo)
{
  Oscillator o;
  o.waveform = kTriangle;
  for (int i = 0; i < 44100; ++i)
    o.Process(kDt, 220.0);
  double low = 0, high = 0;
  for (int i = 0; i < 441; ++i)
  {
    const double v = o.Process(kDt, 220.0);
    low = std::min(low, v);
    high = std::max(high, v);
  }
  EXPECT_NEAR(high, 1.22, 0.01);
  EXPECT_NEAR(low, -1.22, 0.01);
}

// Strong FM on a high note drives the increment far past 2 cycles per
// sample; the triangle must stay bounded there instead of running off to
// infinity and NaN, and keep the plain formula below that.
TEST(Oscillator, TriangleStaysBoundedAtAnyIncrement)
{
  for (const double cyclesPerSample : {0.5, 1.5, 2.0, 2.01, 3.7, 1000.0, 1.0e9})
  {
    Oscillator o;
    o.waveform = kTriangle;
    double peak = 0.0;
    for (int i = 0; i < 4096; ++i)
      peak = std::max(peak, std::fabs(o.Process(kDt, cyclesPerSample / kDt)));
    EXPECT_TRUE(std::isfinite(peak)) << cyclesPerSample;
    EXPECT_LT(peak, 1.0e6) << cyclesPerSample;
  }
  // Below the limit the integrator follows the formula exactly.
  Oscillator o;
  o.waveform = kTriangle;
  o.phase = 0.1;
  o.triangleState = 0.3;
  const double increment = 1.5;
  const double v = o.Process(kDt, increment / kDt);
  const double pulse = o.Pulse(0.5);
  EXPECT_EQ(v, 5.0 * (pulse * o.increment + (1.0 - o.increment) * 0.3));
}

TEST(Oscillator, UnknownWaveformsAreSilent)
{
  Oscillator o;
  for (uint32_t w : {6u, 7u, 1000u})
  {
    o.waveform = w;
    EXPECT_EQ(o.Process(kDt, 440.0), 0.0);
  }
}

// A fade rises by 100 * dt per sample; on the sample it completes the new
// waveform sounds alone, and the one before it is still a blend.
TEST(Oscillator, WaveformFadeLastsTenMilliseconds)
{
  Oscillator o, saw, square;
  saw.waveform = kSaw;
  square.waveform = kSquare;
  o.waveform = kSaw;
  o.SetWaveform(kSquare);
  EXPECT_EQ(o.previousWaveform, kSaw);
  EXPECT_TRUE(o.fading);
  EXPECT_EQ(o.fade, 0.0);
  const double dt = 1.0 / 1000.0; // 10 samples of fade
  int samples = 0;
  double fade = 0.0;
  while (true)
  {
    fade = fade + 100.0 * dt;
    const bool last = fade >= 1.0;
    if (last)
      fade = 1.0;
    const double expected = saw.Process(dt, 37.0) * (1.0 - fade) + square.Process(dt, 37.0) * fade;
    ASSERT_EQ(o.Process(dt, 37.0), expected);
    ++samples;
    if (last)
      break;
  }
  EXPECT_NEAR(samples, 10, 1); // 10 ms, give or take the rounding of the sum
  EXPECT_FALSE(o.fading);
  EXPECT_EQ(o.fade, 1.0);
}

TEST(Oscillator, FadeFromTheInitialPreviousWaveformRisesFromSilence)
{
  Oscillator o, sine;
  o.fading = true;
  o.fade = 0.0;
  const double dt = 1.0 / 1000.0;
  for (int i = 1; i <= 5; ++i)
    EXPECT_NEAR(o.Process(dt, 50.0), sine.Process(dt, 50.0) * (0.1 * i), 1e-15);
}

TEST(Oscillator, SettingTheSameWaveformAgainRestartsTheFade)
{
  // Stateless waveforms sound unchanged; the triangle integrates twice per sample.
  Oscillator saw, steady;
  saw.waveform = steady.waveform = kSaw;
  saw.SetWaveform(kSaw);
  for (int i = 0; i < 600; ++i)
    ASSERT_NEAR(saw.Process(kDt, 300.0), steady.Process(kDt, 300.0), 1e-12);

  Oscillator tri, once;
  tri.waveform = once.waveform = kTriangle;
  tri.SetWaveform(kTriangle);
  tri.Process(kDt, 300.0);
  once.Process(kDt, 300.0);
  once.Evaluate(kTriangle); // a second integration step at the same phase
  EXPECT_EQ(tri.triangleState, once.triangleState);
}

TEST(Oscillator, SetWaveformDuringAFadeFadesOutTheIncomingOne)
{
  Oscillator o;
  o.waveform = kSaw;
  o.SetWaveform(kSquare);
  o.Process(kDt, 100.0);
  o.SetWaveform(kPulse);
  EXPECT_EQ(o.previousWaveform, kSquare);
  EXPECT_EQ(o.waveform, kPulse);
  EXPECT_EQ(o.fade, 0.0);
}

TEST(Oscillator, PolyBlepRegionsAreStrict)
{
  Oscillator o;
  o.increment = 0.25;
  EXPECT_EQ(o.PolyBlep(0.25), 0.0); // equal to the increment: outside
  EXPECT_EQ(o.PolyBlep(0.75), 0.0); // equal to 1 - increment: outside
  EXPECT_EQ(o.PolyBlep(0.0), -1.0); // 2x - x^2 - 1 at x = 0
  EXPECT_EQ(o.PolyBlep(0.125), 0.5 + 0.5 - 0.25 - 1.0);
  EXPECT_EQ(o.PolyBlep(1.0), 1.0); // x = 0 on the other side
  EXPECT_EQ(o.PolyBlep(0.875), 0.25 - 0.5 - 0.5 + 1.0);
  o.increment = 0.0;
  EXPECT_EQ(o.PolyBlep(0.0), 0.0);
  EXPECT_EQ(o.PolyBlep(1.0), 0.0);
}

TEST(Oscillator, PulseEdgesSitAtZeroAndAtTheWidth)
{
  Oscillator o;
  o.increment = 0.01;
  o.phase = 0.5;
  EXPECT_EQ(o.Pulse(0.5), 0.0); // equal to the width: low (-1), plus the falling edge's correction of 1
  o.phase = 0.3;
  EXPECT_EQ(o.Pulse(0.75), 1.0);
  o.phase = 0.8;
  EXPECT_EQ(o.Pulse(0.75), -1.0);
}

} // namespace
