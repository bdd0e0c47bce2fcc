#include "Orbisyn.h"

#include "IGraphicsWin.h"
#include "editor/OrbisynEditor.h"

using framework::FourCharacterCode;
using framework::IGraphicsWin;
using framework::IPlugFormat;
using framework::MidiMessage;
using framework::PlugHost;
using framework::PlugInfo;
using framework::ScopedLock;

namespace
{
// Each parameter's section, as the editor groups them.
constexpr const char* kParameterModules[kNumParameters] = {"Osc 1",
                                                           "Osc 1",
                                                           "Osc 1",
                                                           "Osc 1",
                                                           "Osc 2",
                                                           "Osc 2",
                                                           "Osc 2",
                                                           "Osc 2",
                                                           "Oscillators",
                                                           "FM",
                                                           "FM",
                                                           "FM",
                                                           "Filter",
                                                           "Filter",
                                                           "Filter",
                                                           "Filter",
                                                           "Envelopes/Volume",
                                                           "Envelopes/Volume",
                                                           "Envelopes/Volume",
                                                           "Envelopes/Volume",
                                                           "Envelopes/Volume",
                                                           "Envelopes/Mod",
                                                           "Envelopes/Mod",
                                                           "Envelopes/Mod",
                                                           "Envelopes/Mod",
                                                           "Envelopes/Mod",
                                                           "Vibrato",
                                                           "Vibrato",
                                                           "Vibrato",
                                                           "Targets/Vol",
                                                           "Targets/Vol",
                                                           "Targets/Mod",
                                                           "Targets/Mod",
                                                           "Targets/Vibrato",
                                                           "Targets/Vibrato",
                                                           "Voice",
                                                           "Voice",
                                                           "Master"};

PlugInfo OrbisynInfo()
{
  PlugInfo info;
  info.effectName = "Orbisyn";
  info.productName = "";
  info.vendorName = "Tamberlund";
  info.vendorVersion = 0x00010000; // 1.0.0
  info.numParameters = kNumParameters;
  info.numPresets = Orbisyn::kNumPresets;
  info.latency = 0;
  info.receivesMidi = true;
  info.isInstrument = true;
  info.usesStateChunks = false;
  // The slowest release (rate 0.5 per second) falls from full level to
  // silence in ln(11) / 0.5 s, about 4.8 s; a resonant filter at a low cutoff
  // rings on after it. Every factory sound at the slowest release is below
  // -120 dB within 5.5 s.
  info.tailSeconds = Orbisyn::kTailSeconds;
  info.parameterModules = kParameterModules;
  info.vst2.uniqueId = FourCharacterCode('F', 'e', 'r', 'O');
  info.vst2.manufacturerId = FourCharacterCode('F', 'e', 'r', 'q');
  info.clap.id = "com.tamberlund.orbisyn";
  info.lv2.uri = "https://tamberlund.com/plugins/orbisyn";
  return info;
}
} // namespace

PlugInfo Orbisyn::Identity()
{
  return OrbisynInfo();
}

// The cutoff's parameter record is made by the base and never moves; the
// engine reads its plain value at every sample.
Orbisyn::Orbisyn(PlugHost host) : IPlugFormat(host, OrbisynInfo()), engine(&ParameterAt(kFilterCutoff)->value)
{
  DefineParameters();
  CreateFactoryPresets();
  BuildEditor();
}

// The engine releases its own storage (held notes and the MIDI queue);
// the base disposes of parameters, program slots and the editor. An open
// editor window is shut by the binding before the instance goes.
Orbisyn::~Orbisyn() = default;

void Orbisyn::SampleRateChanged()
{
  ScopedLock lock(pluginLock);
  engine.SetTimeStep(1.0 / SampleRate());
}

// The framework calls both hooks with pluginLock held; taking it again here
// would cost every block a second entry into the lock.
void Orbisyn::RenderBlock(double** inputs, double** outputs, int nFrames)
{
  engine.Render(outputs[0], outputs[1], nFrames);
}

void Orbisyn::MidiMessageReceived(const MidiMessage& message)
{
  engine.QueueMidi(engine::MidiEvent{message.position, message.status, message.data1, message.data2});
}

void Orbisyn::BuildEditor()
{
  editor = BuildOrbisynEditor(*this);
}

void Orbisyn::UpdateControlAvailability()
{
  if (editor != nullptr)
    UpdateOrbisynControlAvailability(*this, *editor);
}
