// The host's Standard MIDI File reader on small hand-built files.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MidiFile.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// SMF stores its lengths big-endian, so the most significant byte goes first: 256 becomes 0, 0, 1,
// 0.
Bytes Big32(uint32_t v)
{
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Builds the 14-byte header chunk. The stored length 6 covers the three 16-bit fields after it,
// each written high byte first, so a division of 480 ends the chunk with 0x01, 0xE0. Nothing is
// checked here, which lets the rejection cases ask for format 3, no tracks or a zero division.
Bytes Header(uint16_t format, uint16_t tracks, uint16_t division)
{
  Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  for (uint16_t v : {format, tracks, division})
  {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
  }
  return b;
}

// The length field is taken from the events given, so it is always right for them. Cases that need
// a wrong length spell out the chunk bytes by hand. No end-of-track event is added; a caller that
// wants one joins kEndOfTrack itself.
Bytes Track(const Bytes& events)
{
  Bytes b = {'M', 'T', 'r', 'k'};
  const Bytes length = Big32(static_cast<uint32_t>(events.size()));
  b.insert(b.end(), length.begin(), length.end());
  b.insert(b.end(), events.begin(), events.end());
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
  Bytes all;
  for (const Bytes& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Delta time 0, then meta event 0x2F with length 0.
const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// Format 1, 480 ticks per quarter: track 0 holds the tempo map (120 BPM, then
// 240 BPM from tick 960), track 1 the notes.
Bytes TempoChangeSong()
{
  // Delta times are variable-length quantities: seven bits a byte, high group first, with the top
  // bit set on all but the last byte. So 0x87 0x40 is 7 * 128 + 64 = 960 ticks. The three tempo
  // bytes are a plain big-endian number: 0x07A120 is 500000.
  const Bytes tempoTrack = Join({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},       // 500000 us per quarter
                                 {0x87, 0x40, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}, // +960: 250000 us
                                 kEndOfTrack});
  // 0x83 0x60 is 3 * 128 + 96 = 480 ticks, one quarter, so the last two deltas lead from 960 to
  // 1440 and 1920.
  const Bytes noteTrack = Join({{0x00, 0x90, 60, 100},      // tick 0
                                {0x87, 0x40, 0x80, 60, 0},  // tick 960
                                {0x83, 0x60, 0x90, 64, 90}, // tick 1440
                                {0x83, 0x60, 0x80, 64, 0},  // tick 1920
                                kEndOfTrack});
  return Join({Header(1, 2, 480), Track(tempoTrack), Track(noteTrack)});
}

// Keeps just the frame numbers, in the order ScheduleSong returns them, so a test can compare the
// whole timing with one list.
std::vector<int64_t> Frames(const MidiSong& song, double rate)
{
  std::vector<int64_t> frames;
  for (const ScheduledMidi& s : ScheduleSong(song, rate))
    frames.push_back(s.frame);
  return frames;
}

} // namespace

TEST(MidiFile, FormatZeroNotesAtDefaultTempo)
{
  // There is no tempo event here, so the timing below rests on the 120 BPM default. The delta 0x60
  // is 96 ticks, exactly one quarter at this division.
  const Bytes file = Join({Header(0, 1, 96), Track(Join({{0x00, 0x91, 60, 100}, {0x60, 0x81, 60, 64}, kEndOfTrack}))});
  const MidiSong song = ParseMidiFile(file);
  EXPECT_EQ(song.format, 0);
  EXPECT_EQ(song.ticksPerQuarter, 96);
  // ASSERT rather than EXPECT, for the lines below index into the vector. The end-of-track event
  // is not among the events.
  ASSERT_EQ(song.events.size(), 2u);
  EXPECT_EQ(song.events[0].data[0], 0x91);
  EXPECT_EQ(song.events[0].data[1], 60);
  EXPECT_EQ(song.events[0].data[2], 100);
  EXPECT_EQ(song.events[1].tick, 96u);
  // One quarter at 120 BPM is half a second.
  EXPECT_EQ(Frames(song, 44100.0), (std::vector<int64_t>{0, 22050}));
}

TEST(MidiFile, FormatOneFollowsTempoChangesOnTrackZero)
{
  const MidiSong song = ParseMidiFile(TempoChangeSong());
  EXPECT_EQ(song.trackCount, 2);
  // The tempo event at tick 0 takes the place of the default tempo; an extra default entry would
  // make three.
  ASSERT_EQ(song.tempoMap.size(), 2u);
  EXPECT_EQ(song.tempoMap[1].tick, 960u);
  EXPECT_EQ(song.tempoMap[1].microsecondsPerQuarter, 250000u);
  // 960 ticks at 0.5 s per quarter reach 1 s; later quarters last 0.25 s.
  EXPECT_EQ(Frames(song, 48000.0), (std::vector<int64_t>{0, 48000, 60000, 72000}));
}

// Format 2: each sequence starts where the one before ended (its end-of-track
// event, or its last event), at 120 BPM whatever tempo the one before set.
TEST(MidiFile, FormatTwoPlaysSequenceAfterSequence)
{
  // At 240 BPM a quarter of 480 ticks lasts 250 ms. The delta before the end-of-track event adds a
  // silent quarter, which must still push the next sequence back to 500 ms.
  const Bytes first = Join({{0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}, // 240 BPM
                            {0x00, 0x90, 60, 100},
                            {0x83, 0x60, 0x80, 60, 0},                           // tick 480
                            {0x83, 0x60, 0xFF, 0x2F, 0x00}});                    // ends at tick 960, 0.5 s
  // With no end-of-track event the sequence ends at its last event: 500 ms plus one quarter of 500
  // ms is 1000 ms, where the third begins.
  const Bytes second = Join({{0x00, 0x90, 62, 100}, {0x83, 0x60, 0x80, 62, 0}}); // tick 480, no end-of-track event
  const Bytes third = Join({{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40},          // 60 BPM
                            {0x00, 0x90, 64, 100},
                            {0x83, 0x60, 0x80, 64, 0},
                            kEndOfTrack});
  const MidiSong song = ParseMidiFile(Join({Header(2, 3, 480), Track(first), Track(second), Track(third)}));
  EXPECT_EQ(song.format, 2);
  EXPECT_EQ(song.trackCount, 3);
  // At 1000 frames a second: 0 and 250 ms at 240 BPM; the second from 500 ms
  // at 120 BPM, half a second long; the third from 1 s at 60 BPM.
  EXPECT_EQ(Frames(song, 1000.0), (std::vector<int64_t>{0, 250, 500, 1000, 1000, 2000}));
  const std::vector<ScheduledMidi> scheduled = ScheduleSong(song, 1000.0);
  // Entries 3 and 4 both fall on frame 1000, so the frame list alone could not show a swap of the
  // two.
  EXPECT_EQ(scheduled[3].data[1], 62); // at one tick, the earlier sequence's note-off first
  EXPECT_EQ(scheduled[4].data[1], 64);
}

TEST(MidiFile, TracksMergeByTickKeepingFileOrderAtOneTick)
{
  const Bytes a = Join({{0x00, 0x90, 60, 100}, {0x81, 0x70, 0x80, 60, 0}, kEndOfTrack});   // ticks 0, 240
  // 0x81 0x10 is 128 + 16 = 144 ticks, and 96 + 144 = 240, the same tick as the note-off in the
  // other track.
  const Bytes b = Join({{0x60, 0x91, 62, 100}, {0x81, 0x10, 0x92, 64, 100}, kEndOfTrack}); // ticks 96, 240
  const MidiSong song = ParseMidiFile(Join({Header(1, 2, 96), Track(a), Track(b)}));
  ASSERT_EQ(song.events.size(), 4u);
  // The last two share tick 240; the note-off comes first because its track stands first in the
  // file. A merge that did not keep the order of equal ticks could swap them.
  const uint8_t statuses[] = {0x90, 0x91, 0x80, 0x92};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(song.events[i].data[0], statuses[i]) << i;
}

TEST(MidiFile, RunningStatusAndSkippedMetaAndSysex)
{
  // Running status reuses the last channel status when an event starts with a data byte. The event
  // after the meta and sysex events carries its own status byte, since those end running status.
  const Bytes events = Join({
      {0x00, 0x90, 60, 100},                             // note on with status
      {0x10, 62, 90},                                    // running status: another note on
      {0x00, 0xC0, 5},                                   // program change: one data byte
      {0x00, 0x07},                                      // running status with one data byte
      {0x00, 0xFF, 0x01, 0x05, 'h', 'e', 'l', 'l', 'o'}, // text meta event
      {0x00, 0xF0, 0x03, 0x7E, 0x09, 0xF7},              // sysex
      {0x00, 0xF7, 0x02, 0x01, 0x02},                    // sysex continuation
      {0x10, 0xE0, 0x00, 0x40},                          // pitch bend
      {0x00, 0x90, 60, 0},                               // note on, velocity 0
      kEndOfTrack,
      {0x00, 0x90, 1, 1}, // after the end of track: ignored
  });
  const MidiSong song = ParseMidiFile(Join({Header(0, 1, 480), Track(events)}));
  // Four channel messages before the text event and two after it; the meta and sysex events leave
  // no entry.
  ASSERT_EQ(song.events.size(), 6u);
  EXPECT_EQ(song.events[1].data[0], 0x90);
  EXPECT_EQ(song.events[1].data[1], 62);
  EXPECT_EQ(song.events[1].tick, 16u);
  EXPECT_EQ(song.events[2].size, 2);
  // The event made under running status holds the full message, with the status byte filled in.
  EXPECT_EQ(song.events[3].data[0], 0xC0);
  EXPECT_EQ(song.events[3].data[1], 7);
  EXPECT_EQ(song.events[4].data[0], 0xE0);
  EXPECT_EQ(song.events[4].tick, 32u);
  EXPECT_EQ(song.events[5].data[2], 0);
}

TEST(MidiFile, ForeignChunksAreSkipped)
{
  // An unknown chunk with a correct length of 3, placed before the track. It must be stepped over
  // by that length and not counted as the one track the header declares.
  const Bytes foreign = {'X', 'F', 'I', 'H', 0, 0, 0, 3, 1, 2, 3};
  const MidiSong song =
      ParseMidiFile(Join({Header(0, 1, 480), foreign, Track(Join({{0x00, 0x90, 60, 100}, kEndOfTrack}))}));
  EXPECT_EQ(song.events.size(), 1u);
}

TEST(MidiFile, LongestDeltasAndSlowestTempoDoNotOverflow)
{
  // Four maximal deltas (2^28 - 1 ticks) at the slowest tempo, one tick per quarter.
  Bytes events = {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 4; ++i)
    events.insert(events.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100});
  const MidiSong song = ParseMidiFile(Join({Header(0, 1, 1), Track(events)}));
  const std::vector<int64_t> frames = Frames(song, 8000.0);
  ASSERT_EQ(frames.size(), 4u);
  // With one tick per quarter, the time in microseconds is simply ticks times tempo, about 2^54
  // here. Multiplied by the rate of 8000 it is about 1.4e20, past the 64-bit range of about
  // 1.8e19, so the expected value is worked out in 128 bits. Adding 500000 before dividing by
  // 1000000 rounds to the nearest frame; the result, about 1.4e14, fits int64_t again.
  const unsigned __int128 micro = static_cast<unsigned __int128>(4) * 0x0FFFFFFF * 0xFFFFFF;
  EXPECT_EQ(frames[3], static_cast<int64_t>((micro * 8000 + 500000) / 1000000));
}

struct BadFile
{
  // Also becomes the test's name, so two cases must still differ after punctuation and spaces turn
  // into underscores.
  const char* what;
  Bytes bytes;
  const char* message; // a part of the error text
};

class MidiFileRejects : public testing::TestWithParam<BadFile>
{
};

TEST_P(MidiFileRejects, WithAClearMessage)
{
  try
  {
    ParseMidiFile(GetParam().bytes);
    // Reached only if the parser returned normally. An exception of another type is not caught
    // below and fails the test as well.
    FAIL() << "accepted " << GetParam().what;
  }
  catch (const MidiFileError& e)
  {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// A track without an end-of-track event is accepted, so cases built on this note fail for the
// fault they name and not for a missing ending.
const Bytes kNote = {0x00, 0x90, 60, 100};

// Each case expects its own message, which shows that the intended check fired and not an earlier
// one. Some lengths: 0, 0, 1, 0 claims 256 bytes where four follow; 0x8F 0x7F claims 15 * 128 +
// 127 = 2047 where one follows. A length of 0xFFFFFFFF would wrap if added to a 32-bit position.
// In the five-byte quantity four bytes in a row have the continuation bit set. The division 0xE728
// has its top bit set, which marks SMPTE time.
INSTANTIATE_TEST_SUITE_P(
    Malformed, MidiFileRejects,
    testing::Values(
        BadFile{"empty", {}, "not a Standard MIDI File"},
        BadFile{"garbage", {'R', 'I', 'F', 'F', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "not a Standard MIDI File"},
        BadFile{"header cut", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, "truncated header chunk"},
        BadFile{"header too short", {'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 0, 0, 1}, "header chunk too short"},
        BadFile{"track length beyond the file", Join({Header(0, 1, 480), {'M', 'T', 'r', 'k', 0, 0, 1, 0}, kNote}),
                "truncated track chunk"},
        BadFile{"huge track length", Join({Header(0, 1, 480), {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF}, kNote}),
                "truncated track chunk"},
        BadFile{"missing track", Join({Header(1, 2, 480), Track(kNote)}), "missing track chunk"},
        BadFile{"chunk header cut", Join({Header(0, 1, 480), {'M', 'T', 'r'}}), "truncated chunk header"},
        BadFile{"five-byte quantity", Join({Header(0, 1, 480), Track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1})}),
                "longer than 4 bytes"},
        BadFile{"data without status", Join({Header(0, 1, 480), Track({0x00, 60, 100})}), "without a status byte"},
        BadFile{"running status after a meta event",
                Join({Header(0, 1, 480), Track({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x00, 0x00, 62, 100})}),
                "without a status byte"},
        BadFile{"message cut by the chunk end", Join({Header(0, 1, 480), Track({0x00, 0x90, 60})}), "truncated event"},
        BadFile{"meta length beyond the chunk", Join({Header(0, 1, 480), Track({0x00, 0xFF, 0x01, 0x7F, 'a'})}),
                "truncated event"},
        BadFile{"sysex length beyond the chunk", Join({Header(0, 1, 480), Track({0x00, 0xF0, 0x8F, 0x7F, 0x01})}),
                "truncated event"},
        BadFile{"tempo of wrong length", Join({Header(0, 1, 480), Track({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1})}),
                "tempo event of wrong length"},
        BadFile{"tempo of zero", Join({Header(0, 1, 480), Track({0x00, 0xFF, 0x51, 0x03, 0, 0, 0})}), "tempo of zero"},
        BadFile{"system message", Join({Header(0, 1, 480), Track({0x00, 0xF4, 0x00})}), "unexpected status byte 0xF4"},
        BadFile{"status inside a message", Join({Header(0, 1, 480), Track({0x00, 0x90, 60, 0x90})}),
                "status byte inside a channel message"},
        BadFile{"SMPTE division", Join({Header(0, 1, 0xE728), Track(kNote)}), "SMPTE"},
        BadFile{"zero division", Join({Header(0, 1, 0), Track(kNote)}), "time division of zero"},
        BadFile{"format 3", Join({Header(3, 1, 480), Track(kNote)}), "format 3"},
        BadFile{"format 0 with two tracks", Join({Header(0, 2, 480), Track(kNote), Track(kNote)}), "format 0"},
        BadFile{"no tracks", Header(1, 0, 480), "no tracks"}),
    [](const testing::TestParamInfo<BadFile>& info)
    {
      std::string name = info.param.what;
      // GoogleTest takes only letters, digits and underscores in parameter names: "five-byte
      // quantity" becomes "five_byte_quantity". The cast is needed because isalnum is undefined
      // for negative char values.
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return name;
    });

TEST(MidiFile, EveryTruncationOfAValidFileIsRejected)
{
  const Bytes whole = TempoChangeSong();
  ASSERT_NO_THROW(ParseMidiFile(whole));
  // Stops one byte short of the whole file. A cut inside a chunk leaves a length that claims more
  // than is there; a cut between chunks, after 14 or 41 bytes, leaves fewer tracks than the two
  // the header declares.
  for (size_t n = 0; n < whole.size(); ++n)
  {
    const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(ParseMidiFile(prefix), MidiFileError) << "prefix of " << n << " bytes";
  }
}

TEST(MidiFile, ReadingNamesTheFile)
{
  try
  {
    ReadMidiFile("no-such-song.mid");
    FAIL();
  }
  catch (const MidiFileError& e)
  {
    // rfind with position 0 can match only at the very start, so this tests for a prefix: the file
    // name must come first in the message.
    EXPECT_EQ(std::string(e.what()).rfind("no-such-song.mid: ", 0), 0u) << e.what();
  }
}
