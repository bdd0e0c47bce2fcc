#pragma once

#include <cstdint>
#include <vector>

#include "ParameterIds.h"
#include "PlugFormat.h"
#include "engine/Engine.h"

namespace framework
{
class IGraphicsWin;
}

// The Orbisyn synthesizer: eight voices of two oscillators, FM, a saturating
// filter and three envelopes each, played from MIDI in three voice modes.
// Every hook runs under pluginLock (the framework holds it around each host
// call and editor edit) and forwards to the engine, which has no lock or
// atomic of its own.
//
// The same class is built once per plug-in format: PlugFormat.h, which each
// format's build puts on the include path, names its base (IPlugVST for VST
// 2.4, IPlugClap for CLAP) and the host handle the constructor is given.
class Orbisyn : public framework::IPlugFormat
{
public:
  static constexpr int kNumVoices = engine::Engine::kNumVoices;
  static constexpr int kNumPresets = 128;
  // Longest time the output can go on after the last note-off (see the identity).
  static constexpr double kTailSeconds = 6.0;

  explicit Orbisyn(framework::PlugHost host);
  // What the plug-in tells every format about itself.
  static framework::PlugInfo Identity();
  ~Orbisyn() override;

  void SampleRateChanged() override;
  void ParameterChanged(int paramIndex) override;
  void RenderBlock(double** inputs, double** outputs, int nFrames) override;
  void MidiMessageReceived(const framework::MidiMessage& message) override;

  // Renders with the given engine kernel from now on; false when this CPU
  // cannot run it. For tests and measurements.
  bool UseEngineKernel(engine::EngineKernel kind)
  {
    framework::ScopedLock lock(pluginLock);
    return engine.UseKernel(kind);
  }

  // Read-only views for the host-side tools and the tests.
  const engine::Engine& SynthEngine() const { return engine; }
  const double* ParamValues() const { return engine.ParamValues(); }
  double OscMixTarget() const { return engine.OscMixTarget(); }
  double TimeStep() const { return engine.TimeStep(); }
  engine::Voice VoiceAt(int index) const { return engine.VoiceAt(index); }
  const std::vector<int32_t>& HeldNotes() const { return engine.HeldNotes(); }
  const engine::MidiQueue& PendingMidi() const { return engine.PendingMidi(); }
  framework::IGraphicsWin* EditorWindow() const { return editor; }

  // The editor's availability rules: enables or disables controls by index.
  void UpdateControlAvailability();

private:
  void DefineParameters();
  void CreateFactoryPresets();
  void BuildEditor();

  framework::IGraphicsWin* editor = nullptr;
  engine::Engine engine;
};
