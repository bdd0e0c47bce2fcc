#include "IPlugBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Denormals.h"
#include "IGraphics.h"
#include "PreparedBank.h"

namespace framework
{

namespace
{
std::string BoundedName(const char* name)
{
  if (!name)
    return {};
  return std::string(name, strnlen(name, PresetSlot::kMaxNameLength));
}
} // namespace

IPlugBase::IPlugBase(const PlugInfo& plugInfo)
    : info(plugInfo), parameters(static_cast<size_t>(std::max(plugInfo.numParameters, 0))),
      presets(static_cast<size_t>(std::clamp(plugInfo.numPresets, 0, kMaxPresetSlots))), editorValues(parameters.size())
{
  info.numPresets = static_cast<int>(presets.size());
  ReserveScratch(kInitialScratchFrames);
}

IPlugBase::~IPlugBase()
{
  delete editorGraphics;
}

void IPlugBase::RenderBlock(double** inputs, double** outputs, int nFrames)
{
  for (int channel = 0; channel < 2; ++channel)
    std::fill(outputs[channel], outputs[channel] + std::max(nFrames, 0), 0.0);
}

Parameter* IPlugBase::ParameterAt(int index)
{
  return index >= 0 && index < NumParameters() ? &parameters[static_cast<size_t>(index)] : nullptr;
}

const Parameter* IPlugBase::ParameterAt(int index) const
{
  return index >= 0 && index < NumParameters() ? &parameters[static_cast<size_t>(index)] : nullptr;
}

PresetSlot* IPlugBase::PresetAt(int index)
{
  return index >= 0 && index < NumPresets() ? &presets[static_cast<size_t>(index)] : nullptr;
}

const PresetSlot* IPlugBase::PresetAt(int index) const
{
  return index >= 0 && index < NumPresets() ? &presets[static_cast<size_t>(index)] : nullptr;
}

int32_t IPlugBase::TailSamples() const
{
  const double samples = std::ceil(info.tailSeconds * SampleRate());
  return samples > 0.0 && samples < static_cast<double>(INT32_MAX) ? static_cast<int32_t>(samples) : 0;
}

// ---- program slots ----

void IPlugBase::FillFreePresets(const char* name, int count)
{
  for (int filled = 0; filled < count; ++filled)
  {
    auto free = std::find_if(presets.begin(), presets.end(), [](const PresetSlot& s) { return !s.initialized; });
    if (free == presets.end())
      return;
    free->initialized = true;
    free->name = BoundedName(name);
    free->state.Clear();
    SerializeParams(free->state);
  }
}

void IPlugBase::AddFactoryPreset(const char* name, int count, const PresetPair* pairs)
{
  auto free = std::find_if(presets.begin(), presets.end(), [](const PresetSlot& s) { return !s.initialized; });
  if (free == presets.end())
    return;
  std::vector<double> values(parameters.size());
  for (size_t i = 0; i < parameters.size(); ++i)
    values[i] = parameters[i].value;
  for (int i = 0; i < count; ++i)
    if (pairs[i].paramIndex >= 0 && pairs[i].paramIndex < NumParameters())
      values[static_cast<size_t>(pairs[i].paramIndex)] = pairs[i].value;
  free->initialized = true;
  free->name = BoundedName(name);
  free->state.Clear();
  for (double v : values)
    free->state.PutDouble(v);
}

bool IPlugBase::SerializeParams(StateChunk& chunk)
{
  ScopedLock lock(pluginLock);
  for (const Parameter& p : parameters)
    chunk.PutDouble(p.value);
  return true;
}

int64_t IPlugBase::UnserializeParams(const StateChunk& chunk, int64_t pos)
{
  ScopedLock lock(pluginLock);
  // SetClamped replaces a NaN or an infinity from a file with the default.
  pos = chunk.GetDoubles(pos, parameters.size(), [this](size_t i, double v) { parameters[i].SetClamped(v); });
  NotifyAllParametersChanged();
  return pos;
}

bool IPlugBase::SerializePresets(StateChunk& chunk)
{
  for (const PresetSlot& slot : presets)
  {
    chunk.PutInt32(static_cast<int32_t>(slot.name.size()));
    chunk.PutBytes(slot.name.data(), slot.name.size());
    chunk.PutByte(slot.initialized ? 1 : 0);
    if (slot.initialized)
      chunk.PutBytes(slot.state.Data(), static_cast<size_t>(slot.state.Size()));
  }
  return true;
}

int64_t IPlugBase::UnserializePresets(const StateChunk& chunk, int64_t pos)
{
  PreparedBank bank = PreparedBank::Read(chunk, pos, presets.size(), parameters);
  ScopedLock lock(pluginLock);
  return ApplyBank(bank);
}

// [under pluginLock] What reading the bank did slot by slot, now done: names,
// flags and states swapped in, and each initialized slot's values loaded and
// announced as reading them would. The swaps leave the old names and states
// in bank, to be freed once the lock is released.
int64_t IPlugBase::ApplyBank(PreparedBank& bank)
{
  for (size_t k = 0; k < bank.slots.size(); ++k)
  {
    PresetSlot& slot = presets[k];
    PreparedSlot& read = bank.slots[k];
    slot.name.swap(read.name);
    if (read.initialized >= 0)
      slot.initialized = read.initialized != 0;
    if (!slot.initialized)
      continue;
    for (size_t i = 0; i < read.values.size(); ++i)
      parameters[i].value = read.values[i];
    NotifyAllParametersChanged();
    if (read.stateComplete)
      slot.state.Swap(read.state);
  }
  SelectPreset(currentPresetIndex);
  return bank.endPosition;
}

void IPlugBase::ModifyCurrentPreset(const char* name)
{
  ScopedLock lock(pluginLock);
  PresetSlot* slot = PresetAt(currentPresetIndex);
  if (!slot)
    return;
  slot->state.Clear();
  SerializeParams(slot->state);
  if (name && name[0] != '\0')
    slot->name = BoundedName(name);
}

bool IPlugBase::SelectPreset(int index)
{
  ScopedLock lock(pluginLock);
  PresetSlot* slot = PresetAt(index);
  if (!slot)
    return false;
  bool selected = false;
  if (!slot->initialized)
  {
    slot->initialized = true;
    const int userPresets = static_cast<int>(
        std::count_if(presets.begin(), presets.end(),
                      [](const PresetSlot& s) { return s.name.find("user preset") != std::string::npos; }));
    slot->name = "user preset " + std::to_string(userPresets + 1);
    slot->state.Clear();
    SerializeParams(slot->state);
    selected = true;
  }
  else
    selected = UnserializeParams(slot->state, 0) > 0;
  if (selected)
  {
    currentPresetIndex = index;
    PushAllParametersToEditor();
  }
  return selected;
}

void IPlugBase::WriteChunkHeader(StateChunk& chunk)
{
  chunk.PutInt32(kChunkMagic);
  chunk.PutInt32(kChunkVersion);
}

int32_t IPlugBase::ReadChunkHeader(const StateChunk& chunk, int64_t& pos)
{
  int32_t magic = 0;
  const int64_t afterMagic = chunk.GetInt32(magic, pos);
  if (afterMagic < 0 || magic != kChunkMagic)
    return 0;
  int32_t version = 0;
  pos = chunk.GetInt32(version, afterMagic);
  return pos < 0 ? 0 : version;
}

// ---- editor ----

void IPlugBase::InstallEditor(IGraphics* graphics)
{
  delete editorGraphics;
  editorGraphics = graphics;
  InformHostOfEditor();
  PushAllParametersToEditor();
}

void IPlugBase::PushAllParametersToEditor()
{
  if (!editorGraphics)
    return;
  for (size_t i = 0; i < parameters.size(); ++i)
    editorValues[i] = parameters[i].Normalized();
  editorGraphics->SetParametersFromPlug(editorValues.data(), static_cast<int>(editorValues.size()));
}

// The host is told after pluginLock is released: a host may take its own lock
// in the automation callback while its audio thread waits for ours.
void IPlugBase::SetParameterFromEditor(int index, double normalized)
{
  if (std::isnan(normalized))
    return;
  double stored = 0.0;
  {
    ScopedLock lock(pluginLock);
    Parameter* p = ParameterAt(index);
    if (!p)
      return;
    p->SetNormalized(normalized);
    stored = p->Normalized();
    ParameterChanged(index);
  }
  InformHostOfParameterChange(index, stored);
}

void IPlugBase::SetParameterFromEditorText(int index, const char* text)
{
  double stored = 0.0;
  if (!ApplyParameterText(index, text, stored))
    return;
  // A typed value is one complete gesture for the host's automation.
  InformHostOfBeginEdit(index);
  InformHostOfParameterChange(index, stored);
  InformHostOfEndEdit(index);
}

std::string IPlugBase::ParameterDisplayText(int index) const
{
  ScopedLock lock(pluginLock);
  const Parameter* p = ParameterAt(index);
  return p ? p->DisplayText() : std::string();
}

void IPlugBase::BeginEditFromEditor(int index)
{
  if (ParameterAt(index))
    InformHostOfBeginEdit(index);
}

void IPlugBase::EndEditFromEditor(int index)
{
  if (ParameterAt(index))
    InformHostOfEndEdit(index);
}

// ---- host operations ----

void IPlugBase::NotifyAllParametersChanged()
{
  notifyingAll = true;
  for (int i = 0; i < NumParameters(); ++i)
    ParameterChanged(i);
  notifyingAll = false;
}

void IPlugBase::OnHostOpen()
{
  ScopedLock lock(pluginLock);
  opened = true;
  NotifyAllParametersChanged();
}

void IPlugBase::SetSampleRateFromHost(double rate)
{
  ScopedLock lock(pluginLock);
  if (!(rate >= kMinSampleRate) || !std::isfinite(rate))
    return;
  sampleRate = rate;
  SampleRateChanged();
}

// The engine works one sample at a time and keeps no buffers of the block's
// size; only the float path's buffers are sized here, then the hook is due.
void IPlugBase::SetBlockSizeFromHost(int64_t size)
{
  if (size <= 0 || size > kMaxBlockSize)
    return;
  ScopedLock lock(pluginLock);
  ReserveScratch(size);
  SampleRateChanged();
}

void IPlugBase::SetActiveFromHost(bool on)
{
  ScopedLock lock(pluginLock);
  if (on && !opened)
    OnHostOpen();
  if (!on)
    SampleRateChanged();
}

void IPlugBase::SetParameterFromHost(int index, double normalized)
{
  ScopedLock lock(pluginLock);
  Parameter* p = ParameterAt(index);
  if (!p || std::isnan(normalized))
    return;
  normalized = std::clamp(normalized, 0.0, 1.0);
  p->SetNormalized(normalized);
  ParameterChanged(index);
  if (editorGraphics)
    editorGraphics->SetParameterFromPlug(index, normalized);
}

double IPlugBase::ParameterNormalized(int index) const
{
  ScopedLock lock(pluginLock);
  const Parameter* p = ParameterAt(index);
  return p ? p->Normalized() : 0.0;
}

bool IPlugBase::ApplyParameterText(int index, const char* text, double& stored)
{
  ScopedLock lock(pluginLock);
  Parameter* p = ParameterAt(index);
  if (!p || !p->SetFromDisplayText(text))
    return false;
  stored = p->Normalized();
  ParameterChanged(index);
  // Every control bound to the parameter shows the parsed value.
  if (editorGraphics)
    editorGraphics->SetParameterFromPlug(index, stored);
  return true;
}

bool IPlugBase::SetParameterFromText(int index, const char* text)
{
  double stored = 0.0;
  if (!ApplyParameterText(index, text, stored))
    return false;
  InformHostOfParameterChange(index, stored); // outside pluginLock, as for the editor
  InformHostOfDisplayChange();
  return true;
}

void IPlugBase::InformHostOfAllParameters()
{
  std::vector<double> values(parameters.size());
  {
    ScopedLock lock(pluginLock);
    for (size_t i = 0; i < parameters.size(); ++i)
      values[i] = parameters[i].Normalized();
  }
  for (size_t i = 0; i < values.size(); ++i)
    InformHostOfParameterChange(static_cast<int>(i), values[i]);
  InformHostOfDisplayChange();
}

void IPlugBase::MidiFromHost(const MidiMessage& message)
{
  // Data bytes carry seven bits; a host that sets the top bit is not allowed
  // to reach past the 128-entry note and velocity ranges.
  MidiMessage masked = message;
  masked.data1 = static_cast<uint8_t>(message.data1 & 0x7F);
  masked.data2 = static_cast<uint8_t>(message.data2 & 0x7F);
  ScopedLock lock(pluginLock);
  MidiMessageReceived(masked);
}

void IPlugBase::RenderFromHost(double** outputs, int nFrames)
{
  ScopedLock lock(pluginLock);
  RenderHeld(outputs, nFrames);
}

void IPlugBase::RenderHeld(double** outputs, int nFrames)
{
  // A host that never opens the plug-in still gets working values.
  if (!opened)
    OnHostOpen();
  RenderBlock(nullptr, outputs, nFrames);
}

bool IPlugBase::ReserveScratch(int64_t frames)
{
  if (frames <= scratchFrames)
    return true;
  try
  {
    for (auto& channel : scratch)
      if (channel.size() < static_cast<size_t>(frames))
        channel.resize(static_cast<size_t>(frames));
  }
  catch (...)
  {
    return false;
  }
  scratchFrames = frames;
  return true;
}

namespace
{
// What a block that cannot be rendered leaves in the host's buffers.
template <typename Sample> void WriteSilence(Sample** outputs, int frames, bool accumulate)
{
  if (!outputs || accumulate)
    return;
  for (int c = 0; c < 2; ++c)
    if (outputs[c])
      std::fill(outputs[c], outputs[c] + frames, Sample(0));
}
} // namespace

void IPlugBase::RenderDoubleFromHost(double** outputs, int nFrames)
{
  if (nFrames <= 0)
    return;
  ScopedFlushDenormals flush;
  ScopedLock lock(pluginLock, ScopedLock::ForAudio{});
  double* channels[2] = {nullptr, nullptr};
  bool needScratch = !outputs;
  for (int c = 0; c < 2; ++c)
  {
    channels[c] = outputs ? outputs[c] : nullptr;
    needScratch = needScratch || !channels[c];
  }
  if (needScratch)
  {
    // A missing output channel is rendered into a buffer of our own.
    if (nFrames > scratchFrames && !ReserveScratch(nFrames))
    {
      WriteSilence(outputs, nFrames, false);
      return;
    }
    for (int c = 0; c < 2; ++c)
      if (!channels[c])
        channels[c] = scratch[c].data();
  }
  RenderHeld(channels, nFrames);
}

void IPlugBase::RenderFloatFromHost(float** outputs, int nFrames, bool accumulate)
{
  if (nFrames <= 0)
    return;
  ScopedFlushDenormals flush;
  ScopedLock lock(pluginLock, ScopedLock::ForAudio{});
  // Only a host that exceeds the block size it announced makes this grow; if
  // memory runs out the block is silent and the engine does not advance.
  if (nFrames > scratchFrames && !ReserveScratch(nFrames))
  {
    WriteSilence(outputs, nFrames, accumulate);
    return;
  }
  double* channels[2] = {scratch[0].data(), scratch[1].data()};
  RenderHeld(channels, nFrames);
  if (!outputs)
    return;
  for (int c = 0; c < 2; ++c)
  {
    float* out = outputs[c];
    if (!out)
      continue;
    const double* in = channels[c];
    if (accumulate)
      for (int i = 0; i < nFrames; ++i)
        out[i] += static_cast<float>(in[i]);
    else
      for (int i = 0; i < nFrames; ++i)
        out[i] = static_cast<float>(in[i]);
  }
}

void IPlugBase::SetProgramFromHost(int index)
{
  bool selected = false;
  {
    ScopedLock lock(pluginLock);
    ModifyCurrentPreset();
    selected = SelectPreset(index);
  }
  if (selected)
    InformHostOfAllParameters();
}

void IPlugBase::SetProgramNameFromHost(const char* name)
{
  ScopedLock lock(pluginLock);
  if (name)
    ModifyCurrentPreset(name);
}

std::string IPlugBase::ProgramName(int index) const
{
  ScopedLock lock(pluginLock);
  const PresetSlot* slot = PresetAt(index);
  return slot ? slot->name : std::string();
}

int64_t IPlugBase::GetChunkFromHost(bool isBank, const void** data)
{
  ScopedLock lock(pluginLock);
  StateChunk& chunk = isBank ? bankChunk : programChunk;
  chunk.Clear();
  WriteChunkHeader(chunk);
  bool written = false;
  if (isBank)
  {
    ModifyCurrentPreset();
    written = SerializePresets(chunk);
  }
  else
    written = SerializeParams(chunk);
  if (!written || chunk.Size() == 0)
    return 0;
  if (data)
    *data = chunk.Data();
  return chunk.Size();
}

bool IPlugBase::SetChunkFromHost(bool isBank, const void* data, int64_t size)
{
  if (!data || size < 0)
    return false;
  // Even a chunk that is refused part way has set the values it reached.
  const bool loaded = LoadChunk(isBank, data, size);
  InformHostOfAllParameters();
  return loaded;
}

bool IPlugBase::LoadChunk(bool isBank, const void* data, int64_t size)
{
  // Copied and, for a bank, read outside pluginLock: the hold below applies
  // what was read, and the audio thread waits for no more than that.
  StateChunk incoming;
  incoming.Assign(data, static_cast<size_t>(size));
  int64_t pos = 0;
  const int32_t version = ReadChunkHeader(incoming, pos);
  const bool asBank = isBank && version >= kChunkVersion;
  PreparedBank bank;
  if (asBank)
    bank = PreparedBank::Read(incoming, pos, presets.size(), parameters);

  ScopedLock lock(pluginLock);
  StateChunk& chunk = isBank ? bankChunk : programChunk;
  chunk.Swap(incoming); // the old bytes are freed after the lock is released
  if (asBank)
    pos = ApplyBank(bank);
  else
  {
    pos = UnserializeParams(chunk, pos);
    ModifyCurrentPreset();
  }
  if (pos < 0)
    return false;
  PushAllParametersToEditor();
  return true;
}

} // namespace framework
