#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "CheckResult.h"
#include "EditWindow.h"
#include "PluginHost.h"

// The editor of a VST 2.4 plug-in, in a window of ours.
namespace validator
{

// The host's window, made when the first editor opens into it, at that
// editor's size.
class HostWindow
{
public:
  void Fit(int width, int height)
  {
    if (!window)
    {
      try
      {
        window = EditWindow::Create(width, height, "orbisyn validate");
      }
      catch (const std::exception& e)
      {
        throw CheckFailed(std::string(e.what()) + "; --skip-editor skips the editor checks");
      }
    }
    else
      window->Resize(width, height);
  }

  // Handles what the window system sent us, as a host's event loop does.
  void Pump()
  {
    if (window)
      window->Wait(std::chrono::milliseconds(0));
  }

  // A click or a drag at a point of the editor.
  void Mouse(int x, int y, int dy)
  {
    if (window)
      window->Drag(x, y, dy);
  }

  EditWindow& Window() { return *window; }

private:
  std::unique_ptr<EditWindow> window;
};

// The editor open in a host window for as long as it lives.
class OpenEditor
{
public:
  OpenEditor(PluginHost& host, HostWindow& window) : host(host), window(window)
  {
    if (!host.HasFlag(vst::kFlagHasEditor))
      throw NotApplicable("the plug-in has no editor");
    // Many editors know their size only once open: as hosts do, the window
    // then opens at a size of its own and is fitted to the size asked again.
    vst::ERect rect{};
    const bool sizedBefore = host.EditGetRect(rect);
    if (sizedBefore)
      Measure(rect, "");
    window.Fit(sizedBefore ? width : kUnsizedWidth, sizedBefore ? height : kUnsizedHeight);
    Require(host.EditOpen(window.Window().Parent(), window.Window().OpenValue()) != 0, "edit-open failed");
    opened = true;
    if (!sizedBefore)
      try
      {
        Require(host.EditGetRect(rect), "edit-get-rect gives no size, before edit-open or after");
        Measure(rect, " after edit-open");
        window.Fit(width, height);
      }
      catch (...)
      {
        host.EditClose(); // the destructor of a half-made editor does not run
        throw;
      }
  }
  ~OpenEditor()
  {
    if (opened)
      host.EditClose();
  }
  OpenEditor(const OpenEditor&) = delete;
  OpenEditor& operator=(const OpenEditor&) = delete;

  // Idle time for this long, as a host gives it, every 10 ms.
  void Idle(std::chrono::milliseconds span)
  {
    const auto end = std::chrono::steady_clock::now() + span;
    do
    {
      host.EditIdle();
      window.Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
  }

  int width = 0, height = 0;

private:
  static constexpr int kUnsizedWidth = 640, kUnsizedHeight = 480;

  void Measure(const vst::ERect& rect, const char* when)
  {
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    Require(width > 0 && height > 0 && width <= 16384 && height <= 16384,
            std::string("edit-get-rect gives an impossible size") + when + " " + std::to_string(width) + " x " +
                std::to_string(height));
  }

  PluginHost& host;
  HostWindow& window;
  bool opened = false;
};

} // namespace validator
