#pragma once

// A Standard MIDI File reader. It is small and written here on purpose: every
// length in the file is checked against the bytes that are really there before
// it is used, and the only packaged library for the format is unmaintained.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A malformed file; the message names the fault ("truncated track chunk").
class MidiFileError : public std::runtime_error
{
public:
  explicit MidiFileError(const std::string& message) : std::runtime_error(message) {}
};

// One channel message (note on/off, controller, pitch bend, ...).
struct MidiFileEvent
{
  uint64_t tick = 0;
  uint8_t data[3] = {};
  uint8_t size = 0; // 2 or 3
};

struct TempoChange
{
  uint64_t tick = 0;
  uint32_t microsecondsPerQuarter = 500000;
};

struct MidiSong
{
  int format = 0;
  int trackCount = 0;
  int ticksPerQuarter = 0;
  // Channel messages of all tracks merged by absolute tick; at one tick, the
  // order of the file is kept (track by track, event by event). In format 2
  // each track is a sequence of its own, placed after the one before it.
  std::vector<MidiFileEvent> events;
  // Tempo changes of all tracks by tick; the tempo before the first is 120 BPM.
  // In format 2 each sequence starts with a change back to 120 BPM.
  std::vector<TempoChange> tempoMap;
};

// The most channel messages and tempo changes the host takes from one file:
// far more than any song played by a synthesizer holds, and a refusal with a
// reason instead of gigabytes of events for a file made only of note-ons.
constexpr size_t kMaxMidiEvents = size_t(1) << 22;

// Parses formats 0, 1 and 2 with a ticks-per-quarter division. Meta and sysex
// events are skipped except tempo changes. Throws MidiFileError, also for a
// file with more than kMaxMidiEvents events.
MidiSong ParseMidiFile(const std::vector<uint8_t>& bytes);

// Reads and parses a file; errors name the file ("song.mid: truncated track chunk").
MidiSong ReadMidiFile(const std::string& path);

// A channel message at a sample position of the render.
struct ScheduledMidi
{
  int64_t frame = 0;
  uint8_t data[3] = {};
  uint8_t size = 0;
};

// Converts ticks to sample frames through the tempo map, exactly (no rounding
// accumulates over tempo changes). Throws MidiFileError when a position does
// not fit a 64-bit sample count.
std::vector<ScheduledMidi> ScheduleSong(const MidiSong& song, double sampleRate);
