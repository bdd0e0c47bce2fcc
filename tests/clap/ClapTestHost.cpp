/*
 * Loads a CLAP plug-in from a shared library and plays the host's part towards it, so that tests
 * can drive it directly. The module supplies the factory, an instance creates one plug-in from it,
 * and event lists feed that plug-in through processing or flushing. Callbacks from the plug-in
 * find their instance through the host_data or ctx pointer and record what happened in counters,
 * timers and output events for tests to read. An instance must be activated before it processes,
 * and must be destroyed before its module, whose library holds the plug-in's code.
 */
#include "ClapTestHost.h"

#include <algorithm>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace clapt
{

// ---- module ----

ClapModule::ClapModule(const std::string& path)
{
#if defined(_WIN32)
  // The first call only measures. The length -1 makes it count the terminator too, so "a.clap"
  // gives 7. A failed conversion gives 0, and the buffer then still holds one zero character.
  const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
  HMODULE module = LoadLibraryW(wide.c_str());
  handle = module;
  if (module)
    entry = reinterpret_cast<const clap_plugin_entry_t*>(GetProcAddress(module, "clap_entry"));
#else
  // RTLD_NOW makes a missing symbol fail here instead of at some later call, and RTLD_LOCAL keeps
  // the plug-in's symbols from resolving those of other libraries.
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle)
    entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
#endif
  // From here on a non-null entry means that init succeeded. After a failure the handle is kept,
  // so the destructor still unloads the library.
  if (entry && entry->init && entry->init(path.c_str()))
    initialized = true;
  else
    entry = nullptr;
}

// deinit runs before the unload because its code lives in the library, and only if init succeeded.
ClapModule::~ClapModule()
{
  if (initialized && entry && entry->deinit)
    entry->deinit();
#if defined(_WIN32)
  if (handle)
    FreeLibrary(static_cast<HMODULE>(handle));
#else
  if (handle)
    dlclose(handle);
#endif
}

const clap_plugin_factory_t* ClapModule::Factory() const
{
  return entry ? static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID)) : nullptr;
}

// ---- events ----

void EventList::Raw(const void* event, size_t size)
{
  // Storage in 64-bit words gives the event header suitable alignment. The size is rounded up: 13
  // bytes need (13 + 7) / 8 = 2 words.
  std::vector<uint64_t> storage((size + 7) / 8);
  std::memcpy(storage.data(), event, size);
  // Events keep the order in which they were added. CLAP expects ascending times, so callers must
  // add them that way.
  events.push_back(std::move(storage));
}

void EventList::Param(uint32_t time, clap_id id, double value)
{
  clap_event_param_value_t e{};
  e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  e.param_id = id;
  // In CLAP, -1 is a wildcard, so the value applies to the whole parameter and not to a single
  // note, port, channel or key.
  e.note_id = -1;
  e.port_index = -1;
  e.channel = -1;
  e.key = -1;
  e.value = value;
  Raw(&e, sizeof e);
}

void EventList::Midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2)
{
  clap_event_midi_t e{};
  e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
  e.port_index = 0;
  e.data[0] = status;
  e.data[1] = data1;
  e.data[2] = data2;
  Raw(&e, sizeof e);
}

void EventList::NoteOn(uint32_t time, int16_t key, double velocity, int16_t channel)
{
  clap_event_note_t e{};
  e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
  // No note id is given, so a note-off is matched to its note by port, channel and key.
  e.note_id = -1;
  e.port_index = 0;
  e.channel = channel;
  e.key = key;
  e.velocity = velocity;
  Raw(&e, sizeof e);
}

void EventList::NoteOff(uint32_t time, int16_t key, int16_t channel)
{
  clap_event_note_t e{};
  e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_OFF, 0};
  e.note_id = -1;
  e.port_index = 0;
  e.channel = channel;
  e.key = key;
  e.velocity = 0.0;
  Raw(&e, sizeof e);
}

const clap_event_header_t* EventList::At(size_t i) const
{
  return i < events.size() ? reinterpret_cast<const clap_event_header_t*>(events[i].data()) : nullptr;
}

const clap_input_events_t* EventList::Input()
{
  // The pointer is set anew on each call, so a copied list refers to itself and not to its source.
  // The result is valid only while this list lives.
  input.ctx = this;
  input.size = [](const clap_input_events_t* list) -> uint32_t
  { return static_cast<uint32_t>(static_cast<const EventList*>(list->ctx)->Size()); };
  input.get = [](const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t*
  { return static_cast<const EventList*>(list->ctx)->At(index); };
  return &input;
}

// ---- instance ----

ClapInstance::ClapInstance(const ClapModule& module, const char* id, bool threadCheck, bool timer)
    : offerThreadCheck(threadCheck), offerTimer(timer)
{
  // All callback tables are filled before the plug-in is created, since its init may already ask
  // for extensions. The plug-in keeps the address of host, and host_data points back here, so the
  // instance must not move while the plug-in exists.
  hostTimer.register_timer = &RegisterTimer;
  hostTimer.unregister_timer = &UnregisterTimer;
  host.clap_version = CLAP_VERSION;
  host.host_data = this;
  host.name = "clap test host";
  host.vendor = "";
  host.url = "";
  host.version = "1.0";
  host.get_extension = &HostGetExtension;
  host.request_restart = &HostRequestRestart;
  host.request_process = &HostRequestProcess;
  host.request_callback = &HostRequestCallback;
  hostParams.rescan = &ParamsRescan;
  hostParams.clear = &ParamsClear;
  hostParams.request_flush = &ParamsRequestFlush;
  hostThreadCheck.is_main_thread = &IsMainThread;
  hostThreadCheck.is_audio_thread = &IsAudioThread;
  output.ctx = this;
  output.try_push = &TryPush;
  // The host's own list never grows while the plug-in processes.
  outputEvents.reserve(4096);

  const clap_plugin_factory_t* factory = module.Factory();
  if (!factory)
    return;
  plugin = factory->create_plugin(factory, &host, id);
  if (plugin && !plugin->init(plugin))
  {
    // CLAP requires destroy even after a failed init. The null pointer then marks the instance as
    // unusable for Activate and the destructor.
    plugin->destroy(plugin);
    plugin = nullptr;
  }
}

ClapInstance::~ClapInstance()
{
  if (!plugin)
    return;
  // A plug-in must be inactive when it is destroyed; this does nothing if it already is.
  Deactivate();
  plugin->destroy(plugin);
}

const void* ClapInstance::HostGetExtension(const clap_host_t* h, const char* id)
{
  auto* self = static_cast<ClapInstance*>(h->host_data);
  // Parameters are always offered, while thread check and timers depend on the constructor's
  // flags, so a test can also act as a host without them.
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
    return &self->hostParams;
  if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0 && self->offerThreadCheck)
    return &self->hostThreadCheck;
  if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 && self->offerTimer)
    return &self->hostTimer;
  return nullptr;
}

void ClapInstance::ParamsRescan(const clap_host_t* h, clap_param_rescan_flags)
{
  ++static_cast<ClapInstance*>(h->host_data)->rescans;
}

void ClapInstance::ParamsRequestFlush(const clap_host_t* h)
{
  ++static_cast<ClapInstance*>(h->host_data)->flushRequests;
}

bool ClapInstance::IsMainThread(const clap_host_t* h)
{
  // The answer comes from a flag and not from the real calling thread, so this and IsAudioThread
  // always disagree.
  return static_cast<ClapInstance*>(h->host_data)->onMainThread;
}

bool ClapInstance::IsAudioThread(const clap_host_t* h)
{
  return !static_cast<ClapInstance*>(h->host_data)->onMainThread;
}

bool ClapInstance::RegisterTimer(const clap_host_t* h, uint32_t periodMs, clap_id* id)
{
  auto* self = static_cast<ClapInstance*>(h->host_data);
  if (!id)
    return false;
  *id = self->nextTimerId++;
  // The period is only recorded. No clock runs here; timers fire when FireTimers is called.
  self->timers.push_back({*id, periodMs});
  return true;
}

bool ClapInstance::UnregisterTimer(const clap_host_t* h, clap_id id)
{
  auto* self = static_cast<ClapInstance*>(h->host_data);
  const auto found =
      std::find_if(self->timers.begin(), self->timers.end(), [id](const Timer& t) { return t.id == id; });
  if (found == self->timers.end())
    return false;
  self->timers.erase(found);
  return true;
}

void ClapInstance::FireTimers()
{
  const auto* support = Extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
  if (!support)
    return;
  // Iterates over a copy because on_timer may register or unregister timers, which would
  // invalidate iterators into the live list. A timer added during the round waits for the next
  // call.
  for (const Timer& t : std::vector<Timer>(timers))
    support->on_timer(plugin, t.id);
}

bool ClapInstance::TryPush(const clap_output_events_t* list, const clap_event_header_t* event)
{
  auto* self = static_cast<ClapInstance*>(list->ctx);
  // The event is copied because its pointer need not outlive the call. Events other than values
  // and gestures keep the invalid id, and gestures keep the value 0.0.
  OutputEvent out{event->type, CLAP_INVALID_ID, 0.0};
  if (event->type == CLAP_EVENT_PARAM_VALUE)
  {
    const auto* e = reinterpret_cast<const clap_event_param_value_t*>(event);
    out.paramId = e->param_id;
    out.value = e->value;
  }
  else if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END)
    out.paramId = reinterpret_cast<const clap_event_param_gesture_t*>(event)->param_id;
  self->outputEvents.push_back(out);
  return true;
}

bool ClapInstance::Activate(double rate, uint32_t maxFrames)
{
  if (!plugin || !plugin->activate(plugin, rate, 1, maxFrames))
    return false;
  // Set before start_processing, so that Deactivate still undoes the activation if starting fails.
  active = true;
  return plugin->start_processing(plugin);
}

void ClapInstance::Deactivate()
{
  if (!active)
    return;
  // Reverses the order of Activate: processing stops first, then the plug-in is deactivated.
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  active = false;
}

// useDouble must agree with Sample, because the casts compile for either type and would hide a
// mismatch. Only the matching data pointer is set; the other stays null.
template <typename Sample>
void ClapInstance::Process(uint32_t frames, EventList& events, Sample** channels, bool useDouble)
{
  clap_audio_buffer_t port{};
  port.channel_count = 2;
  if (useDouble)
    port.data64 = reinterpret_cast<double**>(channels);
  else
    port.data32 = reinterpret_cast<float**>(channels);
  clap_process_t process{};
  process.steady_time = steadyTime;
  process.frames_count = frames;
  process.audio_outputs = &port;
  process.audio_outputs_count = 1;
  process.in_events = events.Input();
  process.out_events = &output;
  lastStatus = plugin->process(plugin, &process);
  // Gives the next block its start time: after blocks of 512 and 256 frames the third starts at
  // 768.
  steadyTime += frames;
}

void ClapInstance::ProcessFloat(uint32_t frames, EventList& events, std::vector<float>& left, std::vector<float>& right)
{
  // Old contents are replaced by silence, so samples the plug-in leaves unwritten read as zero.
  left.assign(frames, 0.0f);
  right.assign(frames, 0.0f);
  float* channels[2] = {left.data(), right.data()};
  Process(frames, events, channels, false);
}

void ClapInstance::ProcessDouble(uint32_t frames, EventList& events, std::vector<double>& left,
                                 std::vector<double>& right)
{
  left.assign(frames, 0.0);
  right.assign(frames, 0.0);
  double* channels[2] = {left.data(), right.data()};
  Process(frames, events, channels, true);
}

void ClapInstance::Flush(EventList& events)
{
  // Delivers events without audio; replies land in the same output list as those from processing.
  Params()->flush(plugin, events.Input(), &output);
}

double ClapInstance::Value(clap_id id) const
{
  // Stays -1.0 if the plug-in does not write a value.
  double v = -1.0;
  Params()->get_value(plugin, id, &v);
  return v;
}

std::vector<double> ClapInstance::Values() const
{
  std::vector<double> values;
  // The index doubles as the parameter id, which fits plug-ins that number their parameters from 0
  // to count - 1.
  for (uint32_t i = 0; i < Params()->count(plugin); ++i)
    values.push_back(Value(i));
  return values;
}

namespace
{
// Collects saved bytes, accepting at most perCall in each write.
struct Sink
{
  std::vector<uint8_t> bytes;
  size_t perCall;
};

// Read position over borrowed bytes, which must outlive the load. A negative failingAt means no
// read fails on purpose.
struct Source
{
  const std::vector<uint8_t>* bytes;
  size_t offset;
  size_t perCall;
  int64_t failingAt;
};
} // namespace

std::vector<uint8_t> ClapInstance::SaveState(size_t bytesPerCall) const
{
  Sink sink{{}, bytesPerCall};
  clap_ostream_t stream{};
  stream.ctx = &sink;
  stream.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
  {
    auto* out = static_cast<Sink*>(s->ctx);
    // A short write forces the plug-in to loop: with perCall 3, saving 8 bytes takes writes of 3,
    // 3 and 2.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, out->perCall));
    const auto* b = static_cast<const uint8_t*>(buffer);
    out->bytes.insert(out->bytes.end(), b, b + n);
    return static_cast<int64_t>(n);
  };
  const auto* state = Extension<clap_plugin_state_t>(CLAP_EXT_STATE);
  if (!state || !state->save(plugin, &stream))
    return {};
  return sink.bytes;
}

bool ClapInstance::LoadState(const std::vector<uint8_t>& bytes, size_t bytesPerCall, int64_t failingAt) const
{
  Source source{&bytes, 0, bytesPerCall, failingAt};
  clap_istream_t stream{};
  stream.ctx = &source;
  stream.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
  {
    auto* in = static_cast<Source*>(s->ctx);
    // Checked only when a read starts, so a read may run past the mark. With reads of 4 bytes and
    // failingAt 6, those at 0 and 4 succeed and the one at 8 fails.
    if (in->failingAt >= 0 && static_cast<int64_t>(in->offset) >= in->failingAt)
      return -1;
    // The last bound is what remains, so at the end n is 0, which CLAP reads as end of stream.
    const size_t n = static_cast<size_t>(std::min<uint64_t>({size, in->perCall, in->bytes->size() - in->offset}));
    if (n > 0)
      std::memcpy(buffer, in->bytes->data() + in->offset, n);
    in->offset += n;
    return static_cast<int64_t>(n);
  };
  const auto* state = Extension<clap_plugin_state_t>(CLAP_EXT_STATE);
  return state && state->load(plugin, &stream);
}

std::vector<OutputEvent> ClapInstance::TakeOutput()
{
  std::vector<OutputEvent> taken;
  // Swapping empties the instance's list, so each event is handed out once.
  taken.swap(outputEvents);
  return taken;
}

} // namespace clapt
