/*
 * Puts a plug-in built on IPlugBase behind CLAP's tables of C functions. Callbacks that need the
 * instance turn the host's record back into it with FromPlugin and give up on null. Audio runs
 * through Process: under pluginLock the block is split at parameter changes, events go to the
 * engine and the pieces are rendered; with the lock released, the editor's queued edits are sent
 * out. ParamFlush sends them too, when the host answers the request made by QueueOutput. The
 * window has an order of its own: GuiCreate, then GuiSetParent, which opens it, then GuiHide and
 * GuiShow until GuiDestroy or Destroy.
 */
#include "IPlugClap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EditorProbe.h"
#include "IGraphics.h"

namespace framework
{

namespace
{
// Copies text into a host buffer of capacity bytes, always terminated.
void CopyToHost(char* out, const std::string& text, size_t capacity)
{
  // With a capacity of 0 there is no room even for the terminator, and capacity - 1 below would
  // wrap to a huge length.
  if (!out || capacity == 0)
    return;
  // One byte is kept for the terminator: a text of 10 bytes going into a buffer of 8 is cut to 7.
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// The longest text taken from a host; a longer one is cut there.
constexpr size_t kMaxHostText = 1024;

// A state larger than this is not one of ours: reading stops and refuses it.
constexpr int64_t kMaxStateBytes = int64_t{16} << 20;

#if defined(_WIN32)
constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
#endif

// The display text and the unit label, as a VST 2.4 host shows them side by side.
std::string TextWithLabel(const Parameter& p)
{
  std::string text = p.DisplayText();
  if (!p.label.empty())
    text += " " + p.label;
  return text;
}

// An event's type, when it is one of the core events and as large as its
// kind must be; -1 otherwise.
template <typename Event> const Event* CoreEvent(const clap_event_header_t* header)
{
  // Gives null when the event says it is smaller than the record it would be read as. HandleEvent
  // then passes it over, so no field beyond the event's end is read.
  return header->size >= sizeof(Event) ? reinterpret_cast<const Event*>(header) : nullptr;
}

uint8_t MidiChannel(int16_t channel)
{
  // CLAP's wildcard -1 and other values outside 0 to 15 become channel 0, since a MIDI status byte
  // has only four bits for the channel.
  return channel >= 0 && channel < 16 ? static_cast<uint8_t>(channel) : 0;
}
} // namespace

// ---- the plugin record ----

const clap_plugin_descriptor_t* IPlugClap::Descriptor(const PlugInfo& info)
{
  // Owns the strings and the feature list that the descriptor merely points to, so it has to live
  // as long as the descriptor does.
  struct Built
  {
    std::string id, name, vendor, version;
    mutable const char* features[4] = {nullptr, nullptr, nullptr, nullptr};
    clap_plugin_descriptor_t descriptor{};
  };
  // Built on the first call only; the info given to later calls is not looked at. The language
  // lets one thread run this initialization while others wait for it.
  static const Built built = [&info]
  {
    Built b;
    b.id = info.clap.id;
    b.name = info.effectName;
    b.vendor = info.vendorName;
    // The version is packed as 16, 8 and 8 bits: 0x00010203 becomes "1.2.3".
    const int32_t v = info.vendorVersion;
    b.version =
        std::to_string((v >> 16) & 0xFFFF) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
    int n = 0;
    if (info.isInstrument)
    {
      b.features[n++] = CLAP_PLUGIN_FEATURE_INSTRUMENT;
      b.features[n++] = CLAP_PLUGIN_FEATURE_SYNTHESIZER;
    }
    // At most three entries are filled, so the last one stays null and ends the list, as CLAP
    // expects.
    b.features[n++] = CLAP_PLUGIN_FEATURE_STEREO;
    return b;
  }();
  // The pointers are taken from built, in its final place. A short string may keep its characters
  // inside the object itself, so pointers taken from b in the lambda could dangle once b is gone.
  static const clap_plugin_descriptor_t descriptor = {CLAP_VERSION_INIT,
                                                      built.id.c_str(),
                                                      built.name.c_str(),
                                                      built.vendor.c_str(),
                                                      "",
                                                      "",
                                                      "",
                                                      built.version.c_str(),
                                                      "",
                                                      built.features};
  return &descriptor;
}

IPlugClap::IPlugClap(const clap_host_t* hostRecord, const PlugInfo& plugInfo) : IPlugBase(plugInfo), host(hostRecord)
{
  // The host is given the address of the plugin member itself, and plugin_data leads back from
  // there to this object, so the object must stay where it is for as long as the host uses it.
  plugin.desc = Descriptor(plugInfo);
  plugin.plugin_data = this;
  plugin.init = &Init;
  plugin.destroy = &Destroy;
  plugin.activate = &Activate;
  plugin.deactivate = &Deactivate;
  plugin.start_processing = &StartProcessing;
  plugin.stop_processing = &StopProcessing;
  plugin.reset = &Reset;
  plugin.process = &Process;
  plugin.get_extension = &GetExtension;
  plugin.on_main_thread = &OnMainThread;
}

IPlugClap::~IPlugClap() = default;

IPlugClap* IPlugClap::FromPlugin(const clap_plugin_t* p)
{
  if (!p || !p->plugin_data)
    return nullptr;
  auto* plug = static_cast<IPlugClap*>(p->plugin_data);
  // The record must be the instance's own member. A copy of it carries the same plugin_data but
  // lies at another address, and is refused.
  return &plug->plugin == p ? plug : nullptr;
}

bool IPlugClap::IsMainThread() const
{
  // A host without the thread check cannot be asked; the answer is then yes, so that the calls
  // guarded by this still work there.
  return !hostThreadCheck || !hostThreadCheck->is_main_thread || hostThreadCheck->is_main_thread(host);
}

bool IPlugClap::Init(const clap_plugin_t* p)
{
  IPlugClap* plug = FromPlugin(p);
  if (!plug)
    return false;
  // CLAP forbids asking the host for extensions before init, so they are looked up here and not in
  // the constructor. The host may lack any of them; the pointer is then null and its users test
  // for that.
  if (plug->host && plug->host->get_extension)
  {
    plug->hostParams = static_cast<const clap_host_params_t*>(plug->host->get_extension(plug->host, CLAP_EXT_PARAMS));
    plug->hostThreadCheck =
        static_cast<const clap_host_thread_check_t*>(plug->host->get_extension(plug->host, CLAP_EXT_THREAD_CHECK));
    const auto* timer =
        static_cast<const clap_host_timer_support_t*>(plug->host->get_extension(plug->host, CLAP_EXT_TIMER_SUPPORT));
    // Kept only when both functions are there, so that opening and closing the window need not
    // test them one by one.
    if (timer && timer->register_timer && timer->unregister_timer)
      plug->hostTimer = timer;
  }
  plug->OnHostOpen();
  return true;
}

void IPlugClap::Destroy(const clap_plugin_t* p)
{
  IPlugClap* plug = FromPlugin(p);
  if (!plug)
    return;
  // The editor's window thread still draws from this object, so it is
  // stopped first. The object goes away here, so nothing may hold its lock.
  plug->CloseEditorWindow();
  delete plug;
}

// The test !(sampleRate >= kMinSampleRate) also catches NaN, which compares false, and isfinite
// turns away infinity. Rate and block size are set before the engine is made active. An exception
// on the way is answered with false, since it must not pass into the host, and active is set only
// after all three steps succeeded.
bool IPlugClap::Activate(const clap_plugin_t* p, double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
  IPlugClap* plug = FromPlugin(p);
  // A rate the engine cannot run at is refused rather than ignored, since
  // the host would otherwise believe the plug-in runs at it.
  if (!plug || !plug->IsMainThread() || !(sampleRate >= kMinSampleRate) || !std::isfinite(sampleRate))
    return false;
  try
  {
    plug->SetSampleRateFromHost(sampleRate);
    plug->SetBlockSizeFromHost(static_cast<int64_t>(maxFrames));
    plug->SetActiveFromHost(true);
  }
  catch (...)
  {
    return false;
  }
  plug->active = true;
  return true;
}

void IPlugClap::Deactivate(const clap_plugin_t* p)
{
  IPlugClap* plug = FromPlugin(p);
  // Without a successful Activate before it there is nothing to switch off, so a repeated call
  // ends here.
  if (!plug || !plug->active)
    return;
  plug->SetActiveFromHost(false);
  plug->active = false;
}

bool IPlugClap::StartProcessing(const clap_plugin_t* p)
{
  return FromPlugin(p) != nullptr;
}

void IPlugClap::StopProcessing(const clap_plugin_t*) {}

// The engine has no reset of its own (a VST 2.4 host has no such request
// either): voices go on to their natural end.
void IPlugClap::Reset(const clap_plugin_t*) {}

// Answers the callback that EditorNeedsIdle asks for. The host picks the moment, which may come
// after GuiDestroy, hence the test of guiCreated.
void IPlugClap::OnMainThread(const clap_plugin_t* p)
{
  IPlugClap* plug = FromPlugin(p);
  if (plug && plug->guiCreated)
    if (IGraphics* graphics = plug->Editor())
      graphics->IdleWindow();
}

void IPlugClap::EditorNeedsIdle()
{
  // CLAP allows this request from any thread; the host later calls OnMainThread on its main
  // thread, where the window is served.
  if (host && host->request_callback)
    host->request_callback(host);
}

void IPlugClap::EditorResized(int width, int height)
{
  // Sizes of 0 or less are dropped, because the casts to unsigned below would turn -1 into
  // 4294967295.
  if (!host || !host->get_extension || width <= 0 || height <= 0)
    return;
  const auto* gui = static_cast<const clap_host_gui_t*>(host->get_extension(host, CLAP_EXT_GUI));
  if (gui && gui->request_resize)
    gui->request_resize(host, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

// ---- audio ----

const Parameter* IPlugClap::ParameterForId(clap_id id) const
{
  // A parameter's id is its index. The comparison is unsigned, so CLAP_INVALID_ID and other ids
  // past the last parameter give null.
  return id < static_cast<clap_id>(NumParameters()) ? ParameterAt(static_cast<int>(id)) : nullptr;
}

void IPlugClap::HandleEvent(const clap_event_header_t* header, uint32_t pieceStart)
{
  if (!header || header->space_id != CLAP_CORE_EVENT_SPACE_ID)
    return;
  // Turns the time within the block into an offset within the piece: time 100 in a piece that
  // starts at 64 gives 36. A time before the piece, such as 50, gives 0 instead of wrapping, and
  // the cap keeps the result within the signed range.
  const int32_t position =
      static_cast<int32_t>(std::min<uint32_t>(header->time - std::min(header->time, pieceStart), INT32_MAX));
  switch (header->type)
  {
  case CLAP_EVENT_PARAM_VALUE:
    if (const auto* e = CoreEvent<clap_event_param_value_t>(header))
      if (ParameterForId(e->param_id))
        SetParameterFromHost(static_cast<int>(e->param_id), e->value);
    break;
  case CLAP_EVENT_NOTE_ON:
    if (const auto* e = CoreEvent<clap_event_note_t>(header))
    {
      // A note-on needs one definite key, so a wildcard or a key outside MIDI's range is dropped.
      if (e->key < 0 || e->key > 127)
        break;
      // Velocity 0..1 to 1..127: a note-on stays a note-on.
      const double v = std::isnan(e->velocity) ? 0.0 : std::clamp(e->velocity, 0.0, 1.0);
      // Velocity 0.5 gives 63.5 and is rounded to 64. Velocity 0, or NaN taken as 0, is raised to
      // 1, because MIDI reads a note-on with velocity 0 as a note-off.
      const auto velocity = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v * 127.0)), 1, 127));
      MidiFromHost(
          {position, static_cast<uint8_t>(0x90 | MidiChannel(e->channel)), static_cast<uint8_t>(e->key), velocity});
    }
    break;
  case CLAP_EVENT_NOTE_OFF:
  case CLAP_EVENT_NOTE_CHOKE:
    if (const auto* e = CoreEvent<clap_event_note_t>(header))
    {
      // The engine knows only note-off; a wildcard key ends every note, as
      // All Notes Off does.
      const uint8_t channel = MidiChannel(e->channel);
      // Key 60 on channel 2 becomes the bytes 0x82, 60, 0, the release velocity being left out;
      // key -1 there becomes 0xB2, 123, 0. Other keys are ignored.
      if (e->key >= 0 && e->key <= 127)
        MidiFromHost({position, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(e->key), 0});
      else if (e->key == -1)
        MidiFromHost({position, static_cast<uint8_t>(0xB0 | channel), 123, 0});
    }
    break;
  case CLAP_EVENT_MIDI:
    if (const auto* e = CoreEvent<clap_event_midi_t>(header))
      MidiFromHost({position, e->data[0], e->data[1], e->data[2]});
    break;
  default:
    break; // system-exclusive, expressions and transport are not used
  }
}

void IPlugClap::RenderPiece(const clap_process_t* process, uint32_t begin, uint32_t end)
{
  const clap_audio_buffer_t* port =
      process->audio_outputs && process->audio_outputs_count > 0 ? &process->audio_outputs[0] : nullptr;
  // At most two channels of the first output port are written. With a mono port the second pointer
  // stays null.
  const uint32_t channelCount = port ? std::min<uint32_t>(port->channel_count, 2) : 0;
  while (begin < end)
  {
    // The host's piece may be longer than kMaxBlockSize, so it is rendered in parts, begin moving
    // on after each. A piece of twice that size plus 10 samples takes three rounds, the last of
    // them 10 samples long.
    const uint32_t n = std::min<uint32_t>(end - begin, static_cast<uint32_t>(kMaxBlockSize));
    if (port && port->data64)
    {
      double* channels[2] = {nullptr, nullptr};
      for (uint32_t c = 0; c < channelCount; ++c)
        channels[c] = port->data64[c] ? port->data64[c] + begin : nullptr;
      RenderDoubleFromHost(channels, static_cast<int>(n));
    }
    else if (port && port->data32)
    {
      float* channels[2] = {nullptr, nullptr};
      for (uint32_t c = 0; c < channelCount; ++c)
        channels[c] = port->data32[c] ? port->data32[c] + begin : nullptr;
      RenderFloatFromHost(channels, static_cast<int>(n), false);
    }
    else
      RenderDoubleFromHost(nullptr, static_cast<int>(n)); // no buffers: the sound still goes on
    begin += n;
  }
}

clap_process_status IPlugClap::Process(const clap_plugin_t* p, const clap_process_t* process)
{
  IPlugClap* plug = FromPlugin(p);
  if (!plug || !process)
    return CLAP_PROCESS_ERROR;
  plug->ProcessUnderLock(process);
  // The editor's notifications go out once pluginLock is released: the
  // host's list may take a lock of its own.
  plug->SendQueuedEvents(process->out_events);
  // The host is told to go on calling even when the output is silent; it is never told that it may
  // let the plug-in sleep.
  return CLAP_PROCESS_CONTINUE;
}

void IPlugClap::ProcessUnderLock(const clap_process_t* process)
{
  // ForAudio lets this thread go ahead of others that want pluginLock. The lock is held for the
  // whole block, so a flush or a text query from another thread cannot come between two pieces.
  ScopedLock lock(pluginLock, ScopedLock::ForAudio{});
  const uint32_t frames = process->frames_count;
  const clap_input_events_t* in = process->in_events;
  // A missing list, or one without its functions, counts as empty, and the block is still
  // rendered.
  const uint32_t count = in && in->size && in->get ? in->size(in) : 0;

  // Pieces end where a parameter changes. The events of each piece (all at
  // or after its start, before its end) are handled before it is rendered;
  // a parameter event at a piece's start is handled with them.
  uint32_t next = 0;
  uint32_t pos = 0;
  // Take 256 frames with a note at 10, a parameter change at 100 and a note at 120. The first
  // round ends at 100, handles the first note and renders 0 to 100. The second finds no later
  // change, handles the change and the second note, now at offset 20, and renders 100 to 256. A
  // round that ends at the block's end takes all the remaining events, so the loop stops after it.
  while (true)
  {
    uint32_t end = frames;
    for (uint32_t i = next; i < count; ++i)
    {
      const clap_event_header_t* h = in->get(in, i);
      // Only a change after pos ends the piece. One exactly at pos belongs to this piece, and the
      // search goes on past it to the next later change.
      if (h && h->space_id == CLAP_CORE_EVENT_SPACE_ID && h->type == CLAP_EVENT_PARAM_VALUE && h->time > pos)
      {
        end = std::min(h->time, frames);
        break;
      }
    }
    if (end <= pos)
      end = frames; // a change at or after the block's end takes effect from here
    for (; next < count; ++next)
    {
      const clap_event_header_t* h = in->get(in, next);
      // This relies on the events being sorted by time, as CLAP requires: the first one at or past
      // the end waits for the next piece. In the last piece nothing is held back, so events timed
      // beyond the block are handled too.
      if (h && h->time >= end && end < frames)
        break;
      HandleEvent(h, pos);
    }
    // A block of 0 frames has its events handled but nothing to render.
    if (pos < end)
      RenderPiece(process, pos, end);
    pos = end;
    if (pos >= frames && next >= count)
      break;
  }
}

// ---- output events from the editor ----

void IPlugClap::QueueOutput(const OutputEvent& event)
{
  // A full queue means the host has neither processed nor flushed for a long
  // while; the notification is dropped rather than wait for it.
  if (outputQueue.Push(event) && hostParams && hostParams->request_flush)
    hostParams->request_flush(host);
}

void IPlugClap::InformHostOfParameterChange(int index, double normalized)
{
  // The value goes out as it is, since the parameters are shown to the host with the same
  // normalized range, 0 to 1.
  QueueOutput({OutputEvent::kValue, index, normalized});
}

void IPlugClap::InformHostOfBeginEdit(int index)
{
  QueueOutput({OutputEvent::kBegin, index, 0.0});
}

void IPlugClap::InformHostOfEndEdit(int index)
{
  QueueOutput({OutputEvent::kEnd, index, 0.0});
}

void IPlugClap::SendQueuedEvents(const clap_output_events_t* out)
{
  OutputEvent event;
  while (outputQueue.Pop(event))
  {
    // Without a list to fill, the queue is emptied all the same: these notifications are dropped
    // and not kept for a later call.
    if (!out || !out->try_push)
      continue;
    if (event.kind == OutputEvent::kValue)
    {
      clap_event_param_value_t e{};
      e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      e.param_id = static_cast<clap_id>(event.index);
      e.cookie = nullptr;
      // In CLAP, -1 in these four fields is a wildcard: the change concerns the parameter as a
      // whole and no single note, port, channel or key.
      e.note_id = -1;
      e.port_index = -1;
      e.channel = -1;
      e.key = -1;
      e.value = event.value;
      out->try_push(out, &e.header);
    }
    else
    {
      // Begin and end frame the values sent between them, so the host can take a drag of a control
      // as one edit. They pass through the same queue as the values.
      clap_event_param_gesture_t e{};
      e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID,
                  static_cast<uint16_t>(event.kind == OutputEvent::kBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                          : CLAP_EVENT_PARAM_GESTURE_END),
                  0};
      e.param_id = static_cast<clap_id>(event.index);
      out->try_push(out, &e.header);
    }
  }
}

// ---- extensions ----

const void* IPlugClap::GetExtension(const clap_plugin_t* p, const char* id)
{
  IPlugClap* plug = FromPlugin(p);
  if (!plug || !id)
    return nullptr;
  // Compared without a copy: hosts may ask on any thread, the audio thread too.
  auto is = [id](const char* name) { return std::strcmp(id, name) == 0; };
  if (is(CLAP_EXT_AUDIO_PORTS))
    return &kAudioPorts;
  if (is(CLAP_EXT_NOTE_PORTS))
    return plug->Info().receivesMidi ? &kNotePorts : nullptr;
  if (is(CLAP_EXT_PARAMS))
    return &kParams;
  if (is(CLAP_EXT_STATE))
    return &kState;
  if (is(CLAP_EXT_LATENCY))
    return &kLatency;
  if (is(kClapExtTail))
    return &kTail;
  if (is(kClapExtRender))
    return &kRender;
  // Without an editor the window, timer and probe tables are withheld, so a host that asks first
  // does not try to open one.
  if (is(CLAP_EXT_GUI))
    return plug->Editor() ? &kGui : nullptr;
  if (is(CLAP_EXT_TIMER_SUPPORT))
    return plug->Editor() ? &kTimerSupport : nullptr;
  if (is(kEditorProbeExtensionId))
  {
    static const EditorProbeExtension probe = {&ProbeEditor};
    return plug->Editor() ? &probe : nullptr;
  }
  return nullptr;
}

const clap_plugin_audio_ports_t IPlugClap::kAudioPorts = {&AudioPortCount, &AudioPortGet};

uint32_t IPlugClap::AudioPortCount(const clap_plugin_t* p, bool isInput)
{
  return FromPlugin(p) && !isInput ? 1 : 0;
}

bool IPlugClap::AudioPortGet(const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
{
  if (!FromPlugin(p) || isInput || index != 0 || !info)
    return false;
  // Cleared first, so that the unused rest of the name holds zeros and not what the host's memory
  // held before.
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  CopyToHost(info->name, "Output", sizeof info->name);
  info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS;
  info->channel_count = 2;
  info->port_type = CLAP_PORT_STEREO;
  // There is no input port whose buffer this output could share.
  info->in_place_pair = CLAP_INVALID_ID;
  return true;
}

const clap_plugin_note_ports_t IPlugClap::kNotePorts = {&NotePortCount, &NotePortGet};

uint32_t IPlugClap::NotePortCount(const clap_plugin_t* p, bool isInput)
{
  return FromPlugin(p) && isInput ? 1 : 0;
}

bool IPlugClap::NotePortGet(const clap_plugin_t* p, uint32_t index, bool isInput, clap_note_port_info_t* info)
{
  if (!FromPlugin(p) || !isInput || index != 0 || !info)
    return false;
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  // HandleEvent reads both dialects. It turns CLAP notes into MIDI messages, while MIDI events
  // pass through with their bytes unchanged.
  info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
  info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
  CopyToHost(info->name, "MIDI", sizeof info->name);
  return true;
}

const clap_plugin_params_t IPlugClap::kParams = {&ParamCount,       &ParamGetInfo,     &ParamGetValue,
                                                 &ParamValueToText, &ParamTextToValue, &ParamFlush};

uint32_t IPlugClap::ParamCount(const clap_plugin_t* p)
{
  IPlugClap* plug = FromPlugin(p);
  return plug ? static_cast<uint32_t>(plug->NumParameters()) : 0;
}

bool IPlugClap::ParamGetInfo(const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
{
  IPlugClap* plug = FromPlugin(p);
  const Parameter* param = plug ? plug->ParameterForId(index) : nullptr;
  if (!param || !info)
    return false;
  ScopedLock lock(plug->pluginLock);
  std::memset(info, 0, sizeof *info);
  info->id = index;
  // Values are normalized 0..1, so only a switch has whole-number steps.
  info->flags = CLAP_PARAM_IS_AUTOMATABLE;
  if (param->kind == ParameterKind::kBool)
    info->flags |= CLAP_PARAM_IS_STEPPED;
  info->cookie = nullptr;
  CopyToHost(info->name, param->name, sizeof info->name);
  // When there is a module table, it is indexed like the parameters and needs an entry for each; a
  // null entry gives an empty module name.
  const char* const* modules = plug->Info().parameterModules;
  CopyToHost(info->module, modules && modules[index] ? modules[index] : "", sizeof info->module);
  info->min_value = 0.0;
  info->max_value = 1.0;
  info->default_value = param->NormalizedFromValue(param->defaultValue);
  return true;
}

bool IPlugClap::ParamGetValue(const clap_plugin_t* p, clap_id id, double* value)
{
  IPlugClap* plug = FromPlugin(p);
  if (!plug || !plug->ParameterForId(id) || !value)
    return false;
  *value = plug->ParameterNormalized(static_cast<int>(id));
  return true;
}

bool IPlugClap::ParamValueToText(const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size)
{
  IPlugClap* plug = FromPlugin(p);
  if (!plug || !plug->ParameterForId(id) || !display || size == 0 || std::isnan(value))
    return false;
  std::string text;
  {
    ScopedLock lock(plug->pluginLock);
    // The value is set on a copy, so the host can ask for the text of any value without changing
    // the parameter that is playing.
    Parameter shown = *plug->ParameterForId(id);
    shown.SetNormalized(value);
    text = TextWithLabel(shown);
  }
  CopyToHost(display, text, size);
  return true;
}

bool IPlugClap::ParamTextToValue(const clap_plugin_t* p, clap_id id, const char* display, double* value)
{
  IPlugClap* plug = FromPlugin(p);
  if (!plug || !plug->ParameterForId(id) || !display || !value)
    return false;
  // At most kMaxHostText bytes are looked at, even if no terminator comes before that.
  std::string text(display, strnlen(display, kMaxHostText));
  ScopedLock lock(plug->pluginLock);
  Parameter parsed = *plug->ParameterForId(id);
  // value_to_text's own texts end in the unit label; the number stands before it.
  if (!parsed.label.empty() && text.size() > parsed.label.size() &&
      text.compare(text.size() - parsed.label.size(), parsed.label.size(), parsed.label) == 0)
  {
    // With the label "dB", the text "-6.0 dB" first loses "dB" and then the space, which leaves
    // "-6.0" to be parsed. A text without the label is parsed as it stands.
    text.erase(text.size() - parsed.label.size());
    while (!text.empty() && text.back() == ' ')
      text.pop_back();
  }
  if (!parsed.SetFromDisplayText(text.c_str()))
    return false;
  *value = parsed.Normalized();
  return true;
}

void IPlugClap::ParamFlush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
{
  IPlugClap* plug = FromPlugin(p);
  if (!plug)
    return;
  {
    // The lock ends with this inner block, so that SendQueuedEvents calls the host without it, as
    // in Process.
    ScopedLock lock(plug->pluginLock);
    const uint32_t count = in && in->size && in->get ? in->size(in) : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
      // A flush has no block to place events in. Passing the event's own time as the piece's start
      // makes its position 0.
      const clap_event_header_t* h = in->get(in, i);
      // Only parameter values belong in a flush; notes wait for a block.
      if (h && h->space_id == CLAP_CORE_EVENT_SPACE_ID && h->type == CLAP_EVENT_PARAM_VALUE)
        plug->HandleEvent(h, h->time);
    }
  }
  plug->SendQueuedEvents(out);
}

const clap_plugin_state_t IPlugClap::kState = {&StateSave, &StateLoad};

bool IPlugClap::StateSave(const clap_plugin_t* p, const clap_ostream_t* stream)
{
  IPlugClap* plug = FromPlugin(p);
  if (!plug || !stream || !stream->write || !plug->IsMainThread())
    return false;
  try
  {
    // A copy: the bank buffer is rebuilt by the next request.
    const void* data = nullptr;
    // The flag is the same one StateLoad gives to LoadChunk, so both sides work on the same kind
    // of chunk.
    const int64_t size = plug->GetChunkFromHost(true, &data);
    if (size <= 0 || !data)
      return false;
    const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    // A stream may take fewer bytes than offered; the rest follows.
    size_t written = 0;
    // If 10000 bytes are to go and the stream takes 4096, the next call offers the remaining 5904.
    // A result of 0 fails the save, as the loop would otherwise never end; so does a count larger
    // than was offered.
    while (written < bytes.size())
    {
      const int64_t n = stream->write(stream, bytes.data() + written, bytes.size() - written);
      if (n <= 0 || static_cast<uint64_t>(n) > bytes.size() - written)
        return false;
      written += static_cast<size_t>(n);
    }
  }
  catch (...)
  {
    return false;
  }
  return true;
}

bool IPlugClap::StateLoad(const clap_plugin_t* p, const clap_istream_t* stream)
{
  IPlugClap* plug = FromPlugin(p);
  if (!plug || !stream || !stream->read || !plug->IsMainThread())
    return false;
  bool loaded = false;
  try
  {
    // A stream may deliver any number of bytes per call; 0 is its end.
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    while (true)
    {
      const int64_t n = stream->read(stream, buffer, sizeof buffer);
      if (n < 0 || static_cast<uint64_t>(n) > sizeof buffer)
        return false;
      if (n == 0)
        break;
      // Tested before the bytes are added, so the collected state stays within 16777216 bytes
      // however long the stream runs. Nothing has been loaded at this point, so a refusal here
      // leaves the parameters as they were.
      if (static_cast<int64_t>(bytes.size()) + n > kMaxStateBytes)
        return false;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    // An empty vector may answer null for its data, so an empty stream is passed on as a valid
    // pointer with length 0.
    static const uint8_t kNoBytes = 0;
    loaded = plug->LoadChunk(true, bytes.empty() ? &kNoBytes : bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  catch (...)
  {
    return false;
  }
  // Even a state refused part way has set the values it reached.
  if (plug->hostParams && plug->hostParams->rescan)
    plug->hostParams->rescan(plug->host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
  return loaded;
}

const clap_plugin_latency_t IPlugClap::kLatency = {&LatencyGet};

uint32_t IPlugClap::LatencyGet(const clap_plugin_t* p)
{
  IPlugClap* plug = FromPlugin(p);
  // A negative latency would turn into a huge unsigned number, so it is reported as 0.
  return plug ? static_cast<uint32_t>(std::max(plug->Info().latency, 0)) : 0;
}

const ClapPluginTail IPlugClap::kTail = {&TailGet};

uint32_t IPlugClap::TailGet(const clap_plugin_t* p)
{
  IPlugClap* plug = FromPlugin(p);
  if (!plug)
    return 0;
  ScopedLock lock(plug->pluginLock);
  return static_cast<uint32_t>(plug->TailSamples());
}

const ClapPluginRender IPlugClap::kRender = {&RenderHasHardRealtimeRequirement, &RenderSet};

bool IPlugClap::RenderHasHardRealtimeRequirement(const clap_plugin_t*)
{
  // With false, the host is free to render faster than real time.
  return false;
}

// Offline and real time render the same samples.
bool IPlugClap::RenderSet(const clap_plugin_t* p, int32_t mode)
{
  return FromPlugin(p) && (mode == kClapRenderRealtime || mode == kClapRenderOffline);
}

// ---- editor ----

const clap_plugin_gui_t IPlugClap::kGui = {
    &GuiIsApiSupported, &GuiGetPreferredApi, &GuiCreate,         &GuiDestroy,    &GuiSetScale,
    &GuiGetSize,        &GuiCanResize,       &GuiGetResizeHints, &GuiAdjustSize, &GuiSetSize,
    &GuiSetParent,      &GuiSetTransient,    &GuiSuggestTitle,   &GuiShow,       &GuiHide};

bool IPlugClap::GuiIsApiSupported(const clap_plugin_t* p, const char* api, bool isFloating)
{
  return FromPlugin(p) && api && !isFloating && std::strcmp(api, kWindowApi) == 0;
}

bool IPlugClap::GuiGetPreferredApi(const clap_plugin_t* p, const char** api, bool* isFloating)
{
  if (!FromPlugin(p) || !api || !isFloating)
    return false;
  *api = kWindowApi;
  *isFloating = false;
  return true;
}

bool IPlugClap::GuiCreate(const clap_plugin_t* p, const char* api, bool isFloating)
{
  IPlugClap* plug = FromPlugin(p);
  if (!plug || !plug->Editor() || !GuiIsApiSupported(p, api, isFloating) || !plug->IsMainThread())
    return false;
  // A second create without a destroy closes the old window and gives its timer back first.
  if (plug->guiCreated)
    GuiDestroy(p);
  // No window is opened yet; that waits for the parent given to GuiSetParent.
  plug->guiCreated = true;
  plug->parentSet = false;
  return true;
}

bool IPlugClap::OpenEditorWindow()
{
  IGraphics* graphics = Editor();
  if (!graphics)
    return false;
  ParentWindow window = parent;
#if !defined(_WIN32)
  // The host's timer serves the window through OnTimer. It is registered once and kept until
  // CloseEditorWindow, and window.hostTimer tells the window whether these calls will come.
  if (hostTimer && !timerRegistered)
  {
    clap_id id = CLAP_INVALID_ID;
    timerRegistered =
        hostTimer->register_timer(host, static_cast<uint32_t>(std::max(graphics->TimerIntervalMs(), 1)), &id);
    timerId = timerRegistered ? id : CLAP_INVALID_ID;
  }
  window.hostTimer = timerRegistered;
#endif
  return graphics->OpenWindow(window);
}

void IPlugClap::CloseEditorWindow()
{
  // The window goes before the timer that serves it. timerRegistered is set only where hostTimer
  // is not null, and clearing it keeps a second close from giving the same timer back twice.
  if (IGraphics* graphics = Editor())
    graphics->CloseWindow();
  if (timerRegistered)
    hostTimer->unregister_timer(host, timerId);
  timerRegistered = false;
  timerId = CLAP_INVALID_ID;
}

const clap_plugin_timer_support_t IPlugClap::kTimerSupport = {&OnTimer};

void IPlugClap::OnTimer(const clap_plugin_t* p, clap_id id)
{
  IPlugClap* plug = FromPlugin(p);
  // A tick with another id, or one that comes after the window was closed, is ignored.
  if (plug && plug->timerRegistered && id == plug->timerId)
    if (IGraphics* graphics = plug->Editor())
      graphics->IdleWindow();
}

void IPlugClap::GuiDestroy(const clap_plugin_t* p)
{
  IPlugClap* plug = FromPlugin(p);
  if (!plug)
    return;
  // parentSet is dropped as well, so GuiShow fails until the host names a parent again, and an old
  // parent is not used once more.
  plug->CloseEditorWindow();
  plug->guiCreated = false;
  plug->parentSet = false;
}

// The editor is drawn at the listed scale nearest to the host's; get_size
// reports the size at it from then on.
bool IPlugClap::GuiSetScale(const clap_plugin_t* p, double scale)
{
  IPlugClap* plug = FromPlugin(p);
  if (!plug || !std::isfinite(scale) || scale <= 0.0 || !plug->IsMainThread())
    return false;
  IGraphics* graphics = plug->Editor();
  if (!graphics)
    return false;
  graphics->SetScale(scale);
  return true;
}

bool IPlugClap::GuiGetSize(const clap_plugin_t* p, uint32_t* width, uint32_t* height)
{
  IPlugClap* plug = FromPlugin(p);
  IGraphics* graphics = plug ? plug->Editor() : nullptr;
  if (!graphics || !width || !height)
    return false;
  // The scale is settled before the size is read, as the size depends on it.
  graphics->FollowSystemScale(ParentWindow{});
  *width = static_cast<uint32_t>(graphics->Width());
  *height = static_cast<uint32_t>(graphics->Height());
  return true;
}

bool IPlugClap::GuiCanResize(const clap_plugin_t*)
{
  return false;
}

bool IPlugClap::GuiGetResizeHints(const clap_plugin_t*, clap_gui_resize_hints_t*)
{
  return false;
}

// The one size there is.
bool IPlugClap::GuiAdjustSize(const clap_plugin_t* p, uint32_t* width, uint32_t* height)
{
  return GuiGetSize(p, width, height);
}

bool IPlugClap::GuiSetSize(const clap_plugin_t* p, uint32_t width, uint32_t height)
{
  uint32_t w = 0, h = 0;
  // The size cannot be set, so this only answers whether the host asks for the one the editor
  // already has.
  return GuiGetSize(p, &w, &h) && w == width && h == height;
}

bool IPlugClap::GuiSetParent(const clap_plugin_t* p, const clap_window_t* window)
{
  IPlugClap* plug = FromPlugin(p);
  IGraphics* graphics = plug ? plug->Editor() : nullptr;
  if (!graphics || !plug->guiCreated || !window || !plug->IsMainThread())
    return false;
  if (window->api && std::strcmp(window->api, kWindowApi) != 0)
    return false;
#if defined(_WIN32)
  plug->parent = {ParentWindow::Kind::kWin32Window, reinterpret_cast<uintptr_t>(window->win32)};
#else
  plug->parent = {ParentWindow::Kind::kX11Window, static_cast<uintptr_t>(window->x11)};
#endif
  // Noted before the window is opened, so that GuiShow can try again in the same parent should
  // opening fail here.
  plug->parentSet = true;
  return plug->OpenEditorWindow();
}

// Embedded only: there is no floating window to keep above another.
bool IPlugClap::GuiSetTransient(const clap_plugin_t*, const clap_window_t*)
{
  return false;
}

void IPlugClap::GuiSuggestTitle(const clap_plugin_t*, const char*) {}

// The window is made when the host hands over its parent; hidden, it is
// closed, and shown again it is made anew in the same parent. The controls
// keep their state meanwhile.
bool IPlugClap::GuiShow(const clap_plugin_t* p)
{
  IPlugClap* plug = FromPlugin(p);
  IGraphics* graphics = plug ? plug->Editor() : nullptr;
  if (!graphics || !plug->parentSet)
    return false;
  // A window that is already open counts as success and is not opened a second time.
  return graphics->WindowIsOpen() || plug->OpenEditorWindow();
}

bool IPlugClap::GuiHide(const clap_plugin_t* p)
{
  IPlugClap* plug = FromPlugin(p);
  IGraphics* graphics = plug ? plug->Editor() : nullptr;
  if (!graphics || !plug->guiCreated)
    return false;
  // guiCreated and parentSet stay set, which lets GuiShow open the window again in the same
  // parent.
  plug->CloseEditorWindow();
  return true;
}

intptr_t IPlugClap::ProbeEditor(const void* p, int32_t command, void* ptr)
{
  // The pointer comes untyped and is read as a plug-in record, so the caller must pass the one the
  // host was given.
  IPlugClap* plug = FromPlugin(static_cast<const clap_plugin_t*>(p));
  IGraphics* graphics = plug ? plug->Editor() : nullptr;
  return graphics ? graphics->Probe(command, ptr) : 0;
}

} // namespace framework
