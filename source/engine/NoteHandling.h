#pragma once

#include <cstdint>

#include "dsp/EngineMath.h"
#include "dsp/Pitch.h"

namespace engine
{

// How notes are given to the voices; the integer part of the voice mode
// parameter's working value.
enum VoiceMode : int32_t
{
  kPoly = 0,   // every note a voice of its own
  kMono = 1,   // voices[0], every note restarts it, the pitch always glides
  kLegato = 2, // voices[0], overlapping notes glide without a restart
};

// Frequency of a MIDI note by kSemitoneRatio, note 69 at 440 Hz.
inline double NoteFrequency(int32_t note)
{
  return 440.0 * EngineMath::SemitonePower(static_cast<double>(note - 69));
}

} // namespace engine
