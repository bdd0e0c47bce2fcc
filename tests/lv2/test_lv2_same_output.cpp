// The LV2 bundle against the VST 2.4 library: the same MIDI and the same
// parameter values give the same samples, bit for bit; each factory preset
// loaded from the bundle sounds as the VST 2.4 program of its slot.
//
// Parameter changes reach LV2 as control port values in the parameter's own
// units at the start of a run, and VST 2.4 as normalized values before a
// block; the values below are those whose normalized form a float carries
// exactly, so both paths name the same value.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "EventList.h"
#include "Lv2TestHost.h"
#include "PluginHost.h"

namespace
{
constexpr double kRate = 44100.0;
constexpr uint32_t kBlock = 512;
constexpr const char* kUri = "https://tamberlund.com/plugins/orbisyn";

struct Change
{
  const char* symbol;
  int index;        // the VST 2.4 parameter index
  float normalized; // what the VST 2.4 host sets
  float plain;      // what the LV2 host writes into the port
};

struct Block
{
  uint32_t frames;
  std::vector<Change> changes;          // before the block
  std::vector<std::array<int, 4>> midi; // frame, status, data1, data2
};

struct Scenario
{
  const char* name;
  std::vector<Block> blocks;
};

Change Wave1(int w)
{
  return {"oscillator_1_waveform", 0, w / 5.0f, static_cast<float>(w)};
}
Change Wave2(int w)
{
  return {"oscillator_2_waveform", 4, w / 5.0f, static_cast<float>(w)};
}
Change VoiceMode(int m)
{
  return {"voice_mode", 35, m / 2.0f, static_cast<float>(m)};
}
Change FilterOn()
{
  return {"filter_enabled", 12, 1.0f, 1.0f};
}
Change Cutoff(float x)
{
  return {"filter_cutoff", 13, x, 20.0f + 7980.0f * x};
}
Change Resonance(float x)
{
  return {"filter_resonance", 14, x, x};
}
Change Mix(float x)
{
  return {"oscillator_mix", 8, x, x};
}
Change Volume(float x)
{
  return {"master_volume", 37, x, 0.5f * x};
}
Change Coarse1(int st)
{
  return {"oscillator_1_coarse", 1, (st + 24) / 48.0f, static_cast<float>(st)};
}

std::vector<Block> Repeat(uint32_t count, uint32_t frames = kBlock)
{
  return std::vector<Block>(count, Block{frames, {}, {}});
}

std::vector<Scenario> Scenarios()
{
  std::vector<Scenario> s;
  {
    Scenario chords{"ChordsWithoutChanges", Repeat(24)};
    chords.blocks[0].midi = {{0, 0x90, 60, 100}, {17, 0x90, 64, 90}};
    chords.blocks[1].midi = {{88, 0x90, 67, 127}};
    chords.blocks[5].midi = {{440, 0x80, 60, 0}, {441, 0x80, 64, 0}};
    chords.blocks[9].midi = {{392, 0xE0, 0, 90}};
    chords.blocks[13].midi = {{344, 0x80, 67, 0}, {345, 0x90, 48, 60}};
    chords.blocks[21].midi = {{248, 0xB0, 123, 0}};
    s.push_back(chords);
  }
  {
    // Each value stays in its port for the runs after its change: a binding
    // that set it again would restart the waveform fades and release voices.
    Scenario changes{"PortChangesBetweenRuns", Repeat(24)};
    changes.blocks[0].changes = {VoiceMode(0), FilterOn(), Cutoff(0.25f)};
    changes.blocks[0].midi = {{0, 0x90, 57, 110}, {100, 0x90, 61, 100}};
    changes.blocks[2].changes = {Resonance(0.75f), Wave1(4)};
    changes.blocks[2].midi = {{188, 0x90, 64, 80}};
    changes.blocks[4].changes = {Mix(0.5f), Wave2(0), Volume(0.75f)};
    changes.blocks[6].changes = {VoiceMode(1), Coarse1(-12)};
    changes.blocks[6].midi = {{0, 0x90, 69, 100}};
    changes.blocks[9].changes = {Cutoff(0.5f), Wave1(4)};
    changes.blocks[12].midi = {{10, 0x80, 69, 0}, {11, 0x90, 45, 127}};
    changes.blocks[16].changes = {VoiceMode(2), Wave2(3)};
    changes.blocks[20].midi = {{300, 0x80, 45, 0}};
    s.push_back(changes);
  }
  {
    // Runs longer than the largest block the host announced, and a run of no
    // frames between: the binding renders the long ones in pieces of its buffers.
    Scenario longRuns{"LongAndEmptyRuns", {{20000, {}, {}}, {0, {}, {}}, {9000, {}, {}}, {1, {}, {}}}};
    longRuns.blocks[0].midi = {{0, 0x90, 60, 100}, {8191, 0x90, 64, 100}, {8192, 0x90, 67, 100}, {19999, 0x80, 60, 0}};
    longRuns.blocks[2].changes = {Wave1(1)};
    longRuns.blocks[2].midi = {{8500, 0x80, 64, 0}};
    s.push_back(longRuns);
  }
  return s;
}

// The frames of the VST 2.4 blocks a long LV2 run corresponds to: pieces of
// the binding's buffers (8192 frames from the start).
constexpr uint32_t kPiece = 8192;

struct Rendered
{
  std::vector<float> left, right;
};

Rendered RenderVst(PluginHost& plugin, const std::vector<Block>& blocks)
{
  Rendered out;
  for (const Block& block : blocks)
  {
    for (const Change& c : block.changes)
      plugin.SetParameter(c.index, c.normalized);
    for (uint32_t start = 0; start < block.frames; start += kPiece)
    {
      const uint32_t end = std::min(block.frames, start + kPiece);
      EventList midi;
      for (const auto& m : block.midi)
        if (static_cast<uint32_t>(m[0]) >= start && (static_cast<uint32_t>(m[0]) < end || end == block.frames))
          midi.Add(static_cast<int32_t>(static_cast<uint32_t>(m[0]) - start), static_cast<uint8_t>(m[1]),
                   static_cast<uint8_t>(m[2]), static_cast<uint8_t>(m[3]), 0);
      plugin.SendEvents(midi.Build());
      std::vector<float> left(end - start), right(end - start);
      float* outputs[2] = {left.data(), right.data()};
      plugin.ProcessFloat(nullptr, outputs, static_cast<int32_t>(end - start));
      out.left.insert(out.left.end(), left.begin(), left.end());
      out.right.insert(out.right.end(), right.begin(), right.end());
    }
  }
  return out;
}

Rendered RenderLv2(lv2t::Instance& plugin, const std::vector<Block>& blocks)
{
  Rendered out;
  for (const Block& block : blocks)
  {
    for (const Change& c : block.changes)
      plugin.Control(c.symbol) = c.plain;
    std::vector<lv2t::MidiEvent> events;
    for (const auto& m : block.midi)
      events.push_back({static_cast<uint32_t>(m[0]),
                        {static_cast<uint8_t>(m[1]), static_cast<uint8_t>(m[2]), static_cast<uint8_t>(m[3])},
                        3});
    std::vector<float> left, right;
    plugin.Run(block.frames, events, left, right);
    out.left.insert(out.left.end(), left.begin(), left.end());
    out.right.insert(out.right.end(), right.begin(), right.end());
  }
  return out;
}

size_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
      return i;
  return a.size() == b.size() ? SIZE_MAX : std::min(a.size(), b.size());
}

double Peak(const std::vector<float>& samples)
{
  double peak = 0.0;
  for (float s : samples)
    peak = std::max(peak, static_cast<double>(std::fabs(s)));
  return peak;
}

void ExpectSameBits(const Rendered& vst, const Rendered& lv2)
{
  ASSERT_FALSE(vst.left.empty());
  EXPECT_GT(Peak(vst.left), 0.01) << "the render is silent";
  EXPECT_EQ(FirstDifference(vst.left, lv2.left), SIZE_MAX) << "left differs";
  EXPECT_EQ(FirstDifference(vst.right, lv2.right), SIZE_MAX) << "right differs";
}

// The bundle's world and the VST 2.4 library stay loaded for the whole
// program: the drift noise is one state per library, which each case
// advances alike in both.
lv2t::World& Bundle()
{
  static lv2t::World world(ORBISYN_LV2_BUNDLE);
  return world;
}

PluginHost& VstKeeper()
{
  static PluginHost keeper(ORBISYN_PLUGIN_PATH, kRate, static_cast<int32_t>(kBlock));
  return keeper;
}

lv2t::Instance& Lv2Keeper()
{
  static lv2t::Instance keeper(Bundle(), Bundle().Plugin(kUri), kRate, static_cast<int32_t>(kBlock));
  return keeper;
}

void LoadBoth()
{
  ASSERT_NE(Bundle().Plugin(kUri), nullptr) << ORBISYN_LV2_BUNDLE;
  ASSERT_TRUE(Lv2Keeper().Valid());
  VstKeeper();
}

class Lv2SameOutput : public ::testing::TestWithParam<size_t>
{
protected:
  static void SetUpTestSuite() { LoadBoth(); }
};

TEST_P(Lv2SameOutput, SameSamplesAsTheVst2Library)
{
  const Scenario scenario = Scenarios()[GetParam()];
  lv2t::Instance lv2(Bundle(), Bundle().Plugin(kUri), kRate, static_cast<int32_t>(kBlock));
  ASSERT_TRUE(lv2.Valid());
  lv2.Activate();
  const Rendered fromLv2 = RenderLv2(lv2, scenario.blocks);
  PluginHost vst(ORBISYN_PLUGIN_PATH, kRate, static_cast<int32_t>(kBlock));
  vst.StartProcess();
  const Rendered fromVst = RenderVst(vst, scenario.blocks);
  ExpectSameBits(fromVst, fromLv2);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Lv2SameOutput, ::testing::Range<size_t>(0, Scenarios().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Scenarios()[info.param].name; });

// Each preset of the bundle, restored as a host restores one (its state, then
// its port values), plays as the VST 2.4 library's program of the same name.
class Lv2Presets : public ::testing::TestWithParam<int>
{
protected:
  static void SetUpTestSuite() { LoadBoth(); }
};

TEST_P(Lv2Presets, SoundsAsTheVst2Program)
{
  const int slot = GetParam();
  const std::string uri = std::string(kUri) + "/preset/" + std::to_string(slot);
  lv2t::Instance lv2(Bundle(), Bundle().Plugin(kUri), kRate, static_cast<int32_t>(kBlock));
  ASSERT_TRUE(lv2.Valid());
  ASSERT_TRUE(lv2.RestorePreset(Bundle(), uri)) << uri;
  lv2.Activate();

  PluginHost vst(ORBISYN_PLUGIN_PATH, kRate, static_cast<int32_t>(kBlock));
  vst.SetProgram(slot);
  vst.StartProcess();

  std::vector<Block> blocks = Repeat(40);
  blocks[0].midi = {{0, 0x90, 48, 100}, {3, 0x90, 55, 90}, {200, 0x90, 60, 120}};
  blocks[20].midi = {{0, 0x80, 48, 0}, {1, 0x80, 55, 0}, {2, 0x80, 60, 0}};
  const Rendered fromLv2 = RenderLv2(lv2, blocks);
  const Rendered fromVst = RenderVst(vst, blocks);
  ExpectSameBits(fromVst, fromLv2);
}

INSTANTIATE_TEST_SUITE_P(FactoryPrograms, Lv2Presets, ::testing::Range(1, 24));

TEST(Lv2PresetList, NamesAreTheFactoryProgramNames)
{
  const lv2t::World& world = Bundle();
  const auto presets = world.Presets(world.Plugin(kUri));
  ASSERT_EQ(presets.size(), 23u);
  PluginHost& vst = VstKeeper();
  for (int slot = 1; slot <= 23; ++slot)
  {
    const std::string uri = std::string(kUri) + "/preset/" + std::to_string(slot);
    const auto found = std::find_if(presets.begin(), presets.end(), [&](const auto& p) { return p.first == uri; });
    ASSERT_NE(found, presets.end()) << uri;
    // VST 2.4 hosts see the names cut to the interface's 24 bytes.
    const std::string vstName = vst.ProgramNameIndexed(slot);
    ASSERT_FALSE(vstName.empty());
    EXPECT_EQ(found->second.substr(0, vstName.size()), vstName);
  }
}
} // namespace
