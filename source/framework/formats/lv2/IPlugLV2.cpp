/*
 * Runs the plug-in under an LV2 host: the host hands over port pointers, then each run turns them
 * into parameter changes, MIDI messages and float audio. A run holds pluginLock while it first
 * applies the control ports and then renders the block piece by piece, picking each piece's events
 * from the MIDI sequence. The last value taken per control port decides what counts as a change,
 * so opening and restoring a state refresh those values too. State travels as one binary chunk,
 * stored and retrieved under keys mapped in the constructor.
 */
#include "IPlugLV2.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>

namespace framework
{

namespace
{
// A state larger than this is not one of ours: it is refused unread.
constexpr size_t kMaxStateBytes = size_t{16} << 20;

// The bytes an atom body of size bytes takes in a sequence, padded to 8.
uint64_t PaddedSize(uint64_t size)
{
  // Rounds up to the next multiple of 8: 3 becomes 10, and clearing the low three bits gives 8,
  // while 8 stays 8 and 0 stays 0.
  return (size + 7) & ~uint64_t{7};
}
} // namespace

IPlugLV2::IPlugLV2(const Lv2Host* host, const PlugInfo& plugInfo)
    : IPlugBase(plugInfo), controlPorts(static_cast<size_t>(plugInfo.numParameters), nullptr),
      lastPortValues(static_cast<size_t>(plugInfo.numParameters), 0.0f)
{
  if (!host || !host->features)
    return;
  // The options are only remembered during the scan, because the host may list them before the map
  // feature that is needed to read their keys.
  const LV2_Options_Option* options = nullptr;
  for (const LV2_Feature* const* f = host->features; *f; ++f)
  {
    if (!(*f)->URI)
      continue;
    if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
    {
      auto* candidate = static_cast<LV2_URID_Map*>((*f)->data);
      if (candidate && candidate->map)
        map = candidate;
    }
    else if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0)
      options = static_cast<const LV2_Options_Option*>((*f)->data);
  }
  if (!map)
    return;
  midiEventUrid = map->map(map->handle, LV2_MIDI__MidiEvent);
  atomChunkUrid = map->map(map->handle, LV2_ATOM__Chunk);
  atomSequenceUrid = map->map(map->handle, LV2_ATOM__Sequence);
  bankKeyUrid = map->map(map->handle, BankStateKey().c_str());
  programKeyUrid = map->map(map->handle, ProgramStateKey().c_str());
  if (!options)
    return;
  const LV2_URID maxBlockKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
  const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
  // The array ends at an entry with neither key nor value. An option of another context, type or
  // size is passed over, so the cast below reads exactly one int32_t.
  for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o)
    if (o->context == LV2_OPTIONS_INSTANCE && o->key == maxBlockKey && o->type == intType &&
        o->size == sizeof(int32_t) && o->value)
      announcedMaxBlock = *static_cast<const int32_t*>(o->value);
}

IPlugLV2::~IPlugLV2() = default;

void IPlugLV2::OpenFromHost(double rate)
{
  ScopedLock lock(pluginLock);
  SetSampleRateFromHost(rate);
  // A block size the base refuses leaves the pieces at the buffers' first size.
  if (announcedMaxBlock > maxPiece && announcedMaxBlock <= kMaxBlockSize)
  {
    // Only a larger announcement gets here: were maxPiece 1024, an announced 256 would leave it at
    // 1024.
    SetBlockSizeFromHost(announcedMaxBlock);
    maxPiece = announcedMaxBlock;
  }
  OnHostOpen();
  // Comes last, so that values set while opening are included.
  TakeParametersAsPortValues();
}

std::string IPlugLV2::PortSymbol(const std::string& name)
{
  std::string symbol;
  bool gap = false;
  for (const char c : name)
  {
    const auto u = static_cast<unsigned char>(c);
    // The unsigned copy keeps isalnum defined for bytes above 127, and the 0x80 test shuts those
    // out in any locale, so a UTF-8 letter counts as a gap.
    if (std::isalnum(u) && u < 0x80)
    {
      // The underscore waits for the next kept character, so a run of other characters gives one
      // and the ends give none: "Osc 1 (Mix)" becomes "osc_1_mix", and "2nd" becomes "p_2nd"
      // below.
      if (gap && !symbol.empty())
        symbol += '_';
      symbol += static_cast<char>(std::tolower(u));
      gap = false;
    }
    else
      gap = true;
  }
  // A symbol may not start with a digit.
  if (symbol.empty() || std::isdigit(static_cast<unsigned char>(symbol[0])))
    symbol.insert(0, "p_");
  return symbol;
}

// Stores the values as float, the type of the ports, so that a port already holding a parameter's
// value compares equal in the next run and sets nothing. Both callers hold pluginLock.
void IPlugLV2::TakeParametersAsPortValues()
{
  for (int i = 0; i < NumParameters(); ++i)
    lastPortValues[static_cast<size_t>(i)] = static_cast<float>(ParameterAt(i)->value);
}

void IPlugLV2::InformHostOfParameterChange(int index, double normalized)
{
  // The sink gets the value in the parameter's own range, as the control ports carry it.
  // lastPortValues is left alone, so the host's write to the port still counts as a change in the
  // next run.
  const Parameter* p = ParameterAt(index);
  if (uiSink && p)
    uiSink->ParameterEdited(index, static_cast<float>(p->ValueFromNormalized(normalized)));
}

void IPlugLV2::InformHostOfBeginEdit(int index)
{
  if (uiSink && ParameterAt(index))
    uiSink->ParameterTouched(index, true);
}

void IPlugLV2::InformHostOfEndEdit(int index)
{
  if (uiSink && ParameterAt(index))
    uiSink->ParameterTouched(index, false);
}

// ---- the descriptor's calls ----

void IPlugLV2::ConnectPort(LV2_Handle handle, uint32_t port, void* data)
{
  auto* plug = static_cast<IPlugLV2*>(handle);
  if (!plug)
    return;
  // The port number itself indexes audioOut, and RenderPiece reads entries 0 and 1, so the two
  // audio ports must keep those numbers. Parameter i sits at port kFirstControlPort + i.
  if (port == kPortLeft || port == kPortRight)
    plug->audioOut[port] = static_cast<float*>(data);
  else if (port == kPortMidi)
    plug->midiIn = data;
  else if (port >= kFirstControlPort && port < plug->NumPorts())
    plug->controlPorts[port - kFirstControlPort] = static_cast<const float*>(data);
}

void IPlugLV2::Activate(LV2_Handle handle)
{
  if (auto* plug = static_cast<IPlugLV2*>(handle))
    plug->SetActiveFromHost(true);
}

void IPlugLV2::Deactivate(LV2_Handle handle)
{
  if (auto* plug = static_cast<IPlugLV2*>(handle))
    plug->SetActiveFromHost(false);
}

void IPlugLV2::Cleanup(LV2_Handle handle)
{
  delete static_cast<IPlugLV2*>(handle);
}

void IPlugLV2::ApplyControlPorts()
{
  for (int i = 0; i < NumParameters(); ++i)
  {
    const float* port = controlPorts[static_cast<size_t>(i)];
    if (!port)
      continue;
    const float v = *port;
    float& last = lastPortValues[static_cast<size_t>(i)];
    // A NaN is no value: the parameter and the last value stay as they were.
    if (std::isnan(v) || v == last)
      continue;
    // Keeps what the port held, not what the parameter made of it. A parameter moved by other
    // means therefore keeps its value until the port itself changes.
    last = v;
    const Parameter* p = ParameterAt(i);
    SetParameterFromHost(i, p->NormalizedFromValue(static_cast<double>(v)));
  }
}

// Needs pluginLock held. Each piece scans the sequence from its start and picks out its own
// events; without a usable sequence the audio is still rendered.
void IPlugLV2::RenderPiece(uint32_t begin, uint32_t end, bool last)
{
  const auto* sequence = static_cast<const LV2_Atom_Sequence*>(midiIn);
  if (sequence && sequence->atom.type == atomSequenceUrid && sequence->atom.size >= sizeof(LV2_Atom_Sequence_Body))
  {
    // Every event is checked to lie inside the sequence the host announced.
    const auto* body = reinterpret_cast<const uint8_t*>(&sequence->body);
    // The atom's size leaves out the atom header but counts the sequence body's own fields, which
    // is why the offset starts behind them.
    const uint64_t size = sequence->atom.size;
    uint64_t offset = sizeof(LV2_Atom_Sequence_Body);
    while (offset + sizeof(LV2_Atom_Event) <= size)
    {
      const auto* event = reinterpret_cast<const LV2_Atom_Event*>(body + offset);
      const uint64_t eventSize = event->body.size;
      // The loop test keeps this subtraction from wrapping. With size 40 and offset 8, the 16-byte
      // event header leaves 16 bytes, so an event claiming 17 ends the scan.
      if (eventSize > size - offset - sizeof(LV2_Atom_Event))
        break;
      // Moves on before the filters below, since each of their continues relies on it to reach the
      // next event.
      offset += sizeof(LV2_Atom_Event) + PaddedSize(eventSize);
      const int64_t frame = std::max<int64_t>(event->time.frames, 0);
      // In a 1000-frame block cut at 512, an event at frame 600 is skipped by the first piece and
      // gets position 88 in the second. The last piece also takes events timed at or past the
      // block's end.
      if (frame < static_cast<int64_t>(begin) || (frame >= static_cast<int64_t>(end) && !last))
        continue;
      if (event->body.type != midiEventUrid || eventSize == 0)
        continue;
      const auto* data = reinterpret_cast<const uint8_t*>(event + 1);
      // Short messages only: system-exclusive is not used.
      if (data[0] < 0x80 || data[0] == 0xF0 || data[0] == 0xF7)
        continue;
      MidiMessage message;
      message.position = static_cast<int32_t>(std::min<int64_t>(frame - begin, INT32_MAX));
      message.status = data[0];
      // Bytes the event does not carry are sent as 0, as with a two-byte program change.
      message.data1 = eventSize > 1 ? data[1] : 0;
      message.data2 = eventSize > 2 ? data[2] : 0;
      MidiFromHost(message);
    }
  }
  // An unconnected port stays null instead of becoming null plus an offset.
  float* channels[2] = {audioOut[0] ? audioOut[0] + begin : nullptr, audioOut[1] ? audioOut[1] + begin : nullptr};
  RenderFloatFromHost(channels, static_cast<int>(end - begin), false);
}

void IPlugLV2::Run(LV2_Handle handle, uint32_t frames)
{
  auto* plug = static_cast<IPlugLV2*>(handle);
  if (!plug)
    return;
  ScopedLock lock(plug->pluginLock);
  plug->ApplyControlPorts();
  // Blocks longer than the buffers hold are rendered in pieces, as a VST 2.4
  // host would deliver them; each piece gets the MIDI that falls inside it.
  uint32_t begin = 0;
  // With maxPiece 512, 1300 frames become [0, 512), [512, 1024) and [1024, 1300). maxPiece must be
  // above zero, or begin would never advance.
  while (begin < frames)
  {
    const uint32_t end = begin + static_cast<uint32_t>(std::min<int64_t>(frames - begin, plug->maxPiece));
    plug->RenderPiece(begin, end, end == frames);
    begin = end;
  }
}

// ---- state ----

const LV2_State_Interface IPlugLV2::kStateInterface = {&StateSave, &StateRestore};

const void* IPlugLV2::ExtensionData(const char* uri)
{
  return uri && std::strcmp(uri, LV2_STATE__interface) == 0 ? &kStateInterface : nullptr;
}

LV2_State_Status IPlugLV2::StateSave(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                                     uint32_t, const LV2_Feature* const*)
{
  auto* plug = static_cast<IPlugLV2*>(handle);
  if (!plug || !store)
    return LV2_STATE_ERR_UNKNOWN;
  // The host copies the value; the bank buffer stays ours until the next request.
  const void* data = nullptr;
  // Saving writes the whole bank; the single-program key is only read, in StateRestore.
  const int64_t size = plug->GetChunkFromHost(true, &data);
  if (size <= 0 || !data)
    return LV2_STATE_ERR_UNKNOWN;
  return store(state, plug->bankKeyUrid, data, static_cast<size_t>(size), plug->atomChunkUrid,
               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status IPlugLV2::StateRestore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                                        uint32_t, const LV2_Feature* const*)
{
  auto* plug = static_cast<IPlugLV2*>(handle);
  if (!plug || !retrieve)
    return LV2_STATE_ERR_UNKNOWN;
  // The bank (a session's state) or one program (a preset); the bytes are
  // read as the chunk request reads them, which checks every length.
  bool isBank = true;
  size_t size = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  // The bank wins when both keys are present, as the program key is asked for only when this finds
  // nothing.
  const void* data = retrieve(state, plug->bankKeyUrid, &size, &type, &flags);
  if (!data)
  {
    isBank = false;
    data = retrieve(state, plug->programKeyUrid, &size, &type, &flags);
  }
  if (!data)
    return LV2_STATE_ERR_NO_PROPERTY;
  if (type != plug->atomChunkUrid || size > kMaxStateBytes)
    return LV2_STATE_ERR_BAD_TYPE;
  // One lock spans the load and the refresh of the port values, so no run falls between them.
  ScopedLock lock(plug->pluginLock);
  const bool loaded = plug->LoadChunk(isBank, data, static_cast<int64_t>(size));
  // Even a chunk refused part way has set the values it reached.
  plug->TakeParametersAsPortValues();
  return loaded ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

} // namespace framework
