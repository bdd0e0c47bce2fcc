// The LV2 plug-in as a host meets it: instantiation and its refusals, the
// state interface (a round trip is byte-identical, the VST 2.4 bank reads
// back whole, hostile bytes change nothing or only what they reached) and the
// ports (unconnected, NaN, out of range, unchanged after a restore).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>

#include "Lv2TestHost.h"
#include "PluginHost.h"

namespace
{
constexpr double kRate = 44100.0;
constexpr int32_t kBlock = 512;
constexpr const char* kUri = "https://tamberlund.com/plugins/orbisyn";

lv2t::World& Bundle()
{
  static lv2t::World world(ORBISYN_LV2_BUNDLE);
  return world;
}

const LilvPlugin* Plugin()
{
  return Bundle().Plugin(kUri);
}

uint32_t Urid(const std::string& uri)
{
  return lv2t::UridMap::Shared().Map(uri.c_str());
}
uint32_t BankKey()
{
  return Urid(std::string(kUri) + "#bank");
}
uint32_t ChunkType()
{
  return Urid(LV2_ATOM__Chunk);
}

std::vector<uint8_t> SavedBank(const lv2t::Instance& plugin)
{
  lv2t::Instance::Properties saved;
  EXPECT_EQ(plugin.Save(saved), LV2_STATE_SUCCESS);
  EXPECT_EQ(saved.size(), 1u);
  if (saved.size() != 1)
    return {};
  EXPECT_EQ(saved[0].key, BankKey());
  EXPECT_EQ(saved[0].type, ChunkType());
  EXPECT_NE(saved[0].flags & LV2_STATE_IS_POD, 0u);
  return saved[0].value;
}

bool AllFinite(const std::vector<float>& samples)
{
  for (float s : samples)
    if (!std::isfinite(s))
      return false;
  return true;
}

// A note through a few runs: what comes out, which must be finite.
std::vector<float> Play(lv2t::Instance& plugin, int runs = 8)
{
  std::vector<float> all, left, right;
  for (int i = 0; i < runs; ++i)
  {
    std::vector<lv2t::MidiEvent> events;
    if (i == 0)
      events.push_back({0, {0x90, 60, 110}, 3});
    plugin.Run(kBlock, events, left, right);
    all.insert(all.end(), left.begin(), left.end());
  }
  return all;
}

TEST(Lv2Instantiation, RefusesWhatTheEngineCannotRunOrTheHostLacks)
{
  const struct
  {
    const char* what;
    double rate;
    bool withoutMap;
    bool valid;
  } cases[] = {
      {"a usual host", kRate, false, true},          {"a host without urid:map", kRate, true, false},
      {"a rate below 1000 Hz", 500.0, false, false}, {"a zero rate", 0.0, false, false},
      {"a NaN rate", std::nan(""), false, false},
  };
  for (const auto& c : cases)
  {
    lv2t::Instance plugin(Bundle(), Plugin(), c.rate, kBlock, c.withoutMap);
    EXPECT_EQ(plugin.Valid(), c.valid) << c.what;
  }
}

TEST(Lv2State, RoundTripIsByteIdenticalAndTheRestoredPortsChangeNothing)
{
  lv2t::Instance first(Bundle(), Plugin(), kRate, kBlock);
  ASSERT_TRUE(first.Valid());
  first.Activate();
  first.Control("oscillator_1_waveform") = 4.0f;
  first.Control("filter_enabled") = 1.0f;
  first.Control("filter_cutoff") = 1234.5f;
  first.Control("glide_speed") = 300.25f;
  Play(first, 2);
  const std::vector<uint8_t> saved = SavedBank(first);
  ASSERT_FALSE(saved.empty());

  lv2t::Instance second(Bundle(), Plugin(), kRate, kBlock);
  ASSERT_TRUE(second.Valid());
  ASSERT_EQ(second.Restore({{BankKey(), ChunkType(), LV2_STATE_IS_POD, saved}}), LV2_STATE_SUCCESS);
  EXPECT_EQ(SavedBank(second), saved);
  // A host restoring a session sets the ports to the values it stored with
  // it: the ports of the first instance. Runs then change nothing.
  for (uint32_t port = 3; port < first.NumPorts(); ++port)
    second.ControlAt(port) = first.ControlAt(port);
  second.Activate();
  Play(second, 2);
  EXPECT_EQ(SavedBank(second), saved);
}

TEST(Lv2State, ReadsTheVst2BankWhole)
{
  // Names and values set through the VST 2.4 library: the LV2 state is the
  // same bank chunk, so it takes them all and gives the same bytes back.
  PluginHost vst(ORBISYN_PLUGIN_PATH, kRate, kBlock);
  vst.SetProgram(5);
  vst.SetProgramName("A name longer than any VST 2.4 host shows in its program list");
  vst.SetParameter(13, 0.3f);
  vst.SetProgram(100);
  vst.SetParameter(0, 0.6f);
  const std::vector<uint8_t> bank = vst.GetChunk(true);
  ASSERT_FALSE(bank.empty());

  lv2t::Instance plugin(Bundle(), Plugin(), kRate, kBlock);
  ASSERT_TRUE(plugin.Valid());
  ASSERT_EQ(plugin.Restore({{BankKey(), ChunkType(), LV2_STATE_IS_POD, bank}}), LV2_STATE_SUCCESS);
  EXPECT_EQ(SavedBank(plugin), bank);
}

struct HostileState
{
  const char* name;
  std::vector<uint8_t> (*bytes)(const std::vector<uint8_t>& good);
  bool wrongType;
  bool missingKey;
  bool refused;   // the restore answers a failure
  bool unchanged; // refused before anything was read
};

void PrintTo(const HostileState& c, std::ostream* os)
{
  *os << c.name;
}

std::vector<uint8_t> WithInt32(std::vector<uint8_t> bytes, size_t offset, int32_t v)
{
  if (bytes.size() >= offset + 4)
    std::memcpy(bytes.data() + offset, &v, 4);
  return bytes;
}

const HostileState kHostileStates[] = {
    {"Empty", [](const std::vector<uint8_t>&) { return std::vector<uint8_t>{}; }, false, false, true, false},
    {"HeaderOnly", [](const std::vector<uint8_t>& g) { return std::vector<uint8_t>(g.begin(), g.begin() + 8); }, false,
     false, true, false},
    {"CutInTheFirstName", [](const std::vector<uint8_t>& g) { return std::vector<uint8_t>(g.begin(), g.begin() + 14); },
     false, false, true, false},
    {"CutInHalf",
     [](const std::vector<uint8_t>& g) { return std::vector<uint8_t>(g.begin(), g.begin() + g.size() / 2); }, false,
     false, true, false},
    // Without the magic the bytes are read as bare parameter values.
    {"WrongMagic", [](const std::vector<uint8_t>& g) { return WithInt32(g, 0, 0x12345678); }, false, false, false,
     false},
    {"NameLengthPastTheEnd", [](const std::vector<uint8_t>& g) { return WithInt32(g, 8, 0x7FFFFFFF); }, false, false,
     true, false},
    {"NegativeNameLength", [](const std::vector<uint8_t>& g) { return WithInt32(g, 8, -4); }, false, false, true,
     false},
    // NaNs are replaced by the defaults.
    {"NaNValues",
     [](const std::vector<uint8_t>& g)
     {
       std::vector<uint8_t> bytes = g;
       for (size_t i = 8; i + 8 <= bytes.size(); i += 8)
         std::memset(bytes.data() + i, 0xFF, 8);
       return bytes;
     },
     false, false, false, false},
    {"NotAChunk", [](const std::vector<uint8_t>& g) { return g; }, true, false, true, true},
    {"NoKnownKey", [](const std::vector<uint8_t>& g) { return g; }, false, true, true, true},
    {"LargerThanAnyState",
     [](const std::vector<uint8_t>& g)
     {
       std::vector<uint8_t> bytes = g;
       bytes.resize(size_t{17} << 20);
       return bytes;
     },
     false, false, true, true},
};

class Lv2HostileState : public ::testing::TestWithParam<HostileState>
{
};

TEST_P(Lv2HostileState, ChangesNothingUnreadAndNeverBringsNaN)
{
  const HostileState& c = GetParam();
  lv2t::Instance donor(Bundle(), Plugin(), kRate, kBlock);
  ASSERT_TRUE(donor.Valid());
  const std::vector<uint8_t> good = SavedBank(donor);

  lv2t::Instance plugin(Bundle(), Plugin(), kRate, kBlock);
  ASSERT_TRUE(plugin.Valid());
  plugin.Control("oscillator_2_waveform") = 3.0f;
  plugin.Activate();
  Play(plugin, 1);
  const std::vector<uint8_t> before = SavedBank(plugin);

  const uint32_t key = c.missingKey ? Urid(std::string(kUri) + "#something-else") : BankKey();
  const uint32_t type = c.wrongType ? Urid(LV2_ATOM__String) : ChunkType();
  const LV2_State_Status status = plugin.Restore({{key, type, LV2_STATE_IS_POD, c.bytes(good)}});
  if (c.refused)
  {
    EXPECT_NE(status, LV2_STATE_SUCCESS);
  }
  if (c.unchanged)
  {
    EXPECT_EQ(SavedBank(plugin), before);
  }
  EXPECT_TRUE(AllFinite(Play(plugin)));
}

INSTANTIATE_TEST_SUITE_P(Cases, Lv2HostileState, ::testing::ValuesIn(kHostileStates),
                         [](const ::testing::TestParamInfo<HostileState>& info) { return info.param.name; });

TEST(Lv2Ports, UnconnectedNaNAndOutOfRangeValuesAreSafe)
{
  lv2t::Instance plugin(Bundle(), Plugin(), kRate, kBlock);
  ASSERT_TRUE(plugin.Valid());
  plugin.Activate();
  const std::vector<uint8_t> before = SavedBank(plugin);
  // A NaN is no value: nothing changes.
  for (uint32_t port = 3; port < plugin.NumPorts(); ++port)
    plugin.ControlAt(port) = std::nanf("");
  EXPECT_TRUE(AllFinite(Play(plugin, 2)));
  EXPECT_EQ(SavedBank(plugin), before);
  // Values past either end, infinities among them, are taken as the range's ends.
  for (uint32_t port = 3; port < plugin.NumPorts(); ++port)
    plugin.ControlAt(port) = (port % 2 == 0) ? INFINITY : -1e30f;
  EXPECT_TRUE(AllFinite(Play(plugin, 4)));

  // No control or MIDI port connected at all, and no audio buffers: the
  // plug-in runs on.
  LilvInstance* raw = plugin.Get();
  for (uint32_t port = 0; port < plugin.NumPorts(); ++port)
    lilv_instance_connect_port(raw, port, nullptr);
  lilv_instance_run(raw, kBlock);
  lilv_instance_run(raw, 0);
}
} // namespace
