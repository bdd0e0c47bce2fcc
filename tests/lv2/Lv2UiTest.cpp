// The LV2 UI library as an X11 host meets it, on a private X server: it opens
// in the host's window at its size and says so through ui:resize, a click on
// a control reaches the host as a port write inside a touch gesture, and a
// port value the host reports shows in the editor. Run by with_xvfb.sh.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include "Lv2TestHost.h"

namespace
{
constexpr const char* kUri = "https://tamberlund.com/plugins/orbisyn";
constexpr uint32_t kOsc1WavePort = 3; // the first control port: oscillator 1's waveform

struct Written
{
  uint32_t port;
  float value;
};

struct Touched
{
  uint32_t port;
  bool grabbed;
};

// What the UI tells the host. The fixture passes it as the write controller and as the handle of
// resize and touch, so one object gathers all three.
struct Recorder
{
  std::vector<Written> writes;
  std::vector<Touched> touches;
  int width = 0, height = 0;
};

void Write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
  auto* r = static_cast<Recorder*>(controller);
  // Format 0 is LV2's plain float for a control port; a write in another format or size is not
  // recorded.
  if (format == 0 && size == sizeof(float))
  {
    float v = 0.0f;
    std::memcpy(&v, buffer, sizeof v);
    r->writes.push_back({port, v});
  }
}

int Resize(LV2UI_Feature_Handle handle, int width, int height)
{
  auto* r = static_cast<Recorder*>(handle);
  r->width = width;
  r->height = height;
  return 0;
}

void Touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
{
  static_cast<Recorder*>(handle)->touches.push_back({port, grabbed});
}

// SetUp opens the host's window and the library but no UI; a test calls Instantiate, after setting
// scale if it needs one other than 1. TearDown also runs after a skip or a failed assertion, hence
// its null checks.
class Lv2Ui : public ::testing::Test
{
protected:
  void SetUp() override
  {
    display = XOpenDisplay(nullptr);
    if (!display)
      GTEST_SKIP() << "no display";
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1000, 500, 0, 0, 0);
    XMapWindow(display, parent);
    // The server has to have the window before the UI, perhaps over a connection of its own, is
    // given its id.
    XSync(display, False);
    library = dlopen(ORBISYN_LV2_BUNDLE "/OrbisynUI.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
    ASSERT_NE(entry, nullptr);
    descriptor = entry(0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(entry(1), nullptr);
    EXPECT_EQ(std::string(descriptor->URI), std::string(kUri) + "#ui");
  }

  void TearDown() override
  {
    // cleanup is code inside the library, so it runs before dlclose, and while the parent window
    // still exists.
    if (handle)
      descriptor->cleanup(handle);
    if (library)
      dlclose(library);
    if (display)
    {
      XDestroyWindow(display, parent);
      XCloseDisplay(display);
    }
  }

  // Builds the UI as a host does, with or without ui:touch. The features and their data are
  // members because the UI may use them for as long as it lives; the list of pointers lasts only
  // for the call.
  void Instantiate(bool withTouch)
  {
    lv2t::UridMap& urids = lv2t::UridMap::Shared();
    options[0] = {LV2_OPTIONS_INSTANCE,       0,     urids.Map(LV2_UI__scaleFactor), sizeof(float),
                  urids.Map(LV2_ATOM__Float), &scale};
    options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    resize = {&recorder, &Resize};
    touch = {&recorder, &Touch};
    parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
    resizeFeature = {LV2_UI__resize, &resize};
    touchFeature = {LV2_UI__touch, &touch};
    mapFeature = {LV2_URID__map, urids.MapFeature()};
    optionsFeature = {LV2_OPTIONS__options, options};
    std::vector<const LV2_Feature*> list = {&parentFeature, &resizeFeature, &mapFeature, &optionsFeature};
    if (withTouch)
      list.push_back(&touchFeature);
    list.push_back(nullptr);
    handle = descriptor->instantiate(descriptor, kUri, ORBISYN_LV2_BUNDLE, &Write, &recorder, &widget, list.data());
    ASSERT_NE(handle, nullptr);
    idle = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    Idle();
  }

  void Idle(int times = 10)
  {
    // The UI's events and drawing are driven from here through ui:idleInterface; XSync then waits
    // until the server has handled what this connection sent.
    for (int i = 0; i < times; ++i)
    {
      idle->idle(handle);
      XSync(display, False);
    }
  }

  // On X11 the widget pointer carries the window's number, not an address.
  Window Editor() const { return static_cast<Window>(reinterpret_cast<uintptr_t>(widget)); }

  void Click(int x, int y)
  {
    // Press and release go out one at a time with idle rounds between, so the UI can handle the
    // press first. The times, 1000 and 1050 ms, make it a short click.
    for (int type : {ButtonPress, ButtonRelease})
    {
      XEvent event{};
      event.xbutton.type = type;
      event.xbutton.display = display;
      event.xbutton.window = Editor();
      event.xbutton.root = DefaultRootWindow(display);
      event.xbutton.time = type == ButtonPress ? 1000 : 1050;
      event.xbutton.x = x;
      event.xbutton.y = y;
      event.xbutton.button = Button1;
      event.xbutton.same_screen = True;
      XSendEvent(display, Editor(), False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
      XSync(display, False);
      Idle(3);
    }
  }

  // Pixels row by row from the top left, so two calls over the same area compare directly; empty
  // when XGetImage gives no image.
  std::vector<unsigned long> Pixels(int x, int y, int w, int h)
  {
    std::vector<unsigned long> pixels;
    XImage* image =
        XGetImage(display, Editor(), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image)
      return pixels;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i)
        pixels.push_back(XGetPixel(image, i, j));
    XDestroyImage(image);
    return pixels;
  }

  Display* display = nullptr;
  Window parent = 0;
  void* library = nullptr;
  const LV2UI_Descriptor* descriptor = nullptr;
  LV2UI_Handle handle = nullptr;
  LV2UI_Widget widget = nullptr;
  const LV2UI_Idle_Interface* idle = nullptr;
  Recorder recorder;
  float scale = 1.0f;
  LV2_Options_Option options[2]{};
  LV2UI_Resize resize{};
  LV2UI_Touch touch{};
  LV2_Feature parentFeature{}, resizeFeature{}, touchFeature{}, mapFeature{}, optionsFeature{};
};

TEST_F(Lv2Ui, OpensInTheHostsWindowAtItsSize)
{
  Instantiate(true);
  EXPECT_EQ(recorder.width, 896);
  EXPECT_EQ(recorder.height, 448);
  ASSERT_NE(Editor(), 0u);
  Window root = 0, parentOut = 0, *children = nullptr;
  unsigned int count = 0;
  ASSERT_TRUE(XQueryTree(display, Editor(), &root, &parentOut, &children, &count));
  if (children)
    XFree(children);
  // The window tree is asked because the editor has to be a child of the host's window, not a
  // top-level one.
  EXPECT_EQ(parentOut, parent);
  EXPECT_TRUE(recorder.writes.empty()) << "opening wrote a port";
}

TEST_F(Lv2Ui, OpensAtTheHostsScaleFactor)
{
  // 1.9 is not a listed scale: the nearest, 2, is taken.
  scale = 1.9f;
  // The options hold a pointer to scale, so it has to be set before this call. Twice 896 by 448
  // gives 1792 by 896, checked in both the report and the real window.
  Instantiate(true);
  EXPECT_EQ(recorder.width, 1792);
  EXPECT_EQ(recorder.height, 896);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(display, Editor(), &attributes));
  EXPECT_EQ(attributes.width, 1792);
  EXPECT_EQ(attributes.height, 896);
}

TEST_F(Lv2Ui, AClickIsAPortWriteInsideATouchGesture)
{
  for (bool withTouch : {true, false})
  {
    SCOPED_TRACE(withTouch ? "with ui:touch" : "without ui:touch");
    // The second pass needs a fresh UI: the first is closed and the recorder emptied, so that its
    // counts hold one click only.
    if (handle)
      descriptor->cleanup(handle);
    handle = nullptr;
    recorder = Recorder{};
    Instantiate(withTouch);
    // Oscillator 1's waveform selector: a click moves saw (2) on to square (3).
    Click(120, 72);
    ASSERT_EQ(recorder.writes.size(), 1u);
    EXPECT_EQ(recorder.writes[0].port, kOsc1WavePort);
    EXPECT_EQ(recorder.writes[0].value, 3.0f);
    if (withTouch)
    {
      ASSERT_EQ(recorder.touches.size(), 2u);
      EXPECT_EQ(recorder.touches[0].port, kOsc1WavePort);
      EXPECT_TRUE(recorder.touches[0].grabbed);
      EXPECT_FALSE(recorder.touches[1].grabbed);
    }
    else
      EXPECT_TRUE(recorder.touches.empty());
  }
}

TEST_F(Lv2Ui, APortValueFromTheHostShowsAndWritesNothingBack)
{
  Instantiate(true);
  // The area runs from 88 to 151 across and 40 to 103 down, around the selector's point (120, 72)
  // that the click test uses.
  const std::vector<unsigned long> before = Pixels(88, 40, 64, 64);
  ASSERT_FALSE(before.empty());
  // The waveform a program change set: noise (5); then nonsense the host
  // might send, which the UI ignores.
  const float noise = 5.0f;
  descriptor->port_event(handle, kOsc1WavePort, sizeof noise, 0, &noise);
  const double wrongSize = 1.0;
  // Eight bytes cannot be the 4-byte float that format 0 stands for.
  descriptor->port_event(handle, kOsc1WavePort, sizeof wrongSize, 0, &wrongSize);
  descriptor->port_event(handle, 1000, sizeof noise, 0, &noise);
  descriptor->port_event(handle, kOsc1WavePort, sizeof noise, 0, nullptr);
  Idle();
  EXPECT_NE(Pixels(88, 40, 64, 64), before) << "the selector did not change";
  // A value from the host must not come back as a write, or host and UI could keep answering each
  // other.
  EXPECT_TRUE(recorder.writes.empty());
  EXPECT_TRUE(recorder.touches.empty());
}

TEST(Lv2UiRefusals, WithoutAParentOrForAnotherPlugin)
{
  void* library = dlopen(ORBISYN_LV2_BUNDLE "/OrbisynUI.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
  const LV2UI_Descriptor* d = entry(0);
  Recorder recorder;
  LV2UI_Widget widget = nullptr;
  const LV2_Feature* none[] = {nullptr};
  EXPECT_EQ(d->instantiate(d, kUri, ORBISYN_LV2_BUNDLE, &Write, &recorder, &widget, none), nullptr);
  // The parent is present this time, so its absence cannot be why the UI refuses.
  LV2_Feature parent = {LV2_UI__parent, reinterpret_cast<void*>(uintptr_t{1})};
  const LV2_Feature* withParent[] = {&parent, nullptr};
  EXPECT_EQ(d->instantiate(d, "urn:another:plugin", ORBISYN_LV2_BUNDLE, &Write, &recorder, &widget, withParent),
            nullptr);
  dlclose(library);
}
} // namespace
