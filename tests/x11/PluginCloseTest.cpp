// The built plug-in with its editor open in a real X window: a host that ends
// the instance without closing the editor first, and one that opens and
// closes the editor many times while its audio thread renders.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "EditorProbe.h"
#include "IGraphicsWin.h"
#include "Orbisyn.h"
#include "TestSupport.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>

using namespace framework;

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
          std::this_thread::sleep_for(std::chrono::microseconds(200));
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

// Closing while the audio thread renders back to back, with a drag's worth
// of mouse events queued: each would wait for pluginLock, which the audio
// thread hardly lets go of. The window must stop taking input once it is
// asked to quit instead of working through the whole queue first.
// A host whose automation callback, on the first call, waits until the test
// lets it go: the window thread is then stuck inside one drag, as behind a
// lock the audio thread hardly lets go of.
struct GatedHost
{
  static inline std::atomic<int> automations{0};
  static inline std::atomic<bool> holding{false};
  static inline std::atomic<bool> open{false};

  static intptr_t Callback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
  {
    if (opcode != vst::kHostAutomate)
      return 0;
    if (automations++ == 0)
    {
      holding = true;
      while (!open.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  }
};

// Closing while a drag's worth of mouse events is queued behind one that
// waits: the window must stop taking input once it is asked to quit instead
// of working through the whole queue first.
TEST_F(HostWindow, ClosingDropsQueuedInput)
{
  Orbisyn plug(&GatedHost::Callback);
  plug.OnHostOpen();
  vst::AEffect* effect = plug.Effect();
  ASSERT_EQ(effect->dispatcher(effect, vst::kEffEditOpen, 0, reinterpret_cast<intptr_t>(display),
                               reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), 0.0f),
            1);
  const IRect knob = plug.EditorWindow()->GetControl(49)->Rect(); // the master volume
  const int x = (knob.left + knob.right) / 2, y = (knob.top + knob.bottom) / 2;

  Window root = 0, parentOfParent = 0, *children = nullptr;
  unsigned int count = 0;
  ASSERT_TRUE(XQueryTree(display, parent, &root, &parentOfParent, &children, &count));
  ASSERT_EQ(count, 1u);
  const Window editor = children[0];
  XFree(children);

  auto send = [&](int type, int dy, unsigned int state)
  {
    XEvent event{};
    event.type = type;
    XButtonEvent& b = event.xbutton; // motion shares the layout up to state
    b.display = display;
    b.window = editor;
    b.root = root;
    b.x = x;
    b.y = y + dy;
    b.same_screen = True;
    b.state = state;
    if (type == MotionNotify)
      event.xmotion.is_hint = NotifyNormal;
    else
      b.button = Button1;
    XSendEvent(display, editor, False, 0, &event);
  };
  constexpr int kDrags = 400;
  send(ButtonPress, 0, 0);
  for (int i = 0; i < kDrags; ++i)
    send(MotionNotify, i % 2 == 0 ? -1 : 0, Button1Mask);
  XSync(display, False);
  for (int i = 0; i < 5000 && !GatedHost::holding.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(GatedHost::holding.load()) << "the drag never reached the host";

  std::thread closer([&] { effect->dispatcher(effect, vst::kEffEditClose, 0, 0, nullptr, 0.0f); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the window is told to quit
  GatedHost::open = true;
  closer.join();
  EXPECT_LT(GatedHost::automations.load(), kDrags / 2) << "the queue was worked through before the window closed";
}

} // namespace
