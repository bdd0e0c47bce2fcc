#pragma once

#include <atomic>
#include <cstdint>

#include "ClapApi.h"
#include "EditorWindow.h"
#include "IPlugBase.h"
#include "SpscQueue.h"

namespace framework
{

// The CLAP binding: owns the plugin record the host sees, checks every index,
// pointer and event that comes from the host, and forwards each call to the
// format-neutral base, which takes pluginLock.
//
// Parameter values are the base's normalized 0..1, as a VST 2.4 host sees
// them. Parameter events inside a block split it there: the pieces are
// rendered as a VST 2.4 host delivering those shorter blocks would, with the
// MIDI of each piece placed relative to its start. Edits made in the editor
// reach the host as output events (gesture begin, values, gesture end) during
// process or flush: the editor's thread queues them without a lock.
class IPlugClap : public IPlugBase
{
public:
  IPlugClap(const clap_host_t* host, const PlugInfo& info);
  ~IPlugClap() override;

  const clap_plugin_t* Plugin() const { return &plugin; }
  // The object behind a plugin record, or null when the record is not one of ours.
  static IPlugClap* FromPlugin(const clap_plugin_t* plugin);
  // The descriptor of a plug-in with this identity; built once, lives as long
  // as the module.
  static const clap_plugin_descriptor_t* Descriptor(const PlugInfo& info);

  // Room for this many editor notifications between two process or flush calls.
  static constexpr size_t kOutputQueueSize = 4096;

protected:
  void InformHostOfParameterChange(int index, double normalized) override;
  void InformHostOfBeginEdit(int index) override;
  void InformHostOfEndEdit(int index) override;
  // The editor's work for the main thread: request_callback, then
  // on_main_thread gives the editor its idle time.
  void EditorNeedsIdle() override;
  // The user's zoom resized the open editor: the host's gui.request_resize.
  void EditorResized(int width, int height) override;

private:
  struct OutputEvent
  {
    enum Kind : uint8_t
    {
      kValue,
      kBegin,
      kEnd,
    };
    Kind kind = kValue;
    int32_t index = 0;
    double value = 0.0;
  };

  // ---- clap_plugin ----
  static bool Init(const clap_plugin_t* plugin);
  static void Destroy(const clap_plugin_t* plugin);
  static bool Activate(const clap_plugin_t* plugin, double sampleRate, uint32_t minFrames, uint32_t maxFrames);
  static void Deactivate(const clap_plugin_t* plugin);
  static bool StartProcessing(const clap_plugin_t* plugin);
  static void StopProcessing(const clap_plugin_t* plugin);
  static void Reset(const clap_plugin_t* plugin);
  static clap_process_status Process(const clap_plugin_t* plugin, const clap_process_t* process);
  static const void* GetExtension(const clap_plugin_t* plugin, const char* id);
  static void OnMainThread(const clap_plugin_t* plugin);

  // ---- extensions ----
  static uint32_t AudioPortCount(const clap_plugin_t* plugin, bool isInput);
  static bool AudioPortGet(const clap_plugin_t* plugin, uint32_t index, bool isInput, clap_audio_port_info_t* info);
  static uint32_t NotePortCount(const clap_plugin_t* plugin, bool isInput);
  static bool NotePortGet(const clap_plugin_t* plugin, uint32_t index, bool isInput, clap_note_port_info_t* info);
  static uint32_t ParamCount(const clap_plugin_t* plugin);
  static bool ParamGetInfo(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info);
  static bool ParamGetValue(const clap_plugin_t* plugin, clap_id id, double* value);
  static bool ParamValueToText(const clap_plugin_t* plugin, clap_id id, double value, char* display, uint32_t size);
  static bool ParamTextToValue(const clap_plugin_t* plugin, clap_id id, const char* display, double* value);
  static void ParamFlush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
  static bool StateSave(const clap_plugin_t* plugin, const clap_ostream_t* stream);
  static bool StateLoad(const clap_plugin_t* plugin, const clap_istream_t* stream);
  static uint32_t LatencyGet(const clap_plugin_t* plugin);
  static uint32_t TailGet(const clap_plugin_t* plugin);
  static bool RenderHasHardRealtimeRequirement(const clap_plugin_t* plugin);
  static bool RenderSet(const clap_plugin_t* plugin, int32_t mode);
  static bool GuiIsApiSupported(const clap_plugin_t* plugin, const char* api, bool isFloating);
  static bool GuiGetPreferredApi(const clap_plugin_t* plugin, const char** api, bool* isFloating);
  static bool GuiCreate(const clap_plugin_t* plugin, const char* api, bool isFloating);
  static void GuiDestroy(const clap_plugin_t* plugin);
  static bool GuiSetScale(const clap_plugin_t* plugin, double scale);
  static bool GuiGetSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
  static bool GuiCanResize(const clap_plugin_t* plugin);
  static bool GuiGetResizeHints(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
  static bool GuiAdjustSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
  static bool GuiSetSize(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
  static bool GuiSetParent(const clap_plugin_t* plugin, const clap_window_t* window);
  static bool GuiSetTransient(const clap_plugin_t* plugin, const clap_window_t* window);
  static void GuiSuggestTitle(const clap_plugin_t* plugin, const char* title);
  static bool GuiShow(const clap_plugin_t* plugin);
  static bool GuiHide(const clap_plugin_t* plugin);
  static void OnTimer(const clap_plugin_t* plugin, clap_id timerId);
  static intptr_t ProbeEditor(const void* plugin, int32_t command, void* ptr);

  static const clap_plugin_audio_ports_t kAudioPorts;
  static const clap_plugin_note_ports_t kNotePorts;
  static const clap_plugin_params_t kParams;
  static const clap_plugin_state_t kState;
  static const clap_plugin_latency_t kLatency;
  static const ClapPluginTail kTail;
  static const ClapPluginRender kRender;
  static const clap_plugin_gui_t kGui;
  static const clap_plugin_timer_support_t kTimerSupport;

  // [main-thread] False only when the host can tell and says it is not.
  bool IsMainThread() const;
  // [audio-thread] The block's events and audio, under pluginLock.
  void ProcessUnderLock(const clap_process_t* process);
  // [audio-thread, under pluginLock] One event of the block or of a flush.
  void HandleEvent(const clap_event_header_t* header, uint32_t pieceStart);
  // [audio-thread, under pluginLock] Frames [begin, end) of the host's buffers.
  void RenderPiece(const clap_process_t* process, uint32_t begin, uint32_t end);
  // [audio-thread or main-thread while inactive] The editor's notifications
  // that are waiting, in order, as output events.
  void SendQueuedEvents(const clap_output_events_t* out);
  void QueueOutput(const OutputEvent& event);
  // [main-thread] Opens the window in the parent the host gave, on the
  // host's timer where it offers one (X11), else with its own thread.
  bool OpenEditorWindow();
  // [main-thread] Closes it and gives the host's timer back.
  void CloseEditorWindow();
  // The parameter a host's id names, or null.
  const Parameter* ParameterForId(clap_id id) const;

  clap_plugin_t plugin{};
  const clap_host_t* const host;
  const clap_host_params_t* hostParams = nullptr;
  const clap_host_thread_check_t* hostThreadCheck = nullptr;
  const clap_host_timer_support_t* hostTimer = nullptr;
  bool timerRegistered = false;
  clap_id timerId = CLAP_INVALID_ID;
  bool active = false;
  bool guiCreated = false;
  bool parentSet = false;
  ParentWindow parent;
  SpscQueue<OutputEvent, kOutputQueueSize> outputQueue;
};

} // namespace framework
