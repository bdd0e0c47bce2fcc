/*
 * Binds the format-neutral plug-in base to the VST 2.4 C interface. The constructor fills the
 * AEffect struct with static entry points, and each of those recovers the object from the struct
 * before forwarding to it. Audio and parameter calls go straight to the base, while other requests
 * arrive as opcodes that DispatcherProc looks up in kHandlers, which also says whether the handler
 * runs under pluginLock. Handlers mostly translate: they unpack index, value, ptr and opt, call
 * the base or the editor, and write results into host buffers through CopyToHost. Calls in the
 * other direction, such as edits and window size requests, go out through CallHost.
 */
#include "IPlugVST.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "EditorProbe.h"
#include "IGraphics.h"

namespace framework
{

namespace
{
// Copies text into a host buffer of at most capacity bytes, always terminated.
void CopyToHost(void* ptr, const std::string& text, size_t capacity)
{
  // The zero check also keeps capacity - 1 below from wrapping round to a huge size.
  if (!ptr || capacity == 0)
    return;
  auto* out = static_cast<char*>(ptr);
  // One byte is kept for the terminator, so a capacity of 16 takes at most 15 characters and
  // longer text is cut.
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Labels and display texts go beyond the interface's nominal 8 bytes ("semitones",
// "-8000.00"); common hosts give far larger buffers, and 16 bytes fits every text.
constexpr size_t kParamTextCapacity = 16;

} // namespace

// The last field tells the dispatcher whether to hold pluginLock around the handler. The editor
// requests run without it, as do those that lock for themselves, so a new entry has to choose
// deliberately. kEffClose is not listed because it destroys the object that owns the lock. An
// opcode with no entry is answered with 0.
const IPlugVST::OpcodeHandler IPlugVST::kHandlers[] = {
    {vst::kEffOpen, &IPlugVST::OnOpen, true},
    // Program changes and chunk loads take pluginLock themselves for the change
    // and tell the host after it.
    {vst::kEffSetProgram, &IPlugVST::OnSetProgram, false},
    {vst::kEffGetProgram, &IPlugVST::OnGetProgram, true},
    {vst::kEffSetProgramName, &IPlugVST::OnSetProgramName, true},
    {vst::kEffGetProgramName, &IPlugVST::OnGetProgramName, true},
    {vst::kEffGetParamLabel, &IPlugVST::OnGetParamLabel, true},
    {vst::kEffGetParamDisplay, &IPlugVST::OnGetParamDisplay, true},
    {vst::kEffGetParamName, &IPlugVST::OnGetParamName, true},
    {vst::kEffSetSampleRate, &IPlugVST::OnSetSampleRate, true},
    {vst::kEffSetBlockSize, &IPlugVST::OnSetBlockSize, true},
    {vst::kEffMainsChanged, &IPlugVST::OnMainsChanged, true},
    {vst::kEffEditGetRect, &IPlugVST::OnEditGetRect, false},
    {vst::kEffEditOpen, &IPlugVST::OnEditOpen, false},
    {vst::kEffEditClose, &IPlugVST::OnEditClose, false},
    {vst::kEffEditIdle, &IPlugVST::OnEditIdle, false},
    {vst::kEffGetChunk, &IPlugVST::OnGetChunk, true},
    {vst::kEffSetChunk, &IPlugVST::OnSetChunk, false},
    {vst::kEffProcessEvents, &IPlugVST::OnProcessEvents, true},
    {vst::kEffCanBeAutomated, &IPlugVST::OnCanBeAutomated, true},
    // Takes pluginLock itself for the change and tells the host after it.
    {vst::kEffString2Parameter, &IPlugVST::OnString2Parameter, false},
    {vst::kEffGetProgramNameIndexed, &IPlugVST::OnGetProgramNameIndexed, true},
    {vst::kEffGetInputProperties, &IPlugVST::OnGetInputProperties, true},
    {vst::kEffGetOutputProperties, &IPlugVST::OnGetOutputProperties, true},
    {vst::kEffGetPlugCategory, &IPlugVST::OnGetPlugCategory, true},
    {vst::kEffGetTailSize, &IPlugVST::OnGetTailSize, true},
    {vst::kEffGetEffectName, &IPlugVST::OnGetEffectName, true},
    {vst::kEffGetVendorString, &IPlugVST::OnGetVendorString, true},
    {vst::kEffGetProductString, &IPlugVST::OnGetProductString, true},
    {vst::kEffGetVendorVersion, &IPlugVST::OnGetVendorVersion, true},
    {vst::kEffCanDo, &IPlugVST::OnCanDo, true},
    {vst::kEffGetParameterProperties, &IPlugVST::OnGetParameterProperties, true},
    {vst::kEffGetVstVersion, &IPlugVST::OnGetVstVersion, true},
    {vst::kEffGetNumMidiInputChannels, &IPlugVST::OnGetNumMidiInputChannels, true},
    {kEditorProbeOpcode, &IPlugVST::OnVendorSpecific, false},
};

// The program and parameter counts are copied into the struct once, here, so the base must already
// know both when its own constructor returns. No editor is advertised yet; InformHostOfEditor adds
// that flag.
IPlugVST::IPlugVST(vst::HostCallback hostCallback, const PlugInfo& plugInfo) : IPlugBase(plugInfo), host(hostCallback)
{
  effect.magic = vst::kEffectMagic;
  effect.dispatcher = &DispatcherProc;
  effect.process = &ProcessAccumulatingProc;
  effect.setParameter = &SetParameterProc;
  effect.getParameter = &GetParameterProc;
  effect.numPrograms = NumPresets();
  effect.numParams = NumParameters();
  effect.numInputs = 0;
  effect.numOutputs = 2;
  effect.flags = vst::kFlagCanReplacing | vst::kFlagCanDoubleReplacing;
  if (plugInfo.isInstrument)
    effect.flags |= vst::kFlagIsSynth;
  if (plugInfo.usesStateChunks)
    effect.flags |= vst::kFlagProgramChunks;
  effect.initialDelay = plugInfo.latency;
  effect.ioRatio = 1.0f;
  // Stored as an IPlugVST pointer, the very type FromEffect casts back to. Storing a pointer to
  // another class of the hierarchy could give a different address and break that cast.
  effect.object = this;
  effect.uniqueID = plugInfo.vst2.uniqueId;
  // Calls the dispatcher's own handler, so the version in the struct and the answer to
  // kEffGetVendorVersion cannot differ. The handler ignores its arguments, hence the dummies.
  effect.version = static_cast<int32_t>(OnGetVendorVersion(0, 0, nullptr, 0.0f));
  effect.processReplacing = &ProcessReplacingProc;
  effect.processDoubleReplacing = &ProcessDoubleReplacingProc;
}

// Turns the host's struct back into the plug-in object. A null struct or a wrong magic number
// gives null, which the entry points answer with 0 or by doing nothing.
IPlugVST* IPlugVST::FromEffect(vst::AEffect* e)
{
  if (!e || e->magic != vst::kEffectMagic)
    return nullptr;
  return static_cast<IPlugVST*>(e->object);
}

// Every call to the host goes through here. It passes this instance's own struct so that the host
// can tell which plug-in is speaking, and gives 0 when there is no callback.
intptr_t IPlugVST::CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  return host ? host(&effect, opcode, index, value, ptr, opt) : 0;
}

// The interface carries parameter values as normalized floats, so the double is narrowed on the
// way out.
void IPlugVST::InformHostOfParameterChange(int index, double normalized)
{
  CallHost(vst::kHostAutomate, index, 0, nullptr, static_cast<float>(normalized));
}

void IPlugVST::InformHostOfBeginEdit(int index)
{
  CallHost(vst::kHostBeginEdit, index, 0, nullptr, 0.0f);
}

void IPlugVST::InformHostOfEndEdit(int index)
{
  CallHost(vst::kHostEndEdit, index, 0, nullptr, 0.0f);
}

void IPlugVST::InformHostOfDisplayChange()
{
  CallHost(vst::kHostUpdateDisplay, 0, 0, nullptr, 0.0f);
}

// Adds the editor flag to those set in the constructor; the others must be kept, hence the or.
void IPlugVST::InformHostOfEditor()
{
  effect.flags |= vst::kFlagHasEditor;
}

// ---- static entry points from the host ----

intptr_t IPlugVST::DispatcherProc(vst::AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  IPlugVST* plug = FromEffect(e);
  if (!plug)
    return 0;
  // No exception may cross into the host: a request that runs out of memory
  // answers 0 and leaves the plug-in as it was.
  try
  {
    if (opcode == vst::kEffClose)
    {
      // The editor's window thread still draws from this object, so it is
      // stopped first. The object goes away here, so nothing may hold its lock.
      if (IGraphics* graphics = plug->Editor())
        graphics->CloseWindow();
      // Nothing may touch plug after this, so the branch returns at once instead of going on to
      // the table.
      delete plug;
      return 1;
    }
    for (const OpcodeHandler& h : kHandlers)
      if (h.opcode == opcode)
      {
        if (!h.underLock)
          return (plug->*h.handler)(index, value, ptr, opt);
        // Held until the handler has returned, so its reads and changes of plug-in state are one
        // step to other threads that take pluginLock.
        ScopedLock lock(plug->pluginLock);
        return (plug->*h.handler)(index, value, ptr, opt);
      }
  }
  catch (...)
  {
  }
  // Reached by unknown opcodes and by requests that threw.
  return 0;
}

// The older process call adds to what the output buffers already hold, which the last argument
// asks for; ProcessReplacingProc passes false to overwrite them. The inputs are ignored since the
// plug-in declares none.
void IPlugVST::ProcessAccumulatingProc(vst::AEffect* e, float** inputs, float** outputs, int32_t frames)
{
  if (IPlugVST* plug = FromEffect(e))
    plug->RenderFloatFromHost(outputs, frames, true);
}

void IPlugVST::ProcessReplacingProc(vst::AEffect* e, float** inputs, float** outputs, int32_t frames)
{
  if (IPlugVST* plug = FromEffect(e))
    plug->RenderFloatFromHost(outputs, frames, false);
}

void IPlugVST::ProcessDoubleReplacingProc(vst::AEffect* e, double** inputs, double** outputs, int32_t frames)
{
  if (IPlugVST* plug = FromEffect(e))
    plug->RenderDoubleFromHost(outputs, frames);
}

void IPlugVST::SetParameterProc(vst::AEffect* e, int32_t index, float normalized)
{
  if (IPlugVST* plug = FromEffect(e))
    plug->SetParameterFromHost(index, normalized);
}

float IPlugVST::GetParameterProc(vst::AEffect* e, int32_t index)
{
  IPlugVST* plug = FromEffect(e);
  return plug ? static_cast<float>(plug->ParameterNormalized(index)) : 0.0f;
}

// ---- dispatcher handlers ----

intptr_t IPlugVST::OnOpen(int32_t, intptr_t, void*, float)
{
  OnHostOpen();
  return 0;
}

// The slot arrives in a pointer-sized integer. Values outside the int range become -1 rather than
// being truncated: 4294967297 cast straight to a 32-bit int would select slot 1.
intptr_t IPlugVST::OnSetProgram(int32_t, intptr_t value, void*, float)
{
  // An index the slots don't have still stores the current state, then changes nothing.
  const int index = value < 0 || value > INT32_MAX ? -1 : static_cast<int>(value);
  SetProgramFromHost(index);
  return 0;
}

intptr_t IPlugVST::OnGetProgram(int32_t, intptr_t, void*, float)
{
  return CurrentPresetIndex();
}

intptr_t IPlugVST::OnSetProgramName(int32_t, intptr_t, void* ptr, float)
{
  if (ptr)
    SetProgramNameFromHost(static_cast<const char*>(ptr)); // read up to the slot's name capacity
  return 0;
}

intptr_t IPlugVST::OnGetProgramName(int32_t, intptr_t, void* ptr, float)
{
  CopyToHost(ptr, ProgramName(CurrentPresetIndex()), vst::kMaxProgramNameLength);
  return 0;
}

// An unknown index is treated as empty text, so the host's buffer still gets a terminator instead
// of keeping its old content. The display and name handlers do the same.
intptr_t IPlugVST::OnGetParamLabel(int32_t index, intptr_t, void* ptr, float)
{
  const Parameter* p = ParameterAt(index);
  CopyToHost(ptr, p ? p->label : std::string(), kParamTextCapacity);
  return 0;
}

intptr_t IPlugVST::OnGetParamDisplay(int32_t index, intptr_t, void* ptr, float)
{
  const Parameter* p = ParameterAt(index);
  CopyToHost(ptr, p ? p->DisplayText() : std::string(), kParamTextCapacity);
  return 0;
}

intptr_t IPlugVST::OnGetParamName(int32_t index, intptr_t, void* ptr, float)
{
  const Parameter* p = ParameterAt(index);
  CopyToHost(ptr, p ? p->name : std::string(), vst::kMaxParamNameBuffer);
  return 0;
}

// The rate comes in opt, as a float; the block size below comes in value.
intptr_t IPlugVST::OnSetSampleRate(int32_t, intptr_t, void*, float opt)
{
  SetSampleRateFromHost(opt);
  return 0;
}

intptr_t IPlugVST::OnSetBlockSize(int32_t, intptr_t value, void*, float)
{
  SetBlockSizeFromHost(static_cast<int64_t>(value));
  return 0;
}

// Any nonzero value switches processing on, and zero switches it off.
intptr_t IPlugVST::OnMainsChanged(int32_t, intptr_t value, void*, float)
{
  SetActiveFromHost(value != 0);
  return 0;
}

intptr_t IPlugVST::OnEditGetRect(int32_t, intptr_t, void* ptr, float)
{
  IGraphics* graphics = Editor();
  if (!graphics || !ptr)
    return 0;
  // The host's window is not known yet: the default screen's scale.
  graphics->FollowSystemScale(ParentWindow{});
  // The rectangle is a member because the host is given its address and reads it after this call
  // has returned. The size is read only after the scale has been followed, since the scale can
  // change it.
  editRect.top = 0;
  editRect.left = 0;
  editRect.bottom = static_cast<int16_t>(graphics->Height());
  editRect.right = static_cast<int16_t>(graphics->Width());
  *static_cast<vst::ERect**>(ptr) = &editRect;
  return 1;
}

intptr_t IPlugVST::OnEditOpen(int32_t, intptr_t, void* ptr, float)
{
  IGraphics* graphics = Editor();
  // The host's window: an HWND on Windows, an X11 Window id elsewhere.
#if defined(_WIN32)
  const ParentWindow parent{ParentWindow::Kind::kWin32Window, reinterpret_cast<uintptr_t>(ptr)};
#else
  const ParentWindow parent{ParentWindow::Kind::kX11Window, reinterpret_cast<uintptr_t>(ptr)};
#endif
  // A missing editor and a window that failed to open both answer 0.
  return graphics && graphics->OpenWindow(parent) ? 1 : 0;
}

intptr_t IPlugVST::OnEditClose(int32_t, intptr_t, void*, float)
{
  if (IGraphics* graphics = Editor())
    graphics->CloseWindow();
  return 0;
}

// The host's idle time on its ui thread, where a zoom chosen in the open
// window is applied.
intptr_t IPlugVST::OnEditIdle(int32_t, intptr_t, void*, float)
{
  if (IGraphics* graphics = Editor())
    graphics->IdleWindow();
  return 0;
}

// The size request carries the width in the index argument and the height in the value argument.
void IPlugVST::EditorResized(int width, int height)
{
  CallHost(vst::kHostSizeWindow, width, height, nullptr, 0.0f);
}

intptr_t IPlugVST::OnGetChunk(int32_t index, intptr_t, void* ptr, float)
{
  const void* data = nullptr;
  // Index 0 asks for the whole bank and any other index for the current program; OnSetChunk reads
  // the index the same way. The host is handed a pointer to the plug-in's own data, not a copy, so
  // it must not free it.
  const int64_t size = GetChunkFromHost(index == 0, &data);
  if (size <= 0 || !ptr)
    return 0;
  *static_cast<const void**>(ptr) = data;
  return static_cast<intptr_t>(size);
}

// Answers 1 only when the base reports that it took the chunk. It is listed without the lock
// because the base locks for the change and notifies the host afterwards.
intptr_t IPlugVST::OnSetChunk(int32_t index, intptr_t value, void* ptr, float)
{
  return SetChunkFromHost(index == 0, ptr, value) ? 1 : 0;
}

intptr_t IPlugVST::OnProcessEvents(int32_t, intptr_t, void* ptr, float)
{
  const auto* events = static_cast<const vst::VstEvents*>(ptr);
  if (!events)
    return 0;
  const vst::VstEvent* const* list = vst::EventPointers(events);
  for (int32_t i = 0; i < events->numEvents; ++i)
  {
    const vst::VstEvent* event = list[i];
    if (!event || event->type != vst::kEventTypeMidi)
      continue; // system-exclusive and other events are not passed on
    // The cast is valid only because the type was checked above; event structs share their leading
    // fields and differ after them.
    const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
    MidiMessage message;
    // The offset in frames from the start of the block, which lets the event take effect inside
    // the block rather than at its edge.
    message.position = midi->deltaFrames;
    // The casts read the bytes as unsigned. A note-on status of 0x90 held in a signed char is
    // -112, and becomes 144 here.
    message.status = static_cast<uint8_t>(midi->midiData[0]);
    message.data1 = static_cast<uint8_t>(midi->midiData[1]);
    message.data2 = static_cast<uint8_t>(midi->midiData[2]);
    MidiFromHost(message);
  }
  // Also the answer when every event in the list was skipped.
  return 1;
}

intptr_t IPlugVST::OnCanBeAutomated(int32_t index, intptr_t, void*, float)
{
  return ParameterAt(index) ? 1 : 0;
}

intptr_t IPlugVST::OnString2Parameter(int32_t index, intptr_t, void* ptr, float)
{
  if (!ptr || !ParameterAt(index))
    return 0;
  const auto* text = static_cast<const char*>(ptr);
  // At most 64 bytes are read, so text without a terminator cannot run on further; the string copy
  // supplies the terminator that c_str needs.
  return SetParameterFromText(index, std::string(text, strnlen(text, 64)).c_str()) ? 1 : 0;
}

intptr_t IPlugVST::OnGetProgramNameIndexed(int32_t index, intptr_t, void* ptr, float)
{
  const std::string name = ProgramName(index);
  CopyToHost(ptr, name, vst::kMaxProgramNameLength);
  // The result follows the name, not the copy: an empty name answers 0 although the buffer was
  // written.
  return name.empty() ? 0 : 1;
}

intptr_t IPlugVST::OnGetInputProperties(int32_t, intptr_t, void*, float)
{
  return 0;
}

intptr_t IPlugVST::OnGetOutputProperties(int32_t index, intptr_t, void* ptr, float)
{
  // With two outputs, only indices 0 and 1 pass.
  if (!ptr || index < 0 || index >= effect.numOutputs)
    return 0;
  auto* pin = static_cast<vst::VstPinProperties*>(ptr);
  // Cleared first so that fields not set below read as zero.
  std::memset(pin, 0, sizeof *pin);
  // Pins are numbered from 1 for the user, so index 0 gives the effect name followed by " 1".
  CopyToHost(pin->label, std::string(Info().effectName) + " " + std::to_string(index + 1), sizeof pin->label);
  CopyToHost(pin->shortLabel, index == 0 ? "L" : "R", sizeof pin->shortLabel);
  // Both pins carry the stereo flag, marking the two outputs as one pair.
  pin->flags = vst::kPinIsActive | vst::kPinIsStereo;
  return 1;
}

intptr_t IPlugVST::OnGetPlugCategory(int32_t, intptr_t, void*, float)
{
  return Info().isInstrument ? vst::kPlugCategorySynth : 0;
}

// In samples at the current rate, rounded up; 0 (not said) when there is no tail.
intptr_t IPlugVST::OnGetTailSize(int32_t, intptr_t, void*, float)
{
  return TailSamples();
}

intptr_t IPlugVST::OnGetEffectName(int32_t, intptr_t, void* ptr, float)
{
  CopyToHost(ptr, Info().effectName, vst::kMaxEffectNameLength);
  return ptr ? 1 : 0;
}

intptr_t IPlugVST::OnGetVendorString(int32_t, intptr_t, void* ptr, float)
{
  CopyToHost(ptr, Info().vendorName, vst::kMaxVendorStringLength);
  return ptr ? 1 : 0;
}

intptr_t IPlugVST::OnGetProductString(int32_t, intptr_t, void* ptr, float)
{
  CopyToHost(ptr, Info().productName, vst::kMaxProductStringLength);
  return ptr ? 1 : 0;
}

// Turns the packed version, 16 bits of major and 8 each of minor and micro, into a decimal number:
// 0x00010203 gives 1 * 10000 + 2 * 100 + 3 = 10203. Minor and micro must stay below 100 for the
// digits to remain apart, since 1.100.0 would give 20000, the same as 2.0.0.
intptr_t IPlugVST::OnGetVendorVersion(int32_t, intptr_t, void*, float)
{
  const int32_t v = Info().vendorVersion;
  return ((v >> 16) & 0xFFFF) * 10000 + ((v >> 8) & 0xFF) * 100 + (v & 0xFF);
}

// There are three answers: 1 for yes, -1 for a definite no and 0 for not known. A plug-in that
// receives no MIDI answers 0 to the receive questions, and so does any text not listed here.
intptr_t IPlugVST::OnCanDo(int32_t, intptr_t, void* ptr, float)
{
  if (!ptr)
    return 0;
  const auto* text = static_cast<const char*>(ptr);
  const std::string what(text, strnlen(text, 64));
  if (Info().receivesMidi && (what == "receiveVstEvents" || what == "receiveVstMidiEvent"))
    return 1;
  if (what == "sendVstEvents" || what == "sendVstMidiEvent" || what == "bypass")
    return -1;
  return 0;
}

intptr_t IPlugVST::OnGetParameterProperties(int32_t index, intptr_t, void* ptr, float)
{
  const Parameter* p = ParameterAt(index);
  if (!p || !ptr)
    return 0;
  auto* props = static_cast<vst::VstParameterProperties*>(ptr);
  std::memset(props, 0, sizeof *props);
  CopyToHost(props->label, p->name, sizeof props->label);
  // The short label has a smaller field, so a long name is simply cut to fit it.
  CopyToHost(props->shortLabel, p->name, sizeof props->shortLabel);
  if (p->kind == ParameterKind::kBool)
    props->flags |= vst::kParamIsSwitch;
  // Stepped parameters also report their range and a step of 1, so one running from 0 to 5 is
  // offered as six positions. A switch gets these as well as its own flag. Other kinds report
  // their labels only.
  if (p->kind == ParameterKind::kBool || p->kind == ParameterKind::kInt || p->kind == ParameterKind::kEnum)
  {
    props->flags |= vst::kParamUsesIntegerMinMax | vst::kParamUsesIntStep;
    props->minInteger = static_cast<int32_t>(p->minimum);
    props->maxInteger = static_cast<int32_t>(p->maximum);
    props->stepInteger = 1;
    props->largeStepInteger = 1;
  }
  return 1;
}

intptr_t IPlugVST::OnGetVstVersion(int32_t, intptr_t, void*, float)
{
  return vst::kVstVersion;
}

intptr_t IPlugVST::OnGetNumMidiInputChannels(int32_t, intptr_t, void*, float)
{
  // All 16 channels of a MIDI connection, or none.
  return Info().receivesMidi ? 16 : 0;
}

namespace
{
// Packs four characters with the first in the highest byte: 'P', 'r', 'e', 'S' gives 0x50726553.
// Going through uint8_t stops a negative char from spreading its sign over the other bytes, and
// uint32_t keeps the shift by 24 out of signed arithmetic.
constexpr int32_t FourChars(char a, char b, char c, char d)
{
  return static_cast<int32_t>((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
                              (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d)));
}
// The two vendor-specific requests by which hosts tell a plug-in the scale of
// its editor, the scale in opt.
constexpr int32_t kHostScaleRequest = FourChars('P', 'r', 'e', 'S');
constexpr int32_t kHostScaleRequestAlt = FourChars('A', 'e', 'C', 's');
} // namespace

// Tool access to the editor (EditorProbe.h): index names the probe, value its
// command. A host's scale request lays the editor out at that scale; when its
// size changed, the host is asked to fit its window to the new size, which
// effEditGetRect reports from then on.
intptr_t IPlugVST::OnVendorSpecific(int32_t index, intptr_t value, void* ptr, float opt)
{
  IGraphics* graphics = Editor();
  if (!graphics)
    return 0;
  if (index == kEditorProbeId)
    return graphics->Probe(value, ptr);
  if (index == kHostScaleRequest || index == kHostScaleRequestAlt)
  {
    // Remembered before the scale changes, as the editor afterwards reports only its new size. If
    // the new scale leaves both dimensions alone, the host is not asked to resize, but the request
    // still answers 1.
    const int width = graphics->Width(), height = graphics->Height();
    graphics->SetScale(static_cast<double>(opt));
    if (graphics->Width() != width || graphics->Height() != height)
      CallHost(vst::kHostSizeWindow, graphics->Width(), graphics->Height(), nullptr, 0.0f);
    return 1;
  }
  return 0;
}

} // namespace framework
