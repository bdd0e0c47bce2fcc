#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EditorDelegate.h"
#include "MidiMessage.h"
#include "Parameter.h"
#include "RecursiveLock.h"
#include "StateChunk.h"

namespace framework
{

class IGraphics;
struct PreparedBank;

// Four characters packed into an integer, the first in the top byte.
constexpr int32_t FourCharacterCode(char a, char b, char c, char d)
{
  return static_cast<int32_t>(
      (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
      (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

// What a plug-in tells the framework about itself when the base is built:
// what every format reports alike, then each format's own identity.
struct PlugInfo
{
  const char* effectName = "";
  const char* productName = "";
  const char* vendorName = "";
  int32_t vendorVersion = 0; // major << 16 | minor << 8 | revision
  int numParameters = 0;
  int numPresets = 0;
  int latency = 0;
  bool receivesMidi = false;
  bool isInstrument = false;
  bool usesStateChunks = false;
  // How long the output may go on sounding after the last note ends, in
  // seconds; hosts are told it in samples. 0: not said.
  double tailSeconds = 0.0;
  // For formats that group parameters: each parameter's module path, sections
  // separated by '/' (numParameters entries); null when there are none.
  const char* const* parameterModules = nullptr;

  // VST 2.4: the plug-in's unique ID, and the manufacturer's, which the
  // framework keeps although the interface has no place for it.
  struct Vst2Identity
  {
    int32_t uniqueId = 0;
    int32_t manufacturerId = 0;
  } vst2;
  // CLAP: the plug-in's id, a reverse-DNS string of vendor and product that
  // hosts store in their projects, so it never changes.
  struct ClapIdentity
  {
    const char* id = "";
  } clap;
  // LV2: the plug-in's URI, in the vendor's domain; hosts store it in their
  // sessions, so it never changes.
  struct Lv2Identity
  {
    const char* uri = "";
  } lv2;
};

// One program slot: its name and the state stored in it.
struct PresetSlot
{
  static constexpr size_t kMaxNameLength = 255;

  bool initialized = false;
  std::string name = "empty";
  StateChunk state; // one serialized state without header
};

// One (parameter, value) pair of a factory preset.
struct PresetPair
{
  int paramIndex;
  double value;
};

// The format-neutral plug-in base: parameters, program slots and chunks, the
// editor, the audio and MIDI delivery every format shares, and the hooks a
// plug-in overrides. Each format binding (IPlugVST, IPlugClap) turns its
// host's calls into the "from host" operations below, which take pluginLock;
// the hooks therefore always run under that lock.
class IPlugBase : public IEditorDelegate
{
public:
  static constexpr int kMaxPresetSlots = 128;
  static constexpr int32_t kChunkMagic = 0x70666674; // bytes 74 66 66 70
  static constexpr int32_t kChunkVersion = 0x00010000;
  static constexpr double kDefaultSampleRate = 44100.0;
  // The engine's fastest one-pole rates are 1000 per second. Below 1000 Hz
  // their steps would overshoot the target, and below 500 Hz diverge, so
  // lower rates from a host are ignored like non-positive ones.
  static constexpr double kMinSampleRate = 1000.0;
  // The largest block a host may announce; larger announcements are ignored.
  static constexpr int64_t kMaxBlockSize = int64_t{1} << 20;
  // Room the float path's double buffers have from the start.
  static constexpr int kInitialScratchFrames = 8192;

  explicit IPlugBase(const PlugInfo& info);

  // ---- hooks, in this slot order ----
  ~IPlugBase() override;
  // [under pluginLock] After the sample rate or the block size was set, and when processing stops.
  virtual void SampleRateChanged() {}
  // [under pluginLock] After one parameter's value changed, whatever the source.
  virtual void ParameterChanged(int paramIndex) {}
  // [audio-thread, under pluginLock] Renders nFrames samples into every output channel.
  virtual void RenderBlock(double** inputs, double** outputs, int nFrames);
  // [under pluginLock] Each short MIDI message of the coming block, before that block.
  virtual void MidiMessageReceived(const MidiMessage& message) {}

  // ---- services for the plug-in ----
  const PlugInfo& Info() const { return info; }
  int NumParameters() const { return info.numParameters; }
  // [any thread] The parameter record, or null for an index out of range.
  Parameter* ParameterAt(int index);
  const Parameter* ParameterAt(int index) const;
  double SampleRate() const { return sampleRate; }
  // [under pluginLock] Whether the ParameterChanged under way is one of a
  // call for every parameter in index order (a program, a state or the host
  // opening the plug-in), which ends with the last parameter: work that
  // depends on all values at once may wait for that one.
  bool NotifyingAllParameters() const { return notifyingAll; }
  // The tail in samples at the current rate, rounded up; 0 when there is none.
  int32_t TailSamples() const;

  // Program slots (construction time, or under pluginLock).
  int NumPresets() const { return info.numPresets; }
  PresetSlot* PresetAt(int index);
  const PresetSlot* PresetAt(int index) const;
  int CurrentPresetIndex() const { return currentPresetIndex; }
  void FillFreePresets(const char* name, int count);
  void AddFactoryPreset(const char* name, int count, const PresetPair* pairs);
  bool SerializeParams(StateChunk& chunk);
  int64_t UnserializeParams(const StateChunk& chunk, int64_t pos);
  bool SerializePresets(StateChunk& chunk);
  int64_t UnserializePresets(const StateChunk& chunk, int64_t pos);
  void ModifyCurrentPreset(const char* name = nullptr);
  bool SelectPreset(int index);
  static void WriteChunkHeader(StateChunk& chunk);
  // The header's version (moving pos past it), or 0 when there is none.
  static int32_t ReadChunkHeader(const StateChunk& chunk, int64_t& pos);

  // The editor. The base owns it from InstallEditor on.
  void InstallEditor(IGraphics* graphics);
  IGraphics* Editor() const { return editorGraphics; }

  // ---- operations of the host binding; each takes pluginLock itself ----
  void OnHostOpen();
  void SetSampleRateFromHost(double rate);
  // A size of 1 to kMaxBlockSize makes room for such blocks in the float
  // path's buffers (off the audio thread) and calls the hook; others are ignored.
  void SetBlockSizeFromHost(int64_t size);
  void SetActiveFromHost(bool on);
  void SetParameterFromHost(int index, double normalized);
  double ParameterNormalized(int index) const override;
  bool SetParameterFromText(int index, const char* text);
  // Data bytes are masked to their seven bits on the way in.
  void MidiFromHost(const MidiMessage& message);
  // [audio-thread] One block into two channels that are there, as it stands.
  void RenderFromHost(double** outputs, int nFrames);
  // [audio-thread] One block into the host's channels. Denormals are flushed
  // while it renders and the host's floating-point mode is restored after.
  // Double: a null channel (or null outputs) is rendered into a buffer of our
  // own. Float: rendered in double, then converted, or added when accumulate.
  // Nothing happens for frames <= 0; a block that finds no memory for its
  // buffers is silent and the engine does not advance.
  void RenderDoubleFromHost(double** outputs, int nFrames);
  void RenderFloatFromHost(float** outputs, int nFrames, bool accumulate);
  // Program changes, chunk loads and typed values tell the host of the new
  // values once pluginLock is released (see InformHostOfAllParameters).
  void SetProgramFromHost(int index);
  void SetProgramNameFromHost(const char* name);
  std::string ProgramName(int index) const;
  // Builds the bank (isBank) or program chunk; its size, and data pointing at
  // its bytes until the next request of the same kind; 0 when nothing was built.
  int64_t GetChunkFromHost(bool isBank, const void** data);
  bool SetChunkFromHost(bool isBank, const void* data, int64_t size);

  // ---- IEditorDelegate: the editor's operations (its window thread); each
  // takes pluginLock ----
  void SetParameterFromEditor(int index, double normalized) override;
  // A value typed into the text entry; the host is told as for one gesture.
  void SetParameterFromEditorText(int index, const char* text) override;
  void BeginEditFromEditor(int index) override;
  void EndEditFromEditor(int index) override;
  std::string ParameterDisplayText(int index) const override;

  // Every control bound to a parameter takes that parameter's normalized value.
  void PushAllParametersToEditor();

  mutable RecursiveLock pluginLock;

protected:
  // ---- what the host binding supplies: telling the host ----
  virtual void InformHostOfParameterChange(int index, double normalized) {}
  virtual void InformHostOfBeginEdit(int index) {}
  virtual void InformHostOfEndEdit(int index) {}
  virtual void InformHostOfEditor() {}
  // Something the host shows changed: program, names or several values.
  virtual void InformHostOfDisplayChange() {}

  // Reads a chunk as the set-chunk request does, without telling the host:
  // for bindings that tell it their own way. True when it was read whole.
  bool LoadChunk(bool isBank, const void* data, int64_t size);

private:
  // Makes sure the float path's double buffers hold frames samples. False,
  // with the buffers as they were, when memory runs out.
  bool ReserveScratch(int64_t frames);
  // RenderFromHost for a caller that holds pluginLock already.
  void RenderHeld(double** outputs, int nFrames);
  void NotifyAllParametersChanged();
  int64_t ApplyBank(PreparedBank& bank);
  // After many values changed at once, outside pluginLock: each parameter's
  // value, then the display request, so that the host's copies of the values
  // follow. Hosts keep their own copies and rarely ask again on their own.
  void InformHostOfAllParameters();
  // Parses and stores a display text under pluginLock; stored is the new
  // normalized value. False, with nothing changed, when the text is refused.
  bool ApplyParameterText(int index, const char* text, double& stored);

  PlugInfo info;
  std::vector<Parameter> parameters;
  std::vector<PresetSlot> presets;
  int currentPresetIndex = 0;
  bool opened = false;
  bool notifyingAll = false;
  double sampleRate = kDefaultSampleRate;
  IGraphics* editorGraphics = nullptr;
  std::vector<double> editorValues; // PushAllParametersToEditor's, made once
  StateChunk programChunk;
  StateChunk bankChunk;
  std::vector<double> scratch[2];
  // Frames both scratch buffers hold: the audio path's test before it calls
  // ReserveScratch, which is then needed only for a block larger than any
  // announced.
  int64_t scratchFrames = 0;
};

} // namespace framework
