#pragma once

// A small LV2 host for the tests, over lilv: it loads one bundle by its path
// (nothing from the home folder or LV2_PATH), instantiates a plug-in with
// urid:map and the block-size options, owns every port buffer and plays MIDI
// into the atom input at exact frames.

#include <lilv/lilv.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

namespace lv2t
{
// The URIDs the host hands out: one table per process, shared by all instances.
class UridMap
{
public:
  LV2_URID Map(const char* uri);
  const char* Unmap(LV2_URID urid) const;
  LV2_URID_Map* MapFeature() { return &map; }
  LV2_URID_Unmap* UnmapFeature() { return &unmap; }

  static UridMap& Shared();

private:
  UridMap();
  std::map<std::string, LV2_URID> ids;
  std::vector<std::string> uris;
  LV2_URID_Map map{};
  LV2_URID_Unmap unmap{};
};

// The lilv world with one bundle loaded.
class World
{
public:
  explicit World(const std::string& bundlePath);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  LilvWorld* Get() const { return world; }
  const LilvPlugin* Plugin(const std::string& uri) const;
  // The presets of a plug-in: URI and label, in URI order.
  std::vector<std::pair<std::string, std::string>> Presets(const LilvPlugin* plugin) const;

private:
  LilvWorld* world = nullptr;
};

struct MidiEvent
{
  uint32_t frame;
  uint8_t bytes[3];
  uint32_t size;
};

class Instance
{
public:
  // Features offered: urid:map (unless withoutMap), options with
  // maxBlockLength = maxBlock, bounded block length.
  Instance(const World& world, const LilvPlugin* plugin, double rate, int32_t maxBlock, bool withoutMap = false);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool Valid() const { return instance != nullptr; }
  LilvInstance* Get() const { return instance; }
  uint32_t NumPorts() const { return numPorts; }
  // Control input ports by symbol; the value a host would write into them.
  float& Control(const std::string& symbol);
  float& ControlAt(uint32_t port) { return controls[port]; }
  uint32_t PortIndex(const std::string& symbol) const;

  void Activate();
  // Runs frames frames with the events (frames within the run). Allocates
  // nothing once left and right have held frames samples.
  void Run(uint32_t frames, const std::vector<MidiEvent>& events, std::vector<float>& left, std::vector<float>& right);

  // State: save into a property list, restore from one.
  struct Property
  {
    uint32_t key;
    uint32_t type;
    uint32_t flags;
    std::vector<uint8_t> value;
  };
  using Properties = std::vector<Property>;
  LV2_State_Status Save(Properties& out) const;
  LV2_State_Status Restore(const Properties& in) const;
  // A preset or state from the world, restored as a host does (state then ports).
  bool RestorePreset(const World& world, const std::string& presetUri);

private:
  const LV2_State_Interface* State() const;

  const LilvPlugin* plugin;
  LilvInstance* instance = nullptr;
  uint32_t numPorts = 0;
  std::vector<float> controls;
  std::map<std::string, uint32_t> symbols;
  std::vector<uint32_t> audioPorts;
  uint32_t atomPort = UINT32_MAX;
  std::vector<uint64_t> sequence; // 8-byte aligned atom buffer
  uint32_t sequenceUrid = 0, midiUrid = 0;
  int32_t maxBlockValue;
  int32_t minBlockValue = 1;
  LV2_Options_Option options[3]{};
  LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
  const LV2_Feature* features[5]{};
  bool active = false;
};
} // namespace lv2t
