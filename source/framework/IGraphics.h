#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "EditorDelegate.h"
#include "EditorScale.h"
#include "EditorWindow.h"
#include "FrameBuffer.h"
#include "IControl.h"
#include "ImageStrip.h"
#include "RecursiveLock.h"

namespace framework
{

// The platform-neutral editor: the controls in attach order, the frame buffer
// they draw into, and the mouse routing. A platform window (EditorWindow) only
// forwards events here and blits FrameBuffer(); nothing in this class knows a
// windowing system, so it draws and takes mouse events without a display.
//
// Threads: built on the thread that constructs the plug-in; afterwards the
// window thread draws and handles the mouse. SetParameterFromPlug and the
// controls' SetDisabled may come from any thread, the host's audio thread
// included, and touch only atomics. Drawing holds drawMutex, which nothing on
// the plug-in side ever waits for.
class IGraphics : public IEditorSurface
{
public:
  static constexpr int kTextEntryWidth = 40;
  static constexpr int kTextEntryHeight = 16;

  IGraphics(IEditorDelegate* plug, int width, int height, int fps);
  ~IGraphics() override;

  // ---- building (construction thread, before InstallEditor) ----
  // [any thread] See LoadImageStrip in ImageStrip.h.
  ImageStrip LoadImageStrip(int resourceId, const char* path, int frameCount);
  // Puts a plain-copy bitmap of the image at index 0, beneath everything.
  void SetBackgroundImage(const ImageStrip& image);
  // Takes ownership; the result is the control's index (its attach order),
  // or -1 for a null control.
  int AddControl(IControl* control);

  IControl* GetControl(int index) const;
  int NControls() const { return static_cast<int>(controls.size()); }

  // ---- from the plug-in base ----
  // [any thread, under pluginLock; may be the audio thread] Every control bound
  // to paramIndex takes the value. Lock-free, allocates nothing.
  void SetParameterFromPlug(int paramIndex, double normalized);
  // [as SetParameterFromPlug] Every control bound to a parameter below count
  // takes normalized[its parameter], in one pass over the controls.
  void SetParametersFromPlug(const double* normalized, int count);
  // [ui-thread] The editor's scale: the listed scale nearest to scale
  // (EditorScale.h) lays out every control, sizes the frame buffer to
  // width x height times it and picks the images drawn at it. This is the
  // one entry point every format's scale request ends in. Applied at once
  // while no window is open; IGraphicsWin reopens an open window at it.
  virtual void SetScale(double scale);
  // [ui-thread] Until a scale has been set, the editor follows the system's
  // scale (EditorWindow::SystemScale) for the parent given, looked up when
  // the host asks for the size and when the window opens. Headless here.
  virtual void FollowSystemScale(const ParentWindow& parent) {}

  // The user's own zoom (EditorSettings.h), which stands over the host's and
  // the system's scale. A right click on the background (not on a control)
  // offers kZoomMenuItems; ChooseZoom takes the item chosen (0 follows the
  // host or the system, 1 + i is scale i), keeps it in the user's settings
  // for every instance and applies it as a host's scale would be.
  static constexpr int kZoomMenuItems = 1 + kEditorScaleCount;
  static const char* ZoomMenuText(int item);
  // The item of the zoom in effect now.
  static int ZoomMenuChecked();
  void ChooseZoom(int item);
  // The scale in effect and its index in kEditorScales.
  double Scale() const { return kEditorScales[scaleIndex]; }
  int ScaleIndex() const { return scaleIndex; }

  // [ui-thread] Opens the platform window as a child of parent; false when no
  // window can be made. Headless here; IGraphicsWin opens a real one.
  virtual bool OpenWindow(const ParentWindow& parent) { return false; }
  virtual void CloseWindow() {}
  // [ui-thread] For a window opened with parent.hostTimer: the host's timer tick.
  virtual void IdleWindow() {}
  virtual bool WindowIsOpen() const { return false; }
  // [any thread] A tool's request (EditorProbe.h), one of EditorProbeCommand,
  // which each binding decodes from its own kind of request. Requests are
  // served one at a time, and drive the core only while no window thread
  // does (see SetWindowActive).
  intptr_t Probe(intptr_t command, void* ptr);

  // ---- IEditorSurface, on the window thread ----
  int Width() const override { return buffer.Width(); }
  int Height() const override { return buffer.Height(); }
  int TimerIntervalMs() const override { return timerIntervalMs; }
  bool DrawDirty(int& x, int& y, int& w, int& h) override;
  bool AnyDirty() const override;
  void SetAllDirty() override;
  const uint32_t* FrameBuffer() const override { return buffer.Pixels(); }
  void OnMouseDown(int x, int y, const MouseMods& mods) override;
  void OnMouseUp(int x, int y, const MouseMods& mods) override;
  void OnMouseDrag(int x, int y, int dx, int dy, const MouseMods& mods) override;
  void OnMouseDoubleClick(int x, int y, const MouseMods& mods) override;
  void OnMouseWheel(int x, int y, const MouseMods& mods, int delta) override;
  void OnTextEntryDone(const char* text) override;
  // The zoom menu's item: see ChooseZoom. IGraphicsWin also resizes an open
  // window to the new scale.
  void OnMenuChosen(int item) override { ChooseZoom(item); }

  // [ui-thread] The control that takes the mouse at x, y: the highest-index
  // enabled control whose rectangle holds the point; null for none.
  IControl* ControlAt(int x, int y) const;

  // [ui-thread] Opens a text entry of 40 x 16 pixels times the scale, centred
  // on the control, holding its parameter's value text.
  void PromptForText(IControl* control);
  // The entry opened last and not yet confirmed; empty when none is open.
  IRect TextEntryRect() const { return textEntry ? textEntryRect : IRect{}; }

protected:
  // [ui-thread, from a mouse event] Shows the zoom menu at x, y in the
  // platform window, if there is one; the item picked comes back through
  // OnMenuChosen.
  virtual void ShowZoomMenu(int x, int y) {}
  // [ui-thread] The scale the editor is to take now: the user's zoom, else
  // the host's scale, else the system's.
  double ChosenScale() const;
  // [ui-thread] Records the system's scale, which counts while neither the
  // user nor the host has chosen one.
  void SetSystemScale(double scale);
  // [ui-thread] Shows the text entry in the platform window, if there is one.
  virtual void ShowTextEntry(const IRect& rect, const char* text) {}
  // [ui-thread, with no window thread running] Forgets the mouse and the text
  // entry of a window that has gone (or of the probe): a gesture still held
  // ends (the host hears its end-edit), and an entry still open can no longer
  // be confirmed.
  void ReleaseMouse();
  // [ui-thread] Marks under probeLock whether a window thread may be drawing
  // and routing the mouse: set before the window's thread can start, cleared
  // once it has been joined, so the probe never overlaps it.
  void SetWindowActive(bool active);
  bool WindowActive() const { return windowActive; } // under probeLock

  // [ui-thread, while no window thread runs] Applies the scale asked for
  // last, if it differs from the one in effect.
  void ApplyRequestedScale();
  // Takes scale as SetScale does, without making it the host's choice.
  void RequestScale(double scale);
  // Whether the host set a scale, which the system's then no longer overrides.
  bool ScaleWasSet() const { return hostScale.load(std::memory_order_acquire) > 0.0; }
  IEditorDelegate* Delegate() const { return plug; }

private:
  // Background first, then every control overlapping area in index order.
  void Redraw(const IRect& area);
  // A press: ends the gesture still held, routes the mouse anew and gives the
  // control that now takes it (null for none).
  IControl* CapturePress(int x, int y, const MouseMods& mods);
  // Whether no control but the background, enabled or not, lies at x, y.
  bool OnlyBackgroundAt(int x, int y) const;
  bool ProbeMouse(const void* ptr);
  bool ProbeControlState(void* ptr) const;

  IEditorDelegate* const plug;
  // Serialises the probe with the opening and closing of the window. Never
  // taken by the plug-in side, so it is only ever taken before pluginLock.
  mutable RecursiveLock probeLock;
  const int timerIntervalMs;
  const int baseWidth;
  const int baseHeight;
  int scaleIndex = 0;
  std::atomic<int> requestedScaleIndex{0};
  std::atomic<double> hostScale{0.0}; // 0 until the host sets one
  std::atomic<double> systemScale{1.0};
  framework::FrameBuffer buffer;
  std::vector<std::unique_ptr<IControl>> controls;
  std::atomic<bool> allDirty{true};
  std::mutex drawMutex;
  IControl* captured = nullptr; // receives drags and the mouse-up after a press
  IControl* textEntry = nullptr;
  IRect textEntryRect;
  bool windowActive = false; // under probeLock
};

} // namespace framework
