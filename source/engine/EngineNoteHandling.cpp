#include <cmath>

#include "dsp/EngineMath.h"
#include "engine/Engine.h"

namespace engine
{

// Handles every queued message due at sampleIndex. When
// nothing is due this is one comparison.
void Engine::DispatchMidi(int sampleIndex)
{
  // Handling a message never touches the queue, so it is read in place.
  while (const MidiEvent* due = midiQueue.NextDue(sampleIndex))
  {
    HandleMidi(*due);
    midiQueue.PopFront();
    st.Changed();
  }
}

VoiceMode Engine::CurrentVoiceMode() const
{
  return static_cast<VoiceMode>(static_cast<int32_t>(st.paramValues[kVoiceMode]));
}

void Engine::HandleMidi(const MidiEvent& event)
{
  // The channel (low nibble) is never looked at: all 16 act alike.
  const int kind = event.status >> 4;
  switch (kind)
  {
  case 8:
    NoteOff(event.data1);
    break;
  case 9:
  {
    const double v = EngineMath::PowFiveQuarters(event.data2 * 0.0078125);
    if (v == 0.0)
      NoteOff(event.data1);
    else
      NoteOn(event.data1, v);
    break;
  }
  case 11:
    if (event.data1 == 123) // All Notes Off; the held keys stay listed
      for (int k = 0; k < kNumVoices; ++k)
        st.voices.Release(k);
    break;
  case 14:
    PitchBend(event.data1, event.data2);
    break;
  default: // key pressure, program change, channel pressure
    break;
  }
}

void Engine::NoteOn(int note, double velocity)
{
  const VoiceMode mode = CurrentVoiceMode();
  if (mode == kMono)
  {
    st.voices.SetNote(0, note, NoteFrequency(note));
    st.voices.Start(0, st.paramValues, velocity, false); // the pitch glides from where it is
  }
  else if (mode == kLegato)
  {
    st.voices.SetNote(0, note, NoteFrequency(note));
    if (heldNotes.empty())
      st.voices.Start(0, st.paramValues, velocity, true);
  }
  else
  {
    const int k = ChooseVoice();
    st.voices.SetNote(k, note, NoteFrequency(note));
    st.voices.Start(k, st.paramValues, velocity, true);
  }

  // Last, so that the legato test above sees the keys held before this one.
  // A key pressed again and again without its note-off would grow the list
  // and every note-off's scan without end; at the limit the repeats are folded.
  if (heldNotes.size() >= static_cast<size_t>(kHeldNotesLimit))
    FoldRepeatedHeldNotes();
  heldNotes.push_back(note); // within the reserve: never allocates
}

// Keeps only the latest entry of each note number, in their order. Whether the
// list is empty and which entry is last after any later note-offs stay exactly
// as with the repeats, since a note-off removes every entry of its note.
void Engine::FoldRepeatedHeldNotes()
{
  bool seen[256] = {}; // note numbers come from one MIDI data byte
  size_t kept = heldNotes.size();
  for (size_t i = heldNotes.size(); i-- > 0;)
  {
    const int32_t note = heldNotes[i];
    bool& noted = seen[static_cast<uint8_t>(note)];
    if (!noted)
    {
      noted = true;
      heldNotes[--kept] = note;
    }
  }
  heldNotes.erase(heldNotes.begin(), heldNotes.begin() + static_cast<std::ptrdiff_t>(kept));
}

void Engine::NoteOff(int note)
{
  std::erase(heldNotes, note);

  const VoiceMode mode = CurrentVoiceMode();
  if (mode == kMono || mode == kLegato)
  {
    if (heldNotes.empty())
    {
      st.voices.Release(0);
    }
    else
    {
      // Glide back to the most recent key still held, without a restart.
      const int32_t last = heldNotes.back();
      st.voices.SetNote(0, last, NoteFrequency(last));
    }
  }
  else
  {
    for (int k = 0; k < kNumVoices; ++k)
      if (st.voices.note[k] == note)
        st.voices.Release(k);
  }
}

void Engine::PitchBend(int data1, int data2)
{
  // -1 for both bytes 0, exactly 0 at (0, 64), 8191/8192 for both bytes 127.
  const double b = ((data2 - 64) * 128 + data1) * 0.0001220703125;
  const double factor = EngineMath::SemitonePower(2.0 * b);
  st.voices.SetPitchBend(factor);
}

// A free or releasing voice first, the quietest of them; otherwise the
// quietest of all. On equal loudness the lowest index wins.
int Engine::ChooseVoice() const
{
  const double* const P = st.paramValues;
  int best = 0;
  for (int c = 1; c < kNumVoices; ++c)
  {
    if (st.voices.IsReleased(c) != st.voices.IsReleased(best))
    {
      if (st.voices.IsReleased(c))
        best = c;
    }
    else if (st.voices.VolumeOutput(best, P) > st.voices.VolumeOutput(c, P))
    {
      best = c;
    }
  }
  return best;
}

} // namespace engine
