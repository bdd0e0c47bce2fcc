#pragma once

#include <cstdint>
#include <vector>

#include "MidiEvent.h"
#include "MidiQueue.h"
#include "NoteHandling.h"
#include "ParameterNumbers.h"
#include "Voice.h"
#include "VoiceKernel.h"

namespace engine
{

// The render kernels: the scalar Voice records (the reference) and the voices
// as lanes built for SSE2, AVX2 and AVX-512. All give the same bits.
enum class EngineKernel
{
  kScalar,
  kSse2,
  kAvx2,
  kAvx512,       // eight lanes or four, whichever the awake voices need
  kAvx512Wide,   // always eight lanes
  kAvx512Narrow, // always four
};

// The fastest kernel this CPU runs, decided once per process.
EngineKernel BestEngineKernel();

// The synthesis engine: the working parameter values with the two smoothed
// ones, the shared vibrato and drift, the held keys, the MIDI queue and the
// eight voices, rendered one sample at a time.
//
// A plain record with no lock of its own: its owner calls every operation
// under one lock. It reads the filter cutoff's plain value through a pointer
// given at construction, afresh at every sample, and otherwise only its own
// working values. Its per-sample state is one cache-line-aligned block, so
// instances rendering on different threads never share a line.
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
  void SetTimeStep(double seconds)
  {
    st.dt = seconds;
    st.Changed();
  }

  // Renders with the given kernel from now on; false (and no change) when
  // this CPU cannot run it. For tests and measurements.
  bool UseKernel(EngineKernel kind);

  // ---- parameter changes: the working values and the voices' derived values ----
  void SetWorkingValue(int id, double value)
  {
    st.paramValues[id] = value;
    st.Changed();
  }
  void SetOscMixTarget(double target)
  {
    st.oscMixTarget = target;
    st.Changed();
  }
  void SetOsc1Waveform(uint32_t w);
  void SetOsc2Waveform(uint32_t w);
  void SetOsc1Ratio(double ratio);
  void SetOsc2Ratio(double ratio);
  void SetOsc1Split(double split);
  void SetOsc2Split(double split);
  // Voice 0 plays on (a voice mode change); the others fade out.
  void ReleaseAllButFirstVoice();

  // ---- views for tools and tests ----
  const double* ParamValues() const { return st.paramValues; }
  double OscMixTarget() const { return st.oscMixTarget; }
  double TimeStep() const { return st.dt; }
  // A copy of voice index as a scalar Voice record.
  Voice VoiceAt(int index) const { return st.voices.Load(index, st.paramValues); }
  const std::vector<int32_t>& HeldNotes() const { return heldNotes; }
  const MidiQueue& PendingMidi() const { return midiQueue; }

private:
  void DispatchMidi(int sampleIndex);
  void HandleMidi(const MidiEvent& event);
  void NoteOn(int note, double velocity);
  void NoteOff(int note);
  void FoldRepeatedHeldNotes();
  void PitchBend(int data1, int data2);
  int ChooseVoice() const;
  VoiceMode CurrentVoiceMode() const; // read afresh for every message

  EngineState st;
  RenderKernel kernel;
  MidiQueue midiQueue;
  std::vector<int32_t> heldNotes;
};

} // namespace engine
