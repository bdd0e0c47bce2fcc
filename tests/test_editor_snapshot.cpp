// The host program's snapshot command end to end: the PNG it writes holds the
// same picture as the editor drawn in process after the same actions.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "IGraphicsWin.h"
#include "ImageStrip.h"
#include "Orbisyn.h"

using namespace framework;

namespace
{

// Runs the built host program through a shell and checks what its snapshot command leaves behind.
// Command lines go through one helper that returns exit status and printed text together, and
// picture files get a name per process. The first test repeats the command's actions on an editor
// of its own and compares pixels, so both lists of actions must change together. The second
// expects bad actions to fail without leaving a file.
struct HostRun
{
  // Stays -1 if the pipe can't be opened. Otherwise it is the wait status from pclose, not the
  // bare exit code, so compare it only with 0.
  int status = -1;
  std::string output;
};

// The shell parses the arguments as given, so callers quote paths themselves.
HostRun RunHost(const std::string& arguments)
{
  const std::string command =
      std::string("'") + ORBISYN_BUILD_DIR + "/orbisyn' --plugin '" + ORBISYN_PLUGIN_PATH + "' " + arguments + " 2>&1";
  HostRun run;
  if (std::FILE* pipe = popen(command.c_str(), "r"))
  {
    char buffer[4096];
    // Reads to end of file before pclose, so the child can't stall on a full pipe.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      run.output.append(buffer, n);
    run.status = pclose(pipe);
  }
  return run;
}

std::string TempPath(const char* name)
{
  return std::string(ORBISYN_BUILD_DIR) + "/" + name + "." + std::to_string(getpid()) + ".png";
}

} // namespace

TEST(EditorSnapshot, WritesThePictureAfterTheActionsInTheirOrder)
{
  if (access((std::string(ORBISYN_BUILD_DIR) + "/orbisyn").c_str(), X_OK) != 0)
    GTEST_SKIP() << "the host program is not built";
  const std::string path = TempPath("snapshot");
  // Oscillator 1 to the square, the filter on, the master volume knob up by a
  // quarter, the resonance knob (enabled by the filter) two notches up.
  const HostRun run = RunHost("snapshot --out '" + path + "' --click 120,72 --param " + std::to_string(kFilterEnabled) +
                              "=1 --drag 184,392,-64 --wheel 248,280,2 --click 120,72");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Oscillator 1 waveform"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("0.750000"), std::string::npos) << run.output; // the master volume

  std::ifstream file(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  DecodedImage image;
  ASSERT_TRUE(DecodePng(bytes.data(), bytes.size(), image));
  // The size must hold before the pixel loop, which indexes the frame buffer by the image's pixel
  // count.
  ASSERT_EQ(image.width, 896);
  ASSERT_EQ(image.height, 448);

  Orbisyn plug(nullptr);
  plug.OnHostOpen();
  IGraphics* editor = plug.EditorWindow();
  MouseMods left;
  left.left = true;
  editor->OnMouseDown(120, 72, left);
  editor->OnMouseUp(120, 72, left);
  plug.SetParameterFromHost(kFilterEnabled, 1.0);
  editor->OnMouseDown(184, 392, left);
  editor->OnMouseDrag(184, 328, 0, -64, left);
  editor->OnMouseUp(184, 328, left);
  // Two notches at 120 each make 240, and raise the resonance to 0.02.
  editor->OnMouseWheel(248, 280, left, 240);
  editor->OnMouseDown(120, 72, left);
  editor->OnMouseUp(120, 72, left);
  ASSERT_EQ(plug.ParameterAt(kOsc1Wave)->value, 4.0);
  ASSERT_DOUBLE_EQ(plug.ParameterAt(kFilterResonance)->value, 0.02);
  // Redraws everything, so the comparison doesn't depend on which controls the actions marked.
  editor->SetAllDirty();
  int x, y, w, h;
  editor->DrawDirty(x, y, w, h);

  int differing = 0;
  // Only the decoded pixel's top byte is masked off; the frame buffer's must already be 0.
  for (size_t i = 0; i < image.pixels.size(); ++i)
    differing += (image.pixels[i] & 0xffffff) != editor->FrameBuffer()[i] ? 1 : 0;
  EXPECT_EQ(differing, 0);
}

TEST(EditorSnapshot, MalformedActionsAreRefusedWithAMessage)
{
  if (access((std::string(ORBISYN_BUILD_DIR) + "/orbisyn").c_str(), X_OK) != 0)
    GTEST_SKIP() << "the host program is not built";
  const std::string path = TempPath("refused");
  for (const char* action :
       {"--click 1,2,3", "--click 10", "--drag 1,2", "--wheel 1,2,x", "--click 99999999999,1", "--wheel 1,2,20000"})
  {
    const HostRun run = RunHost("snapshot --out '" + path + "' " + action);
    EXPECT_NE(run.status, 0) << action;
    EXPECT_NE(run.output.find("orbisyn: "), std::string::npos) << action << ": " << run.output;
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0); // nothing written
}
