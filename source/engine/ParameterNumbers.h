#pragma once

namespace engine
{

// The one numbering of Orbisyn's parameters, defined by the engine that reads
// their working values; the plug-in's identifiers are these numbers.
enum ParameterId : int
{
  kOsc1Wave = 0,
  kOsc1Coarse,
  kOsc1Fine,
  kOsc1Split,
  kOsc2Wave,
  kOsc2Coarse,
  kOsc2Fine,
  kOsc2Split,
  kOscMix,
  kFmMode,
  kFmCoarse,
  kFmFine,
  kFilterEnabled,
  kFilterCutoff,
  kFilterResonance,
  kFilterKeyTrack,
  kVolEnvA,
  kVolEnvD,
  kVolEnvS,
  kVolEnvR,
  kVolEnvV,
  kModEnvA,
  kModEnvD,
  kModEnvS,
  kModEnvR,
  kModEnvV,
  kVibratoAmount,
  kVibratoFrequency,
  kVibratoDelay,
  kVolEnvFm,
  kVolEnvCutoff,
  kModEnvFm,
  kModEnvCutoff,
  kVibratoFm,
  kVibratoCutoff,
  kVoiceMode,
  kGlideSpeed,
  kMasterVolume,
  kNumParameters // 38
};

static_assert(kNumParameters == 38, "Orbisyn has 38 parameters");

} // namespace engine
