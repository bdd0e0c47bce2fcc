#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One short MIDI message at a frame of the coming block.
struct MidiAt
{
  int32_t frame = 0;
  uint8_t data[3] = {};
  uint8_t size = 0;
  bool live = true; // played live rather than sequenced, where the format says so
};

// A loaded plug-in instance as the commands see it, whatever its format: its
// channels, parameters (normalized 0..1), programs, state, and audio in
// blocks of at most BlockSize frames. One loader per format implements it
// (PluginHost for VST 2.4, ClapPluginHost for CLAP, Lv2PluginHost for LV2);
// what only one format has stays on that loader.
class HostedPlugin
{
public:
  virtual ~HostedPlugin() = default;

  // "VST 2.4", "CLAP" or "LV2".
  virtual const char* FormatName() const = 0;
  virtual const std::string& Path() const = 0;
  virtual double SampleRate() const = 0;
  virtual int32_t BlockSize() const = 0;
  // The plug-in's own name, for reports.
  virtual std::string EffectName() = 0;

  // Audio channels, all ports together, counted in the ports' order.
  virtual int32_t NumInputs() const = 0;
  virtual int32_t NumOutputs() const = 0;

  virtual int32_t NumParams() const = 0;
  virtual std::string ParamName(int32_t index) = 0;
  virtual std::string ParamLabel(int32_t index) = 0;
  virtual std::string ParamDisplay(int32_t index) = 0;
  virtual float GetParameter(int32_t index) = 0;
  virtual void SetParameter(int32_t index, float normalized) = 0;

  // Programs the host can select by index; none for a format without them.
  virtual int32_t NumPrograms() const = 0;
  virtual int32_t CurrentProgram() = 0;
  virtual void SetProgram(int32_t index) = 0;
  virtual std::string ProgramNameIndexed(int32_t index) = 0;

  // The plug-in's state: its bank chunk (bank) or program chunk, empty when
  // it gives none. A format with one state answers it for both.
  virtual std::vector<uint8_t> GetChunk(bool bank) = 0;
  // Nonzero when the plug-in took the bytes.
  virtual intptr_t SetChunk(bool bank, const std::vector<uint8_t>& bytes) = 0;

  // Processing. MIDI given by SendMidi plays in the next process call, at
  // its frames; outputs are the plug-in's alone (zeroed before each call).
  virtual void StartProcess() = 0;
  virtual void StopProcess() = 0;
  virtual void SendMidi(const std::vector<MidiAt>& events) = 0;
  virtual void ProcessFloat(float** inputs, float** outputs, int32_t frames) = 0;
  virtual void ProcessDouble(double** inputs, double** outputs, int32_t frames) = 0;
  virtual bool CanProcessDouble() const = 0;

  // The editor in a window of the host's: its size (false while it gives
  // none), opened into the parent (a window id; value what the platform adds,
  // the X Display on Linux), idle time from the host's loop, closed.
  virtual bool HasEditor() = 0;
  virtual bool EditorSize(int32_t& width, int32_t& height) = 0;
  virtual bool OpenEditor(void* parent, intptr_t value) = 0;
  virtual void IdleEditor() = 0;
  virtual void CloseEditor() = 0;

  // The tools' editor probe (EditorProbe.h): the dispatcher request of a
  // VST 2.4 editor, the probe extension of a CLAP one; 0 where the plug-in
  // has no editor or no probe.
  virtual intptr_t EditorProbeRequest(int32_t command, void* ptr) = 0;

  // Checking mode: what broke the format's rules, one line each.
  virtual bool Checking() const = 0;
  virtual std::vector<std::string> TakeViolations() = 0;
};

// A CLAP module by its name's ending (".clap", any case).
bool IsClapPath(const std::string& path);

// Loads the plug-in at path with the loader of its format (an LV2 URI or
// bundle as Lv2PluginHost.h reads it) and starts it at
// the given rate and block size. Throws HostError.
std::unique_ptr<HostedPlugin> OpenPlugin(const std::string& path, double sampleRate, int32_t blockSize);
