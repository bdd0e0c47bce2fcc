#include "TestSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "Orbisyn.h"

namespace test
{

void* OpenPluginLibrary(const char* path)
{
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(library, nullptr) << dlerror();
  return library;
}

vst::PluginMainProc PluginMain(void* library)
{
  return library ? reinterpret_cast<vst::PluginMainProc>(dlsym(library, "VSTPluginMain")) : nullptr;
}

namespace
{
// The callback cannot carry a context pointer; tests create one instance at a time per fixture.
thread_local LoadedPlugin* constructing = nullptr;
} // namespace

LoadedPlugin::LoadedPlugin(const char* path)
{
  library = OpenPluginLibrary(path);
  vst::PluginMainProc main = PluginMain(library);
  if (!main)
    return;
  constructing = this;
  effect = main(&HostCallbackProc);
  constructing = nullptr;
  if (effect)
    effect->user = this;
}

LoadedPlugin::~LoadedPlugin()
{
  if (effect)
    effect->dispatcher(effect, vst::kEffClose, 0, 0, nullptr, 0.0f);
  if (library)
    dlclose(library);
}

intptr_t LoadedPlugin::HostCallbackProc(vst::AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                        float opt)
{
  LoadedPlugin* self = e && e->user ? static_cast<LoadedPlugin*>(e->user) : constructing;
  if (opcode == vst::kHostVersion)
    return vst::kVstVersion;
  if (self)
  {
    std::lock_guard<std::mutex> lock(self->callsMutex);
    self->calls.push_back({opcode, index, value, opt});
  }
  return 0;
}

std::vector<HostCall> LoadedPlugin::Calls() const
{
  std::lock_guard<std::mutex> lock(callsMutex);
  return calls;
}

intptr_t LoadedPlugin::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

void LoadedPlugin::Prepare(double sampleRate, int blockSize)
{
  Dispatch(vst::kEffOpen);
  Dispatch(vst::kEffSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
  Dispatch(vst::kEffSetBlockSize, 0, blockSize);
  Dispatch(vst::kEffMainsChanged, 0, 1);
}

std::string LoadedPlugin::String(int32_t opcode, int32_t index)
{
  char buffer[512];
  std::memset(buffer, 0, sizeof buffer);
  Dispatch(opcode, index, 0, buffer);
  return buffer;
}

void LoadedPlugin::SendMidi(const std::vector<std::array<int, 4>>& messages)
{
  std::vector<vst::VstMidiEvent> events(messages.size());
  std::vector<char> storage(sizeof(vst::VstEvents) + messages.size() * sizeof(vst::VstEvent*));
  auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
  list->numEvents = static_cast<int32_t>(messages.size());
  for (size_t i = 0; i < messages.size(); ++i)
  {
    vst::VstMidiEvent& e = events[i];
    std::memset(&e, 0, sizeof e);
    e.type = vst::kEventTypeMidi;
    e.byteSize = sizeof e;
    e.midiData[0] = static_cast<char>(messages[i][0]);
    e.midiData[1] = static_cast<char>(messages[i][1]);
    e.midiData[2] = static_cast<char>(messages[i][2]);
    e.deltaFrames = messages[i][3];
    vst::EventPointers(list)[i] = reinterpret_cast<vst::VstEvent*>(&e);
  }
  Dispatch(vst::kEffProcessEvents, 0, 0, list);
}

std::vector<float> LoadedPlugin::RenderFloat(int frames, std::vector<float>* right)
{
  std::vector<float> left(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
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
