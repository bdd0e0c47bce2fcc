#pragma once

// Shared test helpers: the built plug-in loaded through the host core as the
// host program loads it, and a plug-in instance made directly and prepared the
// way a host prepares one.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "PluginHost.h"
#include "VstAbi.h"

class Orbisyn;

namespace test
{

using HostCall = ::HostCall;

// Orbisyn.so loaded and one instance created through VSTPluginMain, with no
// call made yet: each test makes the calls it is about.
class LoadedPlugin
{
public:
  explicit LoadedPlugin(const char* path = ORBISYN_PLUGIN_PATH);

  PluginHost host;
  vst::AEffect* effect = nullptr;

  intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
  // open, sample rate, block size, mains on: the sequence of a real host.
  void Prepare(double sampleRate = 44100.0, int blockSize = 512);
  std::string String(int32_t opcode, int32_t index = 0);
  // Sends short MIDI messages (status, data1, data2 at a delta) before the next block.
  void SendMidi(const std::vector<std::array<int, 4>>& messages);
  // Straight through the effect's process calls, with no inputs.
  std::vector<float> RenderFloat(int frames, std::vector<float>* right = nullptr);
  std::vector<double> RenderDouble(int frames, std::vector<double>* right = nullptr);

  std::vector<HostCall> Calls() const { return host.Calls(); }
};

// An Orbisyn made directly, opened and given a sample rate, as a host does.
std::unique_ptr<Orbisyn> MakePreparedPlugin(double sampleRate = 44100.0, int blockSize = 512);

// Renders frames samples of both channels through the base's host operation.
std::vector<double> Render(Orbisyn& plug, int frames, std::vector<double>* right = nullptr);
// Queues a short MIDI message at a sample position of the next block.
void SendMidi(Orbisyn& plug, int status, int data1, int data2, int position = 0);

} // namespace test
