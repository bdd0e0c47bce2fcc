#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "VstAbi.h"

// A loaded and opened VST 2.4 plug-in instance. Construction loads the
// library, creates the effect and runs the start-up calls (open, sample rate,
// block size, mains on); destruction switches mains off, closes the effect and
// unloads the library. Only the binary interface is used.
class PluginHost
{
public:
  // Throws HostError "<path> is not a VST 2.4 plug-in: <reason>" when the
  // library cannot be used.
  PluginHost(const std::string& path, double sampleRate, int32_t blockSize);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  const std::string& Path() const { return path; }
  vst::AEffect& Effect() const { return *effect; }
  double SampleRate() const { return sampleRate; }
  int32_t BlockSize() const { return blockSize; }

  int32_t NumParams() const { return effect->numParams; }
  int32_t NumPrograms() const { return effect->numPrograms; }
  int32_t NumInputs() const { return effect->numInputs; }
  int32_t NumOutputs() const { return effect->numOutputs; }
  int32_t Flags() const { return effect->flags; }
  bool HasFlag(int32_t flag) const { return (effect->flags & flag) != 0; }
  int32_t UniqueId() const { return effect->uniqueID; }
  int32_t Version() const { return effect->version; }

  intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
  // Runs a string request into a generous zeroed buffer and terminates it.
  std::string DispatchString(int32_t opcode, int32_t index = 0);

  std::string EffectName() { return DispatchString(vst::kEffGetEffectName); }
  std::string VendorString() { return DispatchString(vst::kEffGetVendorString); }
  std::string ProductString() { return DispatchString(vst::kEffGetProductString); }
  intptr_t VendorVersion() { return Dispatch(vst::kEffGetVendorVersion); }
  intptr_t VstVersion() const { return vstVersion; }
  intptr_t Category() { return Dispatch(vst::kEffGetPlugCategory); }
  intptr_t CanDo(const char* what);

  std::string ParamName(int32_t index) { return DispatchString(vst::kEffGetParamName, index); }
  std::string ParamLabel(int32_t index) { return DispatchString(vst::kEffGetParamLabel, index); }
  std::string ParamDisplay(int32_t index) { return DispatchString(vst::kEffGetParamDisplay, index); }
  float GetParameter(int32_t index);
  void SetParameter(int32_t index, float normalized);

  int32_t CurrentProgram();
  void SetProgram(int32_t index);
  std::string ProgramName() { return DispatchString(vst::kEffGetProgramName); }
  std::string ProgramNameIndexed(int32_t index) { return DispatchString(vst::kEffGetProgramNameIndexed, index); }
  void SetProgramName(const std::string& name);

  // The plug-in's own chunk (bank or program); empty when it answers none.
  std::vector<uint8_t> GetChunk(bool bank);
  intptr_t SetChunk(bool bank, const std::vector<uint8_t>& bytes);

  // Processing. Outputs are zeroed before every call, so the deprecated
  // accumulating process serves as a fallback for plug-ins without replacing.
  void StartProcess();
  void StopProcess();
  void SendEvents(vst::VstEvents* events);
  void ProcessFloat(float** inputs, float** outputs, int32_t frames);
  void ProcessDouble(double** inputs, double** outputs, int32_t frames);
  bool CanProcessDouble() const { return HasFlag(vst::kFlagCanDoubleReplacing) && effect->processDoubleReplacing; }

private:
  static intptr_t HostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float opt);
  intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  void Unload();

  std::string path;
  void* library = nullptr;
  vst::AEffect* effect = nullptr;
  double sampleRate;
  int32_t blockSize;
  intptr_t vstVersion = 0;
  bool opened = false;
  bool processing = false;
  // The thread inside a process call, the audio thread of the process-level
  // query; callbacks read it from any thread.
  std::atomic<std::thread::id> processingThread{};
};

// Size of every text buffer the host hands to the plug-in. The interface never
// passes a size, so this is far beyond any limit a plug-in should write.
constexpr size_t kHostStringBuffer = 512;
