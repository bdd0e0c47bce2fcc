// The bundle's description agrees with the plug-in it describes: every
// parameter is a control input at its place, named as the parameter, with
// its range and default, lists and switches as integer enumerations with a
// point for each value, and unique symbols; the MIDI input and the audio
// outputs are where the binding expects them.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>

#include "Lv2TestHost.h"
#include "Orbisyn.h"

using namespace framework;

namespace
{
constexpr const char* kUri = "https://tamberlund.com/plugins/orbisyn";

class Lv2Description : public ::testing::Test
{
protected:
  Lv2Description() : world(ORBISYN_LV2_BUNDLE), plugin(world.Plugin(kUri)), plug(nullptr) {}

  // lilv compares nodes, not strings, so the URI is turned into one for the call and freed after.
  bool Is(const LilvPort* port, const char* uri)
  {
    LilvNode* node = lilv_new_uri(world.Get(), uri);
    const bool is = lilv_port_is_a(plugin, port, node);
    lilv_node_free(node);
    return is;
  }

  bool HasProperty(const LilvPort* port, const char* uri)
  {
    LilvNode* node = lilv_new_uri(world.Get(), uri);
    const bool has = lilv_port_has_property(plugin, port, node);
    lilv_node_free(node);
    return has;
  }

  lv2t::World world;
  // Owned by world and looked up in it, so it has to stay declared after world; null when the
  // bundle lacks the URI.
  const LilvPlugin* plugin;
  Orbisyn plug;
};

TEST_F(Lv2Description, PortsAreTheParameterTable)
{
  ASSERT_NE(plugin, nullptr);
  // Asserted, not just expected: lilv fills one float per port of the description into the vectors
  // below, which are sized by the plug-in's count, so a larger description would write past their
  // end.
  ASSERT_EQ(lilv_plugin_get_num_ports(plugin), plug.NumPorts());
  const LilvPort* left = lilv_plugin_get_port_by_index(plugin, IPlugLV2::kPortLeft);
  const LilvPort* right = lilv_plugin_get_port_by_index(plugin, IPlugLV2::kPortRight);
  const LilvPort* midi = lilv_plugin_get_port_by_index(plugin, IPlugLV2::kPortMidi);
  for (const LilvPort* out : {left, right})
  {
    EXPECT_TRUE(Is(out, LV2_CORE__AudioPort));
    EXPECT_TRUE(Is(out, LV2_CORE__OutputPort));
  }
  EXPECT_TRUE(Is(midi, LV2_ATOM__AtomPort));
  EXPECT_TRUE(Is(midi, LV2_CORE__InputPort));
  LilvNode* midiEvent = lilv_new_uri(world.Get(), LV2_MIDI__MidiEvent);
  EXPECT_TRUE(lilv_port_supports_event(plugin, midi, midiEvent));
  lilv_node_free(midiEvent);

  std::vector<float> minimum(plug.NumPorts()), maximum(plug.NumPorts()), defaults(plug.NumPorts());
  lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
  std::set<std::string> symbols;
  for (int i = 0; i < plug.NumParameters(); ++i)
  {
    const Parameter& p = *plug.ParameterAt(i);
    SCOPED_TRACE(p.name);
    // Control ports follow the parameter table in order: parameter 0 sits at kFirstControlPort,
    // parameter 1 one above.
    const uint32_t index = IPlugLV2::kFirstControlPort + static_cast<uint32_t>(i);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(Is(port, LV2_CORE__ControlPort));
    EXPECT_TRUE(Is(port, LV2_CORE__InputPort));
    LilvNode* name = lilv_port_get_name(plugin, port);
    EXPECT_EQ(std::string(lilv_node_as_string(name)), p.name);
    lilv_node_free(name);
    // The symbol belongs to the port and is not freed, unlike the name above.
    const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
    EXPECT_EQ(symbol, IPlugLV2::PortSymbol(p.name));
    EXPECT_TRUE(symbols.insert(symbol).second) << "symbol used twice: " << symbol;
    // The description is read as float, so the plug-in's values are rounded the same way before an
    // exact comparison.
    EXPECT_EQ(minimum[index], static_cast<float>(p.minimum));
    EXPECT_EQ(maximum[index], static_cast<float>(p.maximum));
    EXPECT_EQ(defaults[index], static_cast<float>(p.defaultValue));
    // Each kind but kDouble has to be marked as an integer; of those, only enums and switches are
    // lists.
    const bool stepped = p.kind != ParameterKind::kDouble;
    EXPECT_EQ(HasProperty(port, LV2_CORE__integer), stepped);
    const bool list = p.kind == ParameterKind::kEnum || p.kind == ParameterKind::kBool;
    EXPECT_EQ(HasProperty(port, LV2_CORE__enumeration), list);
    LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
    if (list)
    {
      // Both ends count: a range of 0 to 5 needs 6 points, a switch from 0 to 1 needs 2.
      const unsigned count = static_cast<unsigned>(p.maximum - p.minimum) + 1;
      // lilv gives null for a port without points; it counts as 0 here, so a list without points
      // fails the test.
      EXPECT_EQ(points ? lilv_scale_points_size(points) : 0u, count);
    }
    else
      EXPECT_EQ(points, nullptr);
    if (points)
      lilv_scale_points_free(points);
  }
}
} // namespace
