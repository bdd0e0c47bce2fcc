/*
 * Drives the synth from tests along two paths: through the loaded VST 2.4 library, by its
 * dispatcher and process pointers, and through an Orbisyn object built inside the test program. On
 * either path the order is prepare, send MIDI, render, because queued messages belong to the next
 * block. The render functions return the left channel and hand over the right one only if the
 * caller passes a vector for it.
 */
#include "TestSupport.h"

#include <cstring>

#include "EventList.h"

#include "Orbisyn.h"

using namespace framework;

namespace test
{

// Taking effect from host works because host is declared first in the class and so is constructed
// first.
LoadedPlugin::LoadedPlugin(const char* path) : host(path, PluginHost::Unstarted{}), effect(&host.Effect()) {}

intptr_t LoadedPlugin::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  return host.Dispatch(opcode, index, value, ptr, opt);
}

void LoadedPlugin::Prepare(double sampleRate, int blockSize)
{
  host.Start(sampleRate, blockSize);
}

std::string LoadedPlugin::String(int32_t opcode, int32_t index)
{
  return host.DispatchString(opcode, index);
}

void LoadedPlugin::SendMidi(const std::vector<std::array<int, 4>>& messages)
{
  EventList list;
  // A message holds its delta last, but the list takes it first: {0x90, 60, 100, 17} becomes a
  // note-on at frame 17.
  for (const std::array<int, 4>& m : messages)
    list.Add(m[3], static_cast<uint8_t>(m[0]), static_cast<uint8_t>(m[1]), static_cast<uint8_t>(m[2]), 0);
  host.SendEvents(list.Build());
}

std::vector<float> LoadedPlugin::RenderFloat(int frames, std::vector<float>* right)
{
  std::vector<float> left(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
  // Both channels get a buffer even if right is null, since the effect is handed two output
  // pointers in any case.
  float* outputs[2] = {left.data(), r.data()};
  effect->processReplacing(effect, nullptr, outputs, frames);
  if (right)
    *right = std::move(r);
  return left;
}

std::vector<double> LoadedPlugin::RenderDouble(int frames, std::vector<double>* right)
{
  std::vector<double> left(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
  double* outputs[2] = {left.data(), r.data()};
  effect->processDoubleReplacing(effect, nullptr, outputs, frames);
  if (right)
    *right = std::move(r);
  return left;
}

std::unique_ptr<Orbisyn> MakePreparedPlugin(double sampleRate, int blockSize)
{
  auto plug = std::make_unique<Orbisyn>(nullptr);
  plug->FillFreePresets("Empty", Orbisyn::kNumPresets);
  plug->OnHostOpen();
  plug->SetSampleRateFromHost(sampleRate);
  plug->SetBlockSizeFromHost(blockSize);
  plug->SetActiveFromHost(true);
  return plug;
}

std::vector<double> Render(Orbisyn& plug, int frames, std::vector<double>* right)
{
  std::vector<double> left(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
  double* outputs[2] = {left.data(), r.data()};
  plug.RenderFromHost(outputs, frames);
  if (right)
    *right = std::move(r);
  return left;
}

void SendMidi(Orbisyn& plug, int status, int data1, int data2, int position)
{
  MidiMessage m;
  m.position = position;
  m.status = static_cast<uint8_t>(status);
  m.data1 = static_cast<uint8_t>(data1);
  m.data2 = static_cast<uint8_t>(data2);
  plug.MidiFromHost(m);
}

} // namespace test
