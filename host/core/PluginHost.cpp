/*
 * Loads a VST 2.4 library, creates its effect and drives it through the function pointers in the
 * effect record. Create registers the effect, and the static HostCallback uses that registry to
 * find the object whose Answer replies to the plug-in. Requests to the dispatcher go through
 * Dispatch, while parameters and audio use their own pointers. audioThread remembers who processes
 * since the last resume; processingThread is set only while a process or events call runs, which
 * is how Answer recognises questions from the audio thread. In checking mode damaged guard bytes
 * and broken rules become violations.
 */
#include "PluginHost.h"

#include "EditorProbe.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <locale.h>
#include <utility>

#include "AudioCallback.h"
#include "GuardedBuffer.h"
#include "HostError.h"

namespace
{

// The callback only receives the effect pointer, so the host finds its own
// object through this registry. While the entry point runs the effect is not
// known yet; calls arriving then go to the instance being created.
std::mutex registryLock;
std::vector<std::pair<vst::AEffect*, PluginHost*>> registry;
// Kept per thread, so instances created on two threads at once do not answer each other's
// callbacks.
thread_local PluginHost* instanceBeingCreated = nullptr;

PluginHost* FindHost(vst::AEffect* effect)
{
  std::lock_guard<std::mutex> lock(registryLock);
  for (const auto& [e, host] : registry)
    if (e == effect && effect != nullptr)
      return host;
  // Reached for a null or unregistered effect; outside Create this is null and HostCallback
  // answers 0.
  return instanceBeingCreated;
}

void Register(vst::AEffect* effect, PluginHost* host)
{
  std::lock_guard<std::mutex> lock(registryLock);
  registry.emplace_back(effect, host);
}

void Unregister(PluginHost* host)
{
  // Matches by host, not by effect, so Unload can call this after a failed Create too: nothing was
  // registered then, and nothing is erased.
  std::lock_guard<std::mutex> lock(registryLock);
  registry.erase(std::remove_if(registry.begin(), registry.end(), [host](const auto& e) { return e.second == host; }),
                 registry.end());
}

void CopyHostString(void* ptr, const char* text)
{
  // The plug-in's buffers for these answers are 64 bytes by the interface.
  if (ptr == nullptr)
    return;
  // strncpy leaves a text that fills its limit without a terminator, so the last byte is set
  // separately.
  std::strncpy(static_cast<char*>(ptr), text, vst::kMaxVendorStringLength - 1);
  static_cast<char*>(ptr)[vst::kMaxVendorStringLength - 1] = '\0';
}

// What this host does, as the plug-in may ask through canDo.
bool HostCanDo(const char* what)
{
  static const char* const kYes[] = {"sendVstEvents", "sendVstMidiEvent", "startStopProcess"};
  for (const char* yes : kYes)
    if (std::strcmp(what, yes) == 0)
      return true;
  return false;
}

// Buffer for string requests outside checking mode: the interface never
// passes a size, so this is far beyond any limit a plug-in should write.
constexpr size_t kGenerousStringBuffer = 512;

// Texts the host hands over (canDo, names, string-to-parameter) in checking
// mode: the text and its terminator, guarded, so a write into them shows.
std::string GuardedText(PluginHost& host, const std::string& text, size_t limit, int32_t opcode, int32_t index,
                        intptr_t* result, std::string* fault)
{
  // A text too long for the limit is cut to limit - 1 characters, which leaves one byte for the
  // terminator.
  const size_t size = std::min(text.size() + 1, limit);
  GuardedBuffer buffer(size);
  std::memcpy(buffer.Data(), text.data(), size - 1);
  *result = host.Dispatch(opcode, index, 0, buffer.Data());
  if (!buffer.Intact())
    *fault = "wrote outside the " + std::to_string(size) + "-byte text it was handed";
  // The text as it stands after the call, with anything the plug-in wrote inside it.
  return std::string(buffer.Chars(), size - 1);
}

// A plug-in may switch the process's C locale (an editor toolkit to the
// user's, say), and with it the decimal point of the host's own printing and
// parsing. The threads that drive plug-ins keep the C locale of their own.
void KeepCLocaleOnThisThread()
{
#ifdef _WIN32
  // This has to come before setlocale, which would otherwise change the locale of the whole
  // process.
  _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
  std::setlocale(LC_ALL, "C");
#else
  // Made once and never freed, because uselocale leaves each thread referring to it. If newlocale
  // fails it returns 0, and the thread keeps the locale it had.
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (classic != static_cast<locale_t>(0))
    uselocale(classic);
#endif
}

} // namespace

PluginHost::PluginHost(const std::string& libraryPath, double rate, int32_t block) : path(libraryPath)
{
  Create();
  Start(rate, block);
}

PluginHost::PluginHost(const std::string& libraryPath, Unstarted, bool check) : path(libraryPath), checking(check)
{
  Create();
}

void PluginHost::Create()
{
  // Both steps come before the library is loaded, so that the thread's identity and locale are
  // settled when plug-in code first runs.
  uiThread = std::this_thread::get_id();
  KeepCLocaleOnThisThread();
  // A constructor that throws gets no destructor call, so the clean-up has to happen here, before
  // the throw.
  auto fail = [this](const std::string& reason)
  {
    Unload();
    throw HostError(path + " is not a VST 2.4 plug-in: " + reason);
  };

  const PluginLibrary::File file = PluginLibrary::Examine(path);
  if (file == PluginLibrary::File::kMissing)
    fail("no such file");
  if (file != PluginLibrary::File::kRegular)
    fail("not a regular file");
  try
  {
    library = std::make_unique<PluginLibrary>(path);
  }
  catch (const HostError& e)
  {
    // Wrapped again so that a load failure reads like the other refusals, with the path and the
    // common wording in front.
    fail(e.what());
  }
  vst::PluginMainProc entry = library->Entry();
  if (entry == nullptr)
    fail("no entry point VSTPluginMain or main");

  instanceBeingCreated = this;
  vst::AEffect* created = entry(&PluginHost::HostCallback);
  instanceBeingCreated = nullptr;
  if (created == nullptr)
    fail("the entry point returned no effect");
  // Tested before the other fields, which mean nothing if this is not an effect record.
  if (created->magic != vst::kEffectMagic)
    fail("the effect record has a wrong magic number");
  if (created->dispatcher == nullptr)
    fail("the effect record has no dispatcher");
  // ProcessFloat and ProcessDouble loop over numOutputs, and GetParameter compares its index with
  // numParams, so the counts must make sense from here on. Parameters and programs have no upper
  // limit.
  if (created->numParams < 0 || created->numPrograms < 0 || created->numInputs < 0 || created->numOutputs < 0 ||
      created->numInputs > PluginHost::kMaxChannels || created->numOutputs > PluginHost::kMaxChannels)
    fail("the effect record has impossible channel, parameter or program counts");
  if (created->numParams > 0 && (created->getParameter == nullptr || created->setParameter == nullptr))
    fail("the effect record has parameters but no parameter functions");
  // Set only after all the checks above, so the other methods can use the dispatcher without
  // testing it for null.
  effect = created;
  Register(effect, this);
}

PluginHost::~PluginHost()
{
  // Close is what destroys the instance, so it is sent even when the effect
  // was never opened.
  if (effect != nullptr)
  {
    // Shut-down runs backwards through start-up. Each of these steps depends on its flag, so an
    // instance that was never resumed gets no suspend.
    if (editorOpen)
      EditClose();
    if (processing)
      StopProcess();
    if (resumed)
      Suspend();
    Close();
  }
  Unload();
}

void PluginHost::Unload()
{
  // Unregistering first means that a callback made while the library goes away no longer finds
  // this object. The effect pointer is dropped before the library whose code it leads to.
  Unregister(this);
  effect = nullptr;
  opened = false;
  library.reset();
}

void PluginHost::Open()
{
  Dispatch(vst::kEffOpen);
  opened = true;
  vstVersion = Dispatch(vst::kEffGetVstVersion);
}

void PluginHost::SetSampleRate(double rate)
{
  // Stored before the call, so a plug-in that asks for the sample rate from inside it already gets
  // the new one. SetBlockSize does the same.
  sampleRate = rate;
  Dispatch(vst::kEffSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void PluginHost::SetBlockSize(int32_t frames)
{
  blockSize = frames;
  Dispatch(vst::kEffSetBlockSize, 0, frames);
}

void PluginHost::Resume()
{
  Dispatch(vst::kEffMainsChanged, 0, 1);
  resumed = true;
  audioThread = std::thread::id(); // a new audio thread may take over after a resume
}

void PluginHost::Suspend()
{
  Dispatch(vst::kEffMainsChanged, 0, 0);
  resumed = false;
}

void PluginHost::Close()
{
  Dispatch(vst::kEffClose);
  opened = false;
}

void PluginHost::Start(double rate, int32_t frames)
{
  // Rate and block size are sent while mains is still off, so the plug-in knows both when Resume
  // switches it on.
  Open();
  SetSampleRate(rate);
  SetBlockSize(frames);
  Resume();
}

intptr_t PluginHost::HostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt)
{
  audio_callback::HostCode hostCode;
  if (opcode == vst::kHostVersion)
    return vst::kVstVersion; // asked before any instance exists, too
  PluginHost* host = FindHost(effect);
  if (host == nullptr)
    return 0;
  return host->Answer(opcode, index, value, ptr, opt);
}

intptr_t PluginHost::Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  // Outside a process or events call processingThread holds the empty id, which equals no running
  // thread's, so this is false.
  const bool fromAudio = processingThread.load() == std::this_thread::get_id();
  {
    // Callbacks may come from several threads, hence the lock, which is released before the checks
    // and the answer. The version question is missing from the record, as HostCallback answers it
    // earlier.
    std::lock_guard<std::mutex> lock(recordLock);
    calls.push_back({opcode, index, value, opt, fromAudio});
  }
  if (checking)
    CheckHostCall(opcode, fromAudio);
  switch (opcode)
  {
  case vst::kHostAutomate:
    return 0;
  case vst::kHostBeginEdit:
  case vst::kHostEndEdit:
    return 1;
  case vst::kHostCurrentId:
    // While the entry point is still running effect is null, and the answer is 0.
    return effect != nullptr ? effect->uniqueID : 0;
  case vst::kHostWantMidi:
    return 1;
  case vst::kHostGetSampleRate:
    // The answer is an integer, so a fraction is cut off. Until SetSampleRate is called this is
    // the field's default, 44100.
    return static_cast<intptr_t>(sampleRate);
  case vst::kHostGetBlockSize:
    return blockSize;
  case vst::kHostGetCurrentProcessLevel:
    // 2: the audio thread, 1: the user-interface thread
    return fromAudio ? 2 : 1;
  case vst::kHostGetVendorString:
    CopyHostString(ptr, "Tamberlund");
    return 1;
  case vst::kHostGetProductString:
    CopyHostString(ptr, "orbisyn");
    return 1;
  case vst::kHostGetVendorVersion:
    return 10000;
  case vst::kHostCanDo:
    return ptr != nullptr && HostCanDo(static_cast<const char*>(ptr)) ? 1 : 0;
  default:
    return 0; // getTime included: this host keeps no transport
  }
}

std::vector<HostCall> PluginHost::Calls() const
{
  // The caller gets a copy taken under the lock, which it can walk while callbacks go on adding to
  // the original.
  std::lock_guard<std::mutex> lock(recordLock);
  return calls;
}

size_t PluginHost::CallCount() const
{
  std::lock_guard<std::mutex> lock(recordLock);
  return calls.size();
}

intptr_t PluginHost::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  if (checking)
    CheckDispatch(opcode);
  // Events delivered on the audio thread belong to its callbacks.
  if (opcode == vst::kEffProcessEvents && resumed && audioThread.load() == std::this_thread::get_id())
  {
    // CallProcess sets audioThread and Resume clears it. Events sent after a resume but before its
    // first block therefore take the plain call below, and questions asked during it do not count
    // as coming from the audio thread.
    processingThread = std::this_thread::get_id();
    intptr_t result;
    {
      audio_callback::Scope scope;
      result = effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    processingThread = std::thread::id();
    return result;
  }
  return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

size_t PluginHost::StringLimit(int32_t opcode)
{
  switch (opcode)
  {
  case vst::kEffGetProgramName:
  case vst::kEffGetProgramNameIndexed:
    return vst::kMaxProgramNameLength;
  case vst::kEffGetEffectName:
    return vst::kMaxEffectNameLength;
  case vst::kEffGetVendorString:
  case vst::kEffGetProductString:
    return vst::kMaxVendorStringLength;
  default:
    return vst::kMaxParamNameBuffer;
  }
}

std::string PluginHost::DispatchString(int32_t opcode, int32_t index)
{
  if (!checking)
  {
    // Zeroed, so a plug-in that writes nothing yields an empty string; the last byte is cleared
    // again after the call, so an unterminated answer still ends inside the buffer.
    char buffer[kGenerousStringBuffer] = {};
    Dispatch(opcode, index, 0, buffer);
    buffer[kGenerousStringBuffer - 1] = '\0';
    return std::string(buffer, strnlen(buffer, kGenerousStringBuffer));
  }
  return CheckedString(opcode, index);
}

intptr_t PluginHost::CanDo(const char* what)
{
  // The plug-in only reads the text; a copy keeps the constant out of its reach.
  intptr_t result = 0;
  std::string fault;
  GuardedText(*this, what, kGenerousStringBuffer, vst::kEffCanDo, 0, &result, &fault);
  if (checking && !fault.empty())
    Violation(std::string("canDo \"") + what + "\" " + fault);
  return result;
}

// Goes straight to the effect's function, so Dispatch and its order checks do not see it. With no
// parameters the function pointer may be null, and the range test then refuses every index before
// it is used.
float PluginHost::GetParameter(int32_t index)
{
  if (index < 0 || index >= effect->numParams)
    return 0.0f;
  return effect->getParameter(effect, index);
}

void PluginHost::SetParameter(int32_t index, float normalized)
{
  if (index < 0 || index >= effect->numParams)
    return;
  // The value goes over as given, with no clamping to 0..1.
  effect->setParameter(effect, index, normalized);
}

intptr_t PluginHost::StringToParameter(int32_t index, const std::string& text)
{
  intptr_t result = 0;
  std::string fault;
  GuardedText(*this, text, kGenerousStringBuffer, vst::kEffString2Parameter, index, &result, &fault);
  if (checking && !fault.empty())
    Violation("string-to-parameter " + fault);
  return result;
}

int32_t PluginHost::CurrentProgram()
{
  return static_cast<int32_t>(Dispatch(vst::kEffGetProgram));
}

void PluginHost::SetProgram(int32_t index)
{
  Dispatch(vst::kEffBeginSetProgram);
  Dispatch(vst::kEffSetProgram, 0, index);
  Dispatch(vst::kEffEndSetProgram);
}

void PluginHost::SetProgramName(const std::string& name)
{
  // The interface's program names are 24 bytes with the terminator.
  intptr_t result = 0;
  std::string fault;
  // In checking mode a 30-character name is cut to 23 characters and a terminator, min(31, 24)
  // bytes; otherwise all 31 bytes go over, being under 512.
  GuardedText(*this, name, checking ? vst::kMaxProgramNameLength : kGenerousStringBuffer, vst::kEffSetProgramName, 0,
              &result, &fault);
  if (checking && !fault.empty())
    Violation("setProgramName " + fault);
}

namespace
{
bool Terminated(const char* text, size_t size)
{
  // The search stops at the field's size, so a label without a terminator is not read beyond its
  // end.
  return std::memchr(text, '\0', size) != nullptr;
}
} // namespace

bool PluginHost::PinProperties(bool input, int32_t index, vst::VstPinProperties& properties)
{
  GuardedBuffer record(sizeof properties);
  const intptr_t result =
      Dispatch(input ? vst::kEffGetInputProperties : vst::kEffGetOutputProperties, index, 0, record.Data());
  // Copied whatever the answer was, so the caller's record is overwritten even when this returns
  // false. The guards are also tested before the result, since a plug-in can write too far and
  // still answer 0.
  std::memcpy(&properties, record.Data(), sizeof properties);
  const std::string what = std::string(input ? "input" : "output") + " properties of channel " + std::to_string(index);
  if (checking && !record.Intact())
    Violation(what + " wrote outside their record");
  if (result == 0)
    return false;
  if (checking && !(Terminated(properties.label, sizeof properties.label) &&
                    Terminated(properties.shortLabel, sizeof properties.shortLabel)))
    Violation(what + ": a label not terminated inside its field");
  return true;
}

bool PluginHost::ParameterProperties(int32_t index, vst::VstParameterProperties& properties)
{
  GuardedBuffer record(sizeof properties);
  const intptr_t result = Dispatch(vst::kEffGetParameterProperties, index, 0, record.Data());
  std::memcpy(&properties, record.Data(), sizeof properties);
  const std::string what = "properties of parameter " + std::to_string(index);
  if (checking && !record.Intact())
    Violation(what + " wrote outside their record");
  if (result == 0)
    return false;
  if (checking && !(Terminated(properties.label, sizeof properties.label) &&
                    Terminated(properties.shortLabel, sizeof properties.shortLabel) &&
                    Terminated(properties.categoryLabel, sizeof properties.categoryLabel)))
    Violation(what + ": a label not terminated inside its field");
  return true;
}

std::vector<uint8_t> PluginHost::GetChunk(bool bank)
{
  GuardedBuffer pointer(sizeof(void*));
  // Index 0 asks for the bank and 1 for the current program. The plug-in returns the size and
  // writes the address of its data into the guarded pointer.
  const intptr_t size = Dispatch(vst::kEffGetChunk, bank ? 0 : 1, 0, pointer.Data());
  if (checking && !pointer.Intact())
    Violation("getChunk wrote outside the pointer it was handed");
  void* data = nullptr;
  std::memcpy(&data, pointer.Data(), sizeof data);
  if (size <= 0 || data == nullptr)
    return {};
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The data stays the plug-in's own, so it is copied at once and never freed here.
  return std::vector<uint8_t>(bytes, bytes + size);
}

intptr_t PluginHost::SetChunk(bool bank, const std::vector<uint8_t>& bytes)
{
  // The plug-in gets its own copy to read; it must not write into ours. A
  // valid pointer even for an empty chunk.
  GuardedBuffer copy(std::max<size_t>(bytes.size(), 1));
  if (!bytes.empty())
    std::memcpy(copy.Data(), bytes.data(), bytes.size());
  const intptr_t result = Dispatch(vst::kEffSetChunk, bank ? 0 : 1, static_cast<intptr_t>(bytes.size()), copy.Data());
  // The guards show writes around the copy, the comparison shows writes inside it. For an empty
  // chunk the copy is one byte long but the size sent is 0, and only the guards are tested.
  if (checking && (!copy.Intact() || (!bytes.empty() && std::memcmp(copy.Data(), bytes.data(), bytes.size()) != 0)))
    Violation("setChunk wrote into the chunk it was handed");
  return result;
}

bool PluginHost::EditGetRect(vst::ERect& rect)
{
  GuardedBuffer pointer(sizeof(vst::ERect*));
  const intptr_t result = Dispatch(vst::kEffEditGetRect, 0, 0, pointer.Data());
  if (checking && !pointer.Intact())
    Violation("editGetRect wrote outside the pointer it was handed");
  vst::ERect* answer = nullptr;
  std::memcpy(&answer, pointer.Data(), sizeof answer);
  if (result == 0 || answer == nullptr)
    return false;
  // The rectangle belongs to the plug-in, so its contents are copied and the pointer is not kept.
  rect = *answer;
  return true;
}

intptr_t PluginHost::EditOpen(void* parent, intptr_t display)
{
  const intptr_t result = Dispatch(vst::kEffEditOpen, 0, display, parent);
  // A refused open leaves this false, so the destructor sends no close for it.
  editorOpen = result != 0;
  return result;
}

void PluginHost::EditClose()
{
  Dispatch(vst::kEffEditClose);
  editorOpen = false;
}

void PluginHost::EditIdle()
{
  Dispatch(vst::kEffEditIdle);
}

void PluginHost::StartProcess()
{
  // The flag makes repeated calls harmless to the order: two starts in a row send one
  // startProcess, and a stop without a start sends nothing.
  if (!processing)
    Dispatch(vst::kEffStartProcess);
  processing = true;
}

void PluginHost::StopProcess()
{
  if (processing)
    Dispatch(vst::kEffStopProcess);
  processing = false;
}

bool PluginHost::EditorSize(int32_t& width, int32_t& height)
{
  vst::ERect rect{};
  if (!EditGetRect(rect))
    return false;
  // The record holds edges, not a size: left 10 and right 410 give a width of 400. On failure
  // above, width and height are left untouched.
  width = rect.right - rect.left;
  height = rect.bottom - rect.top;
  return true;
}

intptr_t PluginHost::EditorProbeRequest(int32_t command, void* ptr)
{
  if (!HasFlag(vst::kFlagHasEditor))
    return 0;
  return Dispatch(kEditorProbeOpcode, kEditorProbeId, command, ptr);
}

void PluginHost::SendMidi(const std::vector<MidiAt>& events)
{
  if (events.empty())
    return;
  midiList.Clear();
  // Bytes a short message lacks are sent as 0, so the two-byte program change C0 05 goes over as
  // C0 05 00.
  for (const MidiAt& m : events)
    midiList.Add(m.frame, m.data[0], m.size > 1 ? m.data[1] : 0, m.size > 2 ? m.data[2] : 0, m.live ? 1 : 0);
  SendEvents(midiList.Build());
}

void PluginHost::SendEvents(vst::VstEvents* events)
{
  // A null list has no events to guard, so it takes the plain call in checking mode too.
  if (!checking || events == nullptr)
  {
    Dispatch(vst::kEffProcessEvents, 0, 0, events);
    return;
  }
  SendCheckedEvents(events);
}

void PluginHost::CallProcess(float** inputs, float** outputs, int32_t frames)
{
  audioThread = std::this_thread::get_id();
  processingThread = std::this_thread::get_id();
  {
    audio_callback::Scope scope;
    // Replacing is preferred. The older process adds to what the outputs hold, so it relies on the
    // zeros ProcessFloat wrote; with neither function those zeros stay and the block is silent.
    if (HasFlag(vst::kFlagCanReplacing) && effect->processReplacing != nullptr)
      effect->processReplacing(effect, inputs, outputs, frames);
    else if (effect->process != nullptr)
      effect->process(effect, inputs, outputs, frames);
  }
  processingThread = std::thread::id();
}

void PluginHost::CallProcess(double** inputs, double** outputs, int32_t frames)
{
  audioThread = std::this_thread::get_id();
  processingThread = std::this_thread::get_id();
  {
    audio_callback::Scope scope;
    // Doubles have no accumulating fallback: without this function the outputs stay as they were,
    // so callers should ask CanProcessDouble first.
    if (effect->processDoubleReplacing != nullptr)
      effect->processDoubleReplacing(effect, inputs, outputs, frames);
  }
  processingThread = std::thread::id();
}

void PluginHost::ProcessFloat(float** inputs, float** outputs, int32_t frames)
{
  // The caller must supply numOutputs channels of at least frames samples each, even if it uses
  // fewer of them.
  for (int32_t c = 0; c < effect->numOutputs; ++c)
    std::fill(outputs[c], outputs[c] + frames, 0.0f);
  if (checking)
    CheckedProcess(inputs, outputs, frames, false);
  else
    CallProcess(inputs, outputs, frames);
}

void PluginHost::ProcessDouble(double** inputs, double** outputs, int32_t frames)
{
  for (int32_t c = 0; c < effect->numOutputs; ++c)
    std::fill(outputs[c], outputs[c] + frames, 0.0);
  if (checking)
    CheckedProcess(inputs, outputs, frames, true);
  else
    CallProcess(inputs, outputs, frames);
}
