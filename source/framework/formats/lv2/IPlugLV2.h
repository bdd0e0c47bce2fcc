#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "IPlugBase.h"

namespace framework
{

// What the LV2 entry point hands the plug-in's constructor: the host's rate
// and features. Null when the plug-in is made outside a host (the bundle's
// description is generated from such an instance).
struct Lv2Host
{
  double sampleRate = 0.0;
  const LV2_Feature* const* features = nullptr;
};

// The LV2 binding: the port layout, the run call and the state interface,
// forwarded to the format-neutral base, which takes pluginLock.
//
// Ports: the two audio outputs, the MIDI input (an atom sequence), then one
// control input per parameter in the parameter's own units. At the start of
// each run a control port whose value differs from the last one seen sets its
// parameter as a VST 2.4 host would with that value's normalized form; an
// unchanged one does nothing, since setting a parameter restarts waveform
// fades and releases voices even when the value stays.
class IPlugLV2 : public IPlugBase
{
public:
  static constexpr uint32_t kPortLeft = 0;
  static constexpr uint32_t kPortRight = 1;
  static constexpr uint32_t kPortMidi = 2;
  static constexpr uint32_t kFirstControlPort = 3;

  IPlugLV2(const Lv2Host* host, const PlugInfo& info);
  ~IPlugLV2() override;

  // False when the host lacks a feature the plug-in requires (urid:map).
  bool HasRequiredFeatures() const { return map != nullptr; }
  // Once the plug-in class has defined its parameters: the host's rate and
  // block size are taken, the plug-in is opened and the ports' last values are
  // the parameters' defaults, which the host's ports start at.
  void OpenFromHost(double sampleRate);
  uint32_t NumPorts() const { return kFirstControlPort + static_cast<uint32_t>(NumParameters()); }
  // A port symbol made from a parameter name: lower case, words joined by '_'.
  static std::string PortSymbol(const std::string& name);
  // The state keys, under the plug-in's URI.
  std::string BankStateKey() const { return std::string(Info().lv2.uri) + "#bank"; }
  std::string ProgramStateKey() const { return std::string(Info().lv2.uri) + "#program"; }

  // Where an instance made for the UI sends the editor's edits: as port
  // values in the parameters' units, and gestures where the host can take them.
  class UiSink
  {
  public:
    virtual ~UiSink() = default;
    virtual void ParameterEdited(int index, float value) = 0;
    virtual void ParameterTouched(int index, bool grabbed) = 0;
    // [ui-thread] The user's zoom gave the open editor this size.
    virtual void EditorResized(int width, int height) {}
  };
  // [ui-thread] Null for the plug-in the host runs.
  void SetUiSink(UiSink* sink) { uiSink = sink; }

  // ---- LV2_Descriptor, the plug-in's handle being this object ----
  static void ConnectPort(LV2_Handle handle, uint32_t port, void* data);
  static void Activate(LV2_Handle handle);
  static void Run(LV2_Handle handle, uint32_t frames);
  static void Deactivate(LV2_Handle handle);
  static void Cleanup(LV2_Handle handle);
  static const void* ExtensionData(const char* uri);

protected:
  void InformHostOfParameterChange(int index, double normalized) override;
  void InformHostOfBeginEdit(int index) override;
  void InformHostOfEndEdit(int index) override;
  // The UI's instance tells its sink, which asks the host through ui:resize.
  void EditorResized(int width, int height) override
  {
    if (uiSink)
      uiSink->EditorResized(width, height);
  }

private:
  static LV2_State_Status StateSave(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                                    uint32_t flags, const LV2_Feature* const* features);
  static LV2_State_Status StateRestore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                                       uint32_t flags, const LV2_Feature* const* features);
  static const LV2_State_Interface kStateInterface;

  // [audio-thread, under pluginLock] The control ports that changed since the last run.
  void ApplyControlPorts();
  // [audio-thread, under pluginLock] Frames [begin, end) with the MIDI events that fall there.
  void RenderPiece(uint32_t begin, uint32_t end, bool last);
  // [under pluginLock] Every parameter's current value becomes the last value
  // seen on its port, so that a host setting the ports to those values (as
  // after a state or preset is restored) changes nothing.
  void TakeParametersAsPortValues();

  UiSink* uiSink = nullptr;
  LV2_URID_Map* map = nullptr;
  LV2_URID midiEventUrid = 0;
  LV2_URID atomChunkUrid = 0;
  LV2_URID atomSequenceUrid = 0;
  LV2_URID bankKeyUrid = 0;
  LV2_URID programKeyUrid = 0;
  // The longest piece rendered at once: the float path's buffers hold it, so
  // no run allocates.
  int64_t maxPiece = kInitialScratchFrames;
  int64_t announcedMaxBlock = 0;

  float* audioOut[2] = {nullptr, nullptr};
  const void* midiIn = nullptr;
  std::vector<const float*> controlPorts;
  std::vector<float> lastPortValues;
};

} // namespace framework
