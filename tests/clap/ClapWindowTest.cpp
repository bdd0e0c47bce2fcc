// Orbisyn.clap's editor embedded in a window of the test's own on an X
// server (Xvfb): set_parent makes a child of the host's window, hide and
// show take it away and bring it back, destroy ends it from any state; a
// host with timer support drives the window from its timer.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ClapTestHost.h"

namespace
{
constexpr const char* kId = "com.tamberlund.orbisyn";

const clapt::ClapModule& Module()
{
  static clapt::ClapModule module(ORBISYN_CLAP_PATH);
  return module;
}

class ClapWindow : public ::testing::Test
{
protected:
  void SetUp() override
  {
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X server";
    ASSERT_TRUE(Module().Loaded());
    host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 500, 0, 0, 0);
    XMapWindow(display, host);
    XSync(display, False);
  }

  void TearDown() override
  {
    if (display)
    {
      XDestroyWindow(display, host);
      XCloseDisplay(display);
    }
  }

  // The host window's children and the size of the first.
  int Children(unsigned* width = nullptr, unsigned* height = nullptr)
  {
    XSync(display, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, host, &root, &parent, &children, &count))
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
    if (!XQueryTree(display, host, &root, &parent, &children, &count) || count == 0)
      return ~0ul;
    XImage* image = XGetImage(display, children[0], x, y, 1, 1, AllPlanes, ZPixmap);
    XFree(children);
    if (!image)
      return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

  Display* display = nullptr;
  Window host = 0;
};

TEST_F(ClapWindow, IsAChildOfTheHostsWindowThatHideShowAndDestroyTakeAndGive)
{
  clapt::ClapInstance plugin(Module(), kId);
  ASSERT_NE(plugin.Plugin(), nullptr);
  const auto* gui = plugin.Extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
  ASSERT_NE(gui, nullptr);
  const clap_plugin_t* p = plugin.Plugin();
  ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
  EXPECT_EQ(Children(), 0);
  clap_window_t window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = host;
  ASSERT_TRUE(gui->set_parent(p, &window));
  unsigned w = 0, h = 0;
  EXPECT_EQ(Children(&w, &h), 1);
  EXPECT_EQ(w, 896u);
  EXPECT_EQ(h, 448u);
  EXPECT_TRUE(gui->show(p));
  EXPECT_EQ(Children(), 1);
  EXPECT_TRUE(gui->hide(p));
  EXPECT_EQ(Children(), 0);
  EXPECT_TRUE(gui->show(p));
  EXPECT_EQ(Children(), 1);
  gui->destroy(p);
  EXPECT_EQ(Children(), 0);

  // A window the host destroys first; then the instance goes with its editor open.
  ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
  ASSERT_TRUE(gui->set_parent(p, &window));
  EXPECT_EQ(Children(), 1);
}

TEST_F(ClapWindow, AHostsTimerDrivesTheWindowOnItsThread)
{
  clapt::ClapInstance plugin(Module(), kId, false, true);
  ASSERT_NE(plugin.Plugin(), nullptr);
  const auto* gui = plugin.Extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
  const clap_plugin_t* p = plugin.Plugin();
  ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
  EXPECT_TRUE(plugin.timers.empty());
  clap_window_t window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = host;
  ASSERT_TRUE(gui->set_parent(p, &window));
  ASSERT_EQ(plugin.timers.size(), 1u);
  EXPECT_EQ(plugin.timers[0].periodMs, 8u); // 120 frames a second

  // Nothing draws until the timer fires: there is no thread of the window's own.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const unsigned long background = 0x4D4D4D; // the left panel's grey at its top
  EXPECT_NE(EditorPixel(10, 10), background);
  plugin.FireTimers();
  EXPECT_EQ(EditorPixel(10, 10), background);

  // Hidden, the window and its timer go; shown, both come back.
  EXPECT_TRUE(gui->hide(p));
  EXPECT_TRUE(plugin.timers.empty());
  EXPECT_EQ(Children(), 0);
  EXPECT_TRUE(gui->show(p));
  EXPECT_EQ(plugin.timers.size(), 1u);
  plugin.FireTimers();
  EXPECT_EQ(EditorPixel(10, 10), background);
  gui->destroy(p);
  EXPECT_TRUE(plugin.timers.empty());
  EXPECT_EQ(Children(), 0);
}
} // namespace
