#include "DemoPhrase.h"

#include <algorithm>
#include <cmath>

namespace
{

struct Note
{
  double startBeat;
  double lengthBeats;
  int key;
  int velocity;
};

// Chords under the melody (all on MIDI channel 1), one chord per bar, then a held C major
// chord. The melody's notes overlap their successors a little (legato and
// glide become audible in the mono modes), and its last note is held long
// enough to hear the release tail after it.
constexpr Note kPhrase[] = {
    // chords: C, A minor, F, G, then C held
    {0, 4, 48, 70},
    {0, 4, 52, 66},
    {0, 4, 55, 66},
    {4, 4, 45, 70},
    {4, 4, 48, 66},
    {4, 4, 52, 66},
    {8, 4, 41, 70},
    {8, 4, 45, 66},
    {8, 4, 48, 66},
    {12, 4, 43, 70},
    {12, 4, 47, 66},
    {12, 4, 50, 66},
    {16, 3, 48, 72},
    {16, 3, 52, 68},
    {16, 3, 55, 68},
    // melody
    {0, 1.1, 76, 100},
    {1, 1.1, 79, 92},
    {2, 1.0, 84, 110},
    {3, 1.25, 83, 96},
    {4, 1.5, 81, 104},
    {5.5, 0.5, 79, 84},
    {6, 1.1, 76, 96},
    {7, 1.0, 72, 88},
    {8, 0.5, 77, 100},
    {8.5, 0.5, 76, 90},
    {9, 0.5, 74, 92},
    {9.5, 0.6, 72, 86},
    {10, 2.0, 69, 108},
    {12, 1.1, 71, 98},
    {13, 1.1, 74, 94},
    {14, 1.0, 79, 112},
    {15, 1.2, 77, 90},
    {16, 3.0, 76, 104},
};

constexpr double kSecondsPerBeat = 0.5;

} // namespace

std::vector<ScheduledMidi> DemoPhrase(double sampleRate)
{
  std::vector<ScheduledMidi> events;
  auto at = [sampleRate](double beat)
  { return static_cast<int64_t>(std::llround(beat * kSecondsPerBeat * sampleRate)); };
  for (const Note& n : kPhrase)
  {
    ScheduledMidi on{at(n.startBeat), {0x90, static_cast<uint8_t>(n.key), static_cast<uint8_t>(n.velocity)}, 3};
    ScheduledMidi off{at(n.startBeat + n.lengthBeats), {0x80, static_cast<uint8_t>(n.key), 64}, 3};
    events.push_back(on);
    events.push_back(off);
  }
  // At one sample a note-off goes first, so a repeated key is released before
  // it is struck again.
  std::stable_sort(events.begin(), events.end(),
                   [](const ScheduledMidi& a, const ScheduledMidi& b)
                   {
                     if (a.frame != b.frame)
                       return a.frame < b.frame;
                     return (a.data[0] & 0xF0) == 0x80 && (b.data[0] & 0xF0) == 0x90;
                   });
  return events;
}
