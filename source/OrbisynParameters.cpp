/*
 * Gives the synth's parameters their names, defaults, ranges and, for some, units, then primes the
 * two values that the render loop smooths. The constructor runs this before the factory presets
 * and the editor are built. The limits are more than display bounds: ParameterChanged mirrors
 * several values as maximum + minimum - value, so moving a limit also changes what the engine
 * receives for an unchanged setting. The records exist beforehand and are filled in place, as the
 * engine already holds the address of the cutoff's value.
 */
#include "Orbisyn.h"

using framework::Parameter;

void Orbisyn::DefineParameters()
{
  ParameterAt(kOsc1Wave)->DefineEnumParameter("Oscillator 1 waveform", 2, 6);
  ParameterAt(kOsc1Coarse)->DefineIntParameter("Oscillator 1 coarse", 0, -24, 24, "semitones");
  // Added to the coarse value before the ratio is computed: coarse 7 with fine 0.5 tunes by 7.5
  // semitones, and the pair reaches 25 either way.
  ParameterAt(kOsc1Fine)->DefineDoubleParameter("Oscillator 1 fine", 0, -1, 1, 0.01, "semitones");
  ParameterAt(kOsc1Split)->DefineDoubleParameter("Oscillator 1 split", 0, -0.025, 0.025, 0.01);
  ParameterAt(kOsc2Wave)->DefineEnumParameter("Oscillator 2 waveform", 2, 6);
  ParameterAt(kOsc2Coarse)->DefineIntParameter("Oscillator 2 coarse", 0, -24, 24, "semitones");
  ParameterAt(kOsc2Fine)->DefineDoubleParameter("Oscillator 2 fine", 0, -1, 1, 0.01, "semitones");
  ParameterAt(kOsc2Split)->DefineDoubleParameter("Oscillator 2 split", 0, -0.025, 0.025, 0.01);
  ParameterAt(kOscMix)->DefineDoubleParameter("Oscillator mix", 1, 0, 1, 0.01);
  ParameterAt(kFmMode)->DefineEnumParameter("FM mode", 0, 3);
  ParameterAt(kFmCoarse)->DefineIntParameter("FM coarse", 0, 0, 48);
  ParameterAt(kFmFine)->DefineDoubleParameter("FM fine", 0, -1, 1, 0.01);
  ParameterAt(kFilterEnabled)->DefineBoolParameter("Filter enabled", false);
  ParameterAt(kFilterEnabled)->AddValueText(0, "off");
  ParameterAt(kFilterEnabled)->AddValueText(1, "on");
  ParameterAt(kFilterCutoff)->DefineDoubleParameter("Filter cutoff", 8000, 20, 8000, 0.01, "hz");
  ParameterAt(kFilterResonance)->DefineDoubleParameter("Filter resonance", 0, 0, 1, 0.01);
  ParameterAt(kFilterKeyTrack)->DefineDoubleParameter("Filter key tracking", 0, -1, 1, 0.01);
  // Attack, decay and release reach the engine mirrored: 0.5 becomes 1000.5 - 0.5 = 1000, the
  // fastest rate, and 1000 becomes 0.5, the slowest. Sustain and velocity pass unchanged.
  ParameterAt(kVolEnvA)->DefineDoubleParameter("Volume envelope attack", 0.5, 0.5, 1000, 0.01, "", 0.025);
  ParameterAt(kVolEnvD)->DefineDoubleParameter("Volume envelope decay", 998, 0.5, 1000, 0.01, "", 0.025);
  ParameterAt(kVolEnvS)->DefineDoubleParameter("Volume envelope sustain", 1, 0, 1, 0.01);
  ParameterAt(kVolEnvR)->DefineDoubleParameter("Volume envelope release", 925, 0.5, 1000, 0.01, "", 0.025);
  ParameterAt(kVolEnvV)->DefineDoubleParameter("Volume envelope velocity sensitivity", 0, 0, 1, 0.01);
  ParameterAt(kModEnvA)->DefineDoubleParameter("Modulation envelope attack", 998, 0.5, 1000, 0.01, "", 0.025);
  ParameterAt(kModEnvD)->DefineDoubleParameter("Modulation envelope decay", 998, 0.5, 1000, 0.01, "", 0.025);
  ParameterAt(kModEnvS)->DefineDoubleParameter("Modulation envelope sustain", 0.5, 0, 1, 0.01);
  ParameterAt(kModEnvR)->DefineDoubleParameter("Modulation envelope release", 998, 0.5, 1000, 0.01, "", 0.025);
  ParameterAt(kModEnvV)->DefineDoubleParameter("Modulation envelope velocity sensitivity", 0, 0, 1, 0.01);
  ParameterAt(kVibratoAmount)->DefineDoubleParameter("Vibrato amount", 0, -0.1, 0.1, 0.01);
  ParameterAt(kVibratoFrequency)->DefineDoubleParameter("Vibrato frequency", 4, 0.1, 10, 0.01, "", 2);
  ParameterAt(kVibratoDelay)->DefineDoubleParameter("Vibrato delay", 0.1, 0.1, 1000, 0.01, "", 0.001);
  ParameterAt(kVolEnvFm)->DefineDoubleParameter("Volume envelope to FM amount", 0, -24, 24, 0.01, "semitones");
  ParameterAt(kVolEnvCutoff)->DefineDoubleParameter("Volume envelope to filter cutoff", 0, -8000, 8000, 0.01, "hz");
  ParameterAt(kModEnvFm)->DefineDoubleParameter("Modulation envelope to FM amount", 0, -24, 24, 0.01, "semitones");
  ParameterAt(kModEnvCutoff)->DefineDoubleParameter("Modulation envelope to filter cutoff", 0, -8000, 8000, 0.01, "hz");
  ParameterAt(kVibratoFm)->DefineDoubleParameter("Vibrato to FM amount", 0, -24, 24, 0.01, "semitones");
  // The engine gets a signed square of this: 4000 becomes 8000 * 0.5 * 0.5 = 2000 and -4000
  // becomes -2000, which gives finer control near zero while both ends stay at 8000.
  ParameterAt(kVibratoCutoff)->DefineDoubleParameter("Vibrato to filter cutoff", 0, -8000, 8000, 0.01);
  ParameterAt(kVoiceMode)->DefineEnumParameter("Voice mode", 2, 3);
  // Mirrored within its own limits, so the default 1 becomes 1001 - 1 = 1000.
  ParameterAt(kGlideSpeed)->DefineDoubleParameter("Glide speed", 1, 1, 1000, 0.01, "", 0.1);
  ParameterAt(kMasterVolume)->DefineDoubleParameter("Master volume", 0.25, 0, 0.5, 0.01);

  // The two smoothed working values start where the defaults put them; the
  // render loop moves them from here on.
  const Parameter* mix = ParameterAt(kOscMix);
  // ParameterChanged sets only the mix target, so the working value is written here, mirrored the
  // same way: the default 1 gives (1 + 0) - 1 = 0.
  engine.SetWorkingValue(kOscMix, (mix->maximum + mix->minimum) - mix->value);
  // The cutoff is not mirrored; it starts at 8000, equal to the parameter it follows.
  engine.SetWorkingValue(kFilterCutoff, ParameterAt(kFilterCutoff)->value);
}
