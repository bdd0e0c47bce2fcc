// Orbisyn.clap's audio thread allocates nothing: blocks with notes in both
// dialects, MIDI, parameter changes that split them and the editor's output
// events, rendered on a thread whose every allocation is counted, and an
// extension looked up there.
//
// Every allocation of the module goes through this program's operator new on
// Linux. A statically linked Windows module keeps its own, and the sanitizer
// runtimes bring theirs, so there the test has nothing to count with.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "ClapTestHost.h"
#include "EditorProbe.h"
#include "ParameterIds.h"
#include "support/CountedAllocations.h"

namespace
{
constexpr uint32_t kBlock = 256;

TEST(ClapAudioThread, AllocatesNothing)
{
#ifndef ORBISYN_COUNTS_ALLOCATIONS
  GTEST_SKIP() << "this build's allocations cannot be counted (a Windows module or a sanitizer's own operator new)";
#else
  clapt::ClapModule module(ORBISYN_CLAP_PATH);
  ASSERT_TRUE(module.Loaded());
  clapt::ClapInstance plugin(module, "com.tamberlund.orbisyn");
  ASSERT_NE(plugin.Plugin(), nullptr);
  ASSERT_TRUE(plugin.Activate(48000.0, kBlock));

  clapt::EventList on, off;
  for (uint32_t i = 0; i < 8; ++i)
  {
    on.NoteOn(i * 8, static_cast<int16_t>(48 + i), 0.8);
    on.Midi(i * 8 + 1, 0x90, static_cast<uint8_t>(60 + i), 100);
    off.NoteOff(i, static_cast<int16_t>(48 + i));
    off.Midi(i + 20, 0x80, static_cast<uint8_t>(60 + i), 0);
  }
  on.Param(17, kFilterCutoff, 0.3);
  on.Param(99, kVoiceMode, 0.0);
  on.Param(200, kMasterVolume, 0.6);
  on.Midi(210, 0xE0, 0, 100);
  std::vector<double> left(kBlock), right(kBlock);
  std::vector<float> floatLeft(kBlock), floatRight(kBlock);
  auto play = [&](bool counted)
  {
    std::thread audio(
        [&]
        {
          countAllocations = counted;
          // Hosts may look an extension up from here too, by a name of any length.
          EXPECT_NE(plugin.Extension<clap_plugin_params_t>(CLAP_EXT_PARAMS), nullptr);
          EXPECT_NE(plugin.Extension<EditorProbeExtension>(kEditorProbeExtensionId), nullptr);
          plugin.ProcessDouble(kBlock, on, left, right);
          plugin.ProcessFloat(kBlock, off, floatLeft, floatRight);
          countAllocations = false;
        });
    audio.join();
  };
  play(false); // the held-note list reaches its size

  // An edit in the editor, whose gesture goes out with the counted blocks.
  const auto* probe = plugin.Extension<EditorProbeExtension>(kEditorProbeExtensionId);
  ASSERT_NE(probe, nullptr);
  EditorProbeControlState state{};
  state.index = 49;
  ASSERT_EQ(probe->probe(plugin.Plugin(), kProbeControlState, &state), 1);
  const int x = (state.left + state.right) / 2, y = (state.top + state.bottom) / 2;
  for (EditorProbeMouse event : {EditorProbeMouse{kProbeMouseDown, x, y, 0, 0, 0, 0, 0, 0},
                                 EditorProbeMouse{kProbeMouseDrag, x, y - 32, 0, -32, 0, 0, 0, 0},
                                 EditorProbeMouse{kProbeMouseUp, x, y - 32, 0, 0, 0, 0, 0, 0}})
    ASSERT_EQ(probe->probe(plugin.Plugin(), kProbeMouse, &event), 1);

  allocations = 0;
  play(true);
  EXPECT_EQ(allocations.load(), 0);
  EXPECT_EQ(plugin.TakeOutput().size(), 3u); // begin, value, end
#endif
}
} // namespace
