// Parameter changes reaching the working values and the voices.

#include <gtest/gtest.h>

#include <cmath>

#include "Orbisyn.h"
#include "TestSupport.h"
#include "dsp/EngineMath.h"

using namespace engine;
using namespace framework;

namespace
{

// Checks what follows a change to a parameter's plain value: the form in which it lands in the
// working values, and how it spreads to the oscillators, detune ratios and envelopes of the eight
// voices. Set writes the value straight into the parameter and then calls ParameterChanged, which
// does the conversion; without that second step the working values would stay as they were. V
// returns a voice by value, so a result is a snapshot and has to be fetched again after a change.
class ParameterChanges : public ::testing::Test
{
protected:
  std::unique_ptr<Orbisyn> plug = test::MakePreparedPlugin();

  void Set(int id, double value)
  {
    plug->ParameterAt(id)->value = value;
    plug->ParameterChanged(id);
  }
  double Working(int id) const { return plug->ParamValues()[id]; }
  Voice V(int k) const { return plug->VoiceAt(k); }
};

TEST_F(ParameterChanges, DefaultsAfterOpeningGiveTheWorkingValues)
{
  EXPECT_EQ(Working(kVolEnvA), 1000.0);
  EXPECT_EQ(Working(kVolEnvD), 2.5);
  EXPECT_EQ(Working(kVolEnvR), 75.5);
  EXPECT_EQ(Working(kModEnvA), 2.5);
  EXPECT_EQ(Working(kVibratoDelay), 1000.0);
  EXPECT_EQ(Working(kGlideSpeed), 1000.0);
  EXPECT_EQ(Working(kVoiceMode), 2.0);
  EXPECT_EQ(Working(kMasterVolume), 0.25);
  EXPECT_EQ(Working(kOscMix), 0.0);
  EXPECT_EQ(Working(kFilterCutoff), 8000.0);
  EXPECT_EQ(plug->OscMixTarget(), 0.0);
  EXPECT_EQ(V(7).osc1Ratio, 1.0);
  EXPECT_EQ(V(7).osc1.waveform, kSaw);
  EXPECT_EQ(V(7).osc2Split.waveform, kSaw);
  EXPECT_EQ(V(7).fmOscillator.waveform, kSine);
}

struct WorkingCase
{
  int id;
  double value;
  double working;
};

// WithParamInterface only adds GetParam; TestWithParam would bring in a second Test base beside
// the fixture's own.
class WorkingValue : public ParameterChanges, public ::testing::WithParamInterface<WorkingCase>
{
};

TEST_P(WorkingValue, IsStoredInItsForm)
{
  Set(GetParam().id, GetParam().value);
  EXPECT_EQ(Working(GetParam().id), GetParam().working);
}

// Times are mirrored within their range, as minimum plus maximum minus value: 1000.5 - 998 = 2.5.
// kVibratoCutoff is squared with its sign kept, v * |v| / 8000, so 4000 gives 2000 and -2000 gives
// -500.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkingValue,
    ::testing::Values(WorkingCase{kVolEnvA, 0.5, 1000.0}, WorkingCase{kVolEnvD, 998, 2.5},
                      WorkingCase{kVolEnvR, 925, 75.5}, WorkingCase{kModEnvR, 1000, 0.5},
                      WorkingCase{kVibratoDelay, 0.1, 1000.0},
                      WorkingCase{kVibratoDelay, 1000, (1000.0 + 0.1) - 1000.0}, WorkingCase{kGlideSpeed, 1, 1000.0},
                      WorkingCase{kVibratoCutoff, 8000, 8000.0}, WorkingCase{kVibratoCutoff, 4000, 2000.0},
                      WorkingCase{kVibratoCutoff, -2000, -500.0}, WorkingCase{kVibratoCutoff, -8000, -8000.0},
                      WorkingCase{kVibratoCutoff, 0, 0.0}, WorkingCase{kVolEnvCutoff, 4000, 4000.0},
                      WorkingCase{kModEnvCutoff, -4000, -4000.0}, WorkingCase{kFilterResonance, 0.3, 0.3},
                      WorkingCase{kMasterVolume, 0.5, 0.5}),
    [](const ::testing::TestParamInfo<WorkingCase>& info)
    { return "Parameter" + std::to_string(info.param.id) + "Case" + std::to_string(info.index); });

TEST_F(ParameterChanges, MixAndCutoffWaitForTheRenderLoop)
{
  // The target is one minus the value, 1 - 0.25 = 0.75. Nothing is rendered in this test, so the
  // working value has no chance to move towards it.
  Set(kOscMix, 0.25);
  EXPECT_EQ(plug->OscMixTarget(), 0.75);
  EXPECT_EQ(Working(kOscMix), 0.0);
  Set(kFilterCutoff, 500);
  EXPECT_EQ(Working(kFilterCutoff), 8000.0);
}

TEST_F(ParameterChanges, TuningReachesEveryVoice)
{
  Set(kOsc1Coarse, 12);
  Set(kOsc1Fine, 0);
  Set(kOsc2Coarse, -24);
  Set(kOsc2Fine, 0.5);
  Set(kOsc1Split, 0.025);
  Set(kOsc2Split, -0.01);
  for (int k = 0; k < 8; ++k)
  {
    EXPECT_EQ(V(k).osc1Ratio, EngineMath::SemitonePower(12.0));
    EXPECT_EQ(V(k).osc2Ratio, EngineMath::SemitonePower(0.5 + -24.0));
    EXPECT_EQ(V(k).osc1Detune, 1 + 0.025);
    // The split partner gets the reciprocal, so the pair lies evenly around the pitch: 1.025
    // against about 0.9756.
    EXPECT_EQ(V(k).osc1SplitDetune, 1 / (1 + 0.025));
    EXPECT_EQ(V(k).osc2Detune, 1 - 0.01);
    EXPECT_EQ(V(k).osc2SplitDetune, 1 / (1 - 0.01));
  }
  // The division takes out the fine half semitone. At 1.0595 per semitone, 24 down give about
  // 0.2498, just under a true quarter.
  EXPECT_LT(V(0).osc2Ratio / std::pow(1.0595, 0.5), 0.25);
}

TEST_F(ParameterChanges, SettingTheSameWaveformRestartsTheFades)
{
  Set(kOscMix, 0.5);
  test::SendMidi(*plug, 0x90, 60, 100);
  test::Render(*plug, 2000); // voice 0 has played its fades from opening out
  // A fade still running from opening would make the checks after the next change pass without any
  // restart.
  ASSERT_FALSE(V(0).osc2.fading);
  Set(kOsc2Wave, kSaw);
  for (int k = 0; k < 8; ++k)
  {
    EXPECT_TRUE(V(k).osc2.fading);
    EXPECT_TRUE(V(k).osc2Split.fading);
    EXPECT_EQ(V(k).osc2.previousWaveform, kSaw);
    EXPECT_EQ(V(k).osc2.fade, 0.0);
  }
  EXPECT_FALSE(V(0).osc1.fading); // the other oscillator is left alone
  Set(kOsc1Wave, kNoise);
  EXPECT_EQ(V(3).osc1.waveform, kNoise);
  EXPECT_EQ(V(3).osc1Split.waveform, kNoise);
  EXPECT_EQ(V(3).osc1.previousWaveform, kSaw);
}

TEST_F(ParameterChanges, VoiceModeReleasesVoicesOneToSeven)
{
  Set(kVoiceMode, 0);
  for (int k = 0; k < 8; ++k)
    test::SendMidi(*plug, 0x90, 60 + k, 100);
  test::Render(*plug, 100);
  for (int k = 0; k < 8; ++k)
    ASSERT_FALSE(V(k).IsReleased()) << k;
  Set(kVoiceMode, 0); // the same mode: released all the same
  EXPECT_FALSE(V(0).IsReleased());
  for (int k = 1; k < 8; ++k)
  {
    EXPECT_EQ(V(k).volumeEnvelope.stage, kRelease) << k;
    EXPECT_EQ(V(k).modEnvelope.stage, kRelease) << k;
    EXPECT_EQ(V(k).delayEnvelope.stage, kRelease) << k;
  }
  // No note-off was sent, so the keys still count as held although seven voices are releasing.
  EXPECT_EQ(plug->HeldNotes().size(), 8u);
}

} // namespace
