#pragma once

#include <cstdint>

#include "Envelope.h"
#include "Oscillator.h"
#include "Voice.h"

namespace engine
{

// The eight voices' state as structure of arrays: field f of voice k is
// f[k], so a lane kernel loads the same field of a group of voices at once.
// Counts, flags, stages and waveform numbers are held as doubles (all their
// values are exact in a double) so that the kernel compares them in the same
// registers.
//
// Everything but the kernel works on one voice at a time through Load and
// Store, which convert to and from the scalar Voice: note handling and
// parameter changes run the scalar Voice's own operations, so they act on the
// lanes exactly as they act on a Voice.
constexpr int kLaneVoices = 8;

struct alignas(64) OscillatorLanes
{
  double previousWaveform[kLaneVoices];
  double waveform[kLaneVoices];
  double fading[kLaneVoices]; // 1 or 0
  double fade[kLaneVoices];
  double phase[kLaneVoices];
  double increment[kLaneVoices];
  double triangleState[kLaneVoices];
  double noiseState[kLaneVoices];

  void Load(int k, Oscillator& o) const
  {
    o.previousWaveform = static_cast<uint32_t>(previousWaveform[k]);
    o.waveform = static_cast<uint32_t>(waveform[k]);
    o.fading = fading[k] != 0.0;
    o.fade = fade[k];
    o.phase = phase[k];
    o.increment = increment[k];
    o.triangleState = triangleState[k];
    o.noiseState = noiseState[k];
  }
  void Store(int k, const Oscillator& o)
  {
    previousWaveform[k] = o.previousWaveform;
    waveform[k] = o.waveform;
    fading[k] = o.fading ? 1.0 : 0.0;
    fade[k] = o.fade;
    phase[k] = o.phase;
    increment[k] = o.increment;
    triangleState[k] = o.triangleState;
    noiseState[k] = o.noiseState;
  }
  // Oscillator::SetWaveform on every lane.
  void SetWaveform(uint32_t w)
  {
    for (int k = 0; k < kLaneVoices; ++k)
    {
      Oscillator o;
      Load(k, o);
      o.SetWaveform(w);
      Store(k, o);
    }
  }
};

struct alignas(64) EnvelopeLanes
{
  double stage[kLaneVoices];
  double value[kLaneVoices];

  void Load(int k, Envelope& e) const
  {
    e.stage = static_cast<EnvelopeStage>(static_cast<int32_t>(stage[k]));
    e.value = value[k];
  }
  void Store(int k, const Envelope& e)
  {
    stage[k] = static_cast<double>(e.stage);
    value[k] = e.value;
  }
};

struct alignas(64) VoiceLanes
{
  OscillatorLanes fmOscillator;
  OscillatorLanes osc1;
  OscillatorLanes osc1Split;
  OscillatorLanes osc2;
  OscillatorLanes osc2Split;
  EnvelopeLanes volumeEnvelope;
  EnvelopeLanes modEnvelope;
  EnvelopeLanes delayEnvelope;
  double filterBand[kLaneVoices];
  double filterLow[kLaneVoices];
  double targetFrequency[kLaneVoices];
  double frequency[kLaneVoices];
  double pitchBend[kLaneVoices];
  double velocity[kLaneVoices];
  double osc1Ratio[kLaneVoices];
  double osc1Detune[kLaneVoices];
  double osc1SplitDetune[kLaneVoices];
  double osc1SplitMix[kLaneVoices];
  double osc2Ratio[kLaneVoices];
  double osc2Detune[kLaneVoices];
  double osc2SplitDetune[kLaneVoices];
  double osc2SplitMix[kLaneVoices];
  double filterMix[kLaneVoices];
  int32_t note[kLaneVoices];

  // Every voice as a freshly constructed Voice.
  explicit VoiceLanes(const double* paramValues)
  {
    const Voice fresh(paramValues);
    for (int k = 0; k < kLaneVoices; ++k)
      Store(k, fresh);
  }

  // ---- operations on one voice, as the scalar Voice defines them ----
  void SetNote(int k, int32_t n, double target)
  {
    note[k] = n;
    targetFrequency[k] = target;
  }
  // Starts voice k at velocity; jump skips the glide to the target frequency.
  void Start(int k, const double* paramValues, double v, bool jump)
  {
    Voice voice = Load(k, paramValues);
    voice.velocity = v;
    if (jump)
      voice.frequency = voice.targetFrequency;
    voice.Start();
    Store(k, voice);
  }
  void Release(int k)
  {
    volumeEnvelope.stage[k] = static_cast<double>(kRelease);
    modEnvelope.stage[k] = static_cast<double>(kRelease);
    delayEnvelope.stage[k] = static_cast<double>(kRelease);
  }
  void SetPitchBend(double factor)
  {
    for (double& b : pitchBend)
      b = factor;
  }
  bool IsReleased(int k) const
  {
    const double stage = volumeEnvelope.stage[k];
    return stage == static_cast<double>(kRelease) || stage == static_cast<double>(kIdle);
  }
  double VolumeOutput(int k, const double* paramValues) const
  {
    return ((velocity[k] - 1.0) * paramValues[kVolEnvV] + 1.0) * volumeEnvelope.value[k];
  }

  // ---- parameter changes, for every voice ----
  // The changes a program or a bank brings come by the thousand, so these
  // run the scalar operations on the parts they change, not on whole voices.
  void SetOsc1Waveform(uint32_t w)
  {
    osc1.SetWaveform(w);
    osc1Split.SetWaveform(w);
  }
  void SetOsc2Waveform(uint32_t w)
  {
    osc2.SetWaveform(w);
    osc2Split.SetWaveform(w);
  }
  void SetOsc1Ratio(double ratio)
  {
    for (double& r : osc1Ratio)
      r = ratio;
  }
  void SetOsc2Ratio(double ratio)
  {
    for (double& r : osc2Ratio)
      r = ratio;
  }
  void SetOsc1Split(double split) { SetSplit(split, osc1Detune, osc1SplitDetune); }
  void SetOsc2Split(double split) { SetSplit(split, osc2Detune, osc2SplitDetune); }

  // Voice::SplitDetunes for every lane of one oscillator's two arrays.
  static void SetSplit(double split, double (&detune)[kLaneVoices], double (&splitDetune)[kLaneVoices])
  {
    double detuneValue = 0.0;
    double splitDetuneValue = 0.0;
    Voice::SplitDetunes(split, detuneValue, splitDetuneValue);
    for (int k = 0; k < kLaneVoices; ++k)
    {
      detune[k] = detuneValue;
      splitDetune[k] = splitDetuneValue;
    }
  }

  // Voice k as a scalar Voice reading paramValues.
  Voice Load(int k, const double* paramValues) const
  {
    Voice v(paramValues);
    fmOscillator.Load(k, v.fmOscillator);
    osc1.Load(k, v.osc1);
    osc1Split.Load(k, v.osc1Split);
    osc2.Load(k, v.osc2);
    osc2Split.Load(k, v.osc2Split);
    volumeEnvelope.Load(k, v.volumeEnvelope);
    modEnvelope.Load(k, v.modEnvelope);
    delayEnvelope.Load(k, v.delayEnvelope);
    v.filterBand = filterBand[k];
    v.filterLow = filterLow[k];
    v.note = note[k];
    v.targetFrequency = targetFrequency[k];
    v.frequency = frequency[k];
    v.pitchBend = pitchBend[k];
    v.velocity = velocity[k];
    v.osc1Ratio = osc1Ratio[k];
    v.osc1Detune = osc1Detune[k];
    v.osc1SplitDetune = osc1SplitDetune[k];
    v.osc1SplitMix = osc1SplitMix[k];
    v.osc2Ratio = osc2Ratio[k];
    v.osc2Detune = osc2Detune[k];
    v.osc2SplitDetune = osc2SplitDetune[k];
    v.osc2SplitMix = osc2SplitMix[k];
    v.filterMix = filterMix[k];
    return v;
  }

  void Store(int k, const Voice& v)
  {
    fmOscillator.Store(k, v.fmOscillator);
    osc1.Store(k, v.osc1);
    osc1Split.Store(k, v.osc1Split);
    osc2.Store(k, v.osc2);
    osc2Split.Store(k, v.osc2Split);
    volumeEnvelope.Store(k, v.volumeEnvelope);
    modEnvelope.Store(k, v.modEnvelope);
    delayEnvelope.Store(k, v.delayEnvelope);
    filterBand[k] = v.filterBand;
    filterLow[k] = v.filterLow;
    note[k] = v.note;
    targetFrequency[k] = v.targetFrequency;
    frequency[k] = v.frequency;
    pitchBend[k] = v.pitchBend;
    velocity[k] = v.velocity;
    osc1Ratio[k] = v.osc1Ratio;
    osc1Detune[k] = v.osc1Detune;
    osc1SplitDetune[k] = v.osc1SplitDetune;
    osc1SplitMix[k] = v.osc1SplitMix;
    osc2Ratio[k] = v.osc2Ratio;
    osc2Detune[k] = v.osc2Detune;
    osc2SplitDetune[k] = v.osc2SplitDetune;
    osc2SplitMix[k] = v.osc2SplitMix;
    filterMix[k] = v.filterMix;
  }
};

} // namespace engine
