#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "EditorWindow.h"
#include "IGraphics.h"

namespace framework
{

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
  // [ui-thread] Also remakes an open window at a zoom chosen in it since the
  // last call, and tells the host its new size.
  void IdleWindow() override;
  // [window thread] A zoom that changes the scale of the open window is
  // applied by the ui thread at its next IdleWindow: a window cannot be
  // remade from its own thread or from inside its own event handling.
  void OnMenuChosen(int item) override;
  // [window thread] The window's DPI changed: the editor takes the new
  // system scale, at the next IdleWindow, unless the user's zoom or the
  // host's scale stands over it.
  void OnSystemScaleChanged(double scale) override;
  // [ui-thread] An open window is closed and opened again in the same parent
  // at the new scale's size.
  void SetScale(double scale) override;
  void FollowSystemScale(const ParentWindow& parent) override;
  // [ui-thread] The open window's platform handle, or 0.
  uintptr_t WindowHandle() const { return window ? window->NativeHandle() : 0; }
  // [under probeLock, or on the ui thread] From before its thread starts until
  // it has been joined.
  bool WindowIsOpen() const override { return WindowActive(); }

protected:
  void ShowTextEntry(const IRect& rect, const char* text) override;
  void ShowZoomMenu(int x, int y) override;

private:
  std::unique_ptr<EditorWindow> window;
  ParentWindow openedIn; // the parent of the window open now
  // The last lookup of the system's scale.
  bool systemLookedUp = false;
  std::chrono::steady_clock::time_point systemLookupTime;
  ParentWindow systemLookupParent;
  // The window as its own thread may see it: set once Open has returned and
  // cleared before the window goes, so a right click in the moment between
  // the thread's start and the assignment finds no window rather than a
  // half-written pointer.
  std::atomic<EditorWindow*> shownWindow{nullptr};
  // A new scale for the open window (a zoom chosen in it, a DPI change)
  // waits for IdleWindow.
  std::atomic<bool> rescalePending{false};
  // Set with it by a DPI change: the window reopens at the system scale the
  // change gave, not at one looked up anew.
  std::atomic<bool> keepSystemScale{false};
  // Asks the ui thread to reopen the window when the scale chosen now
  // differs from the window's.
  void RescaleAtIdle();
};

} // namespace framework
