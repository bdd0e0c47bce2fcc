// The same MIDI and the same automation played through the VST 2.4 library
// and through the CLAP module give the same samples, bit for bit, on both
// audio paths. The VST 2.4 side is rendered as a host splitting its blocks
// where the automation changes; the CLAP side gets whole blocks with the
// parameter events inside them, which the binding must split alike.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ClapTestHost.h"
#include "EventList.h"
#include "ParameterIds.h"
#include "PluginHost.h"

namespace
{
constexpr double kRate = 44100.0;
constexpr uint32_t kBlock = 512;

// One event of a scenario, at a frame of the whole render.
struct Event
{
  enum Kind
  {
    kParam,
    kMidi,
  } kind;
  uint32_t frame;
  int a;       // parameter index, or MIDI status
  int b;       // MIDI data 1
  int c;       // MIDI data 2
  float value; // parameter value (a float, as the VST 2.4 interface carries it)
};

Event Param(uint32_t frame, int index, float value)
{
  return {Event::kParam, frame, index, 0, 0, value};
}
Event Midi(uint32_t frame, int status, int data1, int data2)
{
  return {Event::kMidi, frame, status, data1, data2, 0};
}

struct Scenario
{
  const char* name;
  uint32_t blocks;
  std::vector<Event> events; // in frame order
};

std::vector<Scenario> Scenarios()
{
  return {
      {"ChordsWithoutAutomation",
       24,
       {Midi(0, 0x90, 60, 100), Midi(17, 0x90, 64, 90), Midi(600, 0x90, 67, 127), Midi(3000, 0x80, 60, 0),
        Midi(3001, 0x80, 64, 0), Midi(5000, 0xE0, 0, 90), Midi(7000, 0x80, 67, 0), Midi(9000, 0x90, 48, 60),
        Midi(11000, 0xB0, 123, 0)}},
      {"AutomationInsideBlocks",
       24,
       {Param(0, kVoiceMode, 0.0f),        Param(0, kFilterEnabled, 1.0f),   Midi(0, 0x90, 57, 110),
        Param(100, kFilterCutoff, 0.25f),  Midi(100, 0x90, 61, 100),         Param(101, kFilterResonance, 0.7f),
        Param(511, kMasterVolume, 0.8f),   Param(513, kOsc1Wave, 0.6f),      Midi(700, 0x90, 64, 80),
        Param(700, kOscMix, 0.3f),         Param(700, kOscMix, 0.5f),        Param(2047, kVoiceMode, 1.0f),
        Param(2048, kGlideSpeed, 0.9f),    Midi(2048, 0x90, 69, 100),        Midi(4000, 0x80, 69, 0),
        Param(4001, kFmMode, 0.5f),        Param(4001, kFmCoarse, 0.33f),    Midi(4002, 0x90, 45, 127),
        Param(6000, kVibratoAmount, 0.9f), Param(6143, kFilterCutoff, 0.9f), Midi(8000, 0x80, 45, 0),
        Param(9000, kVolEnvR, 0.2f),       Midi(9001, 0x90, 50, 70),         Param(10000, kOsc2Wave, 1.0f),
        Midi(12000, 0x80, 50, 0)}},
      {"EverySampleAChange", 2,
       []
       {
         std::vector<Event> events{Midi(0, 0x90, 72, 100), Param(0, kFilterEnabled, 1.0f)};
         for (uint32_t f = 1; f < 2 * kBlock; ++f)
           events.push_back(Param(f, kFilterCutoff, static_cast<float>(f % 97) / 96.0f));
         return events;
       }()},
  };
}

// Both libraries stay loaded for the whole program: the drift noise is one
// state per library, which each render advances alike.
const clapt::ClapModule& ClapLibrary()
{
  static clapt::ClapModule module(ORBISYN_CLAP_PATH);
  return module;
}

PluginHost& VstKeeper()
{
  static PluginHost keeper(ORBISYN_PLUGIN_PATH, kRate, static_cast<int32_t>(kBlock));
  return keeper;
}

template <typename Sample> struct Rendered
{
  std::vector<Sample> left, right;
};

// The VST 2.4 render, each block split at the frames where a parameter changes.
template <typename Sample> Rendered<Sample> RenderVst(const Scenario& scenario)
{
  PluginHost plugin(ORBISYN_PLUGIN_PATH, kRate, static_cast<int32_t>(kBlock));
  plugin.StartProcess();
  Rendered<Sample> out;
  size_t next = 0;
  for (uint32_t block = 0; block < scenario.blocks; ++block)
  {
    const uint32_t blockStart = block * kBlock, blockEnd = blockStart + kBlock;
    std::set<uint32_t> cuts{blockStart, blockEnd};
    for (const Event& e : scenario.events)
      if (e.kind == Event::kParam && e.frame > blockStart && e.frame < blockEnd)
        cuts.insert(e.frame);
    for (auto cut = cuts.begin(); std::next(cut) != cuts.end(); ++cut)
    {
      const uint32_t start = *cut, end = *std::next(cut);
      EventList midi;
      for (; next < scenario.events.size() && scenario.events[next].frame < end; ++next)
      {
        const Event& e = scenario.events[next];
        if (e.kind == Event::kParam)
          plugin.SetParameter(e.a, e.value);
        else
          midi.Add(static_cast<int32_t>(e.frame - start), static_cast<uint8_t>(e.a), static_cast<uint8_t>(e.b),
                   static_cast<uint8_t>(e.c), 0);
      }
      plugin.SendEvents(midi.Build());
      std::vector<Sample> left(end - start), right(end - start);
      Sample* outputs[2] = {left.data(), right.data()};
      if constexpr (sizeof(Sample) == sizeof(double))
        plugin.ProcessDouble(nullptr, outputs, static_cast<int32_t>(end - start));
      else
        plugin.ProcessFloat(nullptr, outputs, static_cast<int32_t>(end - start));
      out.left.insert(out.left.end(), left.begin(), left.end());
      out.right.insert(out.right.end(), right.begin(), right.end());
    }
  }
  return out;
}

// The CLAP render: whole blocks, every event at its frame within its block.
template <typename Sample> Rendered<Sample> RenderClap(const Scenario& scenario, bool clapNotes)
{
  clapt::ClapInstance plugin(ClapLibrary(), "com.tamberlund.orbisyn");
  EXPECT_NE(plugin.Plugin(), nullptr);
  if (!plugin.Plugin() || !plugin.Activate(kRate, kBlock))
    return {};
  Rendered<Sample> out;
  size_t next = 0;
  for (uint32_t block = 0; block < scenario.blocks; ++block)
  {
    const uint32_t blockStart = block * kBlock;
    clapt::EventList events;
    for (; next < scenario.events.size() && scenario.events[next].frame < blockStart + kBlock; ++next)
    {
      const Event& e = scenario.events[next];
      const uint32_t time = e.frame - blockStart;
      if (e.kind == Event::kParam)
        events.Param(time, static_cast<clap_id>(e.a), e.value);
      else if (clapNotes && (e.a & 0xF0) == 0x90)
        events.NoteOn(time, static_cast<int16_t>(e.b), e.c / 127.0);
      else if (clapNotes && (e.a & 0xF0) == 0x80)
        events.NoteOff(time, static_cast<int16_t>(e.b));
      else
        events.Midi(time, static_cast<uint8_t>(e.a), static_cast<uint8_t>(e.b), static_cast<uint8_t>(e.c));
    }
    std::vector<Sample> left, right;
    if constexpr (sizeof(Sample) == sizeof(double))
      plugin.ProcessDouble(kBlock, events, left, right);
    else
      plugin.ProcessFloat(kBlock, events, left, right);
    out.left.insert(out.left.end(), left.begin(), left.end());
    out.right.insert(out.right.end(), right.begin(), right.end());
  }
  return out;
}

template <typename Sample> bool SameBits(const std::vector<Sample>& a, const std::vector<Sample>& b)
{
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Sample)) == 0;
}

template <typename Sample> size_t FirstDifference(const std::vector<Sample>& a, const std::vector<Sample>& b)
{
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(Sample)) != 0)
      return i;
  return std::min(a.size(), b.size());
}

template <typename Sample> double Peak(const std::vector<Sample>& samples)
{
  double peak = 0.0;
  for (Sample s : samples)
    peak = std::max(peak, static_cast<double>(s < 0 ? -s : s));
  return peak;
}

struct Case
{
  size_t scenario;
  bool useDouble;
  bool clapNotes; // note events in CLAP's own dialect instead of MIDI
};

void PrintTo(const Case& c, std::ostream* os)
{
  *os << Scenarios()[c.scenario].name << (c.useDouble ? ", double" : ", float")
      << (c.clapNotes ? ", CLAP notes" : ", MIDI notes");
}

class ClapSameOutput : public ::testing::TestWithParam<Case>
{
protected:
  static void SetUpTestSuite()
  {
    ASSERT_TRUE(ClapLibrary().Loaded()) << ORBISYN_CLAP_PATH;
    VstKeeper();
  }

  template <typename Sample> void Compare(const Scenario& scenario)
  {
    // The CLAP module first, then the VST 2.4 library: each starts from its
    // own drift state, which earlier cases advanced by the same renders.
    const Rendered<Sample> clap = RenderClap<Sample>(scenario, GetParam().clapNotes);
    const Rendered<Sample> vst = RenderVst<Sample>(scenario);
    ASSERT_EQ(vst.left.size(), size_t{scenario.blocks} * kBlock);
    EXPECT_GT(Peak(vst.left), 0.01) << "the scenario is silent";
    EXPECT_TRUE(SameBits(vst.left, clap.left)) << "first differing frame " << FirstDifference(vst.left, clap.left);
    EXPECT_TRUE(SameBits(vst.right, clap.right)) << "first differing frame " << FirstDifference(vst.right, clap.right);
  }
};

TEST_P(ClapSameOutput, SameSamplesAsTheVst2Library)
{
  const Scenario scenario = Scenarios()[GetParam().scenario];
  if (GetParam().useDouble)
    Compare<double>(scenario);
  else
    Compare<float>(scenario);
}

std::vector<Case> AllCases()
{
  std::vector<Case> cases;
  for (size_t s = 0; s < Scenarios().size(); ++s)
    for (bool useDouble : {false, true})
      for (bool clapNotes : {false, true})
        cases.push_back({s, useDouble, clapNotes});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ClapSameOutput, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info)
                         {
                           return std::string(Scenarios()[info.param.scenario].name) +
                                  (info.param.useDouble ? "_Double" : "_Float") +
                                  (info.param.clapNotes ? "_ClapNotes" : "_MidiNotes");
                         });
} // namespace
