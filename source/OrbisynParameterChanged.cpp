#include <cmath>
#include <cstdint>

#include "Orbisyn.h"

// [under pluginLock] Keeps the working values, the per-voice tuning and the
// waveforms in step with one parameter, whatever changed it. The lock is taken
// again (it is re-entrant) so that a change never lands inside a block.
void Orbisyn::ParameterChanged(int paramIndex)
{
  ScopedLock lock(pluginLock);
  const Parameter* p = ParameterAt(paramIndex);
  if (!p)
    return;

  switch (paramIndex)
  {
  case kOscMix:
    oscMixTarget = (p->maximum + p->minimum) - p->value; // the render loop smooths toward it
    break;
  case kFilterCutoff:
    break; // the render loop smooths toward the parameter's value itself
  case kVolEnvA:
  case kVolEnvD:
  case kVolEnvR:
  case kModEnvA:
  case kModEnvD:
  case kModEnvR:
  case kVibratoDelay:
  case kGlideSpeed:
    // Times reversed into rates: a larger value is a slower stage.
    paramValues[paramIndex] = (p->maximum + p->minimum) - p->value;
    break;
  case kVibratoCutoff:
  {
    const double scaled = p->value * 0.000125;
    paramValues[paramIndex] = std::copysign(8000.0 * (scaled * scaled), p->value);
    break;
  }
  default:
    paramValues[paramIndex] = p->value;
    break;
  }

  switch (paramIndex)
  {
  case kOsc1Wave:
  {
    const uint32_t w = static_cast<uint32_t>(static_cast<int32_t>(paramValues[kOsc1Wave]));
    for (Voice& voice : voices)
      voice.SetOsc1Waveform(w);
    break;
  }
  case kOsc2Wave:
  {
    const uint32_t w = static_cast<uint32_t>(static_cast<int32_t>(paramValues[kOsc2Wave]));
    for (Voice& voice : voices)
      voice.SetOsc2Waveform(w);
    break;
  }
  case kOsc1Coarse:
  case kOsc1Fine:
  {
    const double r = std::pow(kSemitoneRatio, paramValues[kOsc1Fine] + paramValues[kOsc1Coarse]);
    for (Voice& voice : voices)
      voice.osc1Ratio = r;
    break;
  }
  case kOsc2Coarse:
  case kOsc2Fine:
  {
    const double r = std::pow(kSemitoneRatio, paramValues[kOsc2Fine] + paramValues[kOsc2Coarse]);
    for (Voice& voice : voices)
      voice.osc2Ratio = r;
    break;
  }
  case kOsc1Split:
    for (Voice& voice : voices)
      voice.SetOsc1Split(paramValues[kOsc1Split]);
    break;
  case kOsc2Split:
    for (Voice& voice : voices)
      voice.SetOsc2Split(paramValues[kOsc2Split]);
    break;
  case kVoiceMode:
    // Voice 0 plays on in the new mode; the others fade out.
    for (int k = 1; k < kNumVoices; ++k)
      voices[k].Release();
    break;
  default:
    break;
  }

  UpdateControlAvailability();
}
