// The X11 editor window against a scripted surface, under a real X server.
// The test plays the host: it makes a top-level window on a connection of its
// own, opens the editor window in it and sends it events with XSendEvent, whose
// time stamps it chooses, so double clicks are told apart without waiting.

#include "EditorWindow.h"

// Before Xlib, whose macros (None, Bool) would clash with GoogleTest's names.
#include <gtest/gtest.h>

#include <atomic>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace framework;

namespace
{

constexpr int kWidth = 896;
constexpr int kHeight = 448;

// A pixel of the test pattern: every pixel different in a few bits of each channel.
uint32_t Pattern(int x, int y, uint32_t shade)
{
  return ((static_cast<uint32_t>(x) & 0xFF) << 16) | ((static_cast<uint32_t>(y) & 0xFF) << 8) | (shade & 0xFF);
}

// Records what the window calls, and opens the text entry on a right click as
// the editor core does.
class ScriptedSurface : public IEditorSurface
{
public:
  ScriptedSurface() : frame(static_cast<size_t>(kWidth) * kHeight), shown(frame.size()) { Paint(0x40); }

  int Width() const override { return kWidth; }
  int Height() const override { return kHeight; }
  int TimerIntervalMs() const override { return 8; }

  bool AnyDirty() const override
  {
    ++looks;
    std::lock_guard<std::mutex> guard(mutex);
    return dirty;
  }
  bool DrawDirty(int& x, int& y, int& w, int& h) override
  {
    ++looks;
    std::lock_guard<std::mutex> guard(mutex);
    if (!dirty)
      return false;
    dirty = false;
    shown = frame; // the window reads shown after this returns, on its own thread
    x = 0;
    y = 0;
    w = kWidth;
    h = kHeight;
    ++draws;
    changed.notify_all();
    return true;
  }
  void SetAllDirty() override
  {
    std::lock_guard<std::mutex> guard(mutex);
    dirty = true;
    ++allDirty;
    changed.notify_all();
  }
  const uint32_t* FrameBuffer() const override { return shown.data(); }

  void OnMouseDown(int x, int y, const MouseMods& mods) override
  {
    Record("down " + Where(x, y) + Mods(mods));
    if (mods.right && window)
      window->PromptForText(x - 20, y - 8, 40, 16, "1.00");
  }
  void OnMouseUp(int x, int y, const MouseMods& mods) override { Record("up " + Where(x, y) + Mods(mods)); }
  void OnMouseDrag(int x, int y, int dx, int dy, const MouseMods& mods) override
  {
    Record("drag " + Where(x, y) + " by " + Where(dx, dy) + Mods(mods));
  }
  void OnMouseDoubleClick(int x, int y, const MouseMods& mods) override
  {
    Record("double " + Where(x, y) + Mods(mods));
  }
  void OnMouseWheel(int x, int y, const MouseMods& mods, int delta) override
  {
    Record("wheel " + Where(x, y) + " " + std::to_string(delta) + Mods(mods));
  }
  void OnTextEntryDone(const char* text) override { Record(std::string("text ") + text); }

  // Repaints with another shade; the next draw shows it.
  void Paint(uint32_t shade)
  {
    std::lock_guard<std::mutex> guard(mutex);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        frame[static_cast<size_t>(y) * kWidth + x] = Pattern(x, y, shade);
  }

  std::vector<std::string> Events()
  {
    std::lock_guard<std::mutex> guard(mutex);
    return events;
  }
  // How often the window's timer asked about or for a redraw.
  mutable std::atomic<int> looks{0};

  int AllDirtyCount()
  {
    std::lock_guard<std::mutex> guard(mutex);
    return allDirty;
  }

  // Waits for a condition on the recorded state; false if it never comes.
  bool WaitFor(const std::function<bool()>& condition)
  {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), condition);
  }
  bool WaitForEvents(size_t count)
  {
    return WaitFor([&] { return events.size() >= count; });
  }

  EditorWindow* window = nullptr;
  std::vector<uint32_t> frame;
  std::vector<uint32_t> shown;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  bool dirty = false;
  int draws = 0;
  int allDirty = 0;

private:
  void Record(std::string text)
  {
    std::lock_guard<std::mutex> guard(mutex);
    events.push_back(std::move(text));
    changed.notify_all();
  }
  static std::string Where(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
  static std::string Mods(const MouseMods& mods)
  {
    std::string text;
    if (mods.left)
      text += " L";
    if (mods.right)
      text += " R";
    if (mods.shift)
      text += " S";
    if (mods.ctrl)
      text += " C";
    return text;
  }
};

class X11WindowTest : public testing::Test
{
protected:
  void SetUp() override
  {
    host = XOpenDisplay(nullptr);
    ASSERT_NE(host, nullptr) << "no X server on $DISPLAY";
    topLevel = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, kWidth, kHeight, 0, 0, 0);
    XMapWindow(host, topLevel);
    XSync(host, False);
  }

  void TearDown() override
  {
    if (!host)
      return;
    window.reset();
    if (topLevel)
      XDestroyWindow(host, topLevel);
    XCloseDisplay(host);
  }

  void OpenEditor()
  {
    window = EditorWindow::Open(surface, {ParentWindow::Kind::kX11Window, topLevel});
    ASSERT_NE(window, nullptr);
    surface.window = window.get();
    editor = ChildOf(topLevel);
    ASSERT_NE(editor, 0u);
  }

  Window ChildOf(Window parent)
  {
    Window root = 0, parentOut = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window child = 0;
    if (XQueryTree(host, parent, &root, &parentOut, &children, &count) && count > 0)
      child = children[count - 1];
    if (children)
      XFree(children);
    return child;
  }

  void SendButton(int type, unsigned int button, int x, int y, Time time, unsigned int state = 0)
  {
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.display = host;
    event.xbutton.window = editor;
    event.xbutton.root = DefaultRootWindow(host);
    event.xbutton.time = time;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.state = state;
    event.xbutton.button = button;
    event.xbutton.same_screen = True;
    XSendEvent(host, editor, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    // Synced, not just flushed: the server serves each connection in its own
    // time, and the window may be closed right after this.
    XSync(host, False);
  }

  void SendMotion(int x, int y, unsigned int state, Time time)
  {
    XEvent event{};
    event.xmotion.type = MotionNotify;
    event.xmotion.display = host;
    event.xmotion.window = editor;
    event.xmotion.root = DefaultRootWindow(host);
    event.xmotion.time = time;
    event.xmotion.x = x;
    event.xmotion.y = y;
    event.xmotion.state = state;
    event.xmotion.same_screen = True;
    XSendEvent(host, editor, False, ButtonMotionMask, &event);
    XSync(host, False);
  }

  void SendKey(Window target, KeySym keysym, unsigned int state = 0)
  {
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = host;
    event.xkey.window = target;
    event.xkey.root = DefaultRootWindow(host);
    event.xkey.time = CurrentTime;
    event.xkey.state = state;
    event.xkey.keycode = XKeysymToKeycode(host, keysym);
    event.xkey.same_screen = True;
    XSendEvent(host, target, False, KeyPressMask, &event);
    XSync(host, False);
  }

  // True once the editor window on screen shows the pattern in this shade.
  bool Shows(uint32_t shade)
  {
    for (int attempt = 0; attempt < 500; ++attempt)
    {
      if (ScreenMatches(shade))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  bool ScreenMatches(uint32_t shade)
  {
    XImage* shot = XGetImage(host, editor, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!shot)
      return false;
    bool same = true;
    for (int y = 0; y < kHeight && same; y += 7)
      for (int x = 0; x < kWidth && same; x += 5)
        same = (XGetPixel(shot, x, y) & 0xFFFFFF) == Pattern(x, y, shade);
    XDestroyImage(shot);
    return same;
  }

  ScriptedSurface surface;
  Display* host = nullptr;
  Window topLevel = 0;
  Window editor = 0;
  std::unique_ptr<EditorWindow> window;
};

TEST_F(X11WindowTest, OpensAChildOfTheHostWindowShowingTheFrameBuffer)
{
  OpenEditor();
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(host, editor, &attributes));
  EXPECT_EQ(attributes.width, kWidth);
  EXPECT_EQ(attributes.height, kHeight);
  EXPECT_EQ(attributes.map_state, IsViewable);
  EXPECT_TRUE(Shows(0x40));
}

TEST_F(X11WindowTest, RedrawsWhatTheSurfaceMarksDirtyAndRepaintsOnExpose)
{
  OpenEditor();
  ASSERT_TRUE(Shows(0x40));
  // The window asks for a full redraw when the server says it was exposed.
  const int before = surface.AllDirtyCount();
  XClearArea(host, editor, 10, 10, 50, 50, True);
  XFlush(host);
  EXPECT_TRUE(surface.WaitFor([&] { return surface.allDirty > before; }));

  // A change of the frame buffer reaches the screen at the next timer tick.
  ASSERT_TRUE(surface.WaitFor([&] { return !surface.dirty; }));
  surface.Paint(0xA0);
  surface.SetAllDirty();
  EXPECT_TRUE(Shows(0xA0));
}

TEST_F(X11WindowTest, StopsItsTimerWhileTheHostWindowIsHidden)
{
  OpenEditor();
  ASSERT_TRUE(Shows(0x40));
  XUnmapWindow(host, topLevel);
  XSync(host, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the unmap reaches the window
  const int before = surface.looks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(surface.looks.load(), before); // not a single tick while hidden

  // Shown again, it draws what changed meanwhile.
  surface.Paint(0xC0);
  surface.SetAllDirty();
  XMapWindow(host, topLevel);
  XSync(host, False);
  EXPECT_TRUE(Shows(0xC0));
}

TEST_F(X11WindowTest, TurnsPressMotionAndReleaseIntoDownDragAndUp)
{
  OpenEditor();
  SendButton(ButtonPress, Button1, 100, 200, 1000, ShiftMask);
  SendMotion(100, 190, Button1Mask | ShiftMask, 1010);
  SendMotion(103, 185, Button1Mask, 1020);
  SendMotion(103, 185, Button1Mask, 1025); // no movement, no drag
  SendMotion(120, 120, 0, 1030);           // no button held, no drag
  SendButton(ButtonRelease, Button1, 103, 185, 1040, Button1Mask);
  SendButton(ButtonPress, Button3, 50, 60, 5000, ControlMask);
  ASSERT_TRUE(surface.WaitForEvents(5));
  EXPECT_EQ(surface.Events(), (std::vector<std::string>{
                                  "down 100,200 L S",
                                  "drag 100,190 by 0,-10 L S",
                                  "drag 103,185 by 3,-5 L",
                                  "up 103,185 L",
                                  "down 50,60 R C",
                              }));
}

TEST_F(X11WindowTest, TellsADoubleClickByTimeDistanceAndButton)
{
  OpenEditor();
  SendButton(ButtonPress, Button1, 10, 10, 1000);
  SendButton(ButtonRelease, Button1, 10, 10, 1050);
  SendButton(ButtonPress, Button1, 12, 13, 1300); // 300 ms and 3 pixels later: double
  SendButton(ButtonRelease, Button1, 12, 13, 1350);
  SendButton(ButtonPress, Button1, 12, 13, 1400); // a third press is a new click
  SendButton(ButtonPress, Button1, 12, 13, 2000); // 600 ms later: too slow
  SendButton(ButtonPress, Button1, 30, 13, 2100); // too far
  SendButton(ButtonPress, Button3, 30, 13, 2200); // another button
  ASSERT_TRUE(surface.WaitForEvents(8));
  const std::vector<std::string> events = surface.Events();
  ASSERT_GE(events.size(), 8u);
  EXPECT_EQ(events[0], "down 10,10 L");
  EXPECT_EQ(events[1], "up 10,10 L");
  EXPECT_EQ(events[2], "double 12,13 L");
  EXPECT_EQ(events[3], "up 12,13 L");
  EXPECT_EQ(events[4], "down 12,13 L");
  EXPECT_EQ(events[5], "down 12,13 L");
  EXPECT_EQ(events[6], "down 30,13 L");
  EXPECT_EQ(events[7].rfind("down 30,13 R", 0), 0u);
}

TEST_F(X11WindowTest, GivesWheelButtonsAsNotchesAndIgnoresTheOthers)
{
  OpenEditor();
  SendButton(ButtonPress, 6, 5, 5, 100);
  SendButton(ButtonPress, 7, 5, 5, 110);
  SendButton(ButtonPress, Button2, 5, 5, 120);
  SendButton(ButtonPress, Button4, 40, 50, 130, ShiftMask);
  SendButton(ButtonRelease, Button4, 40, 50, 131);
  SendButton(ButtonPress, Button5, 40, 50, 140);
  ASSERT_TRUE(surface.WaitForEvents(2));
  EXPECT_EQ(surface.Events(), (std::vector<std::string>{"wheel 40,50 120 S", "wheel 40,50 -120"}));
}

TEST_F(X11WindowTest, TextEntryConfirmsWithEnterAndCancelsWithEscape)
{
  OpenEditor();
  SendButton(ButtonPress, Button3, 200, 100, 1000);
  ASSERT_TRUE(surface.WaitForEvents(1));
  Window entry = 0;
  for (int attempt = 0; attempt < 500 && !entry; ++attempt)
  {
    entry = ChildOf(editor);
    if (!entry)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(entry, 0u);
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(host, entry, &attributes));
  EXPECT_EQ(attributes.x, 180);
  EXPECT_EQ(attributes.y, 92);
  EXPECT_EQ(attributes.width, 40);
  EXPECT_EQ(attributes.height, 16);

  // The text shown at first is replaced by what is typed.
  SendKey(entry, XK_minus);
  SendKey(entry, XK_6);
  SendKey(entry, XK_5);
  SendKey(entry, XK_BackSpace);
  SendKey(entry, XK_period);
  SendKey(entry, XK_5);
  SendKey(entry, XK_Return);
  ASSERT_TRUE(surface.WaitForEvents(2));
  EXPECT_EQ(surface.Events().back(), "text -6.5");
  // The value comes before the entry's window is gone; the next entry is
  // looked for only once it is, or the old one could be found and then vanish.
  for (int attempt = 0; attempt < 500 && ChildOf(editor) != 0; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // Escape closes a second entry without a value.
  SendButton(ButtonPress, Button3, 200, 100, 5000);
  ASSERT_TRUE(surface.WaitForEvents(3));
  for (int attempt = 0; attempt < 500 && !(entry = ChildOf(editor)); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(entry, 0u);
  SendKey(entry, XK_7);
  SendKey(entry, XK_Escape);
  bool gone = false;
  for (int attempt = 0; attempt < 500 && !gone; ++attempt)
  {
    gone = ChildOf(editor) == 0;
    if (!gone)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(surface.Events().size(), 3u);

  // A click elsewhere in the editor closes a third one and is a click as well.
  SendButton(ButtonPress, Button3, 200, 100, 9000);
  ASSERT_TRUE(surface.WaitForEvents(4));
  for (int attempt = 0; attempt < 500 && !(entry = ChildOf(editor)); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(entry, 0u);
  SendKey(entry, XK_8);
  SendButton(ButtonPress, Button1, 400, 300, 9500);
  ASSERT_TRUE(surface.WaitForEvents(5));
  EXPECT_EQ(surface.Events().back(), "down 400,300 L");
  gone = false;
  for (int attempt = 0; attempt < 500 && !gone; ++attempt)
  {
    gone = ChildOf(editor) == 0;
    if (!gone)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(surface.Events().size(), 5u); // no value from the entry
}

TEST_F(X11WindowTest, ClosesCleanlyOpenAgainAndAfterTheHostDestroyedItsWindow)
{
  for (int round = 0; round < 20; ++round)
  {
    OpenEditor();
    if (round % 2)
      SendButton(ButtonPress, Button3, 100, 100, 1000u + round); // close with an entry open
    window.reset();
    EXPECT_EQ(ChildOf(topLevel), 0u) << "round " << round;
  }

  // A host may destroy its window before it closes the editor.
  OpenEditor();
  ASSERT_TRUE(Shows(0x40));
  XDestroyWindow(host, topLevel);
  XSync(host, False);
  topLevel = 0;
  surface.Paint(0x80);
  surface.SetAllDirty(); // a blit may be under way while the window is gone
  window.reset();        // must neither hang nor end the process
}

TEST_F(X11WindowTest, RefusesAParentThatIsNoWindow)
{
  EXPECT_EQ(EditorWindow::Open(surface, {ParentWindow::Kind::kX11Window, 0}), nullptr);
  EXPECT_EQ(EditorWindow::Open(surface, {ParentWindow::Kind::kX11Window, 0x7ffffff0}), nullptr);
  // A real window id tagged as another platform's handle is no parent here.
  EXPECT_EQ(EditorWindow::Open(surface, {ParentWindow::Kind::kWin32Window, topLevel}), nullptr);
  EXPECT_EQ(EditorWindow::Open(surface, {ParentWindow::Kind::kNone, topLevel}), nullptr);
  EXPECT_EQ(ChildOf(topLevel), 0u);
  // The host's own connection keeps working: our error handler did not leak into it.
  XWindowAttributes attributes;
  EXPECT_TRUE(XGetWindowAttributes(host, topLevel, &attributes));
}

} // namespace
