/*
 * Loads a VST 2.4 plug-in from a shared library, drives it through its effect record and answers
 * the calls it makes back to the host. The constructor loads the library, checks the record,
 * registers it and only then opens the effect and switches it on; the destructor undoes this in
 * reverse. Calls from the plug-in reach a static callback, which finds the host object through a
 * registry under a mutex. The processing calls note their thread, so that the plug-in can ask
 * whether it is on the audio thread.
 */
#include "PluginHost.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <utility>

#include "HostError.h"

namespace
{

// The callback only receives the effect pointer, so the host finds its own
// object through this registry. While the entry point runs the effect is not
// known yet; calls arriving then go to the instance being created.
std::mutex registryLock;
std::vector<std::pair<vst::AEffect*, PluginHost*>> registry;
// Per thread, so hosts being created on different threads do not receive each other's calls.
thread_local PluginHost* instanceBeingCreated = nullptr;

// A null effect never matches an entry, so it falls through to the instance being created on this
// thread, which is null outside the entry call.
PluginHost* FindHost(vst::AEffect* effect)
{
  std::lock_guard<std::mutex> lock(registryLock);
  for (const auto& [e, host] : registry)
    if (e == effect && effect != nullptr)
      return host;
  return instanceBeingCreated;
}

void Register(vst::AEffect* effect, PluginHost* host)
{
  std::lock_guard<std::mutex> lock(registryLock);
  registry.emplace_back(effect, host);
}

// Removes by host, not by effect, and does nothing for a host that was never registered, as when
// the constructor fails early.
void Unregister(PluginHost* host)
{
  std::lock_guard<std::mutex> lock(registryLock);
  registry.erase(std::remove_if(registry.begin(), registry.end(), [host](const auto& e) { return e.second == host; }),
                 registry.end());
}

void CopyHostString(void* ptr, const char* text)
{
  // The plug-in's buffers for these answers are 64 bytes by the interface.
  if (ptr == nullptr)
    return;
  // strncpy writes no terminator when the text fills the limit, so the last byte is set by hand.
  // It pads shorter text with zeros, so the whole 64 bytes are written each time.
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

// Channel and parameter counts bound the host's allocations; a record that
// claims more than this is not a plug-in we can drive.
constexpr int32_t kMaxChannels = 64;

} // namespace

PluginHost::PluginHost(const std::string& libraryPath, double rate, int32_t block)
    : path(libraryPath), sampleRate(rate), blockSize(block)
{
  // A constructor that throws gets no destructor call, so the library has to be released here.
  // fail does not return, which is why the checks below need no else.
  auto fail = [this](const std::string& reason)
  {
    Unload();
    throw HostError(path + " is not a VST 2.4 plug-in: " + reason);
  };

  struct stat st = {};
  if (stat(path.c_str(), &st) != 0)
    fail("no such file");
  if (!S_ISREG(st.st_mode))
    fail("not a regular file");

  // dlopen searches the library path for a bare name; a path is meant here.
  const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a later call;
  // RTLD_LOCAL keeps the plug-in's symbols from being used by libraries loaded afterwards.
  library = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
  {
    // Kept in a variable because dlerror clears its state: a second call would return null.
    const char* err = dlerror();
    fail(std::string("cannot be loaded (") + (err ? err : "unknown error") + ")");
  }

  auto entry = reinterpret_cast<vst::PluginMainProc>(dlsym(library, "VSTPluginMain"));
  if (entry == nullptr)
    entry = reinterpret_cast<vst::PluginMainProc>(dlsym(library, "main"));
  if (entry == nullptr)
    fail("no entry point VSTPluginMain or main");

  instanceBeingCreated = this;
  vst::AEffect* created = entry(&PluginHost::HostCallback);
  // Cleared at once, or later calls with an unknown effect on this thread would be answered by
  // this instance.
  instanceBeingCreated = nullptr;
  if (created == nullptr)
    fail("the entry point returned no effect");
  // The magic number is checked first, because the other fields mean nothing in a record of
  // another kind.
  if (created->magic != vst::kEffectMagic)
    fail("the effect record has a wrong magic number");
  if (created->dispatcher == nullptr)
    fail("the effect record has no dispatcher");
  if (created->numParams < 0 || created->numPrograms < 0 || created->numInputs < 0 || created->numOutputs < 0 ||
      created->numInputs > kMaxChannels || created->numOutputs > kMaxChannels)
    fail("the effect record has impossible channel, parameter or program counts");
  if (created->numParams > 0 && (created->getParameter == nullptr || created->setParameter == nullptr))
    fail("the effect record has parameters but no parameter functions");
  effect = created;
  // Must come before kEffOpen: the plug-in may call back while it opens, and instanceBeingCreated
  // is already null by then.
  Register(effect, this);

  Dispatch(vst::kEffOpen);
  opened = true;
  vstVersion = Dispatch(vst::kEffGetVstVersion);
  // The rate travels in the float argument and the block size in value. Both are sent before the
  // effect is switched on, so it can prepare for them.
  Dispatch(vst::kEffSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
  Dispatch(vst::kEffSetBlockSize, 0, blockSize);
  Dispatch(vst::kEffMainsChanged, 0, 1);
}

PluginHost::~PluginHost()
{
  // Without an opened effect there is nothing to shut down, and only the library is released.
  if (effect != nullptr && opened)
  {
    if (processing)
      StopProcess();
    Dispatch(vst::kEffMainsChanged, 0, 0);
    Dispatch(vst::kEffClose);
  }
  Unload();
}

void PluginHost::Unload()
{
  // The entry goes before dlclose, so the registry never points to a record whose library is gone.
  Unregister(this);
  effect = nullptr;
  opened = false;
  if (library != nullptr)
    dlclose(library);
  library = nullptr;
}

intptr_t PluginHost::HostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt)
{
  if (opcode == vst::kHostVersion)
    return vst::kVstVersion; // asked before any instance exists, too
  PluginHost* host = FindHost(effect);
  if (host == nullptr)
    return 0;
  return host->Answer(opcode, index, value, ptr, opt);
}

intptr_t PluginHost::Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  switch (opcode)
  {
  case vst::kHostAutomate:
    return 0;
  case vst::kHostBeginEdit:
  case vst::kHostEndEdit:
    return 1;
  case vst::kHostCurrentId:
    // effect is still null while the entry point runs, and the answer is then 0.
    return effect != nullptr ? effect->uniqueID : 0;
  case vst::kHostWantMidi:
    return 1;
  case vst::kHostGetSampleRate:
    // The answer is an integer, so a fractional rate is cut: 44100.5 is reported as 44100.
    return static_cast<intptr_t>(sampleRate);
  case vst::kHostGetBlockSize:
    return blockSize;
  // processingThread is set only during a process call, so the same thread gets 1 between blocks.
  case vst::kHostGetCurrentProcessLevel:
    // 2: the audio thread, 1: the user-interface thread
    return processingThread.load() == std::this_thread::get_id() ? 2 : 1;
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

intptr_t PluginHost::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

std::string PluginHost::DispatchString(int32_t opcode, int32_t index)
{
  // Zeroed first, so an opcode the plug-in does not answer gives an empty string. The last byte is
  // reset after the call in case the plug-in filled the buffer without a terminator.
  char buffer[kHostStringBuffer] = {};
  Dispatch(opcode, index, 0, buffer);
  buffer[kHostStringBuffer - 1] = '\0';
  return std::string(buffer, strnlen(buffer, kHostStringBuffer));
}

intptr_t PluginHost::CanDo(const char* what)
{
  // The plug-in only reads the text; a copy keeps the constant out of its reach.
  char buffer[kHostStringBuffer] = {};
  std::strncpy(buffer, what, kHostStringBuffer - 1);
  return Dispatch(vst::kEffCanDo, 0, 0, buffer);
}

float PluginHost::GetParameter(int32_t index)
{
  // An index out of range does not reach the plug-in. getParameter itself needs no check, since
  // the constructor refuses a record that has parameters but lacks the functions.
  if (index < 0 || index >= effect->numParams)
    return 0.0f;
  return effect->getParameter(effect, index);
}

void PluginHost::SetParameter(int32_t index, float normalized)
{
  if (index < 0 || index >= effect->numParams)
    return;
  effect->setParameter(effect, index, normalized);
}

int32_t PluginHost::CurrentProgram()
{
  return static_cast<int32_t>(Dispatch(vst::kEffGetProgram));
}

void PluginHost::SetProgram(int32_t index)
{
  Dispatch(vst::kEffBeginSetProgram);
  // The program number goes in value, not in index, between the begin and end calls that frame the
  // change.
  Dispatch(vst::kEffSetProgram, 0, index);
  Dispatch(vst::kEffEndSetProgram);
}

void PluginHost::SetProgramName(const std::string& name)
{
  char buffer[kHostStringBuffer] = {};
  // Longer names are cut. At most kHostStringBuffer - 1 bytes are copied, so the zeroed buffer
  // provides the terminator.
  std::memcpy(buffer, name.data(), std::min(name.size(), kHostStringBuffer - 1));
  Dispatch(vst::kEffSetProgramName, 0, 0, buffer);
}

std::vector<uint8_t> PluginHost::GetChunk(bool bank)
{
  void* data = nullptr;
  // Index 0 asks for the whole bank and 1 for the current program. The plug-in hands out a pointer
  // to its own memory, so the bytes are copied before another call can change them.
  const intptr_t size = Dispatch(vst::kEffGetChunk, bank ? 0 : 1, 0, &data);
  if (size <= 0 || data == nullptr)
    return {};
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

intptr_t PluginHost::SetChunk(bool bank, const std::vector<uint8_t>& bytes)
{
  // The plug-in gets its own copy to read; it must not write into ours.
  std::vector<uint8_t> copy = bytes;
  if (copy.empty())
    copy.push_back(0); // a valid pointer even for an empty chunk
  // Passes the size of bytes, not of copy, so the byte added for an empty chunk is not counted.
  return Dispatch(vst::kEffSetChunk, bank ? 0 : 1, static_cast<intptr_t>(bytes.size()), copy.data());
}

void PluginHost::StartProcess()
{
  // The flag makes repeated calls harmless: the plug-in gets one start for each stop.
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

void PluginHost::SendEvents(vst::VstEvents* events)
{
  Dispatch(vst::kEffProcessEvents, 0, 0, events);
}

void PluginHost::ProcessFloat(float** inputs, float** outputs, int32_t frames)
{
  // The older process function adds to what the buffers hold, so they must start at zero. If
  // neither function can be used, the block is silent.
  for (int32_t c = 0; c < effect->numOutputs; ++c)
    std::fill(outputs[c], outputs[c] + frames, 0.0f);
  processingThread = std::this_thread::get_id();
  if (HasFlag(vst::kFlagCanReplacing) && effect->processReplacing != nullptr)
    effect->processReplacing(effect, inputs, outputs, frames);
  else if (effect->process != nullptr)
    effect->process(effect, inputs, outputs, frames);
  // A default id matches no running thread, so process level queries answer 1 again.
  processingThread = std::thread::id();
}

void PluginHost::ProcessDouble(double** inputs, double** outputs, int32_t frames)
{
  for (int32_t c = 0; c < effect->numOutputs; ++c)
    std::fill(outputs[c], outputs[c] + frames, 0.0);
  processingThread = std::this_thread::get_id();
  // There is no fallback to the float functions: without this one the cleared outputs stay silent.
  if (effect->processDoubleReplacing != nullptr)
    effect->processDoubleReplacing(effect, inputs, outputs, frames);
  processingThread = std::thread::id();
}
