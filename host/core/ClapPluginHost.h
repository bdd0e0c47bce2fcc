#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HostedPlugin.h"

struct clap_plugin;
struct clap_plugin_entry;

// A loaded CLAP plug-in instance: the module's entry initialised, the first
// plug-in of its factory created and initialised, then activated at the rate
// and block size given (at most that many frames a block). Destruction stops
// processing, deactivates, destroys the plug-in, deinitialises the entry and
// unloads the module, in that order.
//
// Parameters are the plug-in's in its own order; the host's normalized value
// v is min + v * (max - min) of the parameter's range, so a plug-in whose
// range is 0..1 gets exactly v. A change made while processing goes out as a
// parameter event at the start of the next block, else through params.flush.
// MIDI reaches the plug-in in the dialect its first note port takes: MIDI
// when it takes MIDI, else notes on and off as CLAP note events. The state
// is the state extension's bytes; there are no programs.
//
// The CLAP declarations stay inside the loader's own files.
class ClapPluginHost : public HostedPlugin
{
public:
  // Throws HostError "<path> is not a CLAP plug-in: <reason>".
  ClapPluginHost(const std::string& path, double sampleRate, int32_t blockSize);
  // Created and initialised but not activated; in checking mode what the
  // plug-in asks of the host is checked against the threads and the state
  // the CLAP headers name, and its output events against their rules.
  struct Unstarted
  {
  };
  ClapPluginHost(const std::string& path, Unstarted, bool checking = false);
  ~ClapPluginHost() override;
  ClapPluginHost(const ClapPluginHost&) = delete;
  ClapPluginHost& operator=(const ClapPluginHost&) = delete;

  const char* FormatName() const override { return "CLAP"; }
  const std::string& Path() const override { return path; }
  double SampleRate() const override { return sampleRate; }
  int32_t BlockSize() const override { return blockSize; }
  std::string EffectName() override;

  int32_t NumInputs() const override;
  int32_t NumOutputs() const override;

  int32_t NumParams() const override;
  std::string ParamName(int32_t index) override;
  std::string ParamLabel(int32_t) override { return {}; } // the unit is part of a CLAP value's text
  std::string ParamDisplay(int32_t index) override;
  float GetParameter(int32_t index) override;
  void SetParameter(int32_t index, float normalized) override;

  int32_t NumPrograms() const override { return 0; }
  int32_t CurrentProgram() override { return 0; }
  void SetProgram(int32_t) override {}
  std::string ProgramNameIndexed(int32_t) override { return {}; }

  std::vector<uint8_t> GetChunk(bool bank) override;
  intptr_t SetChunk(bool bank, const std::vector<uint8_t>& bytes) override;

  void StartProcess() override;
  void StopProcess() override;
  void SendMidi(const std::vector<MidiAt>& events) override;
  void ProcessFloat(float** inputs, float** outputs, int32_t frames) override;
  void ProcessDouble(double** inputs, double** outputs, int32_t frames) override;
  bool CanProcessDouble() const override;
  intptr_t EditorProbeRequest(int32_t command, void* ptr) override;
  // The editor embedded in the host's window: created at the first size
  // request, given the parent and shown at open, destroyed at close.
  bool HasEditor() override;
  bool EditorSize(int32_t& width, int32_t& height) override;
  bool OpenEditor(void* parent, intptr_t value) override;
  void IdleEditor() override;
  void CloseEditor() override;

  bool Checking() const override { return checking; }
  std::vector<std::string> TakeViolations() override;
  // What the headers do not forbid outright but hosts suffer from (output
  // values outside their parameter's declared range), one line each.
  std::vector<std::string> TakeWarnings();

  // Activation at a rate and a largest block; false when the plug-in refuses.
  bool Activate(double rate, int32_t maxFrames);
  void Deactivate();
  bool IsActive() const;
  bool IsProcessing() const;
  // The last process call's status (a clap_process_status).
  int32_t LastStatus() const;
  // Sends the pending parameter changes through params.flush now.
  void FlushParameters();
  // A parameter's value in its own range, and the text round trip: the
  // value's text, and what text_to_value gives for a text (false: refused).
  double PlainValue(int32_t index);
  void SetPlainValue(int32_t index, double value);
  bool ValueText(int32_t index, double value, std::string& text);
  bool TextValue(int32_t index, const std::string& text, double& value);
  // Loads a state through a stream that gives at most bytesPerCall a call.
  bool LoadState(const std::vector<uint8_t>& bytes, size_t bytesPerCall);
  // Output events: value, gesture begin and gesture end counts so far.
  struct OutputCounts
  {
    uint64_t values = 0, gestureBegins = 0, gestureEnds = 0;
  };
  OutputCounts Outputs() const;
  // Host callbacks the plug-in made, by name, in order (for checks).
  std::vector<std::string> Callbacks() const;
  // Whether gui.request_resize is answered true: only while a window of the
  // host's follows the editor's size (orbisyn edit); false otherwise.
  void FollowEditorSize(bool follows);

  // The raw records, for checks of the CLAP rules themselves.
  const clap_plugin* Plugin() const;
  const clap_plugin_entry* Entry() const;

  // The descriptor and what the plug-in offers, for info.
  struct Port
  {
    std::string name;
    uint32_t channels = 0;
    bool main = false;
    bool supports64 = false;
  };
  struct NotePort
  {
    std::string name;
    bool clapDialect = false, midiDialect = false;
    std::string preferred;
  };
  struct Identity
  {
    std::string clapVersion, id, name, vendor, url, version, description;
    std::vector<std::string> features;
    std::vector<Port> audioInputs, audioOutputs;
    std::vector<NotePort> noteInputs, noteOutputs;
    std::vector<std::string> extensions; // the well-known ones it answers
    uint32_t latency = 0;
  };
  Identity Describe() const;
  // The parameter's id, its range and its module path.
  struct ParamInfo
  {
    uint32_t id = 0;
    double min = 0.0, max = 1.0, defaultValue = 0.0;
    std::string module;
    uint32_t flags = 0;
  };
  ParamInfo Param(int32_t index) const;

  struct State;

private:
  template <typename Sample> void Process(Sample** inputs, Sample** outputs, int32_t frames);

  void Load();

  std::string path;
  double sampleRate;
  int32_t blockSize;
  bool checking = false;
  std::unique_ptr<State> state;
};
