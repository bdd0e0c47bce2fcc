#pragma once

#include <atomic>
#include <memory>

#include "EditorWindow.h"
#include "IGraphics.h"

// The editor as the plug-in creates it: the core plus the platform window,
// which EditorWindow::Open picks for the platform it was built for (X11 on
// Linux, Win32 on Windows). Everything it adds runs on the ui thread.
class IGraphicsWin : public IGraphics
{
public:
  IGraphicsWin(IEditorDelegate* plug, int width, int height, int fps);
  ~IGraphicsWin() override;

  // [ui-thread] Opening again while open reopens under the new parent.
  bool OpenWindow(const ParentWindow& parent) override;
  void CloseWindow() override;
  void IdleWindow() override;
  // [ui-thread] The open window's platform handle, or 0.
  uintptr_t WindowHandle() const { return window ? window->NativeHandle() : 0; }
  // [under probeLock, or on the ui thread] From before its thread starts until
  // it has been joined.
  bool WindowIsOpen() const override { return WindowActive(); }

protected:
  void ShowTextEntry(const IRect& rect, const char* text) override;

private:
  std::unique_ptr<EditorWindow> window;
  // The window as its own thread may see it: set once Open has returned and
  // cleared before the window goes, so a right click in the moment between
  // the thread's start and the assignment finds no window rather than a
  // half-written pointer.
  std::atomic<EditorWindow*> shownWindow{nullptr};
};
