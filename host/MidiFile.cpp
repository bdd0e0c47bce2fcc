/*
 * Turns the bytes of a Standard MIDI File into one tick-ordered list of channel messages with a
 * tempo map, and then into messages placed at sample frames. A cursor that checks its reads walks
 * the chunks, and each track chunk gets a cursor of its own whose events are appended to vectors
 * shared by the whole song. These are sorted once all tracks are in, and the scheduler relies on
 * that order, since it passes over events and tempo changes side by side just once.
 */
#include "MidiFile.h"

#include "FileBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace
{

constexpr uint32_t kDefaultTempo = 500000; // microseconds per quarter note, 120 BPM
// Four bytes of 7 payload bits hold at most 28 bits, so a quantity ends at 0x0FFFFFFF and cannot
// overflow the uint32_t it is built in.
constexpr int kMaxVlqBytes = 4;

// A cursor over one byte range; every read checks the bytes are there.
class Reader
{
public:
  Reader(const uint8_t* data, size_t size) : data(data), size(size) {}

  // pos never passes size, because each advance is checked first, so the subtraction cannot wrap.
  size_t Remaining() const { return size - pos; }
  bool AtEnd() const { return pos >= size; }

  uint8_t Byte(const char* what)
  {
    Need(1, what);
    return data[pos++];
  }
  uint8_t Peek(const char* what) const
  {
    if (pos >= size)
      throw MidiFileError(what);
    return data[pos];
  }
  uint32_t Big32(const char* what)
  {
    Need(4, what);
    const uint32_t v = (uint32_t(data[pos]) << 24) | (uint32_t(data[pos + 1]) << 16) | (uint32_t(data[pos + 2]) << 8) |
                       uint32_t(data[pos + 3]);
    pos += 4;
    return v;
  }
  uint16_t Big16(const char* what)
  {
    Need(2, what);
    const uint16_t v = static_cast<uint16_t>((data[pos] << 8) | data[pos + 1]);
    pos += 2;
    return v;
  }
  // A match leaves the cursor on the tag, so the caller skips the 4 bytes itself. Fewer than 4
  // bytes left is a mismatch, not an error.
  bool Tag(const char* tag) const { return Remaining() >= 4 && std::memcmp(data + pos, tag, 4) == 0; }
  // Takes seven bits per byte, highest group first, until a byte with a clear top bit: 0x81 0x48
  // gives (1 << 7) | 0x48 = 200.
  uint32_t VariableLength(const char* what)
  {
    uint32_t v = 0;
    for (int i = 0; i < kMaxVlqBytes; ++i)
    {
      const uint8_t b = Byte(what);
      v = (v << 7) | (b & 0x7Fu);
      if ((b & 0x80u) == 0)
        return v;
    }
    throw MidiFileError("variable-length quantity longer than 4 bytes");
  }
  // Compares in 64 bits before narrowing, so a huge length cannot shrink into one that fits.
  void Skip(uint64_t n, const char* what)
  {
    if (n > Remaining())
      throw MidiFileError(what);
    pos += static_cast<size_t>(n);
  }
  // Checks nothing: the caller compares the length it wants with Remaining() before reading
  // through the pointer.
  const uint8_t* Here() const { return data + pos; }

private:
  void Need(size_t n, const char* what) const
  {
    if (Remaining() < n)
      throw MidiFileError(what);
  }

  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

std::string TooManyEvents()
{
  return "more than " + std::to_string(kMaxMidiEvents) + " events, the most the host takes from one file";
}

// Program change (0xC0) and channel pressure (0xD0) carry one data byte, other channel messages
// two. The channel in the low nibble is masked off, so 0xC5 gives 1 and 0x93 gives 2. Only
// meaningful for 0x80 to 0xEF.
int ChannelDataBytes(uint8_t status)
{
  const uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Appends the track's events and tempo changes, their ticks counted from
// startTick; returns the tick where the track ends (its end-of-track event, or
// its last event when the chunk ends without one).
uint64_t ParseTrack(Reader track, int trackIndex, uint64_t startTick, std::vector<MidiFileEvent>& events,
                    std::vector<TempoChange>& tempos)
{
  const std::string truncated = "truncated event in track " + std::to_string(trackIndex + 1);
  const char* kTruncated = truncated.c_str();
  uint64_t tick = startTick;
  uint8_t runningStatus = 0;
  while (!track.AtEnd())
  {
    // Deltas of skipped meta and sysex events count too; without them every later event would come
    // too early.
    tick += track.VariableLength(kTruncated);
    // Only peeked at, because under running status this byte is already the first data byte: after
    // 90 3C 40, a delta followed by 3E 40 is another 0x90 message.
    uint8_t status = track.Peek(kTruncated);
    if (status & 0x80)
      track.Byte(kTruncated);
    else if (runningStatus != 0)
      status = runningStatus;
    else
      throw MidiFileError("data byte without a status byte in track " + std::to_string(trackIndex + 1));

    if (status == 0xFF)
    {
      runningStatus = 0; // meta and sysex events cancel running status
      const uint8_t type = track.Byte(kTruncated);
      const uint32_t length = track.VariableLength(kTruncated);
      // Must come before the tempo branch, which reads its three bytes through the unchecked
      // Here().
      if (length > track.Remaining())
        throw MidiFileError(kTruncated);
      if (type == 0x51)
      {
        if (length != 3)
          throw MidiFileError("tempo event of wrong length in track " + std::to_string(trackIndex + 1));
        const uint8_t* p = track.Here();
        // Big-endian 24 bits: 07 A1 20 is 0x07A120 = 500000 microseconds per quarter note.
        const uint32_t tempo = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
        if (tempo == 0)
          throw MidiFileError("tempo of zero in track " + std::to_string(trackIndex + 1));
        // The limit covers both lists together and all tracks so far, as the vectors belong to the
        // whole song.
        if (events.size() + tempos.size() >= kMaxMidiEvents)
          throw MidiFileError(TooManyEvents());
        tempos.push_back({tick, tempo});
      }
      track.Skip(length, kTruncated);
      if (type == 0x2F)
        return tick; // end of track: whatever follows in the chunk is ignored
    }
    else if (status == 0xF0 || status == 0xF7)
    {
      runningStatus = 0;
      const uint32_t length = track.VariableLength(kTruncated);
      track.Skip(length, kTruncated);
    }
    else if (status >= 0xF0)
    {
      // Statuses 0xF1 to 0xF6 and 0xF8 to 0xFE end up here. They have no length in the file, so
      // the start of the next event would be unknown.
      char text[64];
      std::snprintf(text, sizeof text, "unexpected status byte 0x%02X in track %d", status, trackIndex + 1);
      throw MidiFileError(text);
    }
    else
    {
      runningStatus = status;
      MidiFileEvent e{};
      e.tick = tick;
      e.data[0] = status;
      const int n = ChannelDataBytes(status);
      for (int i = 0; i < n; ++i)
      {
        const uint8_t b = track.Byte(kTruncated);
        if (b & 0x80)
          throw MidiFileError("status byte inside a channel message in track " + std::to_string(trackIndex + 1));
        e.data[1 + i] = b;
      }
      e.size = static_cast<uint8_t>(1 + n);
      if (events.size() + tempos.size() >= kMaxMidiEvents)
        throw MidiFileError(TooManyEvents());
      events.push_back(e);
    }
  }
  return tick;
}

} // namespace

MidiSong ParseMidiFile(const std::vector<uint8_t>& bytes)
{
  Reader file(bytes.data(), bytes.size());
  if (!file.Tag("MThd"))
    throw MidiFileError("not a Standard MIDI File (no MThd header)");
  file.Skip(4, "truncated header chunk");
  const uint32_t headerLength = file.Big32("truncated header chunk");
  if (headerLength < 6)
    throw MidiFileError("header chunk too short");
  if (headerLength > file.Remaining())
    throw MidiFileError("truncated header chunk");
  // A separate cursor for the header lets it be longer than the six bytes read below; the skip on
  // file passes over any extra ones.
  Reader header(file.Here(), headerLength);
  file.Skip(headerLength, "truncated header chunk");

  MidiSong song;
  song.format = header.Big16("truncated header chunk");
  const int declaredTracks = header.Big16("truncated header chunk");
  const uint16_t division = header.Big16("truncated header chunk");
  if (song.format > 2)
    throw MidiFileError("MIDI file format " + std::to_string(song.format) + " is not supported (only 0, 1 and 2)");
  // With bit 15 clear, the other 15 bits are ticks per quarter note, so ticksPerQuarter ends up
  // between 1 and 32767.
  if (division & 0x8000)
    throw MidiFileError("SMPTE time division is not supported");
  // ScheduleSong divides by this value.
  if (division == 0)
    throw MidiFileError("time division of zero ticks per quarter note");
  if (declaredTracks == 0)
    throw MidiFileError("no tracks");
  if (song.format == 0 && declaredTracks != 1)
    throw MidiFileError("format 0 file with more than one track");
  song.ticksPerQuarter = division;

  // Format 2 holds independent sequences, each with its own tempo: they play
  // one after another, each from where the one before ended, at 120 BPM until
  // it sets a tempo of its own. In formats 0 and 1 every track starts at 0.
  const bool sequences = song.format == 2;
  uint64_t sequenceStart = 0;
  int track = 0;
  // Only MTrk chunks count towards declaredTracks, and bytes after the last declared track are not
  // looked at.
  while (track < declaredTracks)
  {
    if (file.AtEnd())
      throw MidiFileError("missing track chunk (" + std::to_string(track) + " of " + std::to_string(declaredTracks) +
                          " found)");
    if (file.Remaining() < 8)
      throw MidiFileError("truncated chunk header");
    const bool isTrack = file.Tag("MTrk");
    file.Skip(4, "truncated chunk header");
    const uint32_t length = file.Big32("truncated chunk header");
    if (length > file.Remaining())
      throw MidiFileError(isTrack ? "truncated track chunk" : "truncated chunk");
    if (isTrack)
    {
      // Tracks are parsed in file order, each one's events in file order, so
      // a stable sort by tick alone merges them as MidiSong promises.
      if (sequences)
        song.tempoMap.push_back({sequenceStart, kDefaultTempo});
      // The cursor covers this chunk alone, so an event cannot run on into the next one. file
      // itself has not moved and skips the full chunk below, even when the track ended early.
      const uint64_t end =
          ParseTrack(Reader(file.Here(), length), track, sequences ? sequenceStart : 0, song.events, song.tempoMap);
      if (sequences)
        sequenceStart = end;
      ++track;
    }
    file.Skip(length, "truncated chunk"); // chunks of other kinds are skipped
  }
  song.trackCount = track;

  std::stable_sort(song.events.begin(), song.events.end(),
                   [](const MidiFileEvent& a, const MidiFileEvent& b) { return a.tick < b.tick; });
  // Stability matters here too: in format 2 the reset to 120 BPM and the sequence's own tempo can
  // share a tick. The reset was pushed first, and ScheduleSong lets the last change at a tick win.
  std::stable_sort(song.tempoMap.begin(), song.tempoMap.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  return song;
}

MidiSong ReadMidiFile(const std::string& path)
{
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFileBytes(path, kMaxMidiFileBytes, bytes, error))
    throw MidiFileError(path + ": " + error);
  try
  {
    return ParseMidiFile(bytes);
  }
  catch (const MidiFileError& e)
  {
    throw MidiFileError(path + ": " + e.what());
  }
  catch (const std::bad_alloc&)
  {
    throw MidiFileError(path + ": not enough memory for its events");
  }
}

std::vector<ScheduledMidi> ScheduleSong(const MidiSong& song, double sampleRate)
{
  // Time is kept exactly as a sum of ticks x tempo (microsecond-ticks) in 128
  // bits: ticks reach 2^64 and tempos 2^24, far beyond what doubles hold exactly.
  using Wide = unsigned __int128;
  // A frame is microsecond-ticks x rate / denominator. At 480 ticks per quarter, 500000
  // microseconds and 48000 Hz, tick 960 gives 960 x 500000 x 48000 / 480000000 = 48000, one
  // second.
  const Wide denominator = static_cast<Wide>(song.ticksPerQuarter) * 1000000u;
  const Wide rate = static_cast<Wide>(std::llround(sampleRate));
  const Wide kMaxFrame = static_cast<Wide>(std::numeric_limits<int64_t>::max() / 4);

  std::vector<ScheduledMidi> out;
  out.reserve(song.events.size());
  size_t nextTempo = 0;
  uint64_t segmentTick = 0; // tick where the current tempo began
  Wide segmentStart = 0;    // microsecond-ticks at segmentTick
  uint32_t tempo = kDefaultTempo;
  // Captures by reference, so it follows the segment as the loop moves on. tick must not lie
  // before segmentTick, or the unsigned difference wraps.
  auto timeAt = [&](uint64_t tick) { return segmentStart + static_cast<Wide>(tick - segmentTick) * tempo; };

  for (const MidiFileEvent& e : song.events)
  {
    // Includes changes at the event's own tick, so a tempo set together with a note is already in
    // force for it.
    while (nextTempo < song.tempoMap.size() && song.tempoMap[nextTempo].tick <= e.tick)
    {
      // Has to run before the next two lines, because timeAt still needs the old segmentTick and
      // tempo to measure the segment that ends here.
      segmentStart = timeAt(song.tempoMap[nextTempo].tick);
      segmentTick = song.tempoMap[nextTempo].tick;
      tempo = song.tempoMap[nextTempo].microsecondsPerQuarter;
      ++nextTempo;
    }
    // Adding half the denominator rounds to the nearest frame: 2.5 becomes 3, where plain integer
    // division would give 2.
    const Wide frame = (timeAt(e.tick) * rate + denominator / 2) / denominator;
    if (frame > kMaxFrame)
      throw MidiFileError("the song is too long to render");
    ScheduledMidi s;
    s.frame = static_cast<int64_t>(frame);
    std::memcpy(s.data, e.data, sizeof s.data);
    s.size = e.size;
    out.push_back(s);
  }
  return out;
}
