#include "Orbisyn.h"

namespace
{
PlugInfo OrbisynInfo()
{
  PlugInfo info;
  info.effectName = "Orbisyn";
  info.productName = "";
  info.vendorName = "Tamberlund";
  info.vendorVersion = 0x00010000; // 1.0.0
  info.uniqueId = vst::FourCC('F', 'e', 'r', 'O');
  info.manufacturerId = vst::FourCC('F', 'e', 'r', 'q');
  info.channelConfigurations = "0-1 0-2";
  info.numParameters = kNumParameters;
  info.numPresets = Orbisyn::kNumPresets;
  info.latency = 0;
  info.receivesMidi = true;
  info.isInstrument = true;
  info.usesStateChunks = false;
  return info;
}
} // namespace

Orbisyn::Orbisyn(vst::HostCallback host) : IPlugVST(host, OrbisynInfo())
{
  // Room for far more held keys than ten fingers; the list never grows past
  // it, so playing never allocates on the audio thread.
  heldNotes.reserve(kHeldNotesLimit);
  DefineParameters();
  CreateFactoryPresets();
  BuildEditor();
}

// The members release their own storage (held notes, then the MIDI queue);
// the base disposes of parameters, program slots and the editor. An open
// editor window is shut by the binding before the instance goes.
Orbisyn::~Orbisyn() = default;

void Orbisyn::SampleRateChanged()
{
  ScopedLock lock(pluginLock);
  dt = 1.0 / SampleRate();
}
