#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HostedPlugin.h"

// What --plugin names when it names an LV2 plug-in: a plug-in URI
// ("urn:...", "http://..."), a bundle folder ("X.lv2", or any folder with a
// manifest.ttl), or a bundle and one of its plug-ins ("X.lv2#URI", for a
// bundle that holds several).
struct Lv2Target
{
  std::string bundle; // empty: the URI among the installed plug-ins
  std::string uri;    // empty: the bundle's only plug-in
};
// True, with the parts, when text names an LV2 plug-in rather than a file.
bool ParseLv2Target(const std::string& text, Lv2Target& target);

// True where this build hosts LV2 (Linux, with lilv).
bool Lv2HostingAvailable();

// A loaded LV2 plug-in instance, over lilv. A URI is looked up among the
// installed plug-ins (LV2_PATH, else the standard folders); a bundle is loaded
// by itself. The instance gets urid:map and unmap, options (block lengths,
// sample rate, sequence size) and bufsz:boundedBlockLength; a plug-in that
// requires anything else is refused.
//
// Parameters are the control inputs in port order; the normalized value v
// is min + v * (max - min) of the port's range, rounded for integer,
// enumeration and toggled ports; the text is the scale point's label where
// one matches. MIDI goes into the first atom input that takes MIDI events;
// other inputs (atom, CV, audio beyond the caller's) get silent buffers of
// their own, outputs the host does not read are written into scratch.
//
// Programs are the plug-in's presets in URI order (numbers in a URI compared
// as numbers); selecting one restores it as lilv stores it (state, then
// port values). The chunk is the plug-in's state interface's properties with
// the control values the host holds, in a small container of the host's
// (see Lv2PluginHost.cpp); a plug-in without a state interface has none.
class Lv2PluginHost : public HostedPlugin
{
public:
  // Throws HostError "<target>: <reason>" for a missing bundle, a bundle or
  // URI with no such plug-in, a feature or port the host lacks, or an
  // instance the plug-in refuses.
  Lv2PluginHost(const std::string& target, double sampleRate, int32_t blockSize, bool checking = false);
  ~Lv2PluginHost() override;
  Lv2PluginHost(const Lv2PluginHost&) = delete;
  Lv2PluginHost& operator=(const Lv2PluginHost&) = delete;

  const char* FormatName() const override { return "LV2"; }
  const std::string& Path() const override { return path; }
  double SampleRate() const override { return sampleRate; }
  int32_t BlockSize() const override { return blockSize; }
  std::string EffectName() override;

  int32_t NumInputs() const override;
  int32_t NumOutputs() const override;

  int32_t NumParams() const override;
  std::string ParamName(int32_t index) override;
  std::string ParamLabel(int32_t index) override;
  std::string ParamDisplay(int32_t index) override;
  float GetParameter(int32_t index) override;
  void SetParameter(int32_t index, float normalized) override;

  int32_t NumPrograms() const override;
  int32_t CurrentProgram() override;
  void SetProgram(int32_t index) override;
  std::string ProgramNameIndexed(int32_t index) override;

  std::vector<uint8_t> GetChunk(bool bank) override;
  intptr_t SetChunk(bool bank, const std::vector<uint8_t>& bytes) override;

  void StartProcess() override;
  void StopProcess() override;
  void SendMidi(const std::vector<MidiAt>& events) override;
  void ProcessFloat(float** inputs, float** outputs, int32_t frames) override;
  void ProcessDouble(double** inputs, double** outputs, int32_t frames) override;
  bool CanProcessDouble() const override { return false; }

  bool HasEditor() override { return false; }
  bool EditorSize(int32_t&, int32_t&) override { return false; }
  bool OpenEditor(void*, intptr_t) override { return false; }
  void IdleEditor() override {}
  void CloseEditor() override {}
  intptr_t EditorProbeRequest(int32_t, void*) override { return 0; }

  bool Checking() const override { return checking; }
  std::vector<std::string> TakeViolations() override;

  // What lilv says of the plug-in, for info and the checks.
  struct PortInfo
  {
    uint32_t index = 0;
    std::string symbol, name;
    enum class Kind
    {
      kAudio,
      kControl,
      kCv,
      kAtom,
      kOther
    } kind = Kind::kOther;
    bool input = false;
    bool optional = false;
    bool integer = false, enumeration = false, toggled = false;
    bool midi = false; // an atom port that takes MIDI events
    float min = 0.0f, max = 1.0f, defaultValue = 0.0f;
    bool hasMin = false, hasMax = false, hasDefault = false;
    std::string unit; // the unit's symbol, if the port names one
    std::vector<std::pair<float, std::string>> scalePoints;
  };
  struct Identity
  {
    std::string uri, name, bundle, binary, className, author;
    std::string bundlePath;  // the bundle's folder, for tools that read its files
    bool instrument = false; // said to be an lv2:InstrumentPlugin
    std::vector<std::string> requiredFeatures, optionalFeatures, extensions;
    std::vector<PortInfo> ports;
    uint32_t latencyPort = UINT32_MAX;
  };
  const Identity& Describe() const;
  // The parameter's port (an index into Describe().ports).
  const PortInfo& ParamPort(int32_t index) const;
  // A control input's value in its own units, as the next run gives it.
  float PortValue(int32_t param) const;
  void SetPortValue(int32_t param, float value);
  // A control output's last value, by port index; NaN for no such port.
  float OutputValue(uint32_t port) const;
  // The preset URIs, in program order.
  std::vector<std::string> PresetUris() const;
  bool HasStateInterface() const;
  // The state interface itself: the properties save stores (false where it
  // fails or there is none), and restore from a list of them (its status,
  // 0 for success; -1 where there is no interface).
  struct StateProperty
  {
    std::string key, type; // URIs
    uint32_t flags = 0;
    std::vector<uint8_t> value;
  };
  bool SaveProperties(std::vector<StateProperty>& out);
  int RestoreProperties(const std::vector<StateProperty>& properties);
  bool IsActive() const;
  // Connects the ports to a second set of buffers of the host's for the runs
  // from now on (alternating with each call), as a host that moves its
  // buffers between runs does.
  void SwapBuffers();

  struct State;

private:
  std::string path;
  double sampleRate;
  int32_t blockSize;
  bool checking;
  std::unique_ptr<State> state;
};
