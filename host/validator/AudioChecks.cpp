// Audio: rates and block sizes, many events in a block, parameter changes
// while notes play, and the probes outside the contract (a block larger than
// announced, a rate change while resumed).

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "CheckBodies.h"
#include "Fixtures.h"

namespace validator
{

// Each check prepares a host of its own, plays notes or events into it block by block, then calls
// ReportViolations and returns a short text. Random choices come from the caller's generator, so
// adding or reordering draws changes what a seed replays. AudioAtRate returns its check as a
// lambda holding the rate by value, so it can run after the call has returned.
CheckBody AudioAtRate(double rate)
{
  return [rate](std::mt19937& rng)
  {
    auto host = Prepared(rate, 1024);
    double peak = PlayNotes(*host, rng, 1.0, 64, 1024, false);
    if (host->CanProcessDouble())
      peak = std::max(peak, PlayNotes(*host, rng, 0.5, 64, 1024, true));
    ReportViolations(*host);
    char text[80];
    std::snprintf(text, sizeof text, "peak %.3f%s", peak, host->CanProcessDouble() ? ", float and double" : "");
    return std::string(text);
  };
}

std::string ParameterChangesWhileNotesPlay(std::mt19937& rng)
{
  auto host = Prepared(44100.0, 32);
  const double peak = PlayNotes(*host, rng, 1.0, 32, 32, false, 32);
  ReportViolations(*host);
  char text[48];
  std::snprintf(text, sizeof text, "peak %.3f", peak);
  return std::string(text);
}

std::string RateChangesWhileResumed(std::mt19937& rng)
{
  auto host = Prepared(44100.0, 512);
  Audio audio(*host, 512);
  EventList list;
  // Notes 48, 55, 62 and 69, with no note-off sent, so the rate changes below follow a held chord.
  for (int k = 0; k < 4; ++k)
    list.Add(0, 0x90, static_cast<uint8_t>(48 + 7 * k), 100);
  audio.Block(512, &list);
  for (double rate : {48000.0, 96000.0, 22050.0, 44100.0})
  {
    {
      // The scope ends before the blocks below, so only the rate change itself counts as
      // deliberate.
      PluginHost::Deliberately onPurpose(*host);
      host->SetSampleRate(rate);
    }
    for (int b = 0; b < 20; ++b)
      audio.Block(Uniform(rng, 1, 512));
  }
  ReportViolations(*host);
  return std::string("48, 96, 22.05 and 44.1 kHz while resumed");
}

std::string BlockTwiceAnnounced(std::mt19937& rng)
{
  auto host = Prepared(44100.0, 256);
  // Sized for the 512-frame blocks below, not for the 256 announced to the host.
  Audio audio(*host, 512);
  Notes notes;
  EventList list;
  notes.Next(rng, list, 512, 6);
  {
    PluginHost::Deliberately onPurpose(*host);
    audio.Block(512, &list);
    audio.Block(512);
  }
  audio.Block(256);
  ReportViolations(*host);
  return std::string("512 frames after a block size of 256");
}

std::string ManyEventsInOneBlock(std::mt19937& rng)
{
  auto host = Prepared(44100.0, 512);
  Audio audio(*host, 512);
  EventList list;
  std::vector<int32_t> frames;
  for (int i = 0; i < 5000; ++i)
    frames.push_back(Uniform(rng, 0, 511));
  // Frames are drawn at random, so sorting makes the list ascend in time.
  std::sort(frames.begin(), frames.end());
  for (int32_t f : frames)
  {
    // One draw in three gives a note-off, the rest note-ons.
    const uint8_t kind = Uniform(rng, 0, 2) == 0 ? 0x80 : 0x90;
    list.Add(f, static_cast<uint8_t>(kind | Uniform(rng, 0, 15)), static_cast<uint8_t>(Uniform(rng, 0, 127)),
             static_cast<uint8_t>(Uniform(rng, 0, 127)));
  }
  audio.Block(512, &list);
  for (int b = 0; b < 20; ++b)
    audio.Block(512);
  EventList off;
  off.Add(0, 0xB0, 123, 0);
  audio.Block(512, &off);
  ReportViolations(*host);
  // The 20 empty blocks and the one carrying controller 123.
  return std::string("and 21 blocks after");
}

} // namespace validator
