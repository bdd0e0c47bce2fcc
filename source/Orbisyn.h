#pragma once

#include <cstdint>
#include <vector>

#include "IPlugVST.h"
#include "ParameterIds.h"
#include "engine/MidiQueue.h"
#include "engine/NoteHandling.h"
#include "engine/Oscillator.h"
#include "engine/Voice.h"

class IGraphicsWin;

// The Orbisyn synthesizer: eight voices of two oscillators, FM, a saturating
// filter and three envelopes each, played from MIDI in three voice modes.
// Every hook runs under pluginLock (the framework holds it around each host
// call and editor edit), so none of the engine state below needs a lock or an
// atomic of its own.
class Orbisyn : public IPlugVST
{
public:
  static constexpr int kNumVoices = 8;
  static constexpr int kNumPresets = 128;
  // Held-note entries kept before repeated keys are folded; the storage for
  // them is reserved at construction.
  static constexpr int kHeldNotesLimit = 1024;

  explicit Orbisyn(vst::HostCallback host);
  ~Orbisyn() override;

  void SampleRateChanged() override;
  void ParameterChanged(int paramIndex) override;
  void RenderBlock(double** inputs, double** outputs, int nFrames) override;
  void MidiMessageReceived(const MidiMessage& message) override;

  // Read-only views for the host-side tools and the tests.
  const double* ParamValues() const { return paramValues; }
  double OscMixTarget() const { return oscMixTarget; }
  double TimeStep() const { return dt; }
  const Voice& VoiceAt(int index) const { return voices[index]; }
  const std::vector<int32_t>& HeldNotes() const { return heldNotes; }
  const MidiQueue& PendingMidi() const { return midiQueue; }
  IGraphicsWin* EditorWindow() const { return editor; }

  // The editor's availability rules: enables or disables controls by index.
  void UpdateControlAvailability();

private:
  void DefineParameters();
  void CreateFactoryPresets();
  void BuildEditor();

  // Note handling, on the audio thread inside RenderBlock.
  void DispatchMidi(int sampleIndex);
  void HandleMidi(const MidiMessage& message);
  void NoteOn(int note, double velocity);
  void NoteOff(int note);
  void FoldRepeatedHeldNotes();
  void PitchBend(int data1, int data2);
  Voice& ChooseVoice();
  VoiceMode CurrentVoiceMode() const; // read afresh for every message

  double paramValues[kNumParameters] = {};
  double oscMixTarget = 0.0;
  IGraphicsWin* editor = nullptr;
  MidiQueue midiQueue;
  std::vector<int32_t> heldNotes;
  double dt = 0.0;
  Oscillator vibratoOscillator;
  double driftVelocity = 0.0;
  double driftPhase = 0.0;
  Voice voices[kNumVoices] = {Voice(paramValues), Voice(paramValues), Voice(paramValues), Voice(paramValues),
                              Voice(paramValues), Voice(paramValues), Voice(paramValues), Voice(paramValues)};
};
