// Orbisyn.clap's editor embedded in a window of the test's own, on an X
// server (Xvfb) or under wine on one: set_parent makes a child of the host's
// window, hide and show take it away and bring it back, destroy ends it from
// any state; on X11 a host with timer support drives the window from its timer.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#include "ClapTestHost.h"

namespace
{
constexpr const char* kId = "com.tamberlund.orbisyn";

const clapt::ClapModule& Module()
{
  static clapt::ClapModule module(ORBISYN_CLAP_PATH);
  return module;
}

#if defined(_WIN32)
constexpr const char* kApi = CLAP_WINDOW_API_WIN32;

// A top-level window of the host's own, of a plain class.
class HostWindow
{
public:
  HostWindow()
  {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ClapTestHostWindow";
    RegisterClassW(&windowClass);
    window = CreateWindowExW(0, L"ClapTestHostWindow", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900, 500,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~HostWindow()
  {
    if (window)
      DestroyWindow(window);
  }
  bool Ready() const { return window != nullptr; }
  clap_window_t Clap() const
  {
    clap_window_t w{};
    w.api = kApi;
    w.win32 = window;
    return w;
  }
  // The host window's children and the client size of the first.
  int Children(unsigned* width = nullptr, unsigned* height = nullptr)
  {
    Pump();
    int count = 0;
    HWND first = nullptr;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT), ++count)
      if (!first)
        first = child;
    if (first && width && height)
    {
      RECT r{};
      GetClientRect(first, &r);
      *width = static_cast<unsigned>(r.right - r.left);
      *height = static_cast<unsigned>(r.bottom - r.top);
    }
    return count;
  }
  void Pump()
  {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

private:
  HWND window = nullptr;
};
#else
constexpr const char* kApi = CLAP_WINDOW_API_X11;

// A top-level window of the host's own on the X server $DISPLAY names.
class HostWindow
{
public:
  HostWindow()
  {
    display = XOpenDisplay(nullptr);
    if (!display)
      return;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 500, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
  }
  ~HostWindow()
  {
    if (display)
    {
      XDestroyWindow(display, window);
      XCloseDisplay(display);
    }
  }
  bool Ready() const { return display != nullptr; }
  clap_window_t Clap() const
  {
    clap_window_t w{};
    w.api = kApi;
    w.x11 = window;
    return w;
  }
  // The host window's children and the size of the first.
  int Children(unsigned* width = nullptr, unsigned* height = nullptr)
  {
    XSync(display, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
      return -1;
    if (count > 0 && width && height)
    {
      XWindowAttributes attributes{};
      XGetWindowAttributes(display, children[0], &attributes);
      *width = static_cast<unsigned>(attributes.width);
      *height = static_cast<unsigned>(attributes.height);
    }
    if (children)
      XFree(children);
    return static_cast<int>(count);
  }
  // One pixel of the editor, as 0xRRGGBB.
  unsigned long EditorPixel(int x, int y)
  {
    XSync(display, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count) || count == 0)
      return ~0ul;
    XImage* image = XGetImage(display, children[0], x, y, 1, 1, AllPlanes, ZPixmap);
    XFree(children);
    if (!image)
      return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

private:
  Display* display = nullptr;
  Window window = 0;
};
#endif

class ClapWindow : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(host.Ready()) << "no display";
    ASSERT_TRUE(Module().Loaded());
  }

  HostWindow host;
};

TEST_F(ClapWindow, IsAChildOfTheHostsWindowThatHideShowAndDestroyTakeAndGive)
{
  clapt::ClapInstance plugin(Module(), kId);
  ASSERT_NE(plugin.Plugin(), nullptr);
  const auto* gui = plugin.Extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
  ASSERT_NE(gui, nullptr);
  const clap_plugin_t* p = plugin.Plugin();
  ASSERT_TRUE(gui->create(p, kApi, false));
  EXPECT_EQ(host.Children(), 0);
  const clap_window_t window = host.Clap();
  ASSERT_TRUE(gui->set_parent(p, &window));
  unsigned w = 0, h = 0;
  EXPECT_EQ(host.Children(&w, &h), 1);
  EXPECT_EQ(w, 896u);
  EXPECT_EQ(h, 448u);
  EXPECT_TRUE(gui->show(p));
  EXPECT_EQ(host.Children(), 1);
  EXPECT_TRUE(gui->hide(p));
  EXPECT_EQ(host.Children(), 0);
  EXPECT_TRUE(gui->show(p));
  EXPECT_EQ(host.Children(), 1);
  gui->destroy(p);
  EXPECT_EQ(host.Children(), 0);

  // A window the host destroys first; then the instance goes with its editor open.
  ASSERT_TRUE(gui->create(p, kApi, false));
  ASSERT_TRUE(gui->set_parent(p, &window));
  EXPECT_EQ(host.Children(), 1);
}

#if !defined(_WIN32)
TEST_F(ClapWindow, AHostsTimerDrivesTheWindowOnItsThread)
{
  clapt::ClapInstance plugin(Module(), kId, false, true);
  ASSERT_NE(plugin.Plugin(), nullptr);
  const auto* gui = plugin.Extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
  const clap_plugin_t* p = plugin.Plugin();
  ASSERT_TRUE(gui->create(p, kApi, false));
  EXPECT_TRUE(plugin.timers.empty());
  const clap_window_t window = host.Clap();
  ASSERT_TRUE(gui->set_parent(p, &window));
  ASSERT_EQ(plugin.timers.size(), 1u);
  EXPECT_EQ(plugin.timers[0].periodMs, 8u); // 120 frames a second

  // Nothing draws until the timer fires: there is no thread of the window's own.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const unsigned long background = 0x4D4D4D; // the left panel's grey at its top
  EXPECT_NE(host.EditorPixel(10, 10), background);
  plugin.FireTimers();
  EXPECT_EQ(host.EditorPixel(10, 10), background);

  // Hidden, the window and its timer go; shown, both come back.
  EXPECT_TRUE(gui->hide(p));
  EXPECT_TRUE(plugin.timers.empty());
  EXPECT_EQ(host.Children(), 0);
  EXPECT_TRUE(gui->show(p));
  EXPECT_EQ(plugin.timers.size(), 1u);
  plugin.FireTimers();
  EXPECT_EQ(host.EditorPixel(10, 10), background);
  gui->destroy(p);
  EXPECT_TRUE(plugin.timers.empty());
  EXPECT_EQ(host.Children(), 0);
}
#else
// A Win32 window runs on the host's own message loop: an offered timer is not taken.
TEST_F(ClapWindow, AWin32WindowNeedsNoTimerOfTheHost)
{
  clapt::ClapInstance plugin(Module(), kId, false, true);
  ASSERT_NE(plugin.Plugin(), nullptr);
  const auto* gui = plugin.Extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
  const clap_plugin_t* p = plugin.Plugin();
  ASSERT_TRUE(gui->create(p, kApi, false));
  const clap_window_t window = host.Clap();
  ASSERT_TRUE(gui->set_parent(p, &window));
  EXPECT_TRUE(plugin.timers.empty());
  EXPECT_EQ(host.Children(), 1);
  gui->destroy(p);
  EXPECT_EQ(host.Children(), 0);
}
#endif
} // namespace
