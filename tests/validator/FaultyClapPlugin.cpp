// The validator's own CLAP test plug-in: a small stereo instrument with two
// parameters and a state of its own, built once clean and once per fault
// (FAULT, its number in tests/validator.cmake's list of CLAP faults). Each
// fault breaks one rule the validator checks; nothing else differs.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#ifdef _WIN32
#include <windows.h>
#else
#include <mutex>
#endif

#include "entry.h"
#include "events.h"
#include "ext/audio-ports.h"
#include "ext/note-ports.h"
#include "ext/params.h"
#include "ext/state.h"
#include "plugin-factory.h"
#include "plugin.h"
#include "process.h"

#ifndef FAULT
// Answers a CLAP host through tables of function pointers: the exported entry hands out the
// factory, the factory creates an instance, and the instance's table leads to processing and the
// extensions. Notes and parameter changes arrive as events and go through Apply, whether they come
// from Process or ParamsFlush; Render then reads the gain and frequency Apply left behind.
// Everything an instance remembers lives in one Faulty, reached through plugin_data. The chosen
// fault is a compile-time constant, so a build differs from the clean one only at its own branch.
#define FAULT 0
#endif

namespace
{
// The position of a name is its FAULT number, kNanOutput being 1 and kSharedLock 9, so a new fault
// belongs at the end; one put in the middle would renumber those after it.
enum Fault
{
  kNone,
  kNanOutput,
  kOutputOverrun,
  kAllocates,
  kStateOverread,
  kThreadRule,
  kUnpairedGesture,
  kUnknownId,
  kDeinitOnce,
  kSharedLock, // one lock for every instance, taken in process
};
constexpr Fault kFault = static_cast<Fault>(FAULT);

#ifdef _WIN32
// At namespace scope, not in Faulty, so that instances on different threads meet at the same lock.
SRWLOCK sharedLock = SRWLOCK_INIT;
#else
std::mutex sharedLock;
#endif

const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_STEREO, nullptr};
const clap_plugin_descriptor_t kDescriptor = {CLAP_VERSION, "org.example.faulty", "Faulty", "Example", "", "", "",
                                              "1.0.0",      "a test plug-in",     kFeatures};

// Saved and compared in the machine's own byte order, as are the count and the doubles after it.
constexpr uint32_t kMagic = 0x46746c79; // the state's first four bytes

struct Faulty
{
  // The table the host holds. Its plugin_data points back to the enclosing Faulty, which
  // FactoryCreate sets and Self relies on.
  clap_plugin_t plugin;
  const clap_host_t* host;
  double rate = 44100.0;
  double gain = 0.5; // id 1, 0..1
  // Saved and reported like the gain, but Render never reads it, so it does not change the sound.
  double mode = 0.0; // id 2, 0..2 stepped
  // In cycles, not radians: kept below 1 by Render and carried from block to block so that the
  // sine runs on without a jump.
  double phase = 0.0;
  double frequency = 0.0; // 0: no note
  // Set once and never cleared, which limits the lone gesture end to one per instance.
  bool gestureSent = false;
};

Faulty& Self(const clap_plugin_t* p)
{
  return *static_cast<Faulty*>(p->plugin_data);
}

// Takes effect at once and ignores the event's time; Process gets the timing right by rendering up
// to an event before applying it. Event types not named here change nothing.
void Apply(Faulty& f, const clap_event_header_t* e)
{
  if (e->space_id != CLAP_CORE_EVENT_SPACE_ID)
    return;
  if (e->type == CLAP_EVENT_PARAM_VALUE)
  {
    const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
    // Values are clamped, not refused: 1.7 becomes a gain of 1. As fmax returns its other argument
    // for a NaN, a NaN ends up as 0.
    if (v->param_id == 1)
      f.gain = std::fmin(std::fmax(v->value, 0.0), 1.0);
    else if (v->param_id == 2)
      f.mode = std::round(std::fmin(std::fmax(v->value, 0.0), 2.0));
  }
  else if (e->type == CLAP_EVENT_MIDI)
  {
    const auto* m = reinterpret_cast<const clap_event_midi_t*>(e);
    // The mask drops the channel, so 0x93 counts as a note-on like 0x90. A note-on with velocity 0
    // falls through to the next branch, where MIDI has it mean a note-off. Key 69 gives 440 Hz,
    // and key 81, twelve semitones up, 880 Hz.
    if ((m->data[0] & 0xF0) == 0x90 && m->data[2] > 0)
      f.frequency = 440.0 * std::pow(2.0, (m->data[1] - 69) / 12.0);
    else if ((m->data[0] & 0xF0) == 0x80 || (m->data[0] & 0xF0) == 0x90)
      f.frequency = 0.0;
  }
  else if (e->type == CLAP_EVENT_NOTE_ON)
    f.frequency = 440.0 * std::pow(2.0, (reinterpret_cast<const clap_event_note_t*>(e)->key - 69) / 12.0);
  else if (e->type == CLAP_EVENT_NOTE_OFF)
    f.frequency = 0.0;
}

// Fills samples from up to, but not including, to. The caller must make sure that the range is not
// empty and that both channels exist.
template <typename Sample> void Render(Faulty& f, Sample* const* out, uint32_t from, uint32_t to)
{
  for (uint32_t i = from; i < to; ++i)
  {
    Sample v = 0;
    if (f.frequency > 0.0)
    {
      // At 440 Hz and a rate of 44100 each sample adds about 0.00998 of a cycle; fmod wraps the
      // sum so that it never grows and loses precision.
      f.phase = std::fmod(f.phase + f.frequency / f.rate, 1.0);
      v = static_cast<Sample>(0.25 * f.gain * std::sin(6.283185307179586 * f.phase));
    }
    // Hits the last sample of each rendered stretch, with or without a note, so a block split by
    // events can hold several NaNs.
    if (kFault == kNanOutput && i == to - 1)
      v = std::numeric_limits<Sample>::quiet_NaN();
    out[0][i] = v;
    out[1][i] = v;
  }
}

clap_process_status Process(const clap_plugin_t* p, const clap_process_t* process)
{
  Faulty& f = Self(p);
  // Render writes channels 0 and 1 unasked, so a host that gives fewer is turned away before
  // anything is written.
  if (process->audio_outputs_count < 1 || process->audio_outputs[0].channel_count < 2)
    return CLAP_PROCESS_ERROR;
  const clap_audio_buffer_t& out = process->audio_outputs[0];
  const uint32_t n = process->frames_count, events = process->in_events->size(process->in_events);
  uint32_t at = 0;
  // One pass more than there are events: the last has no event and renders what is left of the
  // block. With 256 frames and an event at 64, the passes render 0 to 64, apply the event, then
  // render 64 to 256.
  for (uint32_t k = 0; k <= events; ++k)
  {
    const clap_event_header_t* e = k < events ? process->in_events->get(process->in_events, k) : nullptr;
    // An event timed past the block is held to its end, so it is applied after the last sample and
    // is heard from the next block on.
    const uint32_t until = e ? std::min(e->time, n) : n;
    // Events that share a time leave nothing to render between them; they are simply applied in
    // turn.
    if (until > at)
    {
      // The host chooses the sample size by which pointer it fills; AudioPortsGet offers 64 bits,
      // so both must work.
      if (out.data64)
        Render(f, out.data64, at, until);
      else
        Render(f, out.data32, at, until);
      at = until;
    }
    if (e)
      Apply(f, e);
  }
  if (kFault == kOutputOverrun)
  {
    // With 256 frames this writes samples 256 to 259 of both channels. The value is finite and
    // within range, so only the place is wrong.
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t i = n; i < n + 4; ++i)
      {
        if (out.data64)
          out.data64[c][i] = 0.5;
        else
          out.data32[c][i] = 0.5f;
      }
  }
  if (kFault == kAllocates)
  {
    // The volatile pointer keeps the compiler from dropping a malloc whose memory is never used.
    void* volatile scratch = std::malloc(256);
    std::free(scratch);
  }
  if (kFault == kSharedLock)
  {
#ifdef _WIN32
    AcquireSRWLockExclusive(&sharedLock);
    ReleaseSRWLockExclusive(&sharedLock);
#else
    std::lock_guard<std::mutex> lock(sharedLock);
#endif
  }
  if (kFault == kThreadRule)
  {
    // CLAP allows rescan on the main thread only, while process runs on the audio thread. A host
    // without the params extension gets no call.
    auto params = static_cast<const clap_host_params_t*>(f.host->get_extension(f.host, CLAP_EXT_PARAMS));
    if (params)
      params->rescan(f.host, CLAP_PARAM_RESCAN_VALUES);
  }
  if (kFault == kUnpairedGesture && !f.gestureSent)
  {
    f.gestureSent = true;
    // Ends a gesture on parameter 1 that no begin event ever opened.
    clap_event_param_gesture_t end{{sizeof end, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_END, 0}, 1};
    process->out_events->try_push(process->out_events, &end.header);
  }
  return CLAP_PROCESS_CONTINUE;
}

// ---- extensions ----

uint32_t AudioPortsCount(const clap_plugin_t*, bool isInput)
{
  return isInput ? 0 : 1;
}
bool AudioPortsGet(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info)
{
  if (isInput || index != 0)
    return false;
  *info = {};
  info->id = 0;
  std::snprintf(info->name, sizeof info->name, "Output");
  info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS;
  info->channel_count = 2;
  info->port_type = CLAP_PORT_STEREO;
  // With no input port there is nothing to process in place.
  info->in_place_pair = CLAP_INVALID_ID;
  return true;
}
const clap_plugin_audio_ports_t kAudioPorts = {AudioPortsCount, AudioPortsGet};

uint32_t NotePortsCount(const clap_plugin_t*, bool isInput)
{
  return isInput ? 1 : 0;
}
bool NotePortsGet(const clap_plugin_t*, uint32_t index, bool isInput, clap_note_port_info_t* info)
{
  if (!isInput || index != 0)
    return false;
  *info = {};
  info->id = 0;
  info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
  // Only a preference: Apply understands both dialects.
  info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
  std::snprintf(info->name, sizeof info->name, "Notes");
  return true;
}
const clap_plugin_note_ports_t kNotePorts = {NotePortsCount, NotePortsGet};

uint32_t ParamsCount(const clap_plugin_t*)
{
  return 2;
}
bool ParamsInfo(const clap_plugin_t*, uint32_t index, clap_param_info_t* info)
{
  if (index > 1)
    return false;
  *info = {};
  // Ids are the index plus one, and the other functions here go by id. Index 0 is id 1, the gain.
  info->id = index + 1;
  info->flags = CLAP_PARAM_IS_AUTOMATABLE | (index == 1 ? CLAP_PARAM_IS_STEPPED : 0);
  std::snprintf(info->name, sizeof info->name, index == 0 ? "Gain" : "Mode");
  info->min_value = 0.0;
  info->max_value = index == 0 ? 1.0 : 2.0;
  info->default_value = index == 0 ? 0.5 : 0.0;
  return true;
}
bool ParamsValue(const clap_plugin_t* p, clap_id id, double* value)
{
  if (id != 1 && id != 2)
    return false;
  *value = id == 1 ? Self(p).gain : Self(p).mode;
  return true;
}
// Gives the gain three decimals and the mode none, so 0.5 reads "0.500" as id 1.
bool ParamsToText(const clap_plugin_t*, clap_id id, double value, char* text, uint32_t size)
{
  if ((id != 1 && id != 2) || size == 0)
    return false;
  std::snprintf(text, size, id == 1 ? "%.3f" : "%.0f", value);
  return true;
}
bool ParamsFromText(const clap_plugin_t*, clap_id id, const char* text, double* value)
{
  if (id != 1 && id != 2)
    return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // Text with no number at its start is refused, as are "inf" and "nan"; text after a number is
  // ignored. A number out of range is clamped, so "5" for id 2 gives 2.
  if (end == text || !std::isfinite(v))
    return false;
  *value = std::fmin(std::fmax(v, 0.0), id == 1 ? 1.0 : 2.0);
  return true;
}
void ParamsFlush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t*)
{
  for (uint32_t k = 0; k < in->size(in); ++k)
    Apply(Self(p), in->get(in, k));
}
const clap_plugin_params_t kParams = {ParamsCount, ParamsInfo, ParamsValue, ParamsToText, ParamsFromText, ParamsFlush};

// The state: the magic, a count of values (2), then the values as doubles.
bool StateSave(const clap_plugin_t* p, const clap_ostream_t* stream)
{
  const Faulty& f = Self(p);
  unsigned char bytes[8 + 16];
  const uint32_t count = 2;
  std::memcpy(bytes, &kMagic, 4);
  std::memcpy(bytes + 4, &count, 4);
  std::memcpy(bytes + 8, &f.gain, 8);
  std::memcpy(bytes + 16, &f.mode, 8);
  // A stream may take fewer bytes than offered, so the rest is offered again from where it
  // stopped. Zero counts as failure, or the loop would never end.
  for (size_t done = 0; done < sizeof bytes;)
  {
    const int64_t n = stream->write(stream, bytes + done, sizeof bytes - done);
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads up to size bytes, as many calls as the stream needs; how many it got.
size_t ReadAll(const clap_istream_t* stream, unsigned char* into, size_t size)
{
  size_t done = 0;
  while (done < size)
  {
    const int64_t n = stream->read(stream, into + done, size - done);
    // The end of the stream and an error both stop the loop; the caller tells a short read by the
    // count alone.
    if (n <= 0)
      break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// The instance is changed only after every check has passed, so a refused state leaves the old
// values in place.
bool StateLoad(const clap_plugin_t* p, const clap_istream_t* stream)
{
  Faulty& f = Self(p);
  unsigned char bytes[8 + 16];
  // What the stream does not fill is what a buffer held before: here, NaN.
  double stale = std::numeric_limits<double>::quiet_NaN();
  for (size_t i = 8; i < sizeof bytes; i += 8)
    std::memcpy(bytes + i, &stale, 8);
  const size_t got = ReadAll(stream, bytes, sizeof bytes);
  uint32_t magic = 0, count = 0;
  if (got < 8)
    return false;
  std::memcpy(&magic, bytes, 4);
  std::memcpy(&count, bytes + 4, 4);
  if (magic != kMagic || count != 2)
    return false;
  // The fault trusts the count over the bytes the stream gave.
  if (kFault != kStateOverread && got < sizeof bytes)
    return false;
  double gain = 0.0, mode = 0.0;
  std::memcpy(&gain, bytes + 8, 8);
  std::memcpy(&mode, bytes + 16, 8);
  if (kFault != kStateOverread && (!std::isfinite(gain) || !std::isfinite(mode)))
    return false;
  // In the fault's build the values go in as read, unclamped. A state cut to 16 bytes then loads
  // its gain but sets the mode to the NaN put there above.
  f.gain = kFault == kStateOverread ? gain : std::fmin(std::fmax(gain, 0.0), 1.0);
  f.mode = kFault == kStateOverread ? mode : std::round(std::fmin(std::fmax(mode, 0.0), 2.0));
  return true;
}
const clap_plugin_state_t kState = {StateSave, StateLoad};

// ---- the plug-in ----

bool Init(const clap_plugin_t*)
{
  return true;
}
void Destroy(const clap_plugin_t* p)
{
  // Frees the block that holds the plugin table itself, so p is dead afterwards.
  delete &Self(p);
}
bool Activate(const clap_plugin_t* p, double rate, uint32_t, uint32_t)
{
  Self(p).rate = rate;
  return true;
}
void Deactivate(const clap_plugin_t*) {}
bool StartProcessing(const clap_plugin_t*)
{
  return true;
}
void StopProcessing(const clap_plugin_t*) {}
void Reset(const clap_plugin_t* p)
{
  // Silences the note but keeps the parameters, which are not part of what a reset clears.
  Self(p).frequency = 0.0;
}
const void* GetExtension(const clap_plugin_t*, const char* id)
{
  // The tables returned here are constants of the module, shared by all instances and never freed.
  if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0)
    return &kAudioPorts;
  if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0)
    return &kNotePorts;
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
    return &kParams;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0)
    return &kState;
  return nullptr;
}
void OnMainThread(const clap_plugin_t*) {}

uint32_t FactoryCount(const clap_plugin_factory_t*)
{
  return 1;
}
const clap_plugin_descriptor_t* FactoryDescriptor(const clap_plugin_factory_t*, uint32_t index)
{
  return index == 0 ? &kDescriptor : nullptr;
}
const clap_plugin_t* FactoryCreate(const clap_plugin_factory_t*, const clap_host_t* host, const char* id)
{
  if (kFault != kUnknownId && std::strcmp(id, kDescriptor.id) != 0)
    return nullptr;
  // Owned by the host from here on, until it calls Destroy.
  auto* f = new Faulty{};
  f->host = host;
  f->plugin = {&kDescriptor,   f,     Init,    Destroy,      Activate,    Deactivate, StartProcessing,
               StopProcessing, Reset, Process, GetExtension, OnMainThread};
  return &f->plugin;
}
const clap_plugin_factory_t kFactory = {FactoryCount, FactoryDescriptor, FactoryCreate};

// Counted only in the fault's build, as the test in EntryInit stops short in the others.
// EntryDeinit does not reset it, so the first call finds 0 and succeeds, and the second finds 1
// and fails.
int initialisations = 0;
bool EntryInit(const char*)
{
  // The fault: a module that cannot be initialised again after its deinit.
  return kFault != kDeinitOnce || initialisations++ == 0;
}
void EntryDeinit() {}
const void* EntryFactory(const char* id)
{
  return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION, EntryInit, EntryDeinit, EntryFactory};
