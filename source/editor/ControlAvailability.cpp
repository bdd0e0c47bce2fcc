#include "IGraphics.h"
#include "IPlugBase.h"
#include "OrbisynEditor.h"
#include "ParameterIds.h"
#include "engine/Oscillator.h"

using framework::IControl;
using framework::IGraphics;
using framework::IPlugBase;

// Greys out the controls that cannot be heard under the current settings.
// Reads the framework's plain values (not the working values, which lag behind
// for the smoothed mix) and compares them exactly, as they are stored.
void UpdateOrbisynControlAvailability(const IPlugBase& plug, IGraphics& editor)
{
  auto value = [&plug](int id) { return plug.ParameterAt(id)->value; };
  auto set = [&editor](int first, int last, bool disabled)
  {
    for (int i = first; i <= last; ++i)
      if (IControl* control = editor.GetControl(i))
        control->SetDisabled(disabled);
  };

  const double mix = value(kOscMix);
  const bool osc1Heard = mix > 0.0;
  const bool osc2Heard = mix < 1.0;
  constexpr int noise = engine::kNoise;
  const int wave1 = static_cast<int>(value(kOsc1Wave));
  const int wave2 = static_cast<int>(value(kOsc2Wave));
  const double fm = value(kFmMode);
  // The modulator runs at oscillator 1's frequency in both modes, so FM is
  // heard whenever the modulated oscillator is heard and is not noise.
  const bool fmActive = (osc1Heard && fm == 1.0 && wave1 != noise) || (fm == 2.0 && osc2Heard && wave2 != noise);
  const bool filterOff = value(kFilterEnabled) == 0.0;
  const bool modEnvIdle = value(kModEnvFm) == 0.0 && value(kModEnvCutoff) == 0.0;
  // A positive vibrato amount reaches oscillator 2 only, a negative one both.
  const double vibrato = value(kVibratoAmount);
  const bool vibratoIdle =
      value(kVibratoFm) == 0.0 && value(kVibratoCutoff) == 0.0 && (vibrato == 0.0 || (vibrato > 0.0 && !osc2Heard));

  set(1, 1, !osc1Heard);
  set(2, 3, (!osc1Heard || wave1 == noise) && !fmActive);
  set(4, 4, !osc1Heard || wave1 == noise);
  set(5, 5, !osc2Heard);
  set(6, 8, !osc2Heard || wave2 == noise);
  set(12, 13, !fmActive);
  set(41, 43, !fmActive);
  set(15, 17, filterOff);
  set(44, 46, filterOff);
  set(28, 37, modEnvIdle); // the modulation envelope's faders with their tracks
  set(39, 40, vibratoIdle);
  set(48, 48, value(kVoiceMode) == 0.0);
}
