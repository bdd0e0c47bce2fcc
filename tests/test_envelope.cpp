// The envelope record: stages, their hand-overs and the overshooting targets.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/Envelope.h"

using namespace engine;

namespace
{

// Time step of one sample at 44.1 kHz, about 22.7 microseconds; a rate times this is the fraction
// of the distance to the target covered per update.
constexpr double kDt = 1.0 / 44100.0;

// Sets stage and level directly, so a test can begin mid-envelope without running the earlier
// stages.
Envelope At(EnvelopeStage stage, double value)
{
  Envelope e;
  e.stage = stage;
  e.value = value;
  return e;
}

TEST(Envelope, StartsIdleAtZero)
{
  Envelope e;
  EXPECT_EQ(e.stage, kIdle);
  EXPECT_EQ(e.value, 0.0);
  // Nonzero rates and sustain show that an idle envelope ignores them all.
  e.Update(kDt, 1000, 1000, 0.5, 1000);
  EXPECT_EQ(e.stage, kIdle);
  EXPECT_EQ(e.value, 0.0);
}

TEST(Envelope, AttackEndsAtExactlyOneAndSustainOneHolds)
{
  Envelope e = At(kAttack, 0.0);
  int samples = 0;
  // The attack rate must stay above zero: at rate 0 the stage freezes and this loop would never
  // end.
  while (e.stage == kAttack)
  {
    e.Update(kDt, 1000, 2.5, 1.0, 75.5);
    ++samples;
  }
  EXPECT_EQ(e.stage, kDecay);
  EXPECT_EQ(e.value, 1.0);
  // From 0 an attack of rate a takes about ln(11) / a seconds.
  EXPECT_NEAR(samples * kDt, std::log(11.0) / 1000.0, 2 * kDt);
  // With sustain 1 the distance to the target is zero, so even 1000 decay steps must leave the
  // value at exactly 1.
  for (int i = 0; i < 1000; ++i)
    e.Update(kDt, 1000, 2.5, 1.0, 75.5);
  EXPECT_EQ(e.value, 1.0);
  EXPECT_EQ(e.stage, kDecay);
}

// Each step is checked against the value just before it, so rounding does not add up over the run.
// The factor is 1 - 50 / 44100, about 0.99887; a second of it leaves roughly e^-50, tiny but above
// zero.
TEST(Envelope, SustainZeroDecaysGeometricallyAndNeverEnds)
{
  Envelope e = At(kDecay, 1.0);
  const double rate = 50.0;
  for (int i = 0; i < 44100; ++i)
  {
    const double before = e.value;
    e.Update(kDt, 1000, rate, 0.0, 1000);
    ASSERT_NEAR(e.value, before * (1.0 - rate * kDt), 1e-15);
  }
  EXPECT_EQ(e.stage, kDecay);
  EXPECT_GT(e.value, 0.0);
}

// At rate 100 the initial gap of 0.5 shrinks by about e^-100 in one second, far below the
// tolerance.
TEST(Envelope, DecayFollowsTheSustainFromBelow)
{
  Envelope e = At(kDecay, 0.2);
  for (int i = 0; i < 44100; ++i)
    e.Update(kDt, 1, 100, 0.7, 1);
  EXPECT_NEAR(e.value, 0.7, 1e-9);
}

struct OneStep
{
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  EnvelopeStage stage;
  double value;
  double rate; // attack or release rate
  double dt;
  EnvelopeStage stageAfter;
  double valueAfter;
};

class EnvelopeOneStep : public ::testing::TestWithParam<OneStep>
{
};

TEST_P(EnvelopeOneStep, EndsOrFreezesInOneUpdate)
{
  const OneStep& c = GetParam();
  Envelope e = At(c.stage, c.value);
  // The one rate serves as both attack and release, whichever the row's stage uses.
  e.Update(c.dt, c.rate, 0.0, 0.5, c.rate);
  EXPECT_EQ(e.stage, c.stageAfter);
  EXPECT_EQ(e.value, c.valueAfter);
}

// AttackOvershootsAndIsClamped has rate * dt = 1, which lands on the target 1.1 in one step and
// must be cut to 1. AttackFromAbove ends even at rate 0, as the level is already past 1.
INSTANTIATE_TEST_SUITE_P(Cases, EnvelopeOneStep,
                         ::testing::Values(OneStep{"AttackFromOne", kAttack, 1.0, 1000, kDt, kDecay, 1.0},
                                           OneStep{"AttackFromAbove", kAttack, 1.05, 0, kDt, kDecay, 1.0},
                                           OneStep{"AttackOvershootsAndIsClamped", kAttack, 0.0, 100, 0.01, kDecay,
                                                   1.0},
                                           OneStep{"AttackRateZeroFreezes", kAttack, 0.3, 0, kDt, kAttack, 0.3},
                                           OneStep{"ReleaseFromZero", kRelease, 0.0, 75.5, kDt, kIdle, 0.0},
                                           OneStep{"ReleaseStepOfOne", kRelease, 0.8, 100, 0.01, kIdle, 0.0},
                                           OneStep{"ReleaseStepAboveOne", kRelease, 0.8, 1000, 0.01, kIdle, 0.0},
                                           OneStep{"ReleaseRateZeroFreezes", kRelease, 0.4, 0, kDt, kRelease, 0.4},
                                           OneStep{"UnknownStage", static_cast<EnvelopeStage>(7), 0.6, 1000, kDt,
                                                   static_cast<EnvelopeStage>(7), 0.6}),
                         [](const ::testing::TestParamInfo<OneStep>& info) { return std::string(info.param.name); });

// Falling from 1 towards -0.1, the distance shrinks from 1.1 to 0.1 at the zero crossing, a ratio
// of 11: about 1400 samples at rate 75.5.
TEST(Envelope, ReleaseFromOneTakesAboutLnElevenOverTheRate)
{
  Envelope e = At(kRelease, 1.0);
  int samples = 0;
  while (e.stage == kRelease)
  {
    e.Update(kDt, 1000, 1000, 1, 75.5);
    ++samples;
  }
  EXPECT_EQ(e.value, 0.0);
  EXPECT_NEAR(samples * kDt, std::log(11.0) / 75.5, 2 * kDt);
}

TEST(Envelope, ARestartResumesFromTheCurrentLevel)
{
  Envelope e = At(kRelease, 0.5);
  // Only the stage changes; the level stays at 0.5, so the next step gives about 0.5136 rather
  // than a jump to zero.
  e.stage = kAttack;
  e.Update(kDt, 1000, 1, 1, 1);
  // Compared exactly, so reordering this arithmetic could change the last bit and fail the test.
  EXPECT_EQ(e.value, (1.1 - 0.5) * 1000 * kDt + 0.5);
}

} // namespace
