/*
 * Hosts one CLAP plug-in: loads its library, creates the first plug-in of its factory, and drives
 * activation, processing, parameters, state and editor. The calls follow CLAP's life cycle, and
 * flags in State record how far it got, so that Cleanup can unwind from there. Parameter changes
 * and MIDI are queued in State; Run merges them into one block, which the plug-in reads through
 * InputSize and InputGet. The plug-in's own calls arrive at free functions that find State through
 * host_data or a list's ctx. A request for a main-thread callback is only flagged there and served
 * later.
 */
#include "ClapPluginHost.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "AudioCallback.h"
#include "ClapHostState.h"
#include "EditorProbe.h"
#include "HostError.h"
#include "stream.h"

namespace
{

// A text from the plug-in, read only up to its field's end.
std::string FieldText(const char* text, size_t size)
{
  return std::string(text, strnlen(text, size));
}

std::string Text(const char* text)
{
  return text ? std::string(text) : std::string();
}

} // namespace

namespace
{

// The tables returned are members of State, so the pointers stay good as long as the host object
// does. An unknown or null id gets nullptr, CLAP's answer for an extension the host lacks.
const void* CLAP_ABI HostGetExtension(const clap_host_t* h, const char* id)
{
  ClapPluginHost::State& s = ClapPluginHost::State::Of(h);
  s.Called(kGetExtension);
  if (id == nullptr)
    return nullptr;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
    return &s.hostParams;
  if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0)
    return &s.hostThreadCheck;
  if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0)
    return &s.hostAudioPorts;
  if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0)
    return &s.hostNotePorts;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0)
    return &s.hostState;
  if (std::strcmp(id, CLAP_EXT_LATENCY) == 0)
    return &s.hostLatency;
  if (std::strcmp(id, CLAP_EXT_GUI) == 0)
    return &s.hostGui;
  if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
    return &s.hostTimers;
  return nullptr;
}

void CLAP_ABI HostRequestRestart(const clap_host_t* h)
{
  // The request is counted and nothing more: the host does not restart the plug-in by itself.
  ClapPluginHost::State::Of(h).Called(kRequestRestart);
}
void CLAP_ABI HostRequestProcess(const clap_host_t* h)
{
  ClapPluginHost::State::Of(h).Called(kRequestProcess);
}
void CLAP_ABI HostRequestCallback(const clap_host_t* h)
{
  ClapPluginHost::State::Of(h).Called(kRequestCallback);
  // Only noted here, as the plug-in may call from any thread; StopProcess, IdleEditor and the
  // destructor take the flag and call on_main_thread.
  ClapPluginHost::State::Of(h).callbackRequested = true;
}
void CLAP_ABI ParamsRescan(const clap_host_t* h, clap_param_rescan_flags)
{
  ClapPluginHost::State::Of(h).Called(kParamsRescan);
}
void CLAP_ABI ParamsClear(const clap_host_t* h, clap_id, clap_param_clear_flags)
{
  ClapPluginHost::State::Of(h).Called(kParamsClear);
}
void CLAP_ABI ParamsRequestFlush(const clap_host_t* h)
{
  ClapPluginHost::State::Of(h).Called(kParamsRequestFlush);
}
void CLAP_ABI StateMarkDirty(const clap_host_t* h)
{
  ClapPluginHost::State::Of(h).Called(kStateMarkDirty);
}
void CLAP_ABI LatencyChanged(const clap_host_t* h)
{
  ClapPluginHost::State::Of(h).Called(kLatencyChanged);
}
// The host's window follows the editor's size only where one was asked to
// (FollowEditorSize); it is neither shown nor hidden at the editor's request.
void CLAP_ABI GuiResizeHintsChanged(const clap_host_t* h)
{
  ClapPluginHost::State::Of(h).Called(kGuiResizeHintsChanged);
}
bool CLAP_ABI GuiRequestResize(const clap_host_t* h, uint32_t, uint32_t)
{
  ClapPluginHost::State& s = ClapPluginHost::State::Of(h);
  s.Called(kGuiRequestResize);
  // The answer is all this gives: the width and height asked for are not kept.
  return s.followsEditorSize.load(std::memory_order_relaxed);
}
bool CLAP_ABI GuiRequestShow(const clap_host_t* h)
{
  ClapPluginHost::State::Of(h).Called(kGuiRequestShow);
  return false;
}
bool CLAP_ABI GuiRequestHide(const clap_host_t* h)
{
  ClapPluginHost::State::Of(h).Called(kGuiRequestHide);
  return false;
}
void CLAP_ABI GuiClosed(const clap_host_t* h, bool)
{
  ClapPluginHost::State::Of(h).Called(kGuiClosed);
}
bool CLAP_ABI RegisterTimer(const clap_host_t* h, uint32_t periodMs, clap_id* id)
{
  ClapPluginHost::State& s = ClapPluginHost::State::Of(h);
  s.Called(kRegisterTimer);
  constexpr size_t kMaxTimers = 64;
  if (id == nullptr || s.timers.size() >= kMaxTimers)
    return false;
  // Hosts fire timers every 10 ms at the most, and at least once a second.
  const auto period = std::chrono::milliseconds(std::clamp<uint32_t>(periodMs, 10, 1000));
  *id = s.nextTimerId++;
  // First due one whole period from now. A plug-in asking for 0 ms gets 10, one asking for 5000 ms
  // gets 1000. Ids count up from 1, so a new timer does not take over the id of a dropped one.
  s.timers.push_back({*id, period, std::chrono::steady_clock::now() + period});
  return true;
}
bool CLAP_ABI UnregisterTimer(const clap_host_t* h, clap_id id)
{
  ClapPluginHost::State& s = ClapPluginHost::State::Of(h);
  s.Called(kUnregisterTimer);
  const auto it = std::find_if(s.timers.begin(), s.timers.end(), [id](const auto& t) { return t.id == id; });
  if (it == s.timers.end())
    return false;
  s.timers.erase(it);
  return true;
}
bool CLAP_ABI IsMainThread(const clap_host_t* h)
{
  const ClapPluginHost::State& s = ClapPluginHost::State::Of(h);
  // The role follows the call as well as the thread: while an audio-thread function of the plug-in
  // runs on the main thread, that thread counts as the audio thread.
  return std::this_thread::get_id() == s.mainThread && !s.inAudioCall;
}
bool CLAP_ABI IsAudioThread(const clap_host_t* h)
{
  return ClapPluginHost::State::Of(h).inAudioCall;
}
bool CLAP_ABI AudioPortsIsRescanFlagSupported(const clap_host_t* h, uint32_t)
{
  ClapPluginHost::State::Of(h).Called(kAudioPortsIsRescanFlagSupported);
  return false;
}
void CLAP_ABI AudioPortsRescan(const clap_host_t* h, uint32_t)
{
  ClapPluginHost::State::Of(h).Called(kAudioPortsRescan);
}
uint32_t CLAP_ABI NoteDialects(const clap_host_t* h)
{
  ClapPluginHost::State::Of(h).Called(kNoteDialects);
  return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
}
void CLAP_ABI NotePortsRescan(const clap_host_t* h, uint32_t)
{
  ClapPluginHost::State::Of(h).Called(kNotePortsRescan);
}

// The list is State's block, which Run and Flush fill before they call the plug-in and empty
// afterwards. HostCode marks the time spent here as the host's, so that the observer does not
// count it as the plug-in's.
uint32_t CLAP_ABI InputSize(const clap_input_events_t* list)
{
  const audio_callback::HostCode hostCode;
  return static_cast<uint32_t>(static_cast<const ClapPluginHost::State*>(list->ctx)->block.size());
}
const clap_event_header_t* CLAP_ABI InputGet(const clap_input_events_t* list, uint32_t index)
{
  const audio_callback::HostCode hostCode;
  const auto& block = static_cast<const ClapPluginHost::State*>(list->ctx)->block;
  // The pointer goes straight into block, so it holds only until the call that offered the list
  // returns.
  return index < block.size() ? &block[index].header : nullptr;
}
// The plug-in's output events are taken; the checking mode checks them.
bool CLAP_ABI OutputPush(const clap_output_events_t* list, const clap_event_header_t* event)
{
  const audio_callback::HostCode hostCode;
  if (event == nullptr)
    return false;
  static_cast<ClapPluginHost::State*>(list->ctx)->Output(*event);
  return true;
}

struct WriteStream
{
  std::vector<uint8_t> bytes;
  static int64_t CLAP_ABI Write(const clap_ostream_t* stream, const void* buffer, uint64_t size)
  {
    auto& self = *static_cast<WriteStream*>(stream->ctx);
    if (buffer == nullptr && size > 0)
      return -1;
    // Far beyond any plug-in's state; a plug-in that writes without end is stopped.
    constexpr uint64_t kMaxState = uint64_t{1} << 30;
    // Written as a subtraction because adding a huge size could overflow; bytes never grows past
    // kMaxState, so the difference cannot wrap.
    if (size > kMaxState - self.bytes.size())
      return -1;
    const auto* p = static_cast<const uint8_t*>(buffer);
    self.bytes.insert(self.bytes.end(), p, p + size);
    return static_cast<int64_t>(size);
  }
};

struct ReadStream
{
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
  static int64_t CLAP_ABI Read(const clap_istream_t* stream, void* buffer, uint64_t size)
  {
    auto& self = *static_cast<ReadStream*>(stream->ctx);
    if (buffer == nullptr && size > 0)
      return -1;
    // A request for more than is left gets a short answer, not an error. At the end n is 0, which
    // is how a CLAP stream says that nothing remains.
    const uint64_t left = self.bytes->size() - self.at;
    const auto n = static_cast<size_t>(std::min(size, left));
    if (n > 0)
      std::memcpy(buffer, self.bytes->data() + self.at, n);
    self.at += n;
    return static_cast<int64_t>(n);
  }
};

} // namespace

// Runs once, from Load, after the plug-in's init, as CLAP allows extensions to be asked for only
// from then on. It records the ports, note dialect and parameter ranges that Run, SendMidi and the
// parameter methods go by later. The lists are appended to, so a second call would double them.
void ClapPluginHost::State::Query()
{
  const auto ext = [this](const char* id) { return plugin->get_extension(plugin, id); };
  audioPorts = static_cast<const clap_plugin_audio_ports_t*>(ext(CLAP_EXT_AUDIO_PORTS));
  notePorts = static_cast<const clap_plugin_note_ports_t*>(ext(CLAP_EXT_NOTE_PORTS));
  params = static_cast<const clap_plugin_params_t*>(ext(CLAP_EXT_PARAMS));
  stateExt = static_cast<const clap_plugin_state_t*>(ext(CLAP_EXT_STATE));
  latency = static_cast<const clap_plugin_latency_t*>(ext(CLAP_EXT_LATENCY));
  gui = static_cast<const clap_plugin_gui_t*>(ext(CLAP_EXT_GUI));

  // A plug-in may declare at most this many channels over all its ports, as
  // for VST 2.4 plug-ins.
  constexpr uint32_t kMaxChannels = 256;
  const auto ports = [&](bool isInput, std::vector<uint32_t>& channels, int32_t& total)
  {
    if (audioPorts == nullptr)
      return;
    const uint32_t count = std::min<uint32_t>(audioPorts->count(plugin, isInput), kMaxChannels);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
      clap_audio_port_info_t info{};
      if (!audioPorts->get(plugin, i, isInput, &info))
        throw HostError("audio port " + std::to_string(i) + " gives no information");
      // The sum is at most 256, so the subtraction cannot wrap, while an addition with a huge
      // channel_count could. After 250 channels a port of 8 is refused, because 8 > 6.
      if (info.channel_count > kMaxChannels - sum)
        throw HostError("more than " + std::to_string(kMaxChannels) + " audio channels");
      sum += info.channel_count;
      channels.push_back(info.channel_count);
      // One port without 64-bit support, input or output, rules out doubles for the whole plug-in,
      // as Run gives all ports the same sample type.
      if ((info.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS) == 0)
        all64 = false;
    }
    total = static_cast<int32_t>(sum);
  };
  ports(true, inputChannels, totalInputs);
  ports(false, outputChannels, totalOutputs);

  if (notePorts != nullptr && notePorts->count(plugin, true) > 0)
  {
    clap_note_port_info_t info{};
    // Only the first input port is looked at, the port 0 that SendMidi addresses. MIDI wins when
    // both dialects are offered; with it controllers and pitch bend pass too, whereas SendMidi
    // gives the CLAP dialect notes only.
    if (notePorts->get(plugin, 0, true, &info))
    {
      if (info.supported_dialects & CLAP_NOTE_DIALECT_MIDI)
        dialect = Dialect::kMidi;
      else if (info.supported_dialects & CLAP_NOTE_DIALECT_CLAP)
        dialect = Dialect::kClap;
    }
  }

  if (params != nullptr)
  {
    constexpr uint32_t kMaxParams = 1u << 16;
    const uint32_t count = std::min(params->count(plugin), kMaxParams);
    for (uint32_t i = 0; i < count; ++i)
    {
      clap_param_info_t info{};
      // A failure ends the load instead of skipping the entry, so that an index into paramInfo is
      // also the plug-in's own index.
      if (!params->get_info(plugin, i, &info))
        throw HostError("parameter " + std::to_string(i) + " gives no information");
      // The conversions to and from the 0 to 1 scale rest on finite, ordered ends. Equal ends are
      // allowed; they give a span of 0, which the conversions test for before dividing.
      if (!std::isfinite(info.min_value) || !std::isfinite(info.max_value) || info.max_value < info.min_value)
        throw HostError("parameter " + std::to_string(i) + " has no finite range");
      paramInfo.push_back(info);
    }
  }
}

// Delivers queued parameter changes without a block of audio. SetParameter and StopProcess use it
// when processing is off and no coming block is sure to carry them.
void ClapPluginHost::State::Flush()
{
  // Without a flush function the changes stay queued, and the next Run sends them.
  if (pendingParams.empty() || params == nullptr || params->flush == nullptr)
    return;
  block = pendingParams;
  pendingParams.clear();
  // CLAP makes flush an audio-thread call on an active plug-in and a main-thread call otherwise;
  // the thread check has to answer accordingly.
  inAudioCall = active;
  params->flush(plugin, &input, &output);
  inAudioCall = false;
  block.clear();
}

ClapPluginHost::ClapPluginHost(const std::string& pluginPath, double rate, int32_t frames)
    : path(pluginPath), sampleRate(rate), blockSize(frames), state(std::make_unique<State>())
{
  Load();
  if (!Activate(rate, frames))
  {
    // Load cleans up after its own failures, but a refused activation has to be undone here, as
    // the destructor does not run for a constructor that throws.
    state->Cleanup();
    throw HostError(path + " is not a CLAP plug-in: it did not activate at " + std::to_string(static_cast<int>(rate)) +
                    " Hz");
  }
}

// Loads without activating. The rate of 44100 and the block size of 512 hold only until Activate
// sets the real ones.
ClapPluginHost::ClapPluginHost(const std::string& pluginPath, Unstarted, bool checkingMode)
    : path(pluginPath), sampleRate(44100.0), blockSize(512), checking(checkingMode), state(std::make_unique<State>())
{
  // Set before Load, as the plug-in can call the host while it is being created and initialized.
  state->checking = checkingMode;
  Load();
}

// Undoes the setup in reverse order, each step only if its flag or pointer says it was reached,
// and resets that mark, so a second call does nothing. It must run while the library is still
// loaded, since these calls go into it. An open editor and a requested callback are not handled
// here; the destructor sees to both first.
void ClapPluginHost::State::Cleanup()
{
  if (processing)
  {
    inAudioCall = true;
    plugin->stop_processing(plugin);
    inAudioCall = false;
    processing = false;
  }
  if (active)
    plugin->deactivate(plugin);
  active = false;
  if (plugin != nullptr)
    plugin->destroy(plugin);
  plugin = nullptr;
  if (entryInitialized)
    entry->deinit();
  entryInitialized = false;
}

// Ends with an initialized but inactive plug-in, or throws. Until the entry's init has succeeded
// only the library is held, and that goes with State; after it, the catch at the end undoes the
// rest through Cleanup.
void ClapPluginHost::Load()
{
  State& s = *state;
  const auto fail = [&](const std::string& why) { return HostError(path + " is not a CLAP plug-in: " + why); };
  try
  {
    s.library = std::make_unique<PluginLibrary>(path);
  }
  catch (const HostError& e)
  {
    throw fail(e.what());
  }
  s.entry = static_cast<const clap_plugin_entry_t*>(s.library->Symbol("clap_entry"));
  if (s.entry == nullptr)
    throw fail("it exports no clap_entry");
  if (!clap_version_is_compatible(s.entry->clap_version))
    throw fail("its CLAP version " + std::to_string(s.entry->clap_version.major) + "." +
               std::to_string(s.entry->clap_version.minor) + " is not one this host speaks");
  if (s.entry->init == nullptr || !s.entry->init(path.c_str()))
    throw fail("its entry's init failed");
  // From here on a failure must also call deinit, which Cleanup does when this flag is set.
  s.entryInitialized = true;
  try
  {
    s.factory = static_cast<const clap_plugin_factory_t*>(s.entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (s.factory == nullptr || s.factory->get_plugin_count(s.factory) == 0)
      throw fail("it has no plug-in factory with a plug-in");
    // Index 0: of a library with several plug-ins, only the first is hosted.
    s.descriptor = s.factory->get_plugin_descriptor(s.factory, 0);
    if (s.descriptor == nullptr || s.descriptor->id == nullptr)
      throw fail("its first plug-in has no descriptor");

    s.host.clap_version = CLAP_VERSION;
    // The callbacks find their State through this pointer, so State must keep its address; it is
    // held by unique_ptr and not moved.
    s.host.host_data = &s;
    s.host.name = "orbisyn";
    s.host.vendor = "Orbisyn";
    s.host.url = "";
    s.host.version = "1.0.0";
    s.host.get_extension = HostGetExtension;
    s.host.request_restart = HostRequestRestart;
    s.host.request_process = HostRequestProcess;
    s.host.request_callback = HostRequestCallback;
    s.hostParams = {ParamsRescan, ParamsClear, ParamsRequestFlush};
    s.hostThreadCheck = {IsMainThread, IsAudioThread};
    s.hostAudioPorts = {AudioPortsIsRescanFlagSupported, AudioPortsRescan};
    s.hostNotePorts = {NoteDialects, NotePortsRescan};
    s.hostState = {StateMarkDirty};
    s.hostLatency = {LatencyChanged};
    s.hostGui = {GuiResizeHintsChanged, GuiRequestResize, GuiRequestShow, GuiRequestHide, GuiClosed};
    s.hostTimers = {RegisterTimer, UnregisterTimer};
    s.input = {&s, InputSize, InputGet};
    s.output = {&s, OutputPush};

    // The host record and its tables are complete by now, since the plug-in is given their address
    // and may use it at once.
    s.plugin = s.factory->create_plugin(s.factory, &s.host, s.descriptor->id);
    if (s.plugin == nullptr)
      throw fail("its factory created no plug-in for " + std::string(s.descriptor->id));
    // The plug-in is already stored in State, so a failed init still leads to its destroy in
    // Cleanup.
    if (!s.plugin->init(s.plugin))
      throw fail("its plug-in's init failed");
    s.initialized = true;
    s.Query();
    // One buffer for each port, sized once after Query; Run walks them side by side with the
    // channel counts.
    s.inBuffers.resize(s.inputChannels.size());
    s.outBuffers.resize(s.outputChannels.size());
    // A block's events fit without allocating on the audio thread.
    s.block.reserve(256);
    // 128 changes and 128 MIDI events together fill the 256 slots of block; longer queues still
    // work but reallocate.
    s.pendingMidi.reserve(128);
    s.pendingParams.reserve(128);
    s.gestureOpen.assign(s.paramInfo.size(), 0);
  }
  catch (...)
  {
    s.Cleanup();
    throw;
  }
}

ClapPluginHost::~ClapPluginHost()
{
  State& s = *state;
  // The editor closes while the plug-in is still whole. StopProcess and Deactivate run ahead of
  // Cleanup because they also send queued changes and end gestures, which Cleanup does not.
  CloseEditor();
  if (s.processing)
    StopProcess();
  if (s.active)
    Deactivate();
  // A request still open is served now, as on_main_thread cannot be called once the plug-in is
  // destroyed.
  if (s.callbackRequested.exchange(false))
    s.plugin->on_main_thread(s.plugin);
  s.Cleanup();
}

bool ClapPluginHost::Activate(double rate, int32_t maxFrames)
{
  State& s = *state;
  // An active plug-in keeps its rate and block size and the arguments are ignored; to change them,
  // call Deactivate first.
  if (s.active)
    return true;
  sampleRate = rate;
  blockSize = maxFrames;
  // The plug-in is told to expect 1 to maxFrames frames. A maxFrames of 0 is raised to 1 for it,
  // while Process goes by blockSize and then takes empty blocks only.
  s.active = s.plugin->activate(s.plugin, rate, 1, static_cast<uint32_t>(std::max(maxFrames, 1)));
  return s.active;
}

void ClapPluginHost::Deactivate()
{
  State& s = *state;
  // CLAP wants processing stopped before deactivate is called.
  if (s.processing)
    StopProcess();
  if (!s.active)
    return;
  s.plugin->deactivate(s.plugin);
  s.active = false;
  s.EndGestures();
}

bool ClapPluginHost::IsActive() const
{
  return state->active;
}
bool ClapPluginHost::IsProcessing() const
{
  return state->processing;
}
int32_t ClapPluginHost::LastStatus() const
{
  return state->lastStatus;
}
void ClapPluginHost::FlushParameters()
{
  state->Flush();
}
const clap_plugin* ClapPluginHost::Plugin() const
{
  // Lent, not given: the plug-in is destroyed with this host. Life-cycle calls made through the
  // pointer bypass State's flags, which then no longer match the plug-in.
  return state->plugin;
}
const clap_plugin_entry* ClapPluginHost::Entry() const
{
  return state->entry;
}

ClapPluginHost::OutputCounts ClapPluginHost::Outputs() const
{
  // Three separate loads, so counts read while the plug-in runs on another thread need not belong
  // to the same moment.
  return {state->outValues.load(), state->outBegins.load(), state->outEnds.load()};
}

void ClapPluginHost::FollowEditorSize(bool follows)
{
  state->followsEditorSize.store(follows, std::memory_order_relaxed);
}

std::vector<std::string> ClapPluginHost::Callbacks() const
{
  std::vector<std::string> names;
  // In the order of the enum. Functions that were not called are left out; one called three times
  // ends in " x3".
  for (int f = 0; f < kHostFunctions; ++f)
    if (state->calls[f] > 0)
      names.push_back(std::string(kHostFunctionNames[f]) + " x" + std::to_string(state->calls[f].load()));
  return names;
}

double ClapPluginHost::PlainValue(int32_t index)
{
  State& s = *state;
  double value = 0.0;
  s.params->get_value(s.plugin, s.paramInfo.at(static_cast<size_t>(index)).id, &value);
  return value;
}

void ClapPluginHost::SetPlainValue(int32_t index, double value)
{
  const clap_param_info_t& info = state->paramInfo.at(static_cast<size_t>(index));
  const double span = info.max_value - info.min_value;
  // Goes by way of the 0 to 1 scale: in a range of -60 to 0, a value of -15 becomes 45 / 60 =
  // 0.75, which SetParameter turns back into -15. Nothing is clamped, so a value outside the range
  // reaches the plug-in outside it. A range of a single value has a span of 0 and maps to 0.
  SetParameter(index, span > 0.0 ? static_cast<float>((value - info.min_value) / span) : 0.0f);
}

bool ClapPluginHost::ValueText(int32_t index, double value, std::string& text)
{
  State& s = *state;
  char buffer[256] = {};
  if (!s.params->value_to_text(s.plugin, s.paramInfo.at(static_cast<size_t>(index)).id, value, buffer, sizeof buffer))
    return false;
  // Set on success only, so a refusal leaves the caller's text as it was.
  text = FieldText(buffer, sizeof buffer);
  return true;
}

bool ClapPluginHost::TextValue(int32_t index, const std::string& text, double& value)
{
  State& s = *state;
  return s.params->text_to_value(s.plugin, s.paramInfo.at(static_cast<size_t>(index)).id, text.c_str(), &value);
}

// Does what SetChunk does, but gives out at most bytesPerCall bytes a read, so the plug-in has to
// loop. For 10 bytes at 4 a call, the reads return 4, 4, 2 and then 0. The step is at least 1,
// because a read of 0 bytes would look like the end of the stream.
bool ClapPluginHost::LoadState(const std::vector<uint8_t>& bytes, size_t bytesPerCall)
{
  State& s = *state;
  if (s.stateExt == nullptr)
    return false;
  struct Slow
  {
    const std::vector<uint8_t>* bytes;
    size_t at, step;
    static int64_t CLAP_ABI Read(const clap_istream_t* stream, void* buffer, uint64_t size)
    {
      auto& self = *static_cast<Slow*>(stream->ctx);
      if (buffer == nullptr && size > 0)
        return -1;
      const auto n = static_cast<size_t>(std::min<uint64_t>({size, self.bytes->size() - self.at, self.step}));
      if (n > 0)
        std::memcpy(buffer, self.bytes->data() + self.at, n);
      self.at += n;
      return static_cast<int64_t>(n);
    }
  } in{&bytes, 0, std::max<size_t>(bytesPerCall, 1)};
  const clap_istream_t stream{&in, Slow::Read};
  return s.stateExt->load(s.plugin, &stream);
}

std::string ClapPluginHost::EffectName()
{
  return Text(state->descriptor->name);
}

int32_t ClapPluginHost::NumInputs() const
{
  return state->totalInputs;
}
int32_t ClapPluginHost::NumOutputs() const
{
  return state->totalOutputs;
}
int32_t ClapPluginHost::NumParams() const
{
  return static_cast<int32_t>(state->paramInfo.size());
}

std::string ClapPluginHost::ParamName(int32_t index)
{
  const clap_param_info_t& info = state->paramInfo.at(static_cast<size_t>(index));
  return FieldText(info.name, sizeof(info.name));
}

ClapPluginHost::ParamInfo ClapPluginHost::Param(int32_t index) const
{
  const clap_param_info_t& info = state->paramInfo.at(static_cast<size_t>(index));
  return {info.id,   info.min_value, info.max_value, info.default_value, FieldText(info.module, sizeof(info.module)),
          info.flags};
}

std::string ClapPluginHost::ParamDisplay(int32_t index)
{
  State& s = *state;
  // Without the params extension paramInfo is empty, so at() throws std::out_of_range before
  // s.params is used.
  const clap_param_info_t& info = s.paramInfo.at(static_cast<size_t>(index));
  double value = 0.0;
  if (!s.params->get_value(s.plugin, info.id, &value))
    return {};
  char text[256] = {};
  if (!s.params->value_to_text(s.plugin, info.id, value, text, sizeof(text)))
    return {};
  return FieldText(text, sizeof(text));
}

float ClapPluginHost::GetParameter(int32_t index)
{
  State& s = *state;
  const clap_param_info_t& info = s.paramInfo.at(static_cast<size_t>(index));
  double value = 0.0;
  // A refused or non-finite value reads as 0, so the clamp below never meets a NaN.
  if (!s.params->get_value(s.plugin, info.id, &value) || !std::isfinite(value))
    return 0.0f;
  const double span = info.max_value - info.min_value;
  const double normalized = span > 0.0 ? (value - info.min_value) / span : 0.0;
  // The plug-in may report a value outside its own range. In a range of -12 to 12, 6 gives 18 / 24
  // = 0.75, while 15 gives 1.125 and is clamped to 1.
  return static_cast<float>(std::clamp(normalized, 0.0, 1.0));
}

// Queues the change. While processing is on it waits for the next Run; otherwise Flush tries to
// send it at once.
void ClapPluginHost::SetParameter(int32_t index, float normalized)
{
  State& s = *state;
  const clap_param_info_t& info = s.paramInfo.at(static_cast<size_t>(index));
  AnyEvent e{};
  // The time of 0 puts the change on the block's first frame. Run relies on this, as it sorts only
  // the MIDI events that follow the changes.
  e.param.header = {sizeof(clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  e.param.param_id = info.id;
  // Handed back as the plug-in gave it in get_info, which lets the plug-in find the parameter
  // without a search.
  e.param.cookie = info.cookie;
  // In CLAP -1 is the wildcard: the change is meant for the parameter as a whole, not for one
  // note, port, channel or key.
  e.param.note_id = -1;
  e.param.port_index = -1;
  e.param.channel = -1;
  e.param.key = -1;
  e.param.value = info.min_value + static_cast<double>(normalized) * (info.max_value - info.min_value);
  s.pendingParams.push_back(e);
  if (!s.processing)
    s.Flush();
}

// The bool is not used. An empty result can mean no state extension, a failed save or a save that
// wrote nothing, and the caller cannot tell these apart.
std::vector<uint8_t> ClapPluginHost::GetChunk(bool)
{
  State& s = *state;
  if (s.stateExt == nullptr)
    return {};
  WriteStream out;
  const clap_ostream_t stream{&out, WriteStream::Write};
  if (!s.stateExt->save(s.plugin, &stream))
    return {};
  return out.bytes;
}

intptr_t ClapPluginHost::SetChunk(bool, const std::vector<uint8_t>& bytes)
{
  State& s = *state;
  if (s.stateExt == nullptr)
    return 0;
  ReadStream in{&bytes};
  const clap_istream_t stream{&in, ReadStream::Read};
  // 0 stands both for a refused load and for a plug-in without the state extension.
  return s.stateExt->load(s.plugin, &stream) ? 1 : 0;
}

void ClapPluginHost::StartProcess()
{
  State& s = *state;
  if (s.processing)
    return;
  // In CLAP start_processing belongs to the audio thread. The host calls it on the caller's thread
  // and raises inAudioCall for that time, so that the thread check agrees; the flag is down again
  // before the throw below.
  s.inAudioCall = true;
  s.processing = s.plugin->start_processing(s.plugin);
  s.inAudioCall = false;
  if (!s.processing)
    throw HostError(path + ": the plug-in did not start processing");
}

void ClapPluginHost::StopProcess()
{
  State& s = *state;
  if (!s.processing)
    return;
  s.inAudioCall = true;
  s.plugin->stop_processing(s.plugin);
  s.inAudioCall = false;
  s.processing = false;
  // Changes queued since the last block have no block left to carry them. Processing is already
  // off here, but the plug-in may still be active, which Flush takes into account.
  s.Flush();
  // The flag is cleared before the call, so a request made from inside on_main_thread is kept for
  // the next time.
  if (s.callbackRequested.exchange(false))
    s.plugin->on_main_thread(s.plugin);
}

// Queues events for the next Run; nothing reaches the plug-in yet. With the CLAP dialect only
// note-on and note-off get through, and with no dialect everything is dropped. An event's first
// byte is read whatever its size says.
void ClapPluginHost::SendMidi(const std::vector<MidiAt>& events)
{
  State& s = *state;
  for (const MidiAt& m : events)
  {
    AnyEvent e{};
    // A negative frame becomes 0. The upper bound is left to Run, which knows the block's length.
    const auto time = static_cast<uint32_t>(std::max(m.frame, 0));
    const uint8_t status = m.data[0], data1 = m.size > 1 ? m.data[1] : 0, data2 = m.size > 2 ? m.data[2] : 0;
    const uint8_t kind = status & 0xF0;
    if (s.dialect == State::Dialect::kMidi)
    {
      e.midi.header = {sizeof(clap_event_midi_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, CLAP_EVENT_IS_LIVE};
      e.midi.port_index = 0;
      e.midi.data[0] = status;
      e.midi.data[1] = data1;
      e.midi.data[2] = data2;
    }
    else if (s.dialect == State::Dialect::kClap && (kind == 0x90 || kind == 0x80))
    {
      // In MIDI a note-on with velocity 0 is a note-off. The bytes 0x91, 60, 100 become a note-on
      // for channel 1, key 60, with a velocity of 100 / 127, about 0.79.
      const bool on = kind == 0x90 && data2 > 0;
      e.note.header = {sizeof(clap_event_note_t), time, CLAP_CORE_EVENT_SPACE_ID,
                       static_cast<uint16_t>(on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), CLAP_EVENT_IS_LIVE};
      // The host gives its notes no ids, so a note-off is matched by port, channel and key.
      e.note.note_id = -1;
      e.note.port_index = 0;
      e.note.channel = static_cast<int16_t>(status & 0x0F);
      e.note.key = static_cast<int16_t>(data1 & 0x7F);
      e.note.velocity = (data2 & 0x7F) / 127.0;
    }
    else
      continue;
    s.pendingMidi.push_back(e);
  }
}

namespace
{
#ifdef _WIN32
const char* const kWindowApi = CLAP_WINDOW_API_WIN32;
#else
const char* const kWindowApi = CLAP_WINDOW_API_X11;
#endif
} // namespace

bool ClapPluginHost::HasEditor()
{
  const State& s = *state;
  // The false asks for an editor embedded in a parent window, which OpenEditor supplies, not for a
  // floating one.
  return s.gui != nullptr && s.gui->is_api_supported(s.plugin, kWindowApi, false);
}

// Creates the editor if there is none yet, as CLAP gives a size only for a created one, and leaves
// it created until CloseEditor. When the answer is false, width and height are unchanged.
bool ClapPluginHost::EditorSize(int32_t& width, int32_t& height)
{
  State& s = *state;
  if (!HasEditor())
    return false;
  if (!s.guiCreated)
  {
    if (!s.gui->create(s.plugin, kWindowApi, false))
      throw HostError("the plug-in could not create its editor");
    s.guiCreated = true;
    // No set_scale of the host's own: on X11 and Windows the editor's pixels
    // are the screen's, so the editor takes the system's scale unless a tool
    // asks for one (orbisyn edit --scale).
  }
  uint32_t w = 0, h = 0;
  if (!s.gui->get_size(s.plugin, &w, &h))
    return false;
  constexpr uint32_t kLargest = 1u << 20;
  // The cap of 1048576 keeps a huge unsigned size from turning negative in an int32_t.
  width = static_cast<int32_t>(std::min(w, kLargest));
  height = static_cast<int32_t>(std::min(h, kLargest));
  return true;
}

bool ClapPluginHost::OpenEditor(void* parent, intptr_t)
{
  State& s = *state;
  int32_t w = 0, h = 0;
  // Called to create the editor; the size is not used here, and a plug-in that cannot tell its
  // size is opened all the same.
  if (!s.guiCreated)
    EditorSize(w, h);
  if (!s.guiCreated)
    return false;
  clap_window_t window{};
  window.api = kWindowApi;
#ifdef _WIN32
  window.win32 = parent;
#else
  // X11 names a window by a number, which travels here in the pointer's bits.
  window.x11 = static_cast<clap_xwnd>(reinterpret_cast<uintptr_t>(parent));
#endif
  // After a refusal the editor is still created, and CloseEditor is what destroys it.
  if (!s.gui->set_parent(s.plugin, &window))
    return false;
  s.gui->show(s.plugin);
  return true;
}

// The plug-in's timers fire only from here, so they are no more exact than the loop that calls
// this.
void ClapPluginHost::IdleEditor()
{
  State& s = *state;
  if (s.callbackRequested.exchange(false))
    s.plugin->on_main_thread(s.plugin);
  const auto* timer =
      static_cast<const clap_plugin_timer_support_t*>(s.plugin->get_extension(s.plugin, CLAP_EXT_TIMER_SUPPORT));
  if (timer == nullptr || timer->on_timer == nullptr)
    return;
  const auto now = std::chrono::steady_clock::now();
  // By id, as a timer may be unregistered from inside on_timer.
  std::vector<clap_id> due;
  // The next time counts from now, not from the missed one, so late calls do not pile up: a 10 ms
  // timer looked at after 35 ms fires once and is due again 10 ms later. The walk over timers ends
  // before the first on_timer, which may add or remove entries.
  for (State::Timer& t : s.timers)
    if (now >= t.next)
    {
      due.push_back(t.id);
      t.next = now + t.period;
    }
  for (const clap_id id : due)
    timer->on_timer(s.plugin, id);
}

void ClapPluginHost::CloseEditor()
{
  State& s = *state;
  if (!s.guiCreated)
    return;
  s.gui->hide(s.plugin);
  s.gui->destroy(s.plugin);
  // Lets a later EditorSize or OpenEditor create a fresh editor.
  s.guiCreated = false;
}

intptr_t ClapPluginHost::EditorProbeRequest(int32_t command, void* ptr)
{
  const State& s = *state;
  const auto* probe =
      static_cast<const EditorProbeExtension*>(s.plugin->get_extension(s.plugin, kEditorProbeExtensionId));
  // A plug-in without the probe extension gives 0, which a probe may return as well.
  if (probe == nullptr || probe->probe == nullptr)
    return 0;
  return probe->probe(s.plugin, command, ptr);
}

bool ClapPluginHost::CanProcessDouble() const
{
  // The flag all64 starts out true and stays so for a plug-in without ports, so an output is asked
  // for as well.
  return state->all64 && state->totalOutputs > 0;
}

// Runs one block: merges the queues into block, lays the ports over the flat pointer arrays and
// calls the plug-in. The arrays must hold totalInputs and totalOutputs pointers, each to at least
// frames samples. Inputs and outputs must not share memory, because the outputs are zeroed before
// the plug-in reads its inputs.
template <typename Sample> void ClapPluginHost::State::Run(Sample** inputs, Sample** outputs, int32_t frames)
{
  // Parameter changes sound from the block's first frame, MIDI at its frames
  // (times never beyond the block, in order).
  block.clear();
  block.insert(block.end(), pendingParams.begin(), pendingParams.end());
  const auto last = static_cast<uint32_t>(frames > 0 ? frames - 1 : 0);
  for (AnyEvent& e : pendingMidi)
  {
    e.header.time = std::min(e.header.time, last);
    block.push_back(e);
  }
  // Stable, so events on the same frame keep their order of arrival: in a block of 64 frames,
  // times 10, 70 and 10 come out as 10, 10 and 63. The sort starts after the parameter changes and
  // takes their number from pendingParams, which must therefore be cleared later.
  std::stable_sort(block.begin() + static_cast<std::ptrdiff_t>(pendingParams.size()), block.end(),
                   [](const AnyEvent& a, const AnyEvent& b) { return a.header.time < b.header.time; });
  pendingParams.clear();
  pendingMidi.clear();

  const auto setup =
      [frames](std::vector<clap_audio_buffer_t>& buffers, const std::vector<uint32_t>& channels, Sample** pointers)
  {
    size_t at = 0;
    for (size_t p = 0; p < buffers.size(); ++p)
    {
      clap_audio_buffer_t& b = buffers[p];
      b = {};
      b.channel_count = channels[p];
      // Ports take consecutive pointers: with ports of 2 and 1 channels, the first gets pointers 0
      // and 1 and the second gets pointer 2.
      Sample** first = channels[p] > 0 ? pointers + at : nullptr;
      if constexpr (sizeof(Sample) == sizeof(double))
        b.data64 = first;
      else
        b.data32 = first;
      at += channels[p];
      // Silence goes in first, so that a channel the plug-in does not write holds no old samples.
      // The position has already moved past this port, hence the subtraction.
      for (uint32_t c = 0; c < channels[p]; ++c)
        std::fill(pointers[at - channels[p] + c], pointers[at - channels[p] + c] + frames, Sample(0));
    }
  };
  setup(outBuffers, outputChannels, outputs);
  size_t at = 0;
  // The same layout as for the outputs, but without the zeroing, which would wipe the input.
  for (size_t p = 0; p < inBuffers.size(); ++p)
  {
    clap_audio_buffer_t& b = inBuffers[p];
    b = {};
    b.channel_count = inputChannels[p];
    Sample** first = inputChannels[p] > 0 ? inputs + at : nullptr;
    if constexpr (sizeof(Sample) == sizeof(double))
      b.data64 = first;
    else
      b.data32 = first;
    at += inputChannels[p];
  }

  clap_process_t process{};
  // Counts frames over the life of the host object; stopping or activating again does not set it
  // back.
  process.steady_time = steadyTime;
  process.frames_count = static_cast<uint32_t>(frames);
  // For CLAP a null transport means a free-running host without a timeline.
  process.transport = nullptr;
  process.audio_inputs = inBuffers.data();
  process.audio_outputs = outBuffers.data();
  process.audio_inputs_count = static_cast<uint32_t>(inBuffers.size());
  process.audio_outputs_count = static_cast<uint32_t>(outBuffers.size());
  process.in_events = &input;
  process.out_events = &output;
  // This flag feeds the answers to the plug-in's thread check, while the Scope below informs the
  // observer; both cover the process call.
  inAudioCall = true;
  {
    // Inside the plug-in's audio callback: what the checking tools watch.
    const audio_callback::Scope inside;
    lastStatus = plugin->process(plugin, &process);
  }
  inAudioCall = false;
  steadyTime += frames;
  // The events are used up, but clear keeps the memory for the next block.
  block.clear();
}

template <typename Sample> void ClapPluginHost::Process(Sample** inputs, Sample** outputs, int32_t frames)
{
  State& s = *state;
  // The plug-in was told this maximum in activate and may have sized its buffers by it, so a
  // larger block must not reach it.
  if (frames < 0 || frames > blockSize)
    throw HostError(path + ": a block of " + std::to_string(frames) + " frames is beyond the activated size");
  // Processing starts with the first block. Activation does not: Activate must have succeeded
  // before.
  if (!s.processing)
    StartProcess();
  s.Run(inputs, outputs, frames);
}

void ClapPluginHost::ProcessFloat(float** inputs, float** outputs, int32_t frames)
{
  Process(inputs, outputs, frames);
}

// For use once CanProcessDouble has said yes: Run then fills only data64 and leaves data32 null.
void ClapPluginHost::ProcessDouble(double** inputs, double** outputs, int32_t frames)
{
  Process(inputs, outputs, frames);
}

ClapPluginHost::Identity ClapPluginHost::Describe() const
{
  const State& s = *state;
  Identity id;
  const clap_plugin_descriptor_t& d = *s.descriptor;
  id.clapVersion = std::to_string(d.clap_version.major) + "." + std::to_string(d.clap_version.minor) + "." +
                   std::to_string(d.clap_version.revision);
  id.id = Text(d.id);
  id.name = Text(d.name);
  id.vendor = Text(d.vendor);
  id.url = Text(d.url);
  id.version = Text(d.version);
  id.description = Text(d.description);
  constexpr size_t kMaxFeatures = 64;
  for (size_t i = 0; d.features != nullptr && d.features[i] != nullptr && i < kMaxFeatures; ++i)
    id.features.push_back(d.features[i]);
  const auto ports = [&](bool isInput, std::vector<Port>& list)
  {
    if (s.audioPorts == nullptr)
      return;
    for (uint32_t i = 0; i < (isInput ? s.inputChannels : s.outputChannels).size(); ++i)
    {
      clap_audio_port_info_t info{};
      // Unlike Query, this skips a port that gives no information, so the list can be shorter than
      // the port count.
      if (!s.audioPorts->get(s.plugin, i, isInput, &info))
        continue;
      list.push_back({FieldText(info.name, sizeof(info.name)), info.channel_count,
                      (info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0,
                      (info.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS) != 0});
    }
  };
  ports(true, id.audioInputs);
  ports(false, id.audioOutputs);
  const auto notes = [&](bool isInput, std::vector<NotePort>& list)
  {
    if (s.notePorts == nullptr)
      return;
    const uint32_t count = std::min<uint32_t>(s.notePorts->count(s.plugin, isInput), 256);
    for (uint32_t i = 0; i < count; ++i)
    {
      clap_note_port_info_t info{};
      if (!s.notePorts->get(s.plugin, i, isInput, &info))
        continue;
      // The preferred dialect is compared as a single value, not tested as a mask like the
      // supported ones; a value that matches none of the four reads as "none".
      const uint32_t p = info.preferred_dialect;
      list.push_back({FieldText(info.name, sizeof(info.name)), (info.supported_dialects & CLAP_NOTE_DIALECT_CLAP) != 0,
                      (info.supported_dialects & CLAP_NOTE_DIALECT_MIDI) != 0,
                      p == CLAP_NOTE_DIALECT_CLAP       ? "CLAP"
                      : p == CLAP_NOTE_DIALECT_MIDI     ? "MIDI"
                      : p == CLAP_NOTE_DIALECT_MIDI_MPE ? "MIDI MPE"
                      : p == CLAP_NOTE_DIALECT_MIDI2    ? "MIDI 2"
                                                        : "none"});
    }
  };
  notes(true, id.noteInputs);
  notes(false, id.noteOutputs);
  // CLAP has no call that lists a plug-in's extensions, so each name here is asked for in turn,
  // and others go unreported.
  static const char* const kKnown[] = {
      "clap.audio-ports", "clap.note-ports", "clap.params",       "clap.state",
      "clap.latency",     "clap.tail",       "clap.gui",          "clap.timer-support",
      "clap.render",      "clap.log",        "clap.thread-check", "clap.posix-fd-support",
      "clap.thread-pool", "clap.voice-info", "clap.note-name",    "clap.audio-ports-config"};
  for (const char* name : kKnown)
    if (s.plugin->get_extension(s.plugin, name) != nullptr)
      id.extensions.push_back(name);
  if (s.latency != nullptr)
    id.latency = s.latency->get(s.plugin);
  return id;
}

// Goes by the ending alone, in either case of ASCII letters, and does not look at the file itself.
bool IsClapPath(const std::string& path)
{
  constexpr const char kEnding[] = ".clap";
  const size_t n = sizeof(kEnding) - 1;
  if (path.size() < n)
    return false;
  for (size_t i = 0; i < n; ++i)
  {
    // For "Synth.CLAP" the comparison starts at 10 - 5 = 5, the dot, and each capital is lowered
    // before it is compared.
    char c = path[path.size() - n + i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != kEnding[i])
      return false;
  }
  return true;
}
