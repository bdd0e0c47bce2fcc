// The render loop of a plug-in instance made directly, driven through the
// base's host operations, and of the built library for the float path.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Orbisyn.h"
#include "TestSupport.h"
#include "engine/DriftNoise.h"

using namespace engine;

namespace
{

// Renders notes through a plug-in instance and checks both the samples and the state left behind:
// parameter smoothing, envelopes, oscillator phases and the drift generator. A test usually sets
// plain values, queues MIDI events with a sample position, renders, then reads the voice or the
// working values. The drift generator is shared by all instances in the process, so the fixture
// resets it around each test and expected words are computed from a fresh state. The float
// comparison instead loads two separate copies of the library.
constexpr double kDt = 1.0 / 44100.0;

// Stores a plain value, not a normalised one, and then announces it. The value has to be written
// first, because the notification carries only the id.
void Set(Orbisyn& plug, int id, double value)
{
  plug.ParameterAt(id)->value = value;
  plug.ParameterChanged(id);
}

// Steps a generator of its own from the default state, so the process-wide one is not disturbed.
// Element n-1 is what DriftNoiseState().z must hold after n draws.
std::vector<uint32_t> Sequence(size_t count)
{
  RandomState s;
  std::vector<uint32_t> values(count);
  for (uint32_t& v : values)
    v = XorshiftStep(s);
  return values;
}

// Resets on both sides, so a test neither inherits drawn noise nor passes its own draws on to
// tests outside this fixture.
class RenderLoop : public ::testing::Test
{
protected:
  void SetUp() override { ResetDriftNoise(); }
  void TearDown() override { ResetDriftNoise(); }
};

TEST_F(RenderLoop, SilenceBeforeAnyNote)
{
  auto plug = test::MakePreparedPlugin();
  std::vector<double> right;
  const std::vector<double> left = test::Render(*plug, 4096, &right);
  for (size_t i = 0; i < left.size(); ++i)
  {
    ASSERT_EQ(left[i], 0.0) << i;
    ASSERT_EQ(right[i], 0.0) << i;
  }
}

class NoteAtPosition : public RenderLoop, public ::testing::WithParamInterface<int>
{
};

// The samples before position s must be exactly 0 and sample s itself must not be, which pins the
// onset to one sample; 0 and 511 are the two ends of the 512-sample render. The channels are
// compared bit by bit, so even 0.0 against -0.0 would fail.
TEST_P(NoteAtPosition, SoundsFromThatSampleOnBothChannelsAlike)
{
  const int s = GetParam();
  auto plug = test::MakePreparedPlugin();
  test::SendMidi(*plug, 0x90, 69, 100, s);
  std::vector<double> right;
  const std::vector<double> left = test::Render(*plug, 512, &right);
  for (int i = 0; i < s; ++i)
    ASSERT_EQ(left[i], 0.0) << i;
  EXPECT_NE(left[s], 0.0);
  for (size_t i = 0; i < left.size(); ++i)
    ASSERT_EQ(std::memcmp(&left[i], &right[i], sizeof(double)), 0) << i;
}

INSTANTIATE_TEST_SUITE_P(Positions, NoteAtPosition, ::testing::Values(0, 1, 137, 511),
                         [](const ::testing::TestParamInfo<int>& info)
                         { return "Sample" + std::to_string(info.param); });

// Zero and negative frame counts must both return without drawing noise, writing to the buffers or
// consuming the queued note, which stays pending for the next real block. The sevens would reveal
// any write.
TEST_F(RenderLoop, AnEmptyBlockChangesNothing)
{
  auto plug = test::MakePreparedPlugin();
  test::SendMidi(*plug, 0x90, 60, 100, 0);
  const RandomState before = DriftNoiseState();
  double left[4] = {7, 7, 7, 7}, right[4] = {7, 7, 7, 7};
  double* outputs[2] = {left, right};
  plug->RenderFromHost(outputs, 0);
  plug->RenderFromHost(outputs, -3);
  const RandomState after = DriftNoiseState();
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.z, before.z);
  EXPECT_EQ(plug->PendingMidi().Pending(), 1);
  EXPECT_EQ(plug->VoiceAt(0).volumeEnvelope.stage, kIdle);
  EXPECT_EQ(left[0], 7.0);
  EXPECT_EQ(right[3], 7.0);
}

TEST_F(RenderLoop, MasterVolumeZeroSilencesWhileEverythingAdvances)
{
  auto plug = test::MakePreparedPlugin();
  Set(*plug, kMasterVolume, 0.0);
  test::SendMidi(*plug, 0x90, 60, 100, 0);
  const std::vector<double> out = test::Render(*plug, 1000);
  for (double v : out)
    ASSERT_EQ(v, 0.0);
  // A muted output must not stop the voice: envelope and phase have moved on, so raising the
  // volume later would find the note in progress.
  EXPECT_GT(plug->VoiceAt(0).volumeEnvelope.value, 0.9);
  EXPECT_GT(plug->VoiceAt(0).osc1.phase, 0.0);
}

TEST_F(RenderLoop, StrongestFmOnHighTrianglesStaysFinite)
{
  // Every FM amount at its top sends the modulated frequency far past the
  // sample rate; the output must stay finite, and quiet again after release.
  auto plug = test::MakePreparedPlugin();
  Set(*plug, kOsc1Wave, kTriangle);
  Set(*plug, kOsc2Wave, kTriangle);
  Set(*plug, kOscMix, 0.5);
  Set(*plug, kOsc1Coarse, 24);
  Set(*plug, kOsc2Coarse, 24);
  Set(*plug, kFmCoarse, 48);
  Set(*plug, kFmFine, 1);
  Set(*plug, kVolEnvFm, 24);
  Set(*plug, kFilterEnabled, 1);
  for (int mode : {kFmOsc1, kFmOsc2})
  {
    Set(*plug, kFmMode, mode);
    test::SendMidi(*plug, 0x90, 127, 127);
    // The release comes at sample 8192 of 132300, leaving about 2.8 seconds for the tail to reach
    // exactly 0 before the next mode reuses the same instance.
    test::SendMidi(*plug, 0x80, 127, 0, 8192);
    const std::vector<double> out = test::Render(*plug, 3 * 44100);
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_TRUE(std::isfinite(out[i])) << "mode " << mode << ", sample " << i;
    EXPECT_EQ(out.back(), 0.0) << mode;
  }
}

TEST_F(RenderLoop, CutoffAndMixReachTheVoicesThroughTenMillisecondSmoothing)
{
  auto plug = test::MakePreparedPlugin();
  Set(*plug, kFilterCutoff, 1000.0);
  Set(*plug, kOscMix, 0.25);
  EXPECT_EQ(plug->ParamValues()[kFilterCutoff], 8000.0);
  EXPECT_EQ(plug->ParamValues()[kOscMix], 0.0);
  // The target is held inverted: a mix parameter of 0.25 becomes 1 - 0.25 = 0.75.
  EXPECT_EQ(plug->OscMixTarget(), 0.75);
  test::Render(*plug, 1);
  // One sample covers 100 * kDt, or 1/441, of the remaining distance: the cutoff goes from 8000 to
  // about 7984.1. The comparison is exact, so the order of the arithmetic matters.
  EXPECT_EQ(plug->ParamValues()[kFilterCutoff], (1000.0 - 8000.0) * 100.0 * kDt + 8000.0);
  EXPECT_EQ(plug->ParamValues()[kOscMix], 0.75 * 100.0 * kDt);
  test::Render(*plug, 440); // 10 ms in all
  // After 441 samples 1 - 1/e, about 63 percent, of the way is done, putting the cutoff near 3575.
  // The half-percent tolerance covers the gap between the stepped filter and the ideal
  // exponential.
  EXPECT_NEAR(plug->ParamValues()[kFilterCutoff], 8000.0 - 7000.0 * (1.0 - std::exp(-1.0)), 7000.0 * 0.005);
  EXPECT_NEAR(plug->ParamValues()[kOscMix], 0.75 * (1.0 - std::exp(-1.0)), 0.75 * 0.005);
}

TEST_F(RenderLoop, DriftKeepsThePitchWithinATenthOfAPercent)
{
  auto plug = test::MakePreparedPlugin();
  test::SendMidi(*plug, 0x90, 69, 100, 0);
  // Both start outside the possible range on the wrong side, so the first ratio replaces them.
  double low = 2, high = 0;
  for (int block = 0; block < 400; ++block)
  {
    test::Render(*plug, 441);
    const Voice& v = plug->VoiceAt(0);
    // Without drift the increment is kDt times the frequency and the ratio is 1. It is sampled
    // every 10 ms over 4 seconds.
    const double ratio = v.osc1.increment / (kDt * v.frequency);
    low = std::min(low, ratio);
    high = std::max(high, ratio);
  }
  EXPECT_GE(low, 0.999);
  EXPECT_LE(high, 1.001);
  EXPECT_GT(high - low, 1e-6); // it does wander
}

// The process-wide generator: a fresh sequence starts at the load-time words,
// every instance continues it, and each block takes exactly nFrames values.
TEST_F(RenderLoop, InstancesRenderingInTurnShareOneDriftSequence)
{
  auto a = test::MakePreparedPlugin();
  auto b = test::MakePreparedPlugin();
  const std::vector<uint32_t> expected = Sequence(1000);
  test::Render(*a, 1);
  EXPECT_EQ(DriftNoiseState().z, expected[0]);
  size_t drawn = 1;
  for (int frames : {10, 100, 0, 63, 64, 65, 129, 300})
  {
    // The parity of the running count picks the instance: b renders at counts 1, 11, 111 and 111
    // again, a at 174 and 238, b at 303 and a at 432, ending at 732 of the 1000 expected values.
    // The block of 0 frames must leave the last word unchanged.
    test::Render(drawn % 2 ? *b : *a, frames);
    drawn += static_cast<size_t>(frames);
    ASSERT_EQ(DriftNoiseState().z, expected[drawn - 1]) << frames;
  }
}

// No sample rate is ever given here, so the time step is 0: the note is taken and its envelope
// enters the attack but stays at 0, while five frames still draw five noise values.
TEST_F(RenderLoop, WithoutASampleRateNothingAdvancesButTheNoise)
{
  Orbisyn plug(nullptr);
  plug.OnHostOpen();
  test::SendMidi(plug, 0x90, 60, 100, 0);
  const std::vector<double> out = test::Render(plug, 5);
  EXPECT_EQ(plug.TimeStep(), 0.0);
  for (double v : out)
    EXPECT_EQ(v, 0.0);
  EXPECT_EQ(plug.VoiceAt(0).volumeEnvelope.stage, kAttack);
  EXPECT_EQ(plug.VoiceAt(0).volumeEnvelope.value, 0.0);
  EXPECT_EQ(DriftNoiseState().z, Sequence(5)[4]);
}

// Two copies of the library each have their own drift generator, starting at
// the load-time words, so one can render in double and the other in float
// from the same point of the sequence.
std::string CopyOfPlugin(const char* tag)
{
  // The tag keeps the two copies apart and the process id keeps test processes running at once
  // from sharing a file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("orbisyn-" + std::string(tag) + "-" + std::to_string(getpid()) + ".so");
  std::filesystem::copy_file(ORBISYN_PLUGIN_PATH, path, std::filesystem::copy_options::overwrite_existing);
  return path.string();
}

TEST(RenderLoopFloat, FloatPathIsTheDoublePathRounded)
{
  const std::string pathA = CopyOfPlugin("double"), pathB = CopyOfPlugin("float");
  {
    test::LoadedPlugin a(pathA.c_str()), b(pathB.c_str());
    ASSERT_TRUE(a.effect && b.effect);
    a.Prepare();
    b.Prepare();
    // Both copies need identical settings and events, since the outputs are compared sample by
    // sample. The values here are the host's normalised 0 to 1, unlike the plain ones Set takes.
    for (test::LoadedPlugin* p : {&a, &b})
    {
      p->effect->setParameter(p->effect, kVoiceMode, 0.0f);
      p->effect->setParameter(p->effect, kFilterEnabled, 1.0f);
      p->effect->setParameter(p->effect, kFmMode, 0.5f);
      p->effect->setParameter(p->effect, kFmCoarse, 0.2f);
      p->effect->setParameter(p->effect, kVibratoAmount, 0.2f);
      p->SendMidi({{0x90, 60, 100, 3}, {0x90, 64, 90, 200}, {0x80, 60, 0, 400}});
    }
    std::vector<double> dRight, d = a.RenderDouble(1024, &dRight);
    std::vector<float> fRight, f = b.RenderFloat(1024, &fRight);
    for (size_t i = 0; i < d.size(); ++i)
    {
      // Equality is exact: the float output has to be the double sample rounded once at the end,
      // not the result of a calculation in float.
      ASSERT_EQ(f[i], static_cast<float>(d[i])) << i;
      ASSERT_EQ(fRight[i], static_cast<float>(dRight[i])) << i;
    }
    // Two silent renders would also match, so the phrase must be heard.
    EXPECT_GT(*std::max_element(d.begin(), d.end()), 0.01);
  }
  std::filesystem::remove(pathA);
  std::filesystem::remove(pathB);
}

} // namespace
