// The engine library on its own: the lane kernels against the scalar
// reference on the cases where lanes part ways (fades, per-lane waveforms,
// wraps, idle and releasing lanes side by side), and the lane sine and powers
// against the scalar ones.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/EngineMath.h"
#include "engine/CpuFeatures.h"
#include "engine/DriftNoise.h"
#include "engine/Engine.h"
#include "engine/Lanes.h"
#include "engine/VoiceKernel.h"

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

using namespace engine;

namespace
{

constexpr double kDt = 1.0 / 44100.0;
constexpr int kBlock = 256;

// One step of a scenario, applied at the start of a block.
struct Step
{
  int block;
  enum Kind
  {
    kMidi,
    kValue,     // working value
    kWave1,     // oscillator 1 waveform
    kWave2,     // oscillator 2 waveform
    kSplit1,    // oscillator 1 split
    kSplit2,    // oscillator 2 split
    kRatio1,    // oscillator 1 ratio
    kMixTarget, // oscillator mix target
    kCutoff,    // the cutoff parameter's plain value
  } kind;
  int a = 0; // parameter id, or MIDI status
  double value = 0.0;
  int data1 = 0;
  int data2 = 0;
  int position = 0;
};

struct Scenario
{
  std::string name;
  std::vector<Step> steps;
  int blocks = 120;
  bool flushDenormals = false; // render as the host binding does
  int frames = kBlock;         // of each block
};

void PrintTo(const Scenario& scenario, std::ostream* os)
{
  *os << scenario.name;
}

Step Midi(int block, int status, int data1, int data2, int position = 0)
{
  return {block, Step::kMidi, status, 0.0, data1, data2, position};
}
Step Value(int block, int id, double v)
{
  return {block, Step::kValue, id, v};
}
Step Set(int block, Step::Kind kind, double v)
{
  return {block, kind, 0, v};
}

// Working values as the plug-in's defaults give them, polyphonic.
void Defaults(Engine& engine)
{
  const std::pair<int, double> values[] = {
      {kOsc1Wave, 2},  {kOsc2Wave, 2},         {kFilterCutoff, 8000}, {kVolEnvA, 1000},    {kVolEnvD, 2.5},
      {kVolEnvS, 1},   {kVolEnvR, 75.5},       {kModEnvA, 2.5},       {kModEnvD, 2.5},     {kModEnvS, 0.5},
      {kModEnvR, 2.5}, {kVibratoFrequency, 4}, {kVibratoDelay, 1000}, {kGlideSpeed, 1000}, {kMasterVolume, 0.25},
  };
  for (const auto& [id, v] : values)
    engine.SetWorkingValue(id, v);
  engine.SetOsc1Waveform(2);
  engine.SetOsc2Waveform(2);
}

// Flush to zero and denormals are zero while it lives, as the host binding
// renders; the previous mode after.
class FlushDenormals
{
public:
  explicit FlushDenormals(bool on)
  {
#if defined(__SSE__) || defined(_M_X64)
    saved = _mm_getcsr();
    if (on)
      _mm_setcsr(saved | 0x8040);
#endif
  }
  ~FlushDenormals()
  {
#if defined(__SSE__) || defined(_M_X64)
    _mm_setcsr(saved);
#endif
  }

private:
  unsigned int saved = 0;
};

// Every output sample, then the smoothed mix and cutoff as the last block
// left them.
std::vector<double> RenderScenario(const Scenario& scenario, EngineKernel kind, bool* ran)
{
  ResetDriftNoise();
  FlushDenormals flush(scenario.flushDenormals);
  double cutoff = 8000.0;
  Engine engine(&cutoff);
  *ran = engine.UseKernel(kind);
  engine.SetTimeStep(kDt);
  Defaults(engine);
  std::vector<double> out;
  const auto frames = static_cast<size_t>(scenario.frames);
  std::vector<double> left(frames), right(frames);
  for (int b = 0; b < scenario.blocks; ++b)
  {
    for (const Step& s : scenario.steps)
    {
      if (s.block != b)
        continue;
      switch (s.kind)
      {
      case Step::kMidi:
        engine.QueueMidi(MidiEvent{s.position, static_cast<uint8_t>(s.a), static_cast<uint8_t>(s.data1),
                                   static_cast<uint8_t>(s.data2)});
        break;
      case Step::kValue:
        engine.SetWorkingValue(s.a, s.value);
        break;
      case Step::kWave1:
        engine.SetOsc1Waveform(static_cast<uint32_t>(s.value));
        break;
      case Step::kWave2:
        engine.SetOsc2Waveform(static_cast<uint32_t>(s.value));
        break;
      case Step::kSplit1:
        engine.SetWorkingValue(kOsc1Split, s.value);
        engine.SetOsc1Split(s.value);
        break;
      case Step::kSplit2:
        engine.SetWorkingValue(kOsc2Split, s.value);
        engine.SetOsc2Split(s.value);
        break;
      case Step::kRatio1:
        engine.SetOsc1Ratio(s.value);
        break;
      case Step::kMixTarget:
        engine.SetOscMixTarget(s.value);
        break;
      case Step::kCutoff:
        cutoff = s.value;
        break;
      }
    }
    engine.Render(left.data(), right.data(), scenario.frames);
    out.insert(out.end(), left.begin(), left.end());
  }
  out.push_back(engine.ParamValues()[kOscMix]);
  out.push_back(engine.ParamValues()[kFilterCutoff]);
  return out;
}

std::vector<Step> Chord(int block, int first, int count, int spacing = 3)
{
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i)
    steps.push_back(Midi(block, 0x90, first + spacing * i, 30 + 12 * i, 7 * i));
  return steps;
}

std::vector<Scenario> Scenarios()
{
  std::vector<Scenario> list;
  auto add = [&](std::string name, std::vector<Step> steps, std::vector<Step> more = {})
  {
    steps.insert(steps.end(), more.begin(), more.end());
    list.push_back({std::move(name), std::move(steps)});
  };

  // Every waveform on both oscillators, changed while notes sound (fades
  // between different and between equal waveforms), and the silent number 7.
  for (int w = 0; w <= 5; ++w)
    add("waveform " + std::to_string(w),
        {Set(0, Step::kWave1, w), Set(0, Step::kWave2, (w + 3) % 6), Value(0, kOscMix, 0.5),
         Set(0, Step::kMixTarget, 0.5), Set(30, Step::kWave1, w), Set(31, Step::kWave2, 7), Set(60, Step::kWave1, 1),
         Set(61, Step::kWave1, 5)},
        Chord(0, 40, 8));
  // Some voices start while others fade out: lanes in attack, decay, release
  // and idle side by side, filter tails ringing after the volume is gone.
  add("staggered",
      {Value(0, kFilterEnabled, 1), Value(0, kFilterResonance, 0.95), Value(0, kFilterCutoff, 300),
       Set(0, Step::kCutoff, 300), Midi(10, 0x80, 43, 0), Midi(20, 0x80, 49, 0, 100), Midi(40, 0xB0, 123, 0, 3),
       Midi(70, 0x90, 90, 127, 255)},
      Chord(0, 40, 6));
  // Split copies (the negative split starts its copy at a third of a cycle)
  // switched on and off while sounding; noise has no copy.
  add("splits",
      {Set(0, Step::kSplit1, 0.02), Set(0, Step::kSplit2, -0.025), Value(0, kOscMix, 0.3),
       Set(0, Step::kMixTarget, 0.3), Set(40, Step::kSplit1, 0.0), Set(50, Step::kWave2, 5),
       Set(80, Step::kSplit1, -0.01)},
      Chord(0, 50, 8));
  // Split copies switched on under held notes: their mixes stall an ulp or
  // two short of 1 and hold there; one voice alone (its oscillators side by
  // side) and a full chord.
  for (int count : {1, 8})
    add("splits stalled with " + std::to_string(count),
        {Value(0, kOscMix, 0.5), Set(0, Step::kMixTarget, 0.5), Set(5, Step::kSplit1, 0.015),
         Set(5, Step::kSplit2, -0.02)},
        Chord(0, 52, count));
  // The filter switched on and off under held notes, every voice sharing
  // its coefficient: its mix moves, stalls short of 1 and holds there, then
  // falls back; one voice alone and a full chord.
  for (int count : {1, 8})
  {
    Scenario scenario{"filter switched under held notes with " + std::to_string(count),
                      {Value(2, kFilterEnabled, 1), Value(0, kFilterResonance, 0.5), Set(0, Step::kCutoff, 2000),
                       Value(90, kFilterEnabled, 0)},
                      160};
    const std::vector<Step> chord = Chord(0, 48, count);
    scenario.steps.insert(scenario.steps.end(), chord.begin(), chord.end());
    list.push_back(scenario);
  }
  // Held notes in blocks of 16 frames, changed between blocks where nothing
  // is due: the filter, the envelopes' sustains and decays, a waveform, a
  // split copy, the filter again; one voice alone and a full chord.
  for (int count : {1, 8})
  {
    Scenario scenario{"changes between small blocks with " + std::to_string(count),
                      {Value(0, kOscMix, 0.5), Set(0, Step::kMixTarget, 0.5), Value(150, kFilterEnabled, 1),
                       Value(400, kVolEnvS, 0.4), Value(450, kModEnvS, 0.2), Value(600, kVolEnvD, 0.1),
                       Set(800, Step::kWave1, 3), Set(1000, Step::kSplit1, 0.01), Value(1200, kFilterEnabled, 0),
                       Set(1400, Step::kWave2, 0)},
                      1600,
                      false,
                      16};
    const std::vector<Step> chord = Chord(0, 48, count);
    scenario.steps.insert(scenario.steps.end(), chord.begin(), chord.end());
    list.push_back(scenario);
  }
  // FM of either oscillator, with depths that drive the phase several cycles
  // per sample, and a triangle under it.
  for (int mode = 1; mode <= 2; ++mode)
    add("fm " + std::to_string(mode),
        {Value(0, kFmMode, mode), Value(0, kFmCoarse, 48), Value(0, kModEnvFm, 24), Value(0, kVibratoFm, -24),
         Value(0, kVibratoAmount, -0.1), Value(0, kVibratoDelay, 1000), Set(0, Step::kWave1, 1),
         Set(0, Step::kRatio1, 8.0), Value(0, kOscMix, 0.5), Set(0, Step::kMixTarget, 0.5)},
        Chord(0, 70, 8, 7));
  // The filter faded in and out, keyed, modulated and swept, and the mix
  // gliding across its thresholds 0.01 and 0.99.
  add("filter and mix",
      {Value(0, kFilterEnabled, 1), Value(0, kFilterKeyTrack, 1), Value(0, kVolEnvCutoff, -8000),
       Value(0, kModEnvCutoff, 8000), Value(0, kVibratoCutoff, 8000), Value(0, kVibratoAmount, 0.1),
       Set(0, Step::kCutoff, 20), Set(20, Step::kCutoff, 8000), Value(40, kFilterEnabled, 0),
       Value(60, kFilterEnabled, 1), Set(0, Step::kMixTarget, 1.0), Set(60, Step::kMixTarget, 0.0)},
      Chord(0, 30, 8, 9));
  // Cutoffs routed from the envelopes, equal while the velocities are equal,
  // parting when a louder note joins and while the voices release in turn.
  {
    std::vector<Step> steps = {Value(0, kFilterEnabled, 1),    Value(0, kModEnvCutoff, 3000),
                               Value(0, kVolEnvCutoff, -1000), Value(0, kFilterResonance, 0.7),
                               Set(0, Step::kCutoff, 900),     Midi(30, 0x90, 77, 127, 40),
                               Midi(50, 0x80, 45, 0),          Midi(55, 0x80, 77, 0, 300)};
    for (int i = 0; i < 6; ++i)
      steps.push_back(Midi(0, 0x90, 45 + 4 * i, 90, 0));
    add("equal routed cutoffs", steps);
  }
  // One, two and five sounding voices: the other lanes of their group and the
  // other groups asleep (five: one group full, one voice alone in the next);
  // a square beside an FM'd saw, the filter tracking the key.
  for (int count : {1, 2, 5})
    add(std::to_string(count) + " sounding",
        {Set(0, Step::kSplit1, 0.01), Set(0, Step::kSplit2, -0.01), Set(0, Step::kWave2, 3), Value(0, kOscMix, 0.5),
         Set(0, Step::kMixTarget, 0.5), Value(0, kFmMode, 1), Value(0, kFmCoarse, 12), Value(0, kFilterEnabled, 1),
         Value(0, kFilterKeyTrack, 0.3), Value(0, kFilterResonance, 0.6), Midi(40, 0x80, 55, 0, 17),
         Midi(70, 0x90, 62, 100, 129), Midi(90, 0xE0, 0, 90)},
        Chord(0, 55, count, 4));
  // A voice alone in its group: its four oscillators of different
  // waveforms side by side, fading to others, a copy switched off, the mix
  // gliding across both thresholds.
  for (int w = 0; w <= 5; ++w)
    add("alone with waveform " + std::to_string(w),
        {Set(0, Step::kWave1, w), Set(0, Step::kWave2, (w + 2) % 6), Set(0, Step::kSplit1, 0.02),
         Set(0, Step::kSplit2, -0.015), Value(0, kOscMix, 0.5), Set(0, Step::kMixTarget, 0.0), Set(30, Step::kWave2, w),
         Set(40, Step::kSplit1, 0.0), Set(50, Step::kMixTarget, 1.0), Set(60, Step::kWave1, (w + 4) % 6),
         Midi(0, 0x90, 57, 100)});
  // A group of lanes going to sleep while the other sounds, and woken again
  // inside a block, one voice and then a second.
  {
    std::vector<Step> steps = Chord(0, 40, 8);
    for (int i = 4; i < 8; ++i)
      steps.push_back(Midi(10, 0x80, 40 + 3 * i, 0, 11 * i));
    steps.push_back(Midi(50, 0x90, 80, 100, 10));
    steps.push_back(Midi(50, 0x90, 84, 60, 200));
    steps.push_back(Midi(80, 0xB0, 123, 0, 5));
    steps.push_back(Midi(100, 0x90, 70, 127, 250));
    add("groups going idle", steps);
  }
  // A negative master volume: the silence before, between and after the
  // notes is -0, both where every voice sleeps and where only some groups
  // of lanes sound.
  add("negative master volume",
      {Value(0, kMasterVolume, -0.25), Midi(5, 0x90, 60, 100, 30), Midi(8, 0x90, 75, 100, 30), Midi(20, 0x80, 60, 0),
       Midi(20, 0x80, 75, 0, 9), Midi(60, 0x90, 48, 80, 100), Midi(64, 0x90, 52, 80, 0), Midi(70, 0xB0, 123, 0)});
  // The smoothed mix and cutoff moving while notes sound, then standing an
  // ulp or two short of their targets, where a step no longer moves them,
  // through sounding spans, spans where every voice sleeps, and notes that
  // come after; and a mix gliding to 0 through the subnormals, with the
  // host's flushing and without.
  for (bool flush : {false, true})
  {
    Scenario scenario{flush ? "smoothings standing with denormals flushed" : "smoothings standing",
                      {Value(0, kFilterEnabled, 1), Value(0, kOscMix, 0.5), Set(0, Step::kMixTarget, 0.3),
                       Value(0, kFilterCutoff, 8000), Set(0, Step::kCutoff, 1234.5), Value(0, kVolEnvR, 5),
                       Midi(100, 0xB0, 123, 0, 31), Midi(120, 0x90, 52, 90, 77), Set(150, Step::kMixTarget, 0.0),
                       Set(150, Step::kCutoff, 300), Midi(160, 0xB0, 123, 0), Midi(330, 0x90, 64, 100, 200)},
                      340,
                      flush};
    const std::vector<Step> chord = Chord(0, 45, 8, 4);
    scenario.steps.insert(scenario.steps.end(), chord.begin(), chord.end());
    list.push_back(scenario);
  }
  // A cutoff of exactly 0, then an infinite one, whose filters give NaN: the
  // lanes still give the reference's bits, at the lower bound and past it.
  add("cutoff at 0 then infinite",
      {Value(0, kFilterEnabled, 1), Value(0, kFilterCutoff, 0.0), Set(0, Step::kCutoff, 0.0),
       Set(60, Step::kCutoff, std::numeric_limits<double>::infinity())},
      Chord(0, 50, 8));
  // One voice gliding in the two single-voice modes, bent.
  add("mono glide", {Value(0, kVoiceMode, 1), Value(0, kGlideSpeed, 5), Midi(0, 0x90, 40, 100),
                     Midi(20, 0x90, 64, 100, 50), Midi(30, 0xE0, 0, 0), Midi(40, 0x80, 64, 0), Midi(60, 0x80, 40, 0)});
  add("legato", {Value(0, kVoiceMode, 2), Value(0, kGlideSpeed, 20), Midi(0, 0x90, 40, 100), Midi(20, 0x90, 52, 10, 50),
                 Midi(30, 0xE0, 127, 127), Midi(40, 0x80, 52, 0), Midi(60, 0x80, 40, 0)});
  return list;
}

class KernelAgreement : public ::testing::TestWithParam<Scenario>
{
};

TEST_P(KernelAgreement, LaneKernelsGiveTheScalarReferenceBits)
{
  bool ran = false;
  const std::vector<double> expected = RenderScenario(GetParam(), EngineKernel::kScalar, &ran);
  double peak = 0.0;
  for (double v : expected)
    peak = std::max(peak, std::fabs(v));
  ASSERT_GT(peak, 1e-3);
  for (EngineKernel kind : {EngineKernel::kSse2, EngineKernel::kAvx2, EngineKernel::kAvx512, EngineKernel::kAvx512Wide,
                            EngineKernel::kAvx512Narrow})
  {
    const std::vector<double> got = RenderScenario(GetParam(), kind, &ran);
    if (!ran)
      continue; // not on this CPU
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(std::memcmp(&got[i], &expected[i], sizeof(double)), 0)
          << "kernel " << static_cast<int>(kind) << " sample " << i << ": " << got[i] << " vs " << expected[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, KernelAgreement, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info)
                         {
                           std::string name;
                           for (char c : info.param.name)
                             name += (c == ' ') ? '_' : c;
                           return name;
                         });

// Every kernel takes exactly nFrames values of the drift sequence per block,
// however MIDI messages split it into spans and whether voices sound or sleep,
// in blocks longer than one reservation too.
TEST(KernelDriftClaims, EachBlockTakesExactlyItsFramesOfTheSequence)
{
  struct Case
  {
    int frames;
    std::vector<int> notePositions; // a message at each (note on, then off)
  };
  const std::vector<Case> cases = {
      {1, {}},        {3, {0}},       {16, {1, 2, 15}},
      {64, {}},       {129, {128}},   {512, {0, 3, 300}},
      {1024, {1023}}, {1025, {1024}}, {3000, {5, 1023, 1024, 2047, 2999}},
  };
  for (EngineKernel kind : {EngineKernel::kScalar, EngineKernel::kSse2, EngineKernel::kAvx2, EngineKernel::kAvx512,
                            EngineKernel::kAvx512Wide, EngineKernel::kAvx512Narrow})
  {
    ResetDriftNoise();
    double cutoff = 8000.0;
    Engine engine(&cutoff);
    if (!engine.UseKernel(kind))
      continue; // not on this CPU
    engine.SetTimeStep(kDt);
    Defaults(engine);
    RandomState expected;
    std::vector<double> left(3000), right(3000);
    for (int round = 0; round < 2; ++round) // sounding, then after all notes off
      for (const Case& c : cases)
      {
        for (size_t k = 0; k < c.notePositions.size(); ++k)
          engine.QueueMidi(MidiEvent{c.notePositions[k], static_cast<uint8_t>(round == 0 ? 0x90 : 0xB0),
                                     static_cast<uint8_t>(round == 0 ? 40 + 5 * k : 123), 100});
        engine.Render(left.data(), right.data(), c.frames);
        for (int i = 0; i < c.frames; ++i)
          XorshiftStep(expected);
        const RandomState got = DriftNoiseState();
        ASSERT_TRUE(got.x == expected.x && got.y == expected.y && got.z == expected.z)
            << "kernel " << static_cast<int>(kind) << ", round " << round << ", block of " << c.frames;
      }
  }
  ResetDriftNoise();
}

// The walks the lane kernels share are the written per-sample steps, bit for
// bit, for any time step and from any state: the vibrato wrapping, the
// smoothings moving or standing, velocities near overflow, a new run of
// random values taken on the way.
TEST(SharedWalks, AreTheWrittenStepsBitForBit)
{
  struct Case
  {
    double dt;
    double velocity;
    double vibratoFrequency;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {kDt, 0.0, 4.0},    {kDt, -3000.0, 20000.0},
      {0.0, 5.0, 4.0},    {0.001, 9e299, 4.0},
      {0.5, 1e308, 0.3},  {0.999, -1e308, 1.0},
      {1.0, 1e308, 0.25}, {1.5, 1e300, 1.0},
      {-0.25, 1e10, 4.0}, {0.25, std::numeric_limits<double>::quiet_NaN(), 4.0},
      {inf, 1.0, 4.0},
  };
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (const Case& c : cases)
    for (bool smoothing : {false, true})
    {
      double cutoff = 1234.5;
      auto start = [&](EngineState& st)
      {
        st.dt = c.dt;
        st.paramValues[kVibratoFrequency] = c.vibratoFrequency;
        st.paramValues[kOscMix] = 0.5;
        st.oscMixTarget = 0.3;
        st.paramValues[kFilterCutoff] = 8000.0;
        st.driftVelocity = c.velocity;
        st.driftPhase = 0.25;
        st.vibratoOscillator.phase = 0.9;
      };
      EngineState written(&cutoff), walked(&cutoff);
      start(written);
      start(walked);
      RandomRun writtenRun, walkedRun;
      const int nFrames = 11;
      ResetDriftNoise();
      for (int s = 0; s < nFrames; ++s)
        if (smoothing)
          AdvanceSharedPhases<true>(written, writtenRun, s, nFrames);
        else
          AdvanceSharedPhases<false>(written, writtenRun, s, nFrames);
      ResetDriftNoise();
      SharedWalks walks;
      for (int s = 0; s < nFrames; s += kMaxSharedAhead)
      {
        const int n = std::min(kMaxSharedAhead, nFrames - s);
        AdvanceSharedWalks(walked, walkedRun, s, n, nFrames, smoothing, walks);
      }
      char what[96];
      std::snprintf(what, sizeof what, "dt %g, velocity %g%s", c.dt, c.velocity, smoothing ? ", smoothing" : "");
      EXPECT_TRUE(same(walked.driftVelocity, written.driftVelocity)) << what;
      EXPECT_TRUE(same(walked.driftPhase, written.driftPhase)) << what;
      EXPECT_TRUE(same(walked.vibratoOscillator.phase, written.vibratoOscillator.phase)) << what;
      EXPECT_TRUE(same(walked.vibratoOscillator.increment, written.vibratoOscillator.increment)) << what;
      EXPECT_TRUE(same(walked.paramValues[kOscMix], written.paramValues[kOscMix])) << what;
      EXPECT_TRUE(same(walked.paramValues[kFilterCutoff], written.paramValues[kFilterCutoff])) << what;
      EXPECT_TRUE(same(walks.driftPhase[(nFrames - 1) % kMaxSharedAhead], written.driftPhase)) << what;
    }
  ResetDriftNoise();
}

// Each lane of the lane sine and semitone power is the scalar function's
// result for that lane's argument, bit for bit, over the arguments the engine
// gives them and beyond (huge, tiny, signed zeros, infinities, NaN), in this
// file's lanes and in every kernel build's.
TEST(LaneMaths, EveryLaneIsTheScalarResult)
{
  std::mt19937_64 random(7);
  std::vector<double> args = {0.0,
                              -0.0,
                              1e-300,
                              -1e-300,
                              std::numeric_limits<double>::denorm_min(),
                              0.5,
                              1.0,
                              6.283185307179586,
                              1e5,
                              -1e5,
                              0x1p20,
                              0x1p50,
                              -0x1p52,
                              1e300,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
  std::uniform_real_distribution<double> phase(0.0, 6.3), wide(-2000.0, 2000.0);
  for (int i = 0; i < 40000; ++i)
    args.push_back(i % 2 ? phase(random) : wide(random));
  while (args.size() % 8 != 0)
    args.push_back(0.25);

  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); };
  for (size_t i = 0; i < args.size(); i += lanes::kWidth)
  {
    const lanes::Lanes x = lanes::Lanes::Load(&args[i]);
    const lanes::Lanes s = EngineMath::Sine(x);
    const lanes::Lanes p = EngineMath::SemitonePower(x);
    const lanes::Lanes q = EngineMath::PowFiveQuarters(x);
    for (int j = 0; j < lanes::kWidth; ++j)
    {
      const double a = args[i + static_cast<size_t>(j)];
      ASSERT_TRUE(same(s[j], EngineMath::Sine(a))) << a;
      ASSERT_TRUE(same(p[j], EngineMath::SemitonePower(a))) << a;
      ASSERT_TRUE(same(q[j], EngineMath::PowFiveQuarters(a))) << a;
    }
  }

  // And the lanes of each kernel's own build, where this CPU runs it.
  struct Target
  {
    const char* name;
    LaneMaths maths;
    bool runs;
  };
  const Target targets[] = {{"SSE2", RenderSpanSse2Maths, true},
                            {"AVX2", RenderSpanAvx2Maths, CpuHasAvx2()},
                            {"AVX-512, 8 lanes", RenderSpanAvx512WideMaths, CpuHasAvx512()},
                            {"AVX-512, 4 lanes", RenderSpanAvx512NarrowMaths, CpuHasAvx512()}};
  const int n = static_cast<int>(args.size());
  std::vector<double> s(args.size()), p(args.size()), q(args.size());
  for (const Target& t : targets)
  {
    if (!t.runs)
      continue;
    t.maths(args.data(), n, s.data(), p.data(), q.data());
    for (size_t i = 0; i < args.size(); ++i)
    {
      ASSERT_TRUE(same(s[i], EngineMath::Sine(args[i]))) << t.name << ": " << args[i];
      ASSERT_TRUE(same(p[i], EngineMath::SemitonePower(args[i]))) << t.name << ": " << args[i];
      ASSERT_TRUE(same(q[i], EngineMath::PowFiveQuarters(args[i]))) << t.name << ": " << args[i];
    }
  }
}

} // namespace
