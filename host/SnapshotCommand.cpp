// orbisyn snapshot: draws the plug-in's editor without a display and writes it
// as a PNG, after a sequence of program, parameter and mouse actions applied in
// the order given. The editor is reached through its vendor-specific probe
// request (EditorProbe.h), so only the binary interface is used. Any other
// plug-in's editor is opened in a window of the host's own on the display and
// the window's pixels are captured.

#include <CLI/CLI.hpp>
#include <png.h>

#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "EditWindow.h"
#include "EditorProbe.h"
#include "FileBytes.h"
#include "HostError.h"
#include "HostOutput.h"
#include "HostPlatform.h"
#include "PluginControl.h"
#include "PluginHost.h"

namespace
{

// Far beyond any editor, small enough that no sum of them overflows.
constexpr long kMaxCoordinate = 1000000;
constexpr long kMaxNotches = 10000;
constexpr int32_t kWheelNotch = 120;

struct SnapshotOptions
{
  std::string outputPath;
  std::string program;
  std::vector<std::string> params;
  std::vector<std::string> clicks;
  std::vector<std::string> drags;
  std::vector<std::string> wheels;
  std::optional<double> scale;
};

// "X,Y" or "X,Y,D": exactly count integers, each within +-limit of 0.
std::vector<int32_t> ParseNumbers(const std::string& text, size_t count, const char* option, const char* form)
{
  std::vector<int32_t> numbers;
  const char* p = text.c_str();
  while (true)
  {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(p, &end, 10);
    if (end == p || errno != 0 || n < -kMaxCoordinate || n > kMaxCoordinate)
      break;
    numbers.push_back(static_cast<int32_t>(n));
    p = end;
    if (*p != ',')
      break;
    ++p;
  }
  if (*p != '\0' || numbers.size() != count)
    throw HostError(std::string(option) + " takes " + form + ", not \"" + text + "\"");
  return numbers;
}

// How long an editor opened in a window is given to draw before its picture
// is taken; toolkits draw on timers of their own.
constexpr auto kSettleTime = std::chrono::milliseconds(500);

class EditorProbe
{
public:
  explicit EditorProbe(HostedPlugin& plugin) : plugin(plugin)
  {
    if (!Available(plugin))
      throw HostError(plugin.Path() + " has no editor that can be drawn without a display");
  }

  static bool Available(HostedPlugin& plugin) { return plugin.EditorProbeRequest(kProbeControlCount, nullptr) > 0; }

  void Mouse(int32_t kind, int32_t x, int32_t y, int32_t dx = 0, int32_t dy = 0, int32_t delta = 0)
  {
    EditorProbeMouse event{kind, x, y, dx, dy, delta, 0, 0, 0};
    if (Send(kProbeMouse, &event) != 1)
      throw HostError("the editor refused a mouse event");
  }

  // An editor whose probe has no scale request answers 0: an error, as the
  // picture and every coordinate would be at another scale than asked.
  void SetScale(double scale)
  {
    if (Send(kProbeSetScale, &scale) != 1)
      throw HostError(plugin.Path() + ": its editor takes no scale, so --scale cannot be honoured");
  }

  EditorProbeFrame Render()
  {
    EditorProbeFrame frame{};
    if (Send(kProbeRender, &frame) != 1 || frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0 ||
        frame.width > kMaxEditorSide || frame.height > kMaxEditorSide)
      throw HostError("the editor did not draw a frame");
    return frame;
  }

private:
  intptr_t Send(int32_t command, void* ptr) { return plugin.EditorProbeRequest(command, ptr); }

  HostedPlugin& plugin;
};

struct PngFile
{
  std::FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string error; // libpng's reason, kept for the one error line
  ~PngFile()
  {
    if (png)
      png_destroy_write_struct(&png, info ? &info : nullptr);
    if (file)
      std::fclose(file);
  }
};

// libpng's own handlers print; these keep the reason for the host's error:
// the system's, when a write failed (errno is cleared before encoding), else libpng's.
void PngError(png_structp png, png_const_charp message)
{
  static_cast<PngFile*>(png_get_error_ptr(png))->error = errno != 0 ? std::strerror(errno) : message;
  png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// Everything the encoder touches lives outside the frame longjmp returns to.
bool EncodeRows(PngFile& out, int32_t width, int32_t height, std::vector<png_bytep>& rows)
{
  if (setjmp(png_jmpbuf(out.png)))
    return false;
  png_init_io(out.png, out.file);
  png_set_IHDR(out.png, out.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(out.png, out.info);
  png_write_image(out.png, rows.data());
  png_write_end(out.png, nullptr);
  return true;
}

void WritePng(const std::string& path, const EditorProbeFrame& frame)
{
  const size_t width = static_cast<size_t>(frame.width);
  std::vector<unsigned char> rgb(width * static_cast<size_t>(frame.height) * 3);
  for (size_t i = 0; i < width * static_cast<size_t>(frame.height); ++i)
  {
    const uint32_t p = frame.pixels[i];
    rgb[i * 3] = static_cast<unsigned char>(p >> 16);
    rgb[i * 3 + 1] = static_cast<unsigned char>(p >> 8);
    rgb[i * 3 + 2] = static_cast<unsigned char>(p);
  }
  std::vector<png_bytep> rows(static_cast<size_t>(frame.height));
  for (size_t y = 0; y < rows.size(); ++y)
    rows[y] = rgb.data() + y * width * 3;

  ReplacedOnCommit output(path);
  PngFile out;
  out.file = OpenFile(output.WritePath(), "wb");
  if (!out.file)
    throw HostError(path + ": " + std::strerror(errno));
  out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, PngError, PngWarning);
  if (out.png)
    out.info = png_create_info_struct(out.png);
  if (!out.png || !out.info)
    throw HostError(path + ": out of memory");
  errno = 0;
  if (!EncodeRows(out, frame.width, frame.height, rows))
    throw HostError(path + ": " + (out.error.empty() ? std::string("write error") : out.error));
  errno = 0;
  const bool written = std::ferror(out.file) == 0;
  const bool closed = std::fclose(std::exchange(out.file, nullptr)) == 0;
  if (!written || !closed)
    throw HostError(path + ": " + (errno != 0 ? std::strerror(errno) : "write error"));
  output.Commit();
}

// Every occurrence of an action option, in command-line order. Mouse actions
// need the probe (null for an editor captured from its window).
void ApplyActions(HostedPlugin& plugin, const SnapshotOptions& o, CLI::App& cmd, EditorProbe* editor)
{
  size_t param = 0, click = 0, drag = 0, wheel = 0;
  for (const CLI::Option* option : cmd.parse_order())
  {
    const std::string name = option->get_name();
    if (name == "--program")
      plugin.SetProgram(ResolveProgram(plugin, o.program));
    else if (name == "--param" && param < o.params.size())
    {
      const ParameterSetting s = ResolveParameter(plugin, o.params[param++]);
      plugin.SetParameter(s.index, s.value);
    }
    else if ((name == "--click" || name == "--drag" || name == "--wheel") && editor == nullptr)
      throw HostError(name + " needs an editor that the host can draw without a display; this one is captured "
                             "from its window");
    else if (name == "--click" && click < o.clicks.size())
    {
      const std::vector<int32_t> v = ParseNumbers(o.clicks[click++], 2, "--click", "X,Y");
      editor->Mouse(kProbeMouseDown, v[0], v[1]);
      editor->Mouse(kProbeMouseUp, v[0], v[1]);
    }
    else if (name == "--drag" && drag < o.drags.size())
    {
      const std::vector<int32_t> v = ParseNumbers(o.drags[drag++], 3, "--drag", "X,Y,DY");
      editor->Mouse(kProbeMouseDown, v[0], v[1]);
      editor->Mouse(kProbeMouseDrag, v[0], v[1] + v[2], 0, v[2]);
      editor->Mouse(kProbeMouseUp, v[0], v[1] + v[2]);
    }
    else if (name == "--wheel" && wheel < o.wheels.size())
    {
      const std::vector<int32_t> v = ParseNumbers(o.wheels[wheel++], 3, "--wheel", "X,Y,N");
      if (v[2] < -kMaxNotches || v[2] > kMaxNotches)
        throw HostError("--wheel takes at most " + std::to_string(kMaxNotches) + " notches");
      editor->Mouse(kProbeMouseWheel, v[0], v[1], 0, 0, v[2] * kWheelNotch);
    }
  }
}

// An editor without the probe: opened in a window on the display, given time
// to draw, and captured. Only programs and parameters can be applied first;
// a scale goes to the editor as a host's scale request.
EditorProbeFrame SnapshotInWindow(HostedPlugin& plugin, const SnapshotOptions& o, CLI::App& cmd,
                                  std::vector<uint32_t>& pixels)
{
  if (!plugin.HasEditor())
    throw HostError("the plug-in has no editor");
  ApplyActions(plugin, o, cmd, nullptr);
  std::unique_ptr<HostedEditor> editor;
  try
  {
    editor = std::make_unique<HostedEditor>(plugin, o.scale.value_or(0.0));
  }
  catch (const HostError& e)
  {
    throw HostError(plugin.Path() + ": its editor draws only in a window: " + e.what());
  }
  if (o.scale && !editor->ScaleTaken())
    throw HostError(plugin.Path() + ": its editor takes no scale request, so --scale cannot be honoured");
  editor->Run(kSettleTime);
  EditorProbeFrame frame{};
  pixels = editor->Window().Capture(frame.width, frame.height);
  frame.pixels = pixels.data();
  editor->Close();
  return frame;
}

void RunSnapshot(const SnapshotOptions& o, CLI::App& cmd)
{
  const std::unique_ptr<HostedPlugin> loaded =
      OpenPlugin(PluginPathFromOptions(), kDefaultSampleRate, kDefaultBlockSize);
  HostedPlugin& plugin = *loaded;
  std::vector<uint32_t> captured;
  EditorProbeFrame frame{};
  if (EditorProbe::Available(plugin))
  {
    EditorProbe editor(plugin);
    // The scale comes first, so that every coordinate is in its pixels.
    if (o.scale)
      editor.SetScale(*o.scale);
    ApplyActions(plugin, o, cmd, &editor);
    frame = editor.Render();
  }
  else
    frame = SnapshotInWindow(plugin, o, cmd, captured);
  WritePng(o.outputPath, frame);
  std::fprintf(HostOut(), "wrote %s (%d x %d)\n", o.outputPath.c_str(), frame.width, frame.height);
  PrintParameters(plugin, HostOut());
}

} // namespace

void AddSnapshotCommand(CLI::App& app)
{
  auto o = std::make_shared<SnapshotOptions>();
  CLI::App* cmd =
      app.add_subcommand("snapshot", "Draw the plug-in's editor into a PNG file (Orbisyn's needs no display; "
                                     "another plug-in's is captured from a window on the display)");
  cmd->add_option("--out", o->outputPath, "The PNG file to write")->required();
  cmd->add_option("--program", o->program, "Select a program (index or name)");
  cmd->add_option("--param", o->params, "Set a parameter: INDEX=V or NAME=V, V normalized in 0..1 (repeatable)");
  cmd->add_option("--click", o->clicks, "Click the left button at X,Y (repeatable)");
  cmd->add_option("--drag", o->drags, "Press at X,Y, move by DY pixels down (negative: up), release (repeatable)");
  cmd->add_option("--wheel", o->wheels, "Turn the wheel N notches at X,Y, positive away from the user (repeatable)");
  cmd->add_option("--scale", o->scale,
                  "Draw the editor at this scale (its nearest listed one); --click, --drag and --wheel are then in "
                  "its pixels")
      ->check(FiniteRange(0.1, 10.0));
  cmd->callback([o, cmd] { RunSnapshot(*o, *cmd); });
}
