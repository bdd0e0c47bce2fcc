#pragma once

#include <cstdint>
#include <vector>

#include "MidiEvent.h"
#include "MidiQueue.h"
#include "NoteHandling.h"
#include "Oscillator.h"
#include "ParameterNumbers.h"
#include "Voice.h"

// The synthesis engine: the working parameter values with the two smoothed
// ones, the shared vibrato and drift, the held keys, the MIDI queue and the
// eight voices, rendered one sample at a time.
//
// A plain record with no lock of its own: its owner calls every operation
// under one lock. It reads the filter cutoff's plain value through a pointer
// given at construction, afresh at every sample, and otherwise only its own
// working values. Aligned to a cache line so that instances rendering on
// different threads never share one.
class alignas(64) Engine
{
public:
  static constexpr int kNumVoices = 8;
  // Held-note entries kept before repeated keys are folded; the storage for
  // them is reserved at construction, so playing never allocates on the audio
  // thread.
  static constexpr int kHeldNotesLimit = 1024;

  // cutoffValue: the filter cutoff's plain value, read at every sample; it
  // must outlive the engine.
  explicit Engine(const double* cutoffValue);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Renders nFrames samples into both channels (identical values). Nothing
  // happens for nFrames <= 0.
  void Render(double* left, double* right, int nFrames);

  // Queues a message for its sample; may grow the queue's storage.
  void QueueMidi(const MidiEvent& event) { midiQueue.Add(event); }

  // Seconds per sample; 0 until the sample rate is known.
  void SetTimeStep(double seconds) { dt = seconds; }

  // ---- parameter changes: the working values and the voices' derived values ----
  void SetWorkingValue(int id, double value) { paramValues[id] = value; }
  void SetOscMixTarget(double target) { oscMixTarget = target; }
  void SetOsc1Waveform(uint32_t w);
  void SetOsc2Waveform(uint32_t w);
  void SetOsc1Ratio(double ratio);
  void SetOsc2Ratio(double ratio);
  void SetOsc1Split(double split);
  void SetOsc2Split(double split);
  // Voice 0 plays on (a voice mode change); the others fade out.
  void ReleaseAllButFirstVoice();

  // ---- views for tools and tests ----
  const double* ParamValues() const { return paramValues; }
  double OscMixTarget() const { return oscMixTarget; }
  double TimeStep() const { return dt; }
  const Voice& VoiceAt(int index) const { return voices[index]; }
  const std::vector<int32_t>& HeldNotes() const { return heldNotes; }
  const MidiQueue& PendingMidi() const { return midiQueue; }

private:
  void DispatchMidi(int sampleIndex);
  void HandleMidi(const MidiEvent& event);
  void NoteOn(int note, double velocity);
  void NoteOff(int note);
  void FoldRepeatedHeldNotes();
  void PitchBend(int data1, int data2);
  Voice& ChooseVoice();
  VoiceMode CurrentVoiceMode() const; // read afresh for every message

  double paramValues[kNumParameters] = {};
  double oscMixTarget = 0.0;
  const double* cutoffValue;
  double dt = 0.0;
  Oscillator vibratoOscillator;
  double driftVelocity = 0.0;
  double driftPhase = 0.0;
  Voice voices[kNumVoices] = {Voice(paramValues), Voice(paramValues), Voice(paramValues), Voice(paramValues),
                              Voice(paramValues), Voice(paramValues), Voice(paramValues), Voice(paramValues)};
  MidiQueue midiQueue;
  std::vector<int32_t> heldNotes;
};
