#pragma once

#include <vector>

#include "MidiFile.h"

// The phrase rendered when no MIDI file is given: four bars of a melody over
// chords at 120 BPM and a held final chord, about 10 seconds with its release.
std::vector<ScheduledMidi> DemoPhrase(double sampleRate);
