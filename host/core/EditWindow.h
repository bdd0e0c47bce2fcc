#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class HostedPlugin;

// The host's own top-level window that a plug-in's editor opens into, as a
// host would give it; one implementation per platform (platform/linux/EditWindow.cpp,
// platform/win32/EditWindow.cpp). All calls on the thread that made it.
class EditWindow
{
public:
  // A window of this client size, already on screen. Throws HostError when
  // there is no display to show it on.
  static std::unique_ptr<EditWindow> Create(int width, int height, const std::string& title);
  virtual ~EditWindow() = default;

  // What edit-open passes: ptr is the parent window, value what the platform
  // adds to it (the X Display on Linux, nothing on Windows).
  virtual void* Parent() const = 0;
  virtual intptr_t OpenValue() const = 0;
  // The window's id as the window system knows it (printed for test scripts).
  virtual uint64_t Id() const = 0;

  // Handles the window's events for up to timeout; false once the user closed
  // the window or someone else destroyed it.
  virtual bool Wait(std::chrono::milliseconds timeout) = 0;

  // A new client size, for an editor of another size.
  virtual void Resize(int width, int height) = 0;
  // A press of the left button at a point of the client area, a move of dy
  // pixels down and the release, sent to the topmost window there (the
  // editor's) as the window system would.
  virtual void Drag(int x, int y, int dy) = 0;

  // What the window shows in its client area, the editor's windows in it
  // included: width * height pixels, row by row, 0x00RRGGBB. Throws
  // HostError when the window system gives no picture.
  virtual std::vector<uint32_t> Capture(int& width, int& height) = 0;
};

// A plug-in's editor opened in a window of the host's own, as hosts do: the
// size the plug-in gives, asked again after edit-open when the editor gave
// none before (the window opens at a provisional size then and takes the
// editor's once it is known). The editor is closed before the window goes.
// While it is open, the window takes the size the editor asks for (VST 2.4
// size-window, CLAP gui.request_resize).
class HostedEditor
{
public:
  // A scale above 0 is asked of the editor before its size, as hosts of a
  // scaled desktop do: the VST 2.4 vendor-specific 'PreS' request with the
  // scale in opt, CLAP gui.set_scale. Throws HostError when there is no
  // display, no editor, or no sane size.
  explicit HostedEditor(HostedPlugin& plugin, double scale = 0.0);
  ~HostedEditor() { Close(); }
  HostedEditor(const HostedEditor&) = delete;
  HostedEditor& operator=(const HostedEditor&) = delete;

  EditWindow& Window() { return *window; }
  // Whether the plug-in took the scale asked for (false when none was asked).
  bool ScaleTaken() const { return scaleTaken; }
  // The window's client size now.
  int Width() const { return width; }
  int Height() const { return height; }
  // Gives the editor idle time from the host's own loop, as hosts commonly
  // do, for the given time or until the window is closed (false then).
  bool Run(std::chrono::milliseconds duration);
  void Close();

private:
  // Resizes the window to the size the editor asked for since the last look.
  void FollowSizeRequests();

  HostedPlugin& plugin;
  std::unique_ptr<EditWindow> window;
  bool open = false;
  bool scaleTaken = false;
  int width = 0, height = 0;
  // How far the plug-in's requests have been read: VST 2.4 host calls, CLAP
  // request_resize calls.
  size_t callsSeen = 0;
  uint64_t resizeRequestsSeen = 0;
  std::chrono::steady_clock::time_point nextIdle{};
};
