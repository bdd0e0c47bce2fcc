// The built plug-in's editor through the VST 2.4 path on an X server whose
// resource database says Xft.dpi: 192, or with GDK_SCALE set: it reports and
// opens at twice its size, and a host's scale request afterwards resizes the
// open window and asks the host to follow.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "EditWindow.h"
#include "TestSupport.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{

constexpr int32_t kVendorSpecific = 50;
constexpr int32_t kScaleRequest =
    static_cast<int32_t>((uint32_t{'P'} << 24) | (uint32_t{'r'} << 16) | (uint32_t{'e'} << 8) | uint32_t{'S'});

struct Size
{
  int width = 0;
  int height = 0;
};

class SystemScale : public ::testing::Test
{
protected:
  // The host's window, as the host opens editors into it, and its
  // connection to the server for what the test asks of the server itself.
  void SetUp() override
  {
    unsetenv("GDK_SCALE");
    try
    {
      window = EditWindow::Create(896, 448, "system scale");
    }
    catch (const std::exception& e)
    {
      FAIL() << e.what();
    }
    display = reinterpret_cast<Display*>(window->OpenValue());
    root = RootWindow(display, DefaultScreen(display));
    parent = static_cast<Window>(reinterpret_cast<uintptr_t>(window->Parent()));
  }
  void TearDown() override
  {
    unsetenv("GDK_SCALE");
    if (display)
      XDeleteProperty(display, root, XA_RESOURCE_MANAGER);
    window.reset();
  }

  // What xrdb would leave on the server: the resource database on the root.
  void SetResources(const char* text)
  {
    XChangeProperty(display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)));
    XSync(display, False);
  }

  Size EditRect(test::LoadedPlugin& plugin)
  {
    vst::ERect* rect = nullptr;
    if (plugin.Dispatch(vst::kEffEditGetRect, 0, 0, &rect) != 1 || rect == nullptr)
      return {};
    return {rect->right - rect->left, rect->bottom - rect->top};
  }

  intptr_t OpenEditor(test::LoadedPlugin& plugin)
  {
    return plugin.Dispatch(vst::kEffEditOpen, 0, reinterpret_cast<intptr_t>(display),
                           reinterpret_cast<void*>(static_cast<uintptr_t>(parent)));
  }

  // The size of the editor's window inside the host's, once it has one.
  Size ChildSize()
  {
    for (int attempt = 0; attempt < 100; ++attempt)
    {
      XSync(display, False);
      Window rootOut = 0, parentOut = 0, *children = nullptr;
      unsigned int count = 0;
      Size size;
      if (XQueryTree(display, parent, &rootOut, &parentOut, &children, &count) && count > 0)
      {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[count - 1], &attributes))
          size = {attributes.width, attributes.height};
      }
      if (children)
        XFree(children);
      if (size.width > 0)
        return size;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  std::unique_ptr<EditWindow> window;
  Display* display = nullptr;
  Window root = 0;
  Window parent = 0;
};

} // namespace

TEST_F(SystemScale, XftDpiOf192OpensTheEditorAtTwiceItsSize)
{
  SetResources("Xft.antialias:\t1\nXft.dpi:\t192\n");
  test::LoadedPlugin plugin;
  plugin.Prepare();
  const Size reported = EditRect(plugin);
  EXPECT_EQ(reported.width, 1792);
  EXPECT_EQ(reported.height, 896);
  ASSERT_EQ(OpenEditor(plugin), 1);
  const Size shown = ChildSize();
  EXPECT_EQ(shown.width, 1792);
  EXPECT_EQ(shown.height, 896);
  plugin.Dispatch(vst::kEffEditClose);
}

TEST_F(SystemScale, GdkScaleCountsWhereNoXftDpiIsSet)
{
  setenv("GDK_SCALE", "2", 1);
  test::LoadedPlugin plugin;
  plugin.Prepare();
  const Size reported = EditRect(plugin);
  EXPECT_EQ(reported.width, 1792);
  EXPECT_EQ(reported.height, 896);
}

TEST_F(SystemScale, NoScaleAnywhereIsScaleOne)
{
  SetResources("Xft.antialias:\t1\n");
  test::LoadedPlugin plugin;
  plugin.Prepare();
  const Size reported = EditRect(plugin);
  EXPECT_EQ(reported.width, 896);
  EXPECT_EQ(reported.height, 448);
}

TEST_F(SystemScale, TheHostsScaleRequestResizesTheOpenEditor)
{
  SetResources("Xft.dpi:\t192\n");
  test::LoadedPlugin plugin;
  plugin.Prepare();
  ASSERT_EQ(OpenEditor(plugin), 1);
  ASSERT_EQ(ChildSize().width, 1792);
  EXPECT_EQ(plugin.Dispatch(kVendorSpecific, kScaleRequest, 0, nullptr, 1.5f), 1);
  const Size shown = ChildSize();
  EXPECT_EQ(shown.width, 1344);
  EXPECT_EQ(shown.height, 672);
  const Size reported = EditRect(plugin);
  EXPECT_EQ(reported.width, 1344);
  bool asked = false;
  for (const test::HostCall& call : plugin.Calls())
    if (call.opcode == 15 && call.index == 1344 && call.value == 672) // audioMasterSizeWindow
      asked = true;
  EXPECT_TRUE(asked);
  // The host's choice now stands over the system's.
  plugin.Dispatch(vst::kEffEditClose);
  ASSERT_EQ(OpenEditor(plugin), 1);
  EXPECT_EQ(ChildSize().width, 1344);
  plugin.Dispatch(vst::kEffEditClose);
}

namespace
{

// A button press and release sent to a window, as the server would deliver them.
void Click(Display* display, Window target, int x, int y, unsigned int button)
{
  for (int type : {ButtonPress, ButtonRelease})
  {
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.display = display;
    event.xbutton.window = target;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = button;
    event.xbutton.same_screen = True;
    event.xbutton.state = type == ButtonRelease ? (button == Button3 ? Button3Mask : Button1Mask) : 0;
    XSendEvent(display, target, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
  }
  XSync(display, False);
}

// The last child of window, once it has one.
Window LastChild(Display* display, Window window)
{
  for (int attempt = 0; attempt < 100; ++attempt)
  {
    XSync(display, False);
    Window rootOut = 0, parentOut = 0, *children = nullptr;
    unsigned int count = 0;
    Window child = 0;
    if (XQueryTree(display, window, &rootOut, &parentOut, &children, &count) && count > 0)
      child = children[count - 1];
    if (children)
      XFree(children);
    if (child)
      return child;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// Right-clicks the background of the editor inside parent, drawn at scale,
// and picks item of the zoom menu (0 follows, then the seven scales); false
// when no menu came.
bool PickZoom(Display* display, Window parent, int item, double scale = 1.0)
{
  const Window editor = LastChild(display, parent);
  if (editor == 0)
    return false;
  // Beside the logotype's band, where no control is.
  Click(display, editor, static_cast<int>(450 * scale), static_cast<int>(420 * scale), Button3);
  const Window menu = LastChild(display, editor);
  XWindowAttributes attributes;
  if (menu == 0 || !XGetWindowAttributes(display, menu, &attributes))
    return false;
  const int row = attributes.height / 8;
  if (row <= 0)
    return false;
  Click(display, menu, 10, row * item + row / 2, Button1);
  return true;
}

// A settings folder of the test's own for the user's zoom, gone afterwards.
class ZoomFolder
{
public:
  ZoomFolder()
  {
    char pattern[] = "/tmp/orbisyn-zoom-XXXXXX";
    if (mkdtemp(pattern) != nullptr)
      path = pattern;
    setenv("XDG_CONFIG_HOME", path.c_str(), 1);
  }
  ~ZoomFolder()
  {
    if (!path.empty())
      std::system(("rm -rf '" + path + "'").c_str());
    unsetenv("XDG_CONFIG_HOME");
  }
  std::string path;
};

} // namespace

// The zoom picked while the editor is open applies at the host's next idle
// call: the editor's window takes the new size at once and asks the host's
// window to follow (audioMasterSizeWindow), and the size reported from then
// on is the new one.
TEST_F(SystemScale, TheZoomChosenWhileOpenResizesTheEditorAtTheNextIdle)
{
  const ZoomFolder folder;
  ASSERT_FALSE(folder.path.empty());
  test::LoadedPlugin plugin;
  plugin.Prepare();
  ASSERT_EQ(OpenEditor(plugin), 1);
  ASSERT_EQ(ChildSize().width, 896);
  ASSERT_TRUE(PickZoom(display, parent, 6)); // "250 %"
  bool asked = false;
  Size shown;
  for (int attempt = 0; attempt < 200 && !asked; ++attempt)
  {
    plugin.Dispatch(vst::kEffEditIdle);
    for (const test::HostCall& call : plugin.Calls())
      if (call.opcode == 15 && call.index == 2240 && call.value == 1120) // audioMasterSizeWindow
        asked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(asked) << "the host was not asked to resize its window";
  shown = ChildSize();
  EXPECT_EQ(shown.width, 2240);
  EXPECT_EQ(shown.height, 1120);
  EXPECT_EQ(EditRect(plugin).width, 2240);
  // Back to following the system: scale 1 again, at once.
  ASSERT_TRUE(PickZoom(display, parent, 0, 2.5));
  asked = false;
  for (int attempt = 0; attempt < 200 && !asked; ++attempt)
  {
    plugin.Dispatch(vst::kEffEditIdle);
    for (const test::HostCall& call : plugin.Calls())
      if (call.opcode == 15 && call.index == 896 && call.value == 448)
        asked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(asked);
  EXPECT_EQ(ChildSize().width, 896);
  plugin.Dispatch(vst::kEffEditClose);
}

TEST_F(SystemScale, TheZoomChosenInTheBackgroundsMenuIsKeptAndOpensTheEditorAtIt)
{
  char pattern[] = "/tmp/orbisyn-zoom-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string config = pattern;
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  {
    test::LoadedPlugin plugin;
    plugin.Prepare();
    ASSERT_EQ(OpenEditor(plugin), 1);
    ASSERT_EQ(ChildSize().width, 896);
    const Window editor = LastChild(display, parent);
    ASSERT_NE(editor, 0u);
    // A right click on the background, beside the logotype's band.
    Click(display, editor, 450, 420, Button3);
    const Window menu = LastChild(display, editor);
    ASSERT_NE(menu, 0u) << "no menu";
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, menu, &attributes));
    const int row = attributes.height / 8; // following, then the seven scales
    ASSERT_GT(row, 0);
    Click(display, menu, 10, row * 5 + row / 2, Button1); // "200 %"
    // The menu is gone and the choice is in the user's file.
    std::string text;
    for (int attempt = 0; attempt < 100 && text.empty(); ++attempt)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (std::FILE* f = std::fopen((config + "/Orbisyn/settings").c_str(), "rb"))
      {
        char buffer[64] = {};
        text.assign(buffer, std::fread(buffer, 1, sizeof buffer - 1, f));
        std::fclose(f);
      }
    }
    EXPECT_EQ(text, "zoom=2\n");
    plugin.Dispatch(vst::kEffEditClose);
    // Opened again, the editor takes the zoom.
    const Size reported = EditRect(plugin);
    EXPECT_EQ(reported.width, 1792);
    ASSERT_EQ(OpenEditor(plugin), 1);
    EXPECT_EQ(ChildSize().width, 1792);
    plugin.Dispatch(vst::kEffEditClose);
  }
  std::system(("rm -rf '" + config + "'").c_str());
  unsetenv("XDG_CONFIG_HOME");
}
