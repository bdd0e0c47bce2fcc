#pragma once

#include <cmath>
#include <cstdint>

#include "Envelope.h"
#include "Oscillator.h"
#include "ParameterNumbers.h"
#include "dsp/EngineMath.h"
#include "dsp/Formulas.h"
#include "dsp/Pitch.h"

namespace engine
{

enum FmMode : int32_t
{
  kFmOff = 0,
  kFmOsc1 = 1, // modulate oscillator 1
  kFmOsc2 = 2, // modulate oscillator 2
};

// One voice: two oscillators with optional split copies, a sine FM modulator,
// an equal-power mix, three envelopes and a saturating state-variable low-pass
// that can be faded in and out. It reads the plug-in's working parameter values
// through paramValues on every sample and never owns or copies them.
//
// Process is inline: it runs eight times per sample and its order of
// operations fixes every output bit, so it lives where the compiler sees it.
struct Voice
{
  explicit Voice(const double* paramValues) : paramValues(paramValues) {}

  const double* paramValues;
  Oscillator fmOscillator; // stays kSine for the life of the voice
  Oscillator osc1;
  Oscillator osc1Split;
  Oscillator osc2;
  Oscillator osc2Split;
  Envelope volumeEnvelope;
  Envelope modEnvelope;
  Envelope delayEnvelope; // fades the vibrato in after a start
  double filterBand = 0.0;
  double filterLow = 0.0; // the filter's output, after saturation
  int32_t note = 69;
  double targetFrequency = 440.0;
  double frequency = 440.0; // gliding toward targetFrequency
  double pitchBend = 1.0;   // frequency ratio
  double velocity = 0.0;    // shaped, 0..1
  double osc1Ratio = 1.0;
  double osc1Detune = 1.0;
  double osc1SplitDetune = 1.0;
  double osc1SplitMix = 0.0;
  double osc2Ratio = 1.0;
  double osc2Detune = 1.0;
  double osc2SplitDetune = 1.0;
  double osc2SplitMix = 0.0;
  double filterMix = 0.0;

  // The next output sample. vibrato is the shared vibrato source (-1..1),
  // drift the shared pitch drift (within +-0.001), applied as 1 + drift.
  double Process(double dt, double vibrato, double drift)
  {
    // Idle with all three envelopes finished: their updates would change
    // nothing and the volume output is 0, so the idle test would return 0.
    // Checked here, in the caller's loop, so that idle voices cost no call.
    if (volumeEnvelope.stage == kIdle && modEnvelope.stage == kIdle && delayEnvelope.stage == kIdle && filterLow == 0.0)
      return 0.0;
    return ProcessSounding(dt, vibrato, drift);
  }

  // Starts a note; note, targetFrequency, velocity (and frequency, to skip the
  // glide) are written before. A silent voice is reset first.
  void Start();

  void Release()
  {
    volumeEnvelope.stage = kRelease;
    modEnvelope.stage = kRelease;
    delayEnvelope.stage = kRelease;
  }

  // The volume envelope weighted by velocity according to its sensitivity.
  double VolumeOutput() const { return ((velocity - 1.0) * paramValues[kVolEnvV] + 1.0) * volumeEnvelope.value; }

  bool IsReleased() const { return volumeEnvelope.stage == kRelease || volumeEnvelope.stage == kIdle; }

  // The per-voice values derived from the tuning parameters.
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
  void SetOsc1Split(double split) { SplitDetunes(split, osc1Detune, osc1SplitDetune); }
  void SetOsc2Split(double split) { SplitDetunes(split, osc2Detune, osc2SplitDetune); }
  // An oscillator's detune factor and its split copy's for a split amount.
  static void SplitDetunes(double split, double& detune, double& splitDetune)
  {
    const double d = split + 1.0;
    detune = d;
    splitDetune = 1.0 / d;
  }

private:
  double ProcessSounding(double dt, double vibrato, double drift);
};

inline double Voice::ProcessSounding(double dt, double vibrato, double drift)
{
  const double* const P = paramValues;

  volumeEnvelope.Update(dt, P[kVolEnvA], P[kVolEnvD], P[kVolEnvS], P[kVolEnvR]);
  modEnvelope.Update(dt, P[kModEnvA], P[kModEnvD], P[kModEnvS], P[kModEnvR]);
  delayEnvelope.Update(dt, P[kVibratoDelay], 0.5, 1.0, 0.5);

  const double volOut = VolumeOutput();
  const double modOut = ((velocity - 1.0) * P[kModEnvV] + 1.0) * modEnvelope.value;

  // Idle: nothing glides, smooths or advances until the voice sounds again.
  if (volOut == 0.0 && filterLow == 0.0)
    return 0.0;

  const double vib = vibrato * delayEnvelope.value;

  frequency = EngineMath::OnePoleStep(frequency, targetFrequency, P[kGlideSpeed], dt);

  // Noise has no split copy.
  const double target1 = (P[kOsc1Split] != 0.0 && osc1Split.waveform != kNoise) ? 1.0 : 0.0;
  osc1SplitMix = EngineMath::OnePoleStep(osc1SplitMix, target1, 100.0, dt);
  const double target2 = (P[kOsc2Split] != 0.0 && osc2Split.waveform != kNoise) ? 1.0 : 0.0;
  osc2SplitMix = EngineMath::OnePoleStep(osc2SplitMix, target2, 100.0, dt);

  const double k = 1.0 + drift;
  double f1 = frequency * osc1Ratio * pitchBend * k;
  double f2 = frequency * osc2Ratio * pitchBend * k;

  // A negative amount takes both oscillators, a positive one oscillator 2 only.
  const double a = P[kVibratoAmount];
  const double w = std::fabs(a) * vib + 1.0;
  if (a < 0.0)
    f1 = f1 * w;
  f2 = w * f2;

  const int32_t fmMode = static_cast<int32_t>(P[kFmMode]);
  if (fmMode == kFmOsc1 || fmMode == kFmOsc2)
  {
    const double depth =
        P[kFmFine] + P[kFmCoarse] + volOut * P[kVolEnvFm] + modOut * P[kModEnvFm] + vib * P[kVibratoFm];
    const double s = fmOscillator.Process(dt, f1);
    const double r = EngineMath::SemitonePower(s * depth);
    if (fmMode == kFmOsc1)
      f1 = f1 * r;
    else
      f2 = f2 * r;
  }

  const double m = P[kOscMix]; // share of oscillator 2
  double out = 0.0;
  if (m < 0.99)
  {
    double x = osc1.Process(dt, f1 * osc1Detune);
    if (osc1SplitMix > 0.01)
      x = x + osc1Split.Process(dt, f1 * osc1SplitDetune) * osc1SplitMix;
    out = std::sqrt(1.0 - m) * x;
  }
  if (m > 0.01)
  {
    double y = osc2.Process(dt, f2 * osc2Detune);
    if (osc2SplitMix > 0.01)
      y = y + osc2Split.Process(dt, f2 * osc2SplitDetune) * osc2SplitMix;
    out = out + std::sqrt(m) * y;
  }

  out = out * volOut;

  const double filterTarget = P[kFilterEnabled] != 0.0 ? 1.0 : 0.0;
  filterMix = EngineMath::OnePoleStep(filterMix, filterTarget, 100.0, dt);
  if (filterMix <= 0.01)
    return out; // bypassed: the filter states stand still

  const double c = k * P[kFilterCutoff] + volOut * P[kVolEnvCutoff] + modOut * P[kModEnvCutoff] +
                   vib * P[kVibratoCutoff] + P[kFilterKeyTrack] * frequency * pitchBend;

  const auto [g, q] = EngineMath::FilterCoefficient(c, dt, P[kFilterResonance]);

  filterBand = (out - ((1.0 - q) * filterBand + filterLow)) * g + filterBand;
  const double y = (filterBand * g + filterLow) * 0.1;
  filterLow = 10.0 * y / (y * y * 0.28 + 1.0); // saturates at about +-9.45

  return (1.0 - filterMix) * out + filterLow * filterMix;
}

inline void Voice::Start()
{
  if (VolumeOutput() == 0.0)
  {
    // A silent voice starts afresh: phases, fades, envelope levels and the
    // smoothed switches. A sounding one only restarts its envelopes.
    Oscillator* const oscillators[] = {&fmOscillator, &osc1, &osc1Split, &osc2, &osc2Split};
    for (Oscillator* o : oscillators)
    {
      o->fading = false;
      o->fade = 1.0;
      o->phase = 0.0;
    }
    if (paramValues[kOsc1Split] < 0.0)
      osc1Split.phase = 0.33;
    if (paramValues[kOsc2Split] < 0.0)
      osc2Split.phase = 0.33;
    volumeEnvelope.value = 0.0;
    modEnvelope.value = 0.0;
    delayEnvelope.value = 0.0;
    osc1SplitMix = paramValues[kOsc1Split] != 0.0 ? 1.0 : 0.0;
    osc2SplitMix = paramValues[kOsc2Split] != 0.0 ? 1.0 : 0.0;
    filterMix = paramValues[kFilterEnabled] != 0.0 ? 1.0 : 0.0;
  }
  volumeEnvelope.stage = kAttack;
  modEnvelope.stage = kAttack;
  delayEnvelope.stage = kAttack;
}

} // namespace engine
