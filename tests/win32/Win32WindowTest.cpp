// The Win32 editor window against a scripted surface. The test plays the host:
// it makes a top-level window, opens the editor window in it and posts it the
// messages Windows would, pumping its own message loop on the one thread that
// owns both windows, as a host's user-interface thread does.

#include "EditorWindow.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace framework;

namespace
{

constexpr int kWidth = 896;
constexpr int kHeight = 448;

uint32_t Pattern(int x, int y, uint32_t shade)
{
  return ((static_cast<uint32_t>(x) & 0xFF) << 16) | ((static_cast<uint32_t>(y) & 0xFF) << 8) | (shade & 0xFF);
}

// Records what the window calls, and opens the text entry on a right click as
// the editor core does. Everything runs on the test's thread.
class ScriptedSurface : public IEditorSurface
{
public:
  ScriptedSurface() : frame(static_cast<size_t>(kWidth) * kHeight) { Paint(0x40); }

  int Width() const override { return kWidth; }
  int Height() const override { return kHeight; }
  int TimerIntervalMs() const override { return 8; }

  bool DrawDirty(int& x, int& y, int& w, int& h) override
  {
    if (!dirty)
      return false;
    dirty = false;
    x = 0;
    y = 0;
    w = kWidth;
    h = kHeight;
    ++draws;
    return true;
  }
  void SetAllDirty() override { dirty = true; }
  const uint32_t* FrameBuffer() const override { return frame.data(); }

  void OnMouseDown(int x, int y, const MouseMods& mods) override
  {
    events.push_back("down " + Where(x, y) + Mods(mods));
    if (mods.right && window)
      window->PromptForText(x - 20, y - 8, 40, 16, "1.00");
  }
  void OnMouseUp(int x, int y, const MouseMods& mods) override { events.push_back("up " + Where(x, y) + Mods(mods)); }
  void OnMouseDrag(int x, int y, int dx, int dy, const MouseMods& mods) override
  {
    events.push_back("drag " + Where(x, y) + " by " + Where(dx, dy) + Mods(mods));
  }
  void OnMouseDoubleClick(int x, int y, const MouseMods& mods) override
  {
    events.push_back("double " + Where(x, y) + Mods(mods));
  }
  void OnMouseWheel(int x, int y, const MouseMods& mods, int delta) override
  {
    events.push_back("wheel " + Where(x, y) + " " + std::to_string(delta) + Mods(mods));
  }
  void OnTextEntryDone(const char* text) override { events.push_back(std::string("text ") + text); }

  void Paint(uint32_t shade)
  {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        frame[static_cast<size_t>(y) * kWidth + x] = Pattern(x, y, shade);
  }

  EditorWindow* window = nullptr;
  std::vector<uint32_t> frame;
  std::vector<std::string> events;
  bool dirty = false;
  int draws = 0;

private:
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

// What reaches the host's window: the keys the editor passes on.
std::vector<std::string> hostKeys;

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_KEYDOWN || message == WM_CHAR || message == WM_KEYUP)
  {
    const char* kind = message == WM_KEYDOWN ? "keydown " : message == WM_CHAR ? "char " : "keyup ";
    hostKeys.push_back(kind + std::to_string(wParam));
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LPARAM At(int x, int y)
{
  return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
}

HWND MakeHostWindow()
{
  RECT frame{0, 0, kWidth, kHeight};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  return CreateWindowExW(0, L"EditorTestHost", L"editor test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                         frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// One host window serves the tests that leave it standing: without a window
// manager, wine takes a while to make and to take down a top-level window.
HWND sharedHost = nullptr;

class Win32WindowTest : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"EditorTestHost";
    RegisterClassExW(&windowClass);
  }

  static void TearDownTestSuite()
  {
    if (sharedHost)
      DestroyWindow(sharedHost);
    sharedHost = nullptr;
  }

  void SetUp() override
  {
    hostKeys.clear();
    if (!sharedHost || !IsWindow(sharedHost))
      sharedHost = MakeHostWindow();
    topLevel = sharedHost;
    ASSERT_NE(topLevel, nullptr);
    SetFocus(topLevel);
    Pump(20);
  }

  void TearDown() override
  {
    window.reset();
    ReleaseCapture();
    Pump(10);
  }

  void OpenEditor()
  {
    window = EditorWindow::Open(surface, {ParentWindow::Kind::kWin32Window, reinterpret_cast<uintptr_t>(topLevel)});
    ASSERT_NE(window, nullptr);
    surface.window = window.get();
    editor = GetWindow(topLevel, GW_CHILD);
    ASSERT_NE(editor, nullptr);
    SetFocus(editor);
  }

  // Runs the message loop for ms milliseconds, or until done holds.
  static bool Pump(int ms, const std::function<bool()>& done = nullptr)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;)
    {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      if (done && done())
        return true;
      if (std::chrono::steady_clock::now() >= end)
        return !done;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
  }

  bool WaitForEvents(size_t count)
  {
    return Pump(5000, [&] { return surface.events.size() >= count; });
  }

  void Post(UINT message, WPARAM wParam, LPARAM lParam, HWND target = nullptr)
  {
    PostMessageW(target ? target : editor, message, wParam, lParam);
    Pump(0);
  }

  HWND Entry() const { return FindWindowExW(editor, nullptr, L"EDIT", nullptr); }

  std::wstring EntryText()
  {
    wchar_t text[128] = {};
    GetWindowTextW(Entry(), text, 128);
    return text;
  }

  // True once the editor window on screen shows the pattern in this shade.
  bool Shows(uint32_t shade)
  {
    return Pump(10000, [&] { return ScreenMatches(shade); });
  }

  bool ScreenMatches(uint32_t shade)
  {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP shot = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, shot);
    HDC screen = GetDC(editor);
    BitBlt(memory, 0, 0, kWidth, kHeight, screen, 0, 0, SRCCOPY);
    ReleaseDC(editor, screen);
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    bool same = true;
    for (int y = 0; y < kHeight && same; y += 7)
      for (int x = 0; x < kWidth && same; x += 5)
        same = (pixels[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF) == Pattern(x, y, shade);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(shot);
    return same;
  }

  ScriptedSurface surface;
  HWND topLevel = nullptr;
  HWND editor = nullptr;
  std::unique_ptr<EditorWindow> window;
};

TEST_F(Win32WindowTest, OpensAChildOfTheHostWindowShowingTheFrameBuffer)
{
  OpenEditor();
  RECT client;
  ASSERT_TRUE(GetClientRect(editor, &client));
  EXPECT_EQ(client.right, kWidth);
  EXPECT_EQ(client.bottom, kHeight);
  EXPECT_EQ(GetParent(editor), topLevel);
  EXPECT_TRUE(GetWindowLongW(editor, GWL_STYLE) & WS_CHILD);
  EXPECT_TRUE(IsWindowVisible(editor));
  EXPECT_TRUE(Shows(0x40));
}

TEST_F(Win32WindowTest, RedrawsWhatTheSurfaceMarksDirtyOnItsTimerAndRepaintsWhatIsShown)
{
  OpenEditor();
  ASSERT_TRUE(Shows(0x40));
  surface.Paint(0xA0);
  EXPECT_FALSE(Pump(100, [&] { return ScreenMatches(0xA0); })); // nothing marked dirty yet
  surface.SetAllDirty();
  EXPECT_TRUE(Shows(0xA0));

  // Exposing the window repaints the last picture without a redraw by the core.
  const int draws = surface.draws;
  InvalidateRect(editor, nullptr, FALSE);
  UpdateWindow(editor);
  EXPECT_TRUE(Shows(0xA0));
  EXPECT_EQ(surface.draws, draws);
}

TEST_F(Win32WindowTest, TurnsPressMotionAndReleaseIntoDownDragAndUpWithTheMouseCaptured)
{
  OpenEditor();
  Post(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, At(100, 200));
  EXPECT_EQ(GetCapture(), editor);
  Post(WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, At(100, 190));
  Post(WM_MOUSEMOVE, MK_LBUTTON, At(103, 185));
  Post(WM_MOUSEMOVE, MK_LBUTTON, At(103, 185)); // no movement, no drag
  Post(WM_MOUSEMOVE, MK_LBUTTON, At(103, -40)); // beyond the window while captured
  Post(WM_LBUTTONUP, 0, At(103, -40));
  EXPECT_EQ(GetCapture(), nullptr);
  Post(WM_MOUSEMOVE, 0, At(120, 120)); // no button held, no drag
  Post(WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, At(50, 60));
  ASSERT_TRUE(WaitForEvents(6));
  EXPECT_EQ(surface.events, (std::vector<std::string>{
                                "down 100,200 L S",
                                "drag 100,190 by 0,-10 L S",
                                "drag 103,185 by 3,-5 L",
                                "drag 103,-40 by 0,-225 L",
                                "up 103,-40 L",
                                "down 50,60 R C",
                            }));
}

TEST_F(Win32WindowTest, TellsADoubleClickByTheEditorsRule)
{
  OpenEditor();
  // Posted together, the presses are well within 400 ms of each other.
  Post(WM_LBUTTONDOWN, MK_LBUTTON, At(10, 10));
  Post(WM_LBUTTONUP, 0, At(10, 10));
  Post(WM_LBUTTONDOWN, MK_LBUTTON, At(12, 13));
  Post(WM_LBUTTONUP, 0, At(12, 13));
  Post(WM_LBUTTONDOWN, MK_LBUTTON, At(12, 13)); // a third press is a new click
  Post(WM_LBUTTONUP, 0, At(12, 13));
  Post(WM_LBUTTONDOWN, MK_LBUTTON, At(30, 13)); // too far
  Post(WM_LBUTTONUP, 0, At(30, 13));
  Post(WM_RBUTTONDOWN, MK_RBUTTON, At(30, 13)); // another button
  ASSERT_TRUE(WaitForEvents(9));
  const std::vector<std::string>& events = surface.events;
  ASSERT_GE(events.size(), 9u);
  EXPECT_EQ(events[0], "down 10,10 L");
  EXPECT_EQ(events[2], "double 12,13 L");
  EXPECT_EQ(events[3], "up 12,13 L");
  EXPECT_EQ(events[4], "down 12,13 L");
  EXPECT_EQ(events[6], "down 30,13 L");
  EXPECT_EQ(events[8], "down 30,13 R");
}

TEST_F(Win32WindowTest, GivesTheWheelInNotchesAtThePointerAndThePressToTheHost)
{
  OpenEditor();
  POINT point{40, 50};
  ClientToScreen(editor, &point);
  const LPARAM screen = At(point.x, point.y);
  Post(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, 120), screen);
  Post(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), screen);
  Post(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 30), screen); // a smooth wheel's part of a notch
  ASSERT_TRUE(WaitForEvents(3));
  EXPECT_EQ(surface.events, (std::vector<std::string>{"wheel 40,50 120 S", "wheel 40,50 -240", "wheel 40,50 30 C"}));

  // Keys are not the editor's: they reach the host's window, the character
  // that the message loop makes of a key-down included.
  Post(WM_KEYDOWN, 'A', 0);
  Post(WM_KEYUP, 'A', 0);
  Pump(50);
  EXPECT_EQ(hostKeys, (std::vector<std::string>{"keydown 65", "char 97", "keyup 65"}));
}

TEST_F(Win32WindowTest, LosingTheMouseMidDragEndsTheGesture)
{
  OpenEditor();
  Post(WM_LBUTTONDOWN, MK_LBUTTON, At(100, 100));
  Post(WM_MOUSEMOVE, MK_LBUTTON, At(100, 90));
  ASSERT_EQ(GetCapture(), editor);
  SetCapture(topLevel); // a dialog, say, takes the mouse
  Pump(20);
  ReleaseCapture();
  Post(WM_LBUTTONUP, 0, At(100, 80)); // no longer ours: already ended
  EXPECT_EQ(surface.events, (std::vector<std::string>{"down 100,100 L", "drag 100,90 by 0,-10 L", "up 100,90 L"}));
}

TEST_F(Win32WindowTest, TextEntryFollowsTheEditorsRulesInANativeField)
{
  OpenEditor();
  Post(WM_RBUTTONDOWN, MK_RBUTTON, At(200, 100));
  Post(WM_RBUTTONUP, 0, At(200, 100));
  ASSERT_TRUE(WaitForEvents(2));
  HWND entry = Entry();
  ASSERT_NE(entry, nullptr);
  RECT r;
  GetWindowRect(entry, &r);
  MapWindowPoints(nullptr, editor, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 180);
  EXPECT_EQ(r.top, 92);
  EXPECT_EQ(r.right - r.left, 40);
  EXPECT_EQ(r.bottom - r.top, 16);
  EXPECT_EQ(GetFocus(), entry);
  EXPECT_EQ(EntryText(), L"1.00");
  DWORD start = 1, end = 0;
  SendMessageW(entry, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 4u); // shown selected: the first key replaces it

  // Typed as Windows delivers it: key-downs, and characters for the printable
  // ones and for Backspace, which must not delete twice.
  for (const wchar_t c : std::wstring(L"-65"))
    Post(WM_CHAR, c, 0, entry);
  EXPECT_EQ(EntryText(), L"-65");
  Post(WM_KEYDOWN, VK_BACK, 0, entry);
  Post(WM_CHAR, 0x08, 0, entry);
  EXPECT_EQ(EntryText(), L"-6");
  Post(WM_KEYDOWN, VK_HOME, 0, entry); // moves no caret: nothing but the selection is the record's
  Post(WM_CHAR, '.', 0, entry);
  Post(WM_CHAR, '5', 0, entry);
  Post(WM_PASTE, 0, 0, entry); // the field's own editing never runs
  EXPECT_EQ(EntryText(), L"-6.5");
  Post(WM_KEYDOWN, VK_RETURN, 0, entry);
  Post(WM_CHAR, '\r', 0, entry);
  ASSERT_TRUE(WaitForEvents(3));
  EXPECT_EQ(surface.events.back(), "text -6.5");
  EXPECT_EQ(Entry(), nullptr);
  EXPECT_FALSE(IsWindow(entry));
  EXPECT_EQ(GetFocus(), editor); // the keyboard goes back where it was

  // Escape, the loss of the focus and a click elsewhere close the next ones
  // without a value; the click is a click as well. Each is opened apart from
  // the one before, or the two right clicks would make a double click.
  struct Closing
  {
    const char* how;
    std::function<void()> act;
  };
  int x = 200;
  const Closing closings[] = {
      {"escape", [&] { Post(WM_KEYDOWN, VK_ESCAPE, 0, Entry()); }},
      {"focus", [&] { SetFocus(topLevel); }},
      {"click", [&] { Post(WM_LBUTTONDOWN, MK_LBUTTON, At(400, 300)); }},
  };
  for (const Closing& closing : closings)
  {
    SetFocus(editor);
    const size_t before = surface.events.size();
    x += 60;
    Post(WM_RBUTTONDOWN, MK_RBUTTON, At(x, 100));
    Post(WM_RBUTTONUP, 0, At(x, 100));
    ASSERT_TRUE(WaitForEvents(before + 2)) << closing.how;
    ASSERT_NE(Entry(), nullptr) << closing.how;
    Post(WM_CHAR, '7', 0, Entry());
    closing.act();
    Pump(20);
    EXPECT_EQ(Entry(), nullptr) << closing.how;
    const std::vector<std::string> added(surface.events.begin() + static_cast<long>(before), surface.events.end());
    const std::string at = std::to_string(x) + ",100 R";
    std::vector<std::string> expected{"down " + at, "up " + at};
    if (std::string(closing.how) == "click")
      expected.push_back("down 400,300 L");
    EXPECT_EQ(added, expected) << closing.how;
  }
}

TEST_F(Win32WindowTest, ClosesCleanlyFromAnyStateAndOpensAgain)
{
  for (int round = 0; round < 12; ++round)
  {
    OpenEditor();
    if (round % 3 == 1)
      Post(WM_LBUTTONDOWN, MK_LBUTTON, At(100, 100)); // mid-drag, the mouse captured
    if (round % 3 == 2)
    {
      Post(WM_RBUTTONDOWN, MK_RBUTTON, At(100, 100)); // with the entry open and focused
      ASSERT_NE(Entry(), nullptr);
    }
    const size_t events = surface.events.size();
    window.reset();
    surface.window = nullptr;
    Pump(10);
    EXPECT_EQ(GetWindow(topLevel, GW_CHILD), nullptr) << "round " << round;
    EXPECT_NE(GetCapture(), editor) << "round " << round;
    EXPECT_EQ(surface.events.size(), events) << "the core ends what was held, not the window";
  }

  // A host may destroy its window, and the editor's with it, before it closes
  // the editor; mid-drag, and with a redraw due.
  topLevel = MakeHostWindow();
  ASSERT_NE(topLevel, nullptr);
  OpenEditor();
  Post(WM_LBUTTONDOWN, MK_LBUTTON, At(100, 100));
  const size_t events = surface.events.size();
  DestroyWindow(topLevel);
  topLevel = nullptr;
  surface.SetAllDirty();
  Pump(30);
  window.reset();
  EXPECT_EQ(surface.events.size(), events);
}

TEST_F(Win32WindowTest, RefusesAParentThatIsNoWindowOfThisSystem)
{
  const auto hwnd = reinterpret_cast<uintptr_t>(topLevel);
  EXPECT_EQ(EditorWindow::Open(surface, {ParentWindow::Kind::kWin32Window, 0}), nullptr);
  EXPECT_EQ(EditorWindow::Open(surface, {ParentWindow::Kind::kWin32Window, 0x7ffffff0}), nullptr);
  EXPECT_EQ(EditorWindow::Open(surface, {ParentWindow::Kind::kX11Window, hwnd}), nullptr);
  EXPECT_EQ(EditorWindow::Open(surface, {ParentWindow::Kind::kNone, hwnd}), nullptr);
  EXPECT_EQ(GetWindow(topLevel, GW_CHILD), nullptr);
  // What edit-open passes on Windows is an HWND.
  const ParentWindow parent{ParentWindow::Kind::kWin32Window, reinterpret_cast<uintptr_t>(topLevel)};
  EXPECT_EQ(parent.kind, ParentWindow::Kind::kWin32Window);
  EXPECT_EQ(parent.handle, hwnd);
}

} // namespace
