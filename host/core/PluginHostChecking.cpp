// The checking mode of the VST 2.4 host: what the host records as the
// plug-in's violations of the interface and warnings, the order and thread
// rules its own calls are held to, and the guarded copies of what it hands
// the plug-in (string buffers, event lists, audio channels), checked after
// each call. The loader (PluginHost.cpp) calls in here only in checking mode.

#include "PluginHost.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "GuardedBuffer.h"

// ---- the record ----

void PluginHost::Violation(const std::string& what)
{
  // The lock lets checks on different threads record at once. Each distinct text is kept once, in
  // order of first appearance, so a rule broken on every audio block fills one entry, not
  // thousands.
  std::lock_guard<std::mutex> lock(recordLock);
  if (std::find(violations.begin(), violations.end(), what) == violations.end())
    violations.push_back(what);
}

std::vector<std::string> PluginHost::TakeViolations()
{
  std::lock_guard<std::mutex> lock(recordLock);
  // Taking the list and leaving an empty one happen under one lock, so a violation recorded
  // meanwhile on another thread lands in this batch or the next. A text that was taken can be
  // recorded again.
  return std::exchange(violations, {});
}

void PluginHost::Warning(const std::string& what)
{
  std::lock_guard<std::mutex> lock(recordLock);
  if (std::find(warnings.begin(), warnings.end(), what) == warnings.end())
    warnings.push_back(what);
}

std::vector<std::string> PluginHost::TakeWarnings()
{
  std::lock_guard<std::mutex> lock(recordLock);
  return std::exchange(warnings, {});
}

// ---- the interface's rules for the host's own calls ----

void PluginHost::CheckDispatch(int32_t opcode)
{
  static const char* const kNames[] = {"open", "close", "setProgram", "getProgram", "setProgramName"};
  // The position in kNames is the opcode, so its order must match the opcodes 0 to 4. Anything
  // else, negative numbers included, is named by number: 10 becomes "dispatcher request 10".
  const std::string name = opcode >= 0 && opcode < 5 ? kNames[opcode] : "dispatcher request " + std::to_string(opcode);
  CheckOrder(opcode, name.c_str());
}

void PluginHost::CheckOrder(int32_t opcode, const char* what)
{
  // A count above zero in deliberate suspends the order rules here and in CheckAudioThread.
  // CheckUiThread does not look at it itself.
  if (!checking || deliberate > 0)
    return;
  // This test does not return, so one request can earn two entries: kEffStartProcess on a plug-in
  // neither opened nor resumed is recorded as "before open" and as "before resume".
  if (!opened && opcode != vst::kEffOpen && opcode != vst::kEffClose)
    Violation(std::string(what) + " before open");
  switch (opcode)
  {
  case vst::kEffOpen:
    if (opened)
      Violation("open twice");
    break;
  case vst::kEffClose:
    if (resumed)
      Violation("close while resumed");
    break;
  case vst::kEffSetSampleRate:
  case vst::kEffSetBlockSize:
    // The sample rate and block size may change only while the plug-in is suspended.
    if (resumed)
      Violation(std::string(what) + " while resumed");
    break;
  case vst::kEffStartProcess:
  case vst::kEffProcessEvents:
    if (!resumed)
      Violation(std::string(what) + " before resume");
    break;
  case vst::kEffEditOpen:
  case vst::kEffEditClose:
  case vst::kEffEditIdle:
  case vst::kEffEditGetRect:
    CheckUiThread(what);
    break;
  default:
    break;
  }
}

void PluginHost::CheckUiThread(const char* what)
{
  if (checking && std::this_thread::get_id() != uiThread)
    Violation(std::string(what) + " off the user-interface thread");
}

void PluginHost::CheckAudioThread(const char* what, int32_t frames)
{
  if (!checking || deliberate > 0)
    return;
  if (!resumed)
    Violation(std::string(what) + " before resume");
  // The announced block is the largest allowed, not the only size: with a block of 512, calls of
  // 64 or 512 frames pass and one of 513 is recorded.
  if (frames > blockSize)
    Violation(std::string(what) + " of " + std::to_string(frames) + " frames, more than the announced block of " +
              std::to_string(blockSize));
  const std::thread::id self = std::this_thread::get_id();
  // A default-constructed id means that no audio thread is set yet, and then every thread passes.
  // The id is only compared here, not claimed.
  if (audioThread.load() != std::thread::id() && audioThread.load() != self)
    Violation(std::string(what) + " from a second thread while resumed");
}

// ---- what the plug-in asks of the host ----

void PluginHost::CheckHostCall(int32_t opcode, bool fromAudio)
{
  // Such requests count as warnings, not violations, and the same opcodes from outside an audio
  // callback pass without a record.
  if (fromAudio && (opcode == vst::kHostSizeWindow || opcode == vst::kHostIoChanged))
    Warning("the plug-in asked for a window or channel change (host opcode " + std::to_string(opcode) +
            ") from inside an audio callback");
}

// ---- guarded buffers ----

std::string PluginHost::CheckedString(int32_t opcode, int32_t index)
{
  // The buffer is exactly as large as the limit for this opcode, so a text that is too long shows
  // up as an overrun.
  const size_t limit = StringLimit(opcode);
  GuardedBuffer buffer(limit);
  Dispatch(opcode, index, 0, buffer.Data());
  const std::string request = "string request " + std::to_string(opcode) + " (index " + std::to_string(index) + ")";
  if (const size_t over = buffer.Overrun())
    Violation(request + " wrote " + std::to_string(over) + " bytes past its " + std::to_string(limit) + "-byte buffer");
  if (buffer.Underrun())
    Violation(request + " wrote before its buffer");
  // The search for the end stops at the limit, so an unterminated text is not read past the
  // buffer. With a limit of 8, seven characters and a zero give 7 and pass; eight characters
  // without a zero give 8, are recorded, and come back cut to seven.
  const size_t length = strnlen(buffer.Chars(), limit);
  if (length == limit)
    Violation(request + " left its " + std::to_string(limit) + "-byte buffer unterminated");
  return std::string(buffer.Chars(), std::min(length, limit - 1));
}

void PluginHost::SendCheckedEvents(vst::VstEvents* events)
{
  // The plug-in gets guarded copies: the list sized for exactly numEvents
  // pointers and every event of its own declared size.
  const size_t n = static_cast<size_t>(std::max(events->numEvents, 0));
  // The event pointers follow straight after this header. With 8-byte pointers, the one for event
  // 2 lies at header + 16.
  const size_t header = sizeof(vst::VstEvents);
  GuardedBuffer list(header + n * sizeof(vst::VstEvent*));
  std::memcpy(list.Data(), events, header);
  std::vector<GuardedBuffer> copies;
  // The list holds addresses into the copies, so the vector must not move them as it grows;
  // reserving room for all of them first prevents that.
  copies.reserve(n);
  const auto* sourcePointers = reinterpret_cast<const unsigned char*>(events) + header;
  for (size_t i = 0; i < n; ++i)
  {
    vst::VstEvent* source = nullptr;
    std::memcpy(&source, sourcePointers + i * sizeof source, sizeof source);
    // A declared size below that of VstEvent is raised to it, so that every copy holds at least a
    // whole base event; a larger one is copied in full.
    const size_t size = static_cast<size_t>(std::max<int32_t>(source->byteSize, sizeof(vst::VstEvent)));
    copies.emplace_back(size);
    std::memcpy(copies.back().Data(), source, size);
    vst::VstEvent* copy = reinterpret_cast<vst::VstEvent*>(copies.back().Data());
    std::memcpy(list.Data() + header + i * sizeof copy, &copy, sizeof copy);
  }
  Dispatch(vst::kEffProcessEvents, 0, 0, list.Data());
  if (!list.Intact())
    Violation("processEvents wrote outside the list of " + std::to_string(n) + " events");
  // The message does not say which event was hit, so the first damaged copy is enough and the loop
  // stops there.
  for (const GuardedBuffer& copy : copies)
    if (!copy.Intact())
    {
      Violation("processEvents wrote outside an event");
      break;
    }
}

// Runs one process call on guarded copies of the channels. The flag useDouble only picks the name
// used in messages, so it must agree with Sample: false for float, true for double.
template <typename Sample>
void PluginHost::CheckedProcess(Sample** inputs, Sample** outputs, int32_t frames, bool useDouble)
{
  const char* what = useDouble ? "processDoubleReplacing" : "processReplacing";
  // This records but does not stop the call: a block that is too long still goes to the plug-in,
  // with buffers of that length.
  CheckAudioThread(what, frames);
  // Every channel the plug-in announces gets a guarded block of exactly the
  // frames of this call; the caller's samples are copied in and out.
  const size_t bytes = static_cast<size_t>(std::max(frames, 0)) * sizeof(Sample);
  // The counts are read once, so both loops and both lists agree even if the plug-in changes its
  // channel numbers during the call.
  const size_t ins = static_cast<size_t>(effect->numInputs), outs = static_cast<size_t>(effect->numOutputs);
  std::vector<GuardedBuffer> channels;
  channels.reserve(ins + outs);
  // A side without channels still gets a list with room for one pointer, which is left unfilled.
  GuardedBuffer inputList(std::max<size_t>(ins, 1) * sizeof(Sample*)),
      outputList(std::max<size_t>(outs, 1) * sizeof(Sample*));
  for (size_t c = 0; c < ins + outs; ++c)
  {
    channels.emplace_back(bytes);
    // One index runs through the inputs and then the outputs: with two of each, c = 3 is
    // outputs[1]. The input list, or a single input, may be null, and then nothing is copied in.
    Sample* source = c < ins ? (inputs ? inputs[c] : nullptr) : outputs[c - ins];
    // Output blocks start with the caller's samples too, so frames the plug-in leaves unwritten
    // come back unchanged.
    if (source != nullptr && bytes > 0)
      std::memcpy(channels.back().Data(), source, bytes);
    Sample* p = reinterpret_cast<Sample*>(channels.back().Data());
    std::memcpy((c < ins ? inputList.Data() + c * sizeof p : outputList.Data() + (c - ins) * sizeof p), &p, sizeof p);
  }
  CallProcess(reinterpret_cast<Sample**>(inputList.Data()), reinterpret_cast<Sample**>(outputList.Data()), frames);
  for (size_t c = 0; c < ins + outs; ++c)
  {
    // Input blocks are checked as well, but only for writes outside them. A change within an input
    // block is not recorded, nor is it copied back to the caller.
    if (!channels[c].Intact())
      Violation(std::string(what) + " wrote outside the " + std::to_string(frames) + "-frame " +
                (c < ins ? "input " + std::to_string(c) : "output " + std::to_string(c - ins)));
    if (c >= ins && bytes > 0)
      std::memcpy(outputs[c - ins], channels[c].Data(), bytes);
  }
  if (!inputList.Intact() || !outputList.Intact())
    Violation(std::string(what) + " wrote outside its channel lists");
}

// The template's body is visible only in this source file, so these two instantiations are what
// callers elsewhere link against.
template void PluginHost::CheckedProcess(float** inputs, float** outputs, int32_t frames, bool useDouble);
template void PluginHost::CheckedProcess(double** inputs, double** outputs, int32_t frames, bool useDouble);
