// The built plug-in with its editor open in a real X window: a host that ends
// the instance without closing the editor first, and one that opens and
// closes the editor many times while its audio thread renders.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "EditorProbe.h"
#include "TestSupport.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>

namespace
{

class HostWindow : public ::testing::Test
{
protected:
  void SetUp() override
  {
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X display";
    const int screen = DefaultScreen(display);
    parent = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 896, 448, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
  }
  void TearDown() override
  {
    if (display)
    {
      XDestroyWindow(display, parent);
      XCloseDisplay(display);
    }
  }

  intptr_t OpenEditor(test::LoadedPlugin& plugin)
  {
    return plugin.Dispatch(vst::kEffEditOpen, 0, reinterpret_cast<intptr_t>(display),
                           reinterpret_cast<void*>(static_cast<uintptr_t>(parent)));
  }

  Display* display = nullptr;
  Window parent = 0;
};

TEST_F(HostWindow, ClosingThePlugInWithTheEditorStillOpen)
{
  for (int round = 0; round < 10; ++round)
  {
    test::LoadedPlugin plugin;
    plugin.Prepare();
    ASSERT_EQ(OpenEditor(plugin), 1);
    plugin.SendMidi({{0x90, 60, 100, 0}});
    plugin.RenderFloat(512);
    // Let the window thread draw a few frames; then the instance goes
    // without an edit-close, when the plug-in goes out of scope.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

TEST_F(HostWindow, OpeningAndClosingWhileTheAudioThreadRenders)
{
  test::LoadedPlugin plugin;
  plugin.Prepare();
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio(
      [&]
      {
        while (!stop.load())
        {
          plugin.RenderFloat(256);
          ++blocks;
        }
      });
  for (int round = 0; round < 25; ++round)
  {
    ASSERT_EQ(OpenEditor(plugin), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    plugin.Dispatch(vst::kEffEditClose);
  }
  const int before = blocks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop.store(true);
  audio.join();
  EXPECT_GT(blocks.load(), before); // the audio thread was never held up for long
}

// A tool's probe from another thread while the host opens and closes the
// editor: the probe must never draw or route the mouse while a window thread
// does. ThreadSanitizer sees any overlap.
TEST_F(HostWindow, ProbingWhileTheEditorOpensAndCloses)
{
  test::LoadedPlugin plugin;
  plugin.Prepare();
  std::atomic<bool> stop{false};
  std::atomic<int> served{0};
  std::thread tool(
      [&]
      {
        EditorProbeMouse click{};
        click.kind = kProbeMouseDown;
        click.x = 100;
        click.y = 100;
        EditorProbeMouse release = click;
        release.kind = kProbeMouseUp;
        while (!stop.load())
        {
          EditorProbeFrame frame{};
          served += plugin.Dispatch(kEditorProbeOpcode, kEditorProbeId, kProbeRender, &frame) == 1;
          plugin.Dispatch(kEditorProbeOpcode, kEditorProbeId, kProbeMouse, &click);
          plugin.Dispatch(kEditorProbeOpcode, kEditorProbeId, kProbeMouse, &release);
        }
      });
  for (int round = 0; round < 20; ++round)
  {
    ASSERT_EQ(OpenEditor(plugin), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    plugin.Dispatch(vst::kEffEditClose);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  tool.join();
  EXPECT_GT(served.load(), 0); // while closed, the probe was served
}

} // namespace
