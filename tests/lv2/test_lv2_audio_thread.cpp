// The LV2 plug-in's run allocates nothing: runs with MIDI, control port
// changes (waveforms and voice mode among them) and a run longer than the
// host's largest block, on a thread whose every allocation is counted.
//
// Every allocation of the library goes through this program's operator new.
// The sanitizer runtimes bring their own, so there the test has nothing to
// count with.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "../support/CountedAllocations.h"
#include "Lv2TestHost.h"

namespace
{
TEST(Lv2AudioThread, RunAllocatesNothing)
{
#ifndef ORBISYN_COUNTS_ALLOCATIONS
  GTEST_SKIP() << "this build's allocations cannot be counted (a sanitizer's own operator new)";
#else
  lv2t::World world(ORBISYN_LV2_BUNDLE);
  lv2t::Instance plugin(world, world.Plugin("https://tamberlund.com/plugins/orbisyn"), 48000.0, 256);
  ASSERT_TRUE(plugin.Valid());
  plugin.Activate();

  std::vector<lv2t::MidiEvent> on, off;
  for (uint8_t i = 0; i < 8; ++i)
  {
    on.push_back({i * 8u, {0x90, static_cast<uint8_t>(48 + i), 100}, 3});
    off.push_back({i * 1u, {0x80, static_cast<uint8_t>(48 + i), 0}, 3});
  }
  on.push_back({210, {0xE0, 0, 100}, 3});
  off.push_back({9000, {0xB0, 123, 0}, 3});
  std::vector<float> left(20000), right(20000);
  float wave = 2.0f;
  // The ports are found before: a symbol's lookup is the host's own allocation.
  float& wavePort = plugin.Control("oscillator_1_waveform");
  float& modePort = plugin.Control("voice_mode");
  float& cutoffPort = plugin.Control("filter_cutoff");
  const std::vector<lv2t::MidiEvent> none;
  auto play = [&](bool counted)
  {
    std::thread audio(
        [&]
        {
          countAllocations = counted;
          wave = wave == 2.0f ? 4.0f : 2.0f;
          wavePort = wave;
          modePort = 0.0f;
          cutoffPort = 1000.0f + wave;
          plugin.Run(256, on, left, right);
          plugin.Run(0, none, left, right);
          plugin.Run(20000, off, left, right); // pieces of the buffers the plug-in has
          countAllocations = false;
        });
    audio.join();
  };
  play(false); // the held-note list reaches its size
  allocations = 0;
  play(true);
  EXPECT_EQ(allocations.load(), 0);
#endif
}
} // namespace
