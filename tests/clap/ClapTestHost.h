#pragma once

// A small CLAP host of the tests' own: loads a CLAP module by path, creates
// its plug-in and drives it with blocks of events, streams and the editor
// probe. It checks nothing itself; the tests do.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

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
#include "stream.h"

namespace clapt
{

// A CLAP module loaded into the process (dlopen, or LoadLibraryW on Windows),
// with clap_entry's init called; deinit and unloading on destruction.
class ClapModule
{
public:
  explicit ClapModule(const std::string& path);
  ~ClapModule();
  ClapModule(const ClapModule&) = delete;
  ClapModule& operator=(const ClapModule&) = delete;

  bool Loaded() const { return entry != nullptr; }
  const clap_plugin_entry_t* Entry() const { return entry; }
  const clap_plugin_factory_t* Factory() const;

private:
  void* handle = nullptr;
  const clap_plugin_entry_t* entry = nullptr;
  bool initialized = false;
};

// An event list the host builds: any core events, in the order added.
class EventList
{
public:
  void Param(uint32_t time, clap_id id, double value);
  void Midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2);
  void NoteOn(uint32_t time, int16_t key, double velocity, int16_t channel = 0);
  void NoteOff(uint32_t time, int16_t key, int16_t channel = 0);
  void Raw(const void* event, size_t size);
  void Clear() { events.clear(); }
  size_t Size() const { return events.size(); }
  const clap_event_header_t* At(size_t i) const;
  const clap_input_events_t* Input();

private:
  std::vector<std::vector<uint64_t>> events; // 8-byte aligned storage of each event
  clap_input_events_t input{};
};

// What the plug-in pushed as output events.
struct OutputEvent
{
  uint16_t type;
  clap_id paramId;
  double value; // for values
};

// One plug-in instance with the host record it was given.
class ClapInstance
{
public:
  // Creates the plug-in of id and calls init; Plugin() is null when either fails.
  ClapInstance(const ClapModule& module, const char* id, bool offerThreadCheck = false, bool offerTimer = false);
  ~ClapInstance();
  ClapInstance(const ClapInstance&) = delete;
  ClapInstance& operator=(const ClapInstance&) = delete;

  const clap_plugin_t* Plugin() const { return plugin; }
  template <typename T> const T* Extension(const char* id) const
  {
    return static_cast<const T*>(plugin->get_extension(plugin, id));
  }
  const clap_plugin_params_t* Params() const { return Extension<clap_plugin_params_t>(CLAP_EXT_PARAMS); }

  bool Activate(double rate, uint32_t maxFrames);
  void Deactivate();

  // One block of frames through the float or the double buffers of the
  // output port, with the given input events. Output events are kept.
  void ProcessFloat(uint32_t frames, EventList& events, std::vector<float>& left, std::vector<float>& right);
  void ProcessDouble(uint32_t frames, EventList& events, std::vector<double>& left, std::vector<double>& right);
  clap_process_status lastStatus = CLAP_PROCESS_CONTINUE;

  // params.flush with the given events.
  void Flush(EventList& events);

  double Value(clap_id id) const;
  std::vector<double> Values() const;

  // The state through a stream that takes at most bytesPerCall bytes a call;
  // empty when save fails.
  std::vector<uint8_t> SaveState(size_t bytesPerCall = 1 << 20) const;
  // Loads bytes through a stream delivering at most bytesPerCall a call; a
  // failingAt >= 0 makes the read at that byte offset fail.
  bool LoadState(const std::vector<uint8_t>& bytes, size_t bytesPerCall = 1 << 20, int64_t failingAt = -1) const;

  // The plug-in's output events so far; taken clears them.
  std::vector<OutputEvent> TakeOutput();

  int Rescans() const { return rescans.load(); }
  int FlushRequests() const { return flushRequests.load(); }
  // Thread-check's answer to is_main_thread (when it is offered).
  std::atomic<bool> onMainThread{true};

  // Timer support (when it is offered): the timers registered now, by id,
  // with their periods; Fire calls the plug-in's on_timer for each.
  struct Timer
  {
    clap_id id;
    uint32_t periodMs;
  };
  std::vector<Timer> timers;
  void FireTimers();

private:
  static const void* CLAP_ABI HostGetExtension(const clap_host_t* host, const char* id);
  static void CLAP_ABI HostRequestRestart(const clap_host_t*) {}
  static void CLAP_ABI HostRequestProcess(const clap_host_t*) {}
  static void CLAP_ABI HostRequestCallback(const clap_host_t*) {}
  static void CLAP_ABI ParamsRescan(const clap_host_t* host, clap_param_rescan_flags flags);
  static void CLAP_ABI ParamsClear(const clap_host_t*, clap_id, clap_param_clear_flags) {}
  static void CLAP_ABI ParamsRequestFlush(const clap_host_t* host);
  static bool CLAP_ABI IsMainThread(const clap_host_t* host);
  static bool CLAP_ABI IsAudioThread(const clap_host_t* host);
  static bool CLAP_ABI RegisterTimer(const clap_host_t* host, uint32_t periodMs, clap_id* id);
  static bool CLAP_ABI UnregisterTimer(const clap_host_t* host, clap_id id);
  static bool CLAP_ABI TryPush(const clap_output_events_t* list, const clap_event_header_t* event);

  template <typename Sample> void Process(uint32_t frames, EventList& events, Sample** channels, bool useDouble);

  clap_host_t host{};
  clap_host_params_t hostParams{};
  clap_host_thread_check_t hostThreadCheck{};
  bool offerThreadCheck = false;
  clap_host_timer_support_t hostTimer{};
  bool offerTimer = false;
  clap_id nextTimerId = 1;
  const clap_plugin_t* plugin = nullptr;
  bool active = false;
  int64_t steadyTime = 0;
  clap_output_events_t output{};
  std::vector<OutputEvent> outputEvents;
  std::atomic<int> rescans{0};
  std::atomic<int> flushRequests{0};
};

} // namespace clapt
