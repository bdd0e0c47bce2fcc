// The user's zoom: the settings file it is kept in (read back after a
// reload, defaults from a broken file), the menu a right click on the
// background offers, and the zoom standing over the host's scale.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "EditorFixture.h"
#include "EditorProbe.h"
#include "EditorSettings.h"
#include "IGraphicsWin.h"
#include "Orbisyn.h"

using namespace framework;

namespace
{

using editor_test::Right;

namespace fs = std::filesystem;

#ifdef _WIN32
int ProcessId()
{
  return _getpid();
}
constexpr char kConfigVariable[] = "APPDATA";
constexpr char kSeparator = '\\';
void SetVariable(const char* name, const char* value)
{
  _putenv_s(name, value);
}
void UnsetVariable(const char* name)
{
  _putenv_s(name, "");
}
#else
int ProcessId()
{
  return static_cast<int>(getpid());
}
constexpr char kConfigVariable[] = "XDG_CONFIG_HOME";
constexpr char kSeparator = '/';
void SetVariable(const char* name, const char* value)
{
  setenv(name, value, 1);
}
void UnsetVariable(const char* name)
{
  unsetenv(name);
}
#endif

std::string InFolder(const std::string& folder, const char* a, const char* b = nullptr)
{
  std::string out = folder + kSeparator + a;
  if (b != nullptr)
    out += kSeparator + std::string(b);
  return out;
}

// Each test gets a config folder of its own, and the zoom is read afresh.
class UserZoomFile : public ::testing::Test
{
protected:
  void SetUp() override
  {
    const char* old = std::getenv(kConfigVariable);
    hadOld = old != nullptr;
    if (hadOld)
      oldValue = old;
    // Named by the process: tests run side by side, each in a process of its
    // own, and a sanitizer may turn off address randomization, so the
    // fixture's address is the same in all of them.
    static int made = 0;
    const fs::path path =
        fs::temp_directory_path() / ("orbisyn-settings-" + std::to_string(ProcessId()) + "-" + std::to_string(++made));
    fs::remove_all(path);
    ASSERT_TRUE(fs::create_directories(path));
    folder = path.string();
    SetVariable(kConfigVariable, folder.c_str());
    ForgetUserZoom();
  }
  void TearDown() override
  {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (hadOld)
      SetVariable(kConfigVariable, oldValue.c_str());
    else
      UnsetVariable(kConfigVariable);
    ForgetUserZoom();
  }
  void Write(const std::string& bytes)
  {
    fs::create_directories(InFolder(folder, "Orbisyn"));
    std::ofstream(InFolder(folder, "Orbisyn", "settings"), std::ios::binary) << bytes;
  }

  std::string folder;
  bool hadOld = false;
  std::string oldValue;
};

} // namespace

TEST(EditorSettingsText, OnlyTheFewTextsItWritesAreUnderstood)
{
  const struct
  {
    const char* text;
    int zoom;
  } cases[] = {
      {"zoom=follow\n", kZoomFollow},
      {"zoom=1\n", 0},
      {"zoom=1.25\n", 1},
      {"zoom=2\r\n", 4},
      {"zoom=3", 6},
      {"zoom=2.0\n", kZoomFollow},
      {"zoom=4\n", kZoomFollow},
      {"zoom=-1\n", kZoomFollow},
      {"zoom= 2\n", kZoomFollow},
      {"Zoom=2\n", kZoomFollow},
      {"zoom=2\nzoom=3\n", kZoomFollow},
      {"", kZoomFollow},
      {"\xff\xfe\x00z", kZoomFollow},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseEditorSettings(c.text), c.zoom) << c.text;
  for (int z = kZoomFollow; z < kEditorScaleCount; ++z)
    EXPECT_EQ(ParseEditorSettings(FormatEditorSettings(z)), z);
}

TEST_F(UserZoomFile, TheChoiceSurvivesAReload)
{
  EXPECT_EQ(EditorSettingsPath(), InFolder(folder, "Orbisyn", "settings"));
  EXPECT_EQ(UserZoom(), kZoomFollow); // no file yet
  ASSERT_TRUE(SetUserZoom(5));
  ForgetUserZoom(); // as a new process would start
  EXPECT_EQ(UserZoom(), 5);
  // A new instance's editor opens at it.
  Orbisyn plug(nullptr);
  plug.EditorWindow()->FollowSystemScale(ParentWindow{});
  EXPECT_EQ(plug.EditorWindow()->Scale(), 2.5);
  EXPECT_EQ(plug.EditorWindow()->Width(), 2240);
}

TEST_F(UserZoomFile, ABrokenFileGivesTheDefaults)
{
  const std::string broken[] = {
      "zoom=banana\n",
      std::string(100000, 'z'),
      std::string("zoom=2\0\0\0", 9),
      "",
  };
  for (const std::string& bytes : broken)
  {
    Write(bytes);
    ForgetUserZoom();
    EXPECT_EQ(UserZoom(), kZoomFollow) << bytes.substr(0, 20);
  }
  // A folder where the file should be: read as no file, and not written over.
  fs::remove(InFolder(folder, "Orbisyn", "settings"));
  fs::create_directories(InFolder(folder, "Orbisyn", "settings"));
  ForgetUserZoom();
  EXPECT_EQ(UserZoom(), kZoomFollow);
  EXPECT_FALSE(SetUserZoom(3));
  EXPECT_EQ(UserZoom(), 3); // still holds for this process
}

TEST_F(UserZoomFile, NoConfigFolderAnywhereKeepsTheZoomInTheProcessOnly)
{
#ifdef _WIN32
  UnsetVariable(kConfigVariable);
#else
  SetVariable(kConfigVariable, "relative/folder");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  SetVariable("HOME", "not-absolute");
#endif
  EXPECT_EQ(EditorSettingsPath(), "");
  EXPECT_EQ(UserZoom(), kZoomFollow);
  EXPECT_FALSE(SetUserZoom(2));
  EXPECT_EQ(UserZoom(), 2);
#ifndef _WIN32
  SetVariable("HOME", home.c_str());
#endif
}

TEST_F(UserZoomFile, ChosenZoomStandsOverTheHostsScaleUntilFollowIsChosen)
{
  Orbisyn plug(nullptr);
  plug.OnHostOpen();
  IGraphicsWin& editor = *plug.EditorWindow();
  editor.SetScale(1.5); // the host's
  EXPECT_EQ(editor.Width(), 1344);

  // The menu offers every scale and following, the current choice marked.
  ASSERT_EQ(IGraphics::kZoomMenuItems, 1 + kEditorScaleCount);
  EXPECT_STREQ(IGraphics::ZoomMenuText(0), "Follow the host/system");
  EXPECT_STREQ(IGraphics::ZoomMenuText(5), "200 %");
  EXPECT_EQ(IGraphics::ZoomMenuChecked(), 0);

  editor.ChooseZoom(5); // 200 %
  EXPECT_EQ(editor.Width(), 1792);
  EXPECT_EQ(IGraphics::ZoomMenuChecked(), 5);
  editor.SetScale(1.25); // the host again: the user's zoom stands
  EXPECT_EQ(editor.Width(), 1792);
  ForgetUserZoom();
  EXPECT_EQ(UserZoom(), 4); // kept in the file

  editor.ChooseZoom(0); // follow again: the host's last scale
  EXPECT_EQ(editor.Width(), 1120);
  ForgetUserZoom();
  EXPECT_EQ(UserZoom(), kZoomFollow);
}

namespace
{

// The editor core with the background and one knob, counting the zoom menus
// it would show.
class ZoomMenuCount : public IGraphics
{
public:
  explicit ZoomMenuCount(IEditorDelegate* plug) : IGraphics(plug, 896, 448, 120) {}
  int shown = 0;

protected:
  void ShowZoomMenu(int, int) override { ++shown; }
};

class NoPlugin : public IEditorDelegate
{
public:
  void BeginEditFromEditor(int) override {}
  void SetParameterFromEditor(int, double) override {}
  void EndEditFromEditor(int) override {}
  void SetParameterFromEditorText(int, const char*) override {}
  std::string ParameterDisplayText(int) const override { return "0"; }
  double ParameterNormalized(int) const override { return 0.0; }
};

} // namespace

// A disabled knob passes its clicks to the background beneath it, but a right
// click on it is meant for the knob: it opens no zoom menu, while one beside
// it does.
TEST(ZoomMenu, OpensOnTheBackgroundOnlyNotOnADisabledControl)
{
  NoPlugin delegate;
  ZoomMenuCount editor(&delegate);
  editor.SetBackgroundImage(editor.LoadImageStrip(100, "resources/img/bg.png", 1));
  const int knob = editor.AddControl(
      new IKnobMultiControl(&delegate, 152, 360, 37, editor.LoadImageStrip(101, "resources/img/knob left.png", 100)));
  ASSERT_EQ(knob, 1);
  const struct
  {
    bool disabled;
    int x, y;
    int menus;
  } cases[] = {
      {false, 450, 420, 1}, // the background
      {false, 184, 392, 0}, // the knob: its text entry instead
      {true, 184, 392, 0},  // the knob, disabled
      {true, 152, 360, 0},  // its top left corner
      {true, 151, 360, 1},  // just beside it
  };
  for (const auto& c : cases)
  {
    editor.GetControl(knob)->SetDisabled(c.disabled);
    editor.shown = 0;
    editor.OnMouseDown(c.x, c.y, Right());
    editor.OnMouseUp(c.x, c.y, Right());
    EXPECT_EQ(editor.shown, c.menus) << c.x << "," << c.y << (c.disabled ? " disabled" : "");
  }
}

// A tool's picture is drawn at the scale it asks for, whatever the user keeps.
TEST_F(UserZoomFile, TheProbesScaleStandsOverTheUsersZoom)
{
  ASSERT_TRUE(SetUserZoom(2)); // 150 %
  Orbisyn plug(nullptr);
  plug.OnHostOpen();
  vst::AEffect* e = plug.Effect();
  for (const double scale : {2.0, 1.0})
  {
    double asked = scale;
    ASSERT_EQ(e->dispatcher(e, kEditorProbeOpcode, kEditorProbeId, kProbeSetScale, &asked, 0.0f), 1);
    EditorProbeFrame frame{};
    ASSERT_EQ(e->dispatcher(e, kEditorProbeOpcode, kEditorProbeId, kProbeRender, &frame, 0.0f), 1);
    EXPECT_EQ(frame.width, static_cast<int>(896 * scale));
    EXPECT_EQ(frame.height, static_cast<int>(448 * scale));
  }
}

TEST_F(UserZoomFile, ARightClickOnAControlStillOpensItsTextEntry)
{
  Orbisyn plug(nullptr);
  plug.OnHostOpen();
  IGraphicsWin& editor = *plug.EditorWindow();
  // On the background: no window, so no menu and no entry; nothing changes.
  editor.OnMouseDown(450, 420, Right());
  editor.OnMouseUp(450, 420, Right());
  EXPECT_TRUE(editor.TextEntryRect().Empty());
  EXPECT_EQ(editor.Width(), 896);
  // On the master volume knob: its text entry.
  editor.OnMouseDown(184, 392, Right());
  EXPECT_FALSE(editor.TextEntryRect().Empty());
}
