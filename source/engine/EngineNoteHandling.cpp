#include <cmath>

#include "engine/Engine.h"
#include "engine/EngineMath.h"

// Handles every queued message due at sampleIndex. When
// nothing is due this is one comparison.
void Engine::DispatchMidi(int sampleIndex)
{
  // Handling a message never touches the queue, so it is read in place.
  while (const MidiEvent* due = midiQueue.NextDue(sampleIndex))
  {
    HandleMidi(*due);
    midiQueue.PopFront();
  }
}

VoiceMode Engine::CurrentVoiceMode() const
{
  return static_cast<VoiceMode>(static_cast<int32_t>(paramValues[kVoiceMode]));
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
      for (Voice& voice : voices)
        voice.Release();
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
    Voice& voice = voices[0];
    voice.note = note;
    voice.targetFrequency = NoteFrequency(note);
    voice.velocity = velocity;
    voice.Start(); // frequency untouched: the pitch glides from where it is
  }
  else if (mode == kLegato)
  {
    Voice& voice = voices[0];
    voice.note = note;
    voice.targetFrequency = NoteFrequency(note);
    if (heldNotes.empty())
    {
      voice.velocity = velocity;
      voice.frequency = voice.targetFrequency;
      voice.Start();
    }
  }
  else
  {
    Voice& voice = ChooseVoice();
    voice.note = note;
    voice.velocity = velocity;
    voice.targetFrequency = NoteFrequency(note);
    voice.frequency = voice.targetFrequency;
    voice.Start();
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
    Voice& voice = voices[0];
    if (heldNotes.empty())
    {
      voice.Release();
    }
    else
    {
      // Glide back to the most recent key still held, without a restart.
      const int32_t last = heldNotes.back();
      voice.note = last;
      voice.targetFrequency = NoteFrequency(last);
    }
  }
  else
  {
    for (Voice& voice : voices)
      if (voice.note == note)
        voice.Release();
  }
}

void Engine::PitchBend(int data1, int data2)
{
  // -1 for both bytes 0, exactly 0 at (0, 64), 8191/8192 for both bytes 127.
  const double b = ((data2 - 64) * 128 + data1) * 0.0001220703125;
  const double factor = EngineMath::SemitonePower(2.0 * b);
  for (Voice& voice : voices)
    voice.pitchBend = factor;
}

// A free or releasing voice first, the quietest of them; otherwise the
// quietest of all. On equal loudness the lowest index wins.
Voice& Engine::ChooseVoice()
{
  Voice* best = &voices[0];
  for (int k = 1; k < kNumVoices; ++k)
  {
    Voice* c = &voices[k];
    if (c->IsReleased() != best->IsReleased())
    {
      if (c->IsReleased())
        best = c;
    }
    else if (best->VolumeOutput() > c->VolumeOutput())
    {
      best = c;
    }
  }
  return *best;
}
