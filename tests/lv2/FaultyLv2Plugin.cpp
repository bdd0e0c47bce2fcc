// The validator's own LV2 test plug-in: a stereo sine instrument with one
// gain control and a state of one property, built once clean and once per
// fault (FAULT, its number in tests/lv2.cmake's list of LV2 faults). Each
// fault breaks one rule the validator checks; nothing else differs. Its
// description is written by tests/lv2.cmake beside the library.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#ifndef FAULT
#define FAULT 0
#endif

namespace
{
enum Fault
{
  kNone,
  kNanAfterEmptyRun,  // a run of 0 frames leaves a NaN that the next run plays
  kWritesInput,       // writes into its own control input
  kKeepsFirstBuffer,  // ignores a new output buffer once it has one
  kDefaultOutOfRange, // (the description's fault: its default lies above the maximum)
};
constexpr Fault kFault = static_cast<Fault>(FAULT);

struct Plugin
{
  const LV2_Atom_Sequence* midi = nullptr;
  float* left = nullptr;
  float* right = nullptr;
  float* gain = nullptr;
  double rate = 44100.0;
  double phase = 0.0;
  double level = 0.0; // 1 while a note is held
  double mean = 0.0;  // the level's running mean (only the faulty variant keeps it)
  LV2_URID midiEvent = 0, stateKey = 0, intType = 0;
};

LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
{
  const LV2_URID_Map* map = nullptr;
  for (int i = 0; features && features[i]; ++i)
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
      map = static_cast<const LV2_URID_Map*>(features[i]->data);
  if (map == nullptr)
    return nullptr;
  auto* p = new (std::nothrow) Plugin;
  if (p == nullptr)
    return nullptr;
  p->rate = rate;
  p->midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
  p->stateKey = map->map(map->handle, "urn:orbisyn-test:faulty#level");
  p->intType = map->map(map->handle, LV2_ATOM__Int);
  return p;
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data)
{
  auto* p = static_cast<Plugin*>(handle);
  switch (port)
  {
  case 0:
    p->midi = static_cast<const LV2_Atom_Sequence*>(data);
    break;
  case 1:
    if (kFault != kKeepsFirstBuffer || p->left == nullptr)
      p->left = static_cast<float*>(data);
    break;
  case 2:
    if (kFault != kKeepsFirstBuffer || p->right == nullptr)
      p->right = static_cast<float*>(data);
    break;
  case 3:
    p->gain = static_cast<float*>(data);
    break;
  default:
    break;
  }
}

void Run(LV2_Handle handle, uint32_t frames)
{
  auto* p = static_cast<Plugin*>(handle);
  if (kFault == kNanAfterEmptyRun)
    p->mean += (p->level - p->mean) / static_cast<double>(frames); // a running mean, undefined at 0 frames
  uint32_t at = 0;
  const double gain = p->gain ? std::fmin(std::fmax(*p->gain, 0.0f), 1.0f) : 0.5;
  const auto render = [&](uint32_t end)
  {
    for (; at < end && at < frames; ++at)
    {
      double v = 0.25 * gain * p->level * std::sin(p->phase);
      if (kFault == kNanAfterEmptyRun)
        v += 0.0 * p->mean;
      p->phase += 2.0 * M_PI * 440.0 / p->rate;
      if (p->phase > 2.0 * M_PI)
        p->phase -= 2.0 * M_PI;
      p->left[at] = static_cast<float>(v);
      p->right[at] = static_cast<float>(v);
    }
  };
  if (p->midi)
    LV2_ATOM_SEQUENCE_FOREACH(p->midi, ev)
    {
      if (ev->body.type != p->midiEvent || ev->body.size < 1)
        continue;
      render(static_cast<uint32_t>(ev->time.frames));
      const auto* bytes = reinterpret_cast<const uint8_t*>(ev + 1);
      if ((bytes[0] & 0xF0) == 0x90 && ev->body.size >= 3 && bytes[2] > 0)
        p->level = 1.0;
      else if ((bytes[0] & 0xF0) == 0x80 || (bytes[0] & 0xF0) == 0x90)
        p->level = 0.0;
    }
  render(frames);
  if (kFault == kWritesInput && p->gain)
    *p->gain = 0.25f;
}

void Cleanup(LV2_Handle handle)
{
  delete static_cast<Plugin*>(handle);
}

LV2_State_Status Save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                      const LV2_Feature* const*)
{
  auto* p = static_cast<Plugin*>(handle);
  const int32_t value = p->level > 0.0 ? 1 : 0;
  return store(state, p->stateKey, &value, sizeof value, p->intType, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
                         const LV2_Feature* const*)
{
  auto* p = static_cast<Plugin*>(handle);
  size_t size = 0;
  uint32_t type = 0, flags = 0;
  const void* value = retrieve(state, p->stateKey, &size, &type, &flags);
  if (value == nullptr || size != sizeof(int32_t) || type != p->intType)
    return LV2_STATE_ERR_BAD_TYPE;
  int32_t v = 0;
  std::memcpy(&v, value, sizeof v);
  p->level = v != 0 ? 1.0 : 0.0;
  return LV2_STATE_SUCCESS;
}

const LV2_State_Interface kState = {&Save, &Restore};

const void* ExtensionData(const char* uri)
{
  return std::strcmp(uri, LV2_STATE__interface) == 0 ? &kState : nullptr;
}

const LV2_Descriptor kDescriptor = {
    "urn:orbisyn-test:faulty", &Instantiate, &ConnectPort, nullptr, &Run, nullptr, &Cleanup, &ExtensionData};
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
  return index == 0 ? &kDescriptor : nullptr;
}
