/*
 * Loads one LV2 bundle through lilv, builds a plug-in from it and drives it with MIDI, control
 * values and saved state. A World supplies the description an Instance is built from and has to
 * outlive it. The Instance constructor wires the control and MIDI buffers once; Run, which comes
 * after Activate, fills the MIDI sequence, connects the caller's audio vectors and runs the
 * plug-in. URIs become numbers through one shared UridMap, so a state saved from one Instance
 * keeps its meaning in another.
 */
#include "Lv2TestHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>

namespace lv2t
{
namespace
{
LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri)
{
  return static_cast<UridMap*>(handle)->Map(uri);
}
const char* UnmapUrid(LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
  return static_cast<UridMap*>(handle)->Unmap(urid);
}
} // namespace

UridMap::UridMap()
{
  map = {this, &MapUri};
  unmap = {this, &UnmapUrid};
}

UridMap& UridMap::Shared()
{
  static UridMap shared;
  return shared;
}

LV2_URID UridMap::Map(const char* uri)
{
  if (!uri)
    return 0;
  const auto found = ids.find(uri);
  if (found != ids.end())
    return found->second;
  uris.emplace_back(uri);
  // The id is the table's size after the append: the first URI gets 1, the second 2. That leaves 0
  // to mean no URID, as LV2 requires.
  const auto id = static_cast<LV2_URID>(uris.size());
  ids.emplace(uri, id);
  return id;
}

const char* UridMap::Unmap(LV2_URID urid) const
{
  return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

World::World(const std::string& bundlePath)
{
  world = lilv_world_new();
  lilv_world_load_specifications(world);
  lilv_world_load_plugin_classes(world);
  std::string path = bundlePath;
  // A bundle URI has to end in a slash, or relative names in its manifest resolve against the
  // folder above: /a/b.lv2 becomes /a/b.lv2/.
  if (path.empty() || path.back() != '/')
    path += '/';
  LilvNode* uri = lilv_new_file_uri(world, nullptr, path.c_str());
  lilv_world_load_bundle(world, uri);
  lilv_node_free(uri);
}

World::~World()
{
  lilv_world_free(world);
}

const LilvPlugin* World::Plugin(const std::string& uri) const
{
  LilvNode* node = lilv_new_uri(world, uri.c_str());
  // Null when the bundle has no such plug-in; otherwise the pointer belongs to the world and is
  // not freed by the caller.
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
  lilv_node_free(node);
  return plugin;
}

std::vector<std::pair<std::string, std::string>> World::Presets(const LilvPlugin* plugin) const
{
  std::vector<std::pair<std::string, std::string>> out;
  LilvNode* presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
  LilvNode* label = lilv_new_uri(world, "http://www.w3.org/2000/01/rdf-schema#label");
  LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
  LILV_FOREACH(nodes, i, presets)
  {
    const LilvNode* preset = lilv_nodes_get(presets, i);
    lilv_world_load_resource(world, preset);
    LilvNode* name = lilv_world_get(world, preset, label, nullptr);
    out.emplace_back(lilv_node_as_uri(preset), name ? lilv_node_as_string(name) : "");
    lilv_node_free(name);
  }
  lilv_nodes_free(presets);
  lilv_node_free(label);
  lilv_node_free(presetClass);
  std::sort(out.begin(), out.end());
  return out;
}

Instance::Instance(const World& world, const LilvPlugin* p, double rate, int32_t maxBlock, bool withoutMap)
    : plugin(p), maxBlockValue(maxBlock)
{
  if (!plugin)
    return;
  UridMap& urids = UridMap::Shared();
  // The options point at members of this object, so a copied Instance would hand out pointers into
  // the original.
  options[0] = {
      LV2_OPTIONS_INSTANCE, 0, urids.Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), urids.Map(LV2_ATOM__Int),
      &maxBlockValue};
  options[1] = {
      LV2_OPTIONS_INSTANCE, 0, urids.Map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), urids.Map(LV2_ATOM__Int),
      &minBlockValue};
  options[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
  mapFeature = {LV2_URID__map, urids.MapFeature()};
  unmapFeature = {LV2_URID__unmap, urids.UnmapFeature()};
  optionsFeature = {LV2_OPTIONS__options, options};
  boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
  // The list is packed without gaps because a plug-in stops at the first null: four features and
  // the null fill all five slots, and without urid:map the null moves to slot 3.
  int n = 0;
  if (!withoutMap)
    features[n++] = &mapFeature;
  features[n++] = &unmapFeature;
  features[n++] = &optionsFeature;
  features[n++] = &boundedFeature;
  features[n] = nullptr;

  numPorts = lilv_plugin_get_num_ports(plugin);
  controls.assign(numPorts, 0.0f);
  std::vector<float> defaults(numPorts);
  lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
  LilvNode* audioClass = lilv_new_uri(world.Get(), LV2_CORE__AudioPort);
  LilvNode* atomClass = lilv_new_uri(world.Get(), LV2_ATOM__AtomPort);
  for (uint32_t i = 0; i < numPorts; ++i)
  {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
    symbols[lilv_node_as_string(lilv_port_get_symbol(plugin, port))] = i;
    // A port without a default reads as NaN and starts at 0. Audio and atom ports keep an unused
    // entry in controls, so a port index is also the index there.
    if (lilv_port_is_a(plugin, port, audioClass))
      audioPorts.push_back(i);
    else if (lilv_port_is_a(plugin, port, atomClass))
      atomPort = i;
    else
      controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
  }
  lilv_node_free(atomClass);
  lilv_node_free(audioClass);
  // 8192 words of 8 bytes make 65536 bytes: after 16 bytes of sequence header there is room for
  // 2730 events of up to three bytes, at 24 bytes each.
  sequence.assign(8192, 0);
  sequenceUrid = urids.Map(LV2_ATOM__Sequence);
  midiUrid = urids.Map(LV2_MIDI__MidiEvent);

  instance = lilv_plugin_instantiate(plugin, rate, features);
  if (!instance)
    return;
  // Audio ports stay unconnected here because their buffers arrive with each Run. The plug-in is
  // given plain addresses, so neither controls nor sequence may be resized afterwards.
  for (uint32_t i = 0; i < numPorts; ++i)
    if (i == atomPort)
      lilv_instance_connect_port(instance, i, sequence.data());
    else if (std::find(audioPorts.begin(), audioPorts.end(), i) == audioPorts.end())
      lilv_instance_connect_port(instance, i, &controls[i]);
}

Instance::~Instance()
{
  if (!instance)
    return;
  if (active)
    lilv_instance_deactivate(instance);
  lilv_instance_free(instance);
}

uint32_t Instance::PortIndex(const std::string& symbol) const
{
  const auto found = symbols.find(symbol);
  return found == symbols.end() ? UINT32_MAX : found->second;
}

float& Instance::Control(const std::string& symbol)
{
  // An unknown symbol gives UINT32_MAX, which at() turns into std::out_of_range.
  return controls.at(PortIndex(symbol));
}

void Instance::Activate()
{
  lilv_instance_activate(instance);
  active = true;
}

void Instance::Run(uint32_t frames, const std::vector<MidiEvent>& events, std::vector<float>& left,
                   std::vector<float>& right)
{
  auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(sequence.data());
  seq->atom.type = sequenceUrid;
  seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
  seq->body.unit = 0;
  seq->body.pad = 0;
  auto* bytes = reinterpret_cast<uint8_t*>(&seq->body);
  for (const MidiEvent& e : events)
  {
    // atom.size counts the body without the atom header, so from the body's start it is also the
    // offset of the next event. Events are laid down in the order given, which has to be ascending
    // by frame.
    auto* event = reinterpret_cast<LV2_Atom_Event*>(bytes + seq->atom.size);
    event->time.frames = e.frame;
    event->body.size = e.size;
    event->body.type = midiUrid;
    std::memcpy(event + 1, e.bytes, e.size);
    // Event data is padded to 8 bytes: 3 bytes take 8 after the 16 of the event header, so
    // atom.size goes 8, 32, 56.
    seq->atom.size += static_cast<uint32_t>(sizeof(LV2_Atom_Event) + ((e.size + 7u) & ~7u));
  }
  left.assign(frames, 0.0f);
  right.assign(frames, 0.0f);
  if (audioPorts.size() >= 2)
  {
    lilv_instance_connect_port(instance, audioPorts[0], left.data());
    lilv_instance_connect_port(instance, audioPorts[1], right.data());
  }
  lilv_instance_run(instance, frames);
}

const LV2_State_Interface* Instance::State() const
{
  return static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance, LV2_STATE__interface));
}

namespace
{
LV2_State_Status Store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                       uint32_t flags)
{
  auto* out = static_cast<Instance::Properties*>(handle);
  const auto* bytes = static_cast<const uint8_t*>(value);
  // Copies the bytes, since LV2 lets the plug-in drop them once store returns. A key stored twice
  // is kept twice, and Retrieve finds the first.
  out->push_back({key, type, flags, std::vector<uint8_t>(bytes, bytes + size)});
  return LV2_STATE_SUCCESS;
}

const void* Retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
  const auto* in = static_cast<const Instance::Properties*>(handle);
  for (const Instance::Property& p : *in)
    if (p.key == key)
    {
      *size = p.value.size();
      *type = p.type;
      *flags = p.flags;
      return p.value.data();
    }
  return nullptr;
}

void SetPortValue(const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
{
  auto* instance = static_cast<Instance*>(userData);
  const uint32_t port = instance->PortIndex(symbol);
  UridMap& urids = UridMap::Shared();
  if (port == UINT32_MAX || !value)
    return;
  float v = 0.0f;
  // A port value may come as float, double or int; an int 3 becomes 3.0f. Other types leave the
  // port as it was.
  if (type == urids.Map(LV2_ATOM__Float) && size == sizeof(float))
    std::memcpy(&v, value, sizeof v);
  else if (type == urids.Map(LV2_ATOM__Double) && size == sizeof(double))
    v = static_cast<float>(*static_cast<const double*>(value));
  else if (type == urids.Map(LV2_ATOM__Int) && size == sizeof(int32_t))
    v = static_cast<float>(*static_cast<const int32_t*>(value));
  else
    return;
  // The port is already connected to this float, so the plug-in reads the new value at its next
  // run.
  instance->ControlAt(port) = v;
}
} // namespace

LV2_State_Status Instance::Save(Properties& out) const
{
  const LV2_State_Interface* state = State();
  if (!state || !state->save)
    return LV2_STATE_ERR_UNKNOWN;
  return state->save(lilv_instance_get_handle(instance), &Store, &out, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                     features);
}

LV2_State_Status Instance::Restore(const Properties& in) const
{
  const LV2_State_Interface* state = State();
  if (!state || !state->restore)
    return LV2_STATE_ERR_UNKNOWN;
  return state->restore(lilv_instance_get_handle(instance), &Retrieve, const_cast<Properties*>(&in), 0, features);
}

bool Instance::RestorePreset(const World& world, const std::string& presetUri)
{
  LilvNode* node = lilv_new_uri(world.Get(), presetUri.c_str());
  lilv_world_load_resource(world.Get(), node);
  LilvState* state = lilv_state_new_from_world(world.Get(), UridMap::Shared().MapFeature(), node);
  lilv_node_free(node);
  if (!state)
    return false;
  lilv_state_restore(state, instance, &SetPortValue, this, 0, features);
  lilv_state_free(state);
  return true;
}
} // namespace lv2t
