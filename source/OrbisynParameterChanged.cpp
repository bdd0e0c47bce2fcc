#include <cmath>
#include <cstdint>

#include "Orbisyn.h"
#include "dsp/EngineMath.h"

using framework::Parameter;
using framework::ScopedLock;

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
    engine.SetOscMixTarget((p->maximum + p->minimum) - p->value); // the render loop smooths toward it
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
    engine.SetWorkingValue(paramIndex, (p->maximum + p->minimum) - p->value);
    break;
  case kVibratoCutoff:
  {
    const double scaled = p->value * 0.000125;
    engine.SetWorkingValue(paramIndex, std::copysign(8000.0 * (scaled * scaled), p->value));
    break;
  }
  default:
    engine.SetWorkingValue(paramIndex, p->value);
    break;
  }

  const double* const working = engine.ParamValues();
  switch (paramIndex)
  {
  case kOsc1Wave:
    engine.SetOsc1Waveform(static_cast<uint32_t>(static_cast<int32_t>(working[kOsc1Wave])));
    break;
  case kOsc2Wave:
    engine.SetOsc2Waveform(static_cast<uint32_t>(static_cast<int32_t>(working[kOsc2Wave])));
    break;
  case kOsc1Coarse:
  case kOsc1Fine:
    // In a change of every value the ratio the first of the pair would set
    // is set over by the second, with nothing in between that reads it.
    if (!NotifyingAllParameters() || paramIndex == kOsc1Fine)
      engine.SetOsc1Ratio(EngineMath::SemitonePower(working[kOsc1Fine] + working[kOsc1Coarse]));
    break;
  case kOsc2Coarse:
  case kOsc2Fine:
    if (!NotifyingAllParameters() || paramIndex == kOsc2Fine)
      engine.SetOsc2Ratio(EngineMath::SemitonePower(working[kOsc2Fine] + working[kOsc2Coarse]));
    break;
  case kOsc1Split:
    engine.SetOsc1Split(working[kOsc1Split]);
    break;
  case kOsc2Split:
    engine.SetOsc2Split(working[kOsc2Split]);
    break;
  case kVoiceMode:
    engine.ReleaseAllButFirstVoice();
    break;
  default:
    break;
  }

  // The rules read all values: in a change of every value they run once,
  // at the last, with the same outcome as after each.
  if (!NotifyingAllParameters() || paramIndex == NumParameters() - 1)
    UpdateControlAvailability();
}
