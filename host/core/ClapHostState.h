#pragma once

// The CLAP loader's instance record, shared by the loader (ClapPluginHost.cpp)
// and its checking mode (ClapPluginHostChecking.cpp); nothing else includes
// it, so that the CLAP declarations stay with the loader.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ClapPluginHost.h"
#include "PluginLibrary.h"
#include "entry.h"
#include "events.h"
#include "ext/audio-ports.h"
#include "ext/gui.h"
#include "ext/latency.h"
#include "ext/note-ports.h"
#include "ext/params.h"
#include "ext/state.h"
#include "ext/thread-check.h"
#include "ext/timer-support.h"
#include "host.h"
#include "plugin-factory.h"
#include "plugin.h"
#include "process.h"

// Any core event the host sends, in one slot of the block's list.
union AnyEvent
{
  clap_event_header_t header;
  clap_event_note_t note;
  clap_event_midi_t midi;
  clap_event_param_value_t param;
};

// The host functions a plug-in may call, for the checking mode's record.
enum HostFunction : int
{
  kGetExtension,
  kRequestRestart,
  kRequestProcess,
  kRequestCallback,
  kParamsRescan,
  kParamsClear,
  kParamsRequestFlush,
  kAudioPortsIsRescanFlagSupported,
  kAudioPortsRescan,
  kNoteDialects,
  kNotePortsRescan,
  kStateMarkDirty,
  kLatencyChanged,
  kGuiResizeHintsChanged,
  kGuiRequestResize,
  kGuiRequestShow,
  kGuiRequestHide,
  kGuiClosed,
  kRegisterTimer,
  kUnregisterTimer,
  kHostFunctions
};
// Their names, as the record and its findings give them.
extern const char* const kHostFunctionNames[kHostFunctions];

// What the checking mode found in output events.
enum OutputFault : int
{
  kUnknownParam,
  kValueNotFinite,
  kBeginTwice,
  kEndWithoutBegin,
  kNeverEnded,
  kOutputFaults
};
struct ClapPluginHost::State
{
  std::unique_ptr<PluginLibrary> library;
  const clap_plugin_entry_t* entry = nullptr;
  bool entryInitialized = false;
  const clap_plugin_factory_t* factory = nullptr;
  const clap_plugin_descriptor_t* descriptor = nullptr;
  const clap_plugin_t* plugin = nullptr;
  bool initialized = false;
  bool active = false;
  bool processing = false;

  const clap_plugin_audio_ports_t* audioPorts = nullptr;
  const clap_plugin_note_ports_t* notePorts = nullptr;
  const clap_plugin_params_t* params = nullptr;
  const clap_plugin_state_t* stateExt = nullptr;
  const clap_plugin_latency_t* latency = nullptr;
  const clap_plugin_gui_t* gui = nullptr;
  bool guiCreated = false;

  clap_host_t host{};
  clap_host_params_t hostParams{};
  clap_host_thread_check_t hostThreadCheck{};
  clap_host_audio_ports_t hostAudioPorts{};
  clap_host_note_ports_t hostNotePorts{};
  clap_host_state_t hostState{};
  clap_host_latency_t hostLatency{};
  clap_host_gui_t hostGui{};
  clap_host_timer_support_t hostTimers{};
  // The plug-in's timers, fired from the host's editor loop on the main thread.
  struct Timer
  {
    clap_id id;
    std::chrono::milliseconds period;
    std::chrono::steady_clock::time_point next;
  };
  std::vector<Timer> timers;
  clap_id nextTimerId = 1;

  std::thread::id mainThread = std::this_thread::get_id();
  std::atomic<bool> inAudioCall{false};
  std::atomic<bool> callbackRequested{false};
  std::atomic<bool> followsEditorSize{false}; // request_resize's answer, read on any thread

  // The ports' channel counts, in order, and whether all take doubles.
  std::vector<uint32_t> inputChannels, outputChannels;
  int32_t totalInputs = 0, totalOutputs = 0;
  bool all64 = true;
  // Note dialect of the first input note port: MIDI, else CLAP notes, else none.
  enum class Dialect
  {
    kNone,
    kMidi,
    kClap
  } dialect = Dialect::kNone;

  // The parameters' ids and ranges, by index.
  std::vector<clap_param_info_t> paramInfo;

  // The coming block's events: parameter changes first, then MIDI in order.
  std::vector<AnyEvent> pendingParams, pendingMidi, block;
  clap_input_events_t input{};
  clap_output_events_t output{};
  std::vector<clap_audio_buffer_t> inBuffers, outBuffers;
  int64_t steadyTime = 0;

  static State& Of(const clap_host_t* h) { return *static_cast<State*>(h->host_data); }

  // The checking mode's record, kept without allocating (the plug-in may
  // call from its audio thread): calls per host function, and the calls on
  // a thread the headers do not allow, and the output event faults.
  bool checking = false;
  std::atomic<uint64_t> calls[kHostFunctions] = {};
  std::atomic<uint64_t> wrongThread[kHostFunctions] = {};
  std::atomic<uint64_t> outputFaults[kOutputFaults] = {};
  std::atomic<uint64_t> outValues{0}, outBegins{0}, outEnds{0};
  // Output values outside their parameter's declared range: how many, and
  // the first one's parameter and value.
  std::atomic<uint64_t> outOfRange{0};
  std::atomic<uint32_t> outOfRangeId{0};
  std::atomic<double> outOfRangeValue{0.0};
  std::vector<uint8_t> gestureOpen; // by parameter index
  int32_t lastStatus = CLAP_PROCESS_CONTINUE;
  std::mutex violationLock;
  std::vector<std::string> violations; // made on the main thread only

  // Counts a call of a host function and, in checking mode, whether it came
  // on a thread its header allows.
  void Called(HostFunction f);
  // An output event: counted, and in checking mode checked.
  void Output(const clap_event_header_t& e);
  // At deactivation every gesture ends; one still open is a fault.
  void EndGestures();
  void Cleanup();

  void Query();
  void Flush();
  template <typename Sample> void Run(Sample** inputs, Sample** outputs, int32_t frames);
};
