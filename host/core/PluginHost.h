#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EventList.h"
#include "HostedPlugin.h"
#include "PluginLibrary.h"
#include "VstAbi.h"

// What the plug-in asked of the host through its callback.
struct HostCall
{
  int32_t opcode;
  int32_t index;
  intptr_t value;
  float opt;
  bool fromAudioCallback; // asked from inside process or events on the audio thread
};

// A loaded VST 2.4 plug-in instance, the one way this program and its tests
// load plug-ins. The usual constructor loads the library, creates the effect
// and runs the start-up calls (open, sample rate, block size, mains on); the
// Unstarted one only creates the effect and leaves every call to the caller.
// Destruction stops processing, switches mains off, closes the effect and
// unloads the library. Only the binary interface is used.
//
// In checking mode every buffer the host hands the plug-in is exactly the
// interface's size with guard bytes around it, checked after the call, and
// the host's calls are checked against the order and threads the interface
// allows. What breaks a rule is kept as a violation, one line each.
class PluginHost : public HostedPlugin
{
public:
  struct Unstarted
  {
  };

  // The most inputs or outputs a plug-in may declare. Real plug-ins stay well
  // within it (multi-output samplers have about a hundred, high-order surround
  // formats under 128), and the largest buffers it allows, 256 channels of the
  // longest block (16384 frames) in doubles, are 32 MiB each way, far from
  // overflowing any size or index the host computes.
  static constexpr int32_t kMaxChannels = 256;

  // Throws HostError "<path> is not a VST 2.4 plug-in: <reason>" when the
  // library cannot be used.
  PluginHost(const std::string& path, double sampleRate, int32_t blockSize);
  PluginHost(const std::string& path, Unstarted, bool checking = false);
  ~PluginHost() override;
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  const char* FormatName() const override { return "VST 2.4"; }
  const std::string& Path() const override { return path; }
  vst::AEffect& Effect() const { return *effect; }
  double SampleRate() const override { return sampleRate; }
  int32_t BlockSize() const override { return blockSize; }

  int32_t NumParams() const override { return effect->numParams; }
  int32_t NumPrograms() const override { return effect->numPrograms; }
  int32_t NumInputs() const override { return effect->numInputs; }
  int32_t NumOutputs() const override { return effect->numOutputs; }
  int32_t Flags() const { return effect->flags; }
  bool HasFlag(int32_t flag) const { return (effect->flags & flag) != 0; }
  int32_t UniqueId() const { return effect->uniqueID; }
  int32_t Version() const { return effect->version; }

  // The start-up and shut-down calls one at a time.
  void Open();
  void SetSampleRate(double rate);
  void SetBlockSize(int32_t frames);
  void Resume();
  void Suspend();
  void Close();
  // open, sample rate, block size, mains on: the sequence of a real host.
  void Start(double rate, int32_t frames);
  bool IsOpen() const { return opened; }
  bool IsResumed() const { return resumed; }

  intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
  // Runs a string request into a buffer and terminates it. In checking mode
  // the buffer is the interface's size for the request (StringLimit).
  std::string DispatchString(int32_t opcode, int32_t index = 0);
  // The buffer the host gives a string request: the interface's limit, or for
  // names, labels and display texts the 64 bytes hosts commonly give.
  static size_t StringLimit(int32_t opcode);

  std::string EffectName() override { return DispatchString(vst::kEffGetEffectName); }
  std::string VendorString() { return DispatchString(vst::kEffGetVendorString); }
  std::string ProductString() { return DispatchString(vst::kEffGetProductString); }
  intptr_t VendorVersion() { return Dispatch(vst::kEffGetVendorVersion); }
  intptr_t VstVersion() const { return vstVersion; }
  intptr_t Category() { return Dispatch(vst::kEffGetPlugCategory); }
  intptr_t CanDo(const char* what);

  std::string ParamName(int32_t index) override { return DispatchString(vst::kEffGetParamName, index); }
  std::string ParamLabel(int32_t index) override { return DispatchString(vst::kEffGetParamLabel, index); }
  std::string ParamDisplay(int32_t index) override { return DispatchString(vst::kEffGetParamDisplay, index); }
  float GetParameter(int32_t index) override;
  void SetParameter(int32_t index, float normalized) override;
  // The text through string-to-parameter; the plug-in's answer.
  intptr_t StringToParameter(int32_t index, const std::string& text);

  int32_t CurrentProgram() override;
  void SetProgram(int32_t index) override;
  std::string ProgramName() { return DispatchString(vst::kEffGetProgramName); }
  std::string ProgramNameIndexed(int32_t index) override
  {
    return DispatchString(vst::kEffGetProgramNameIndexed, index);
  }
  void SetProgramName(const std::string& name);

  // Channel and parameter properties; false when the plug-in answers none.
  // In checking mode the record is guarded and its texts must end inside it.
  bool PinProperties(bool input, int32_t index, vst::VstPinProperties& properties);
  bool ParameterProperties(int32_t index, vst::VstParameterProperties& properties);

  // The plug-in's own chunk (bank or program); empty when it answers none.
  std::vector<uint8_t> GetChunk(bool bank) override;
  intptr_t SetChunk(bool bank, const std::vector<uint8_t>& bytes) override;

  // The editor. EditOpen hands over the parent window (an X11 Window id on
  // Linux) and, as Linux hosts do, the display in value.
  bool EditGetRect(vst::ERect& rect);
  intptr_t EditOpen(void* parent, intptr_t display);
  void EditClose();
  void EditIdle();

  // Processing. Outputs are zeroed before every call, so the deprecated
  // accumulating process serves as a fallback for plug-ins without replacing.
  void StartProcess() override;
  void StopProcess() override;
  void SendEvents(vst::VstEvents* events);
  // The messages as one processEvents call.
  void SendMidi(const std::vector<MidiAt>& events) override;
  void ProcessFloat(float** inputs, float** outputs, int32_t frames) override;
  void ProcessDouble(double** inputs, double** outputs, int32_t frames) override;
  bool CanProcessDouble() const override
  {
    return HasFlag(vst::kFlagCanDoubleReplacing) && effect->processDoubleReplacing;
  }

  intptr_t EditorProbeRequest(int32_t command, void* ptr) override;
  bool HasEditor() override { return HasFlag(vst::kFlagHasEditor); }
  bool EditorSize(int32_t& width, int32_t& height) override;
  bool OpenEditor(void* parent, intptr_t value) override { return EditOpen(parent, value) != 0; }
  void IdleEditor() override { EditIdle(); }
  void CloseEditor() override { EditClose(); }

  // What the plug-in asked through the callback, in order.
  std::vector<HostCall> Calls() const;
  size_t CallCount() const;

  // Checking mode.
  bool Checking() const override { return checking; }
  std::vector<std::string> TakeViolations() override;
  // What the interface allows but hosts suffer from (a window or channel
  // change asked from inside an audio callback), one line each.
  std::vector<std::string> TakeWarnings();
  // Within its lifetime the host's own call-order and block-size rules are
  // not checked: for calls that break them on purpose, as hostile hosts do.
  // Buffer guards are still checked.
  class Deliberately
  {
  public:
    explicit Deliberately(PluginHost& host) : host(host) { ++host.deliberate; }
    ~Deliberately() { --host.deliberate; }
    Deliberately(const Deliberately&) = delete;
    Deliberately& operator=(const Deliberately&) = delete;

  private:
    PluginHost& host;
  };

private:
  void Create();
  static intptr_t HostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float opt);
  intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  void Unload();
  // Checking mode (PluginHostChecking.cpp): the record, the rules, and the
  // guarded forms of the calls that hand the plug-in buffers.
  void Violation(const std::string& what);
  void Warning(const std::string& what);
  // Order and thread of a host call; what names the call in a violation.
  void CheckDispatch(int32_t opcode);
  void CheckOrder(int32_t opcode, const char* what);
  void CheckUiThread(const char* what);
  void CheckAudioThread(const char* what, int32_t frames);
  // What the plug-in asked through the callback, from the audio thread or not.
  void CheckHostCall(int32_t opcode, bool fromAudio);
  std::string CheckedString(int32_t opcode, int32_t index);
  void SendCheckedEvents(vst::VstEvents* events);
  template <typename Sample> void CheckedProcess(Sample** inputs, Sample** outputs, int32_t frames, bool useDouble);
  void CallProcess(float** inputs, float** outputs, int32_t frames);
  void CallProcess(double** inputs, double** outputs, int32_t frames);

  std::string path;
  std::unique_ptr<PluginLibrary> library;
  vst::AEffect* effect = nullptr;
  double sampleRate = 44100.0;
  int32_t blockSize = 512;
  intptr_t vstVersion = 0;
  bool opened = false;
  bool resumed = false;
  bool processing = false;
  bool editorOpen = false;
  bool checking = false;
  int deliberate = 0;
  // The thread that made the instance, the user-interface thread of the
  // interface's rules, and the thread that processes since the last resume.
  std::thread::id uiThread;
  std::atomic<std::thread::id> audioThread{};
  // The thread inside a process call, the audio thread of the process-level
  // query; callbacks read it from any thread.
  std::atomic<std::thread::id> processingThread{};
  mutable std::mutex recordLock;
  std::vector<HostCall> calls;
  std::vector<std::string> violations;
  EventList midiList; // SendMidi's, kept so that a block allocates nothing once it has grown
  std::vector<std::string> warnings;
};
