#pragma once

#include <cstdint>
#include <memory>

namespace framework
{

class IGraphics;

// Modifier state of a mouse event.
struct MouseMods
{
  bool left = false;
  bool right = false;
  bool shift = false;
  bool ctrl = false;
};

// What a platform window calls on the editor core, all on the window's own
// thread. The core owns the frame buffer; the window only blits it.
class IEditorSurface
{
public:
  virtual ~IEditorSurface() = default;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Milliseconds between redraw timer ticks (1000 / frames per second, truncated).
  virtual int TimerIntervalMs() const = 0;

  // Redraws the controls marked dirty into the frame buffer. True when
  // something was drawn; the rectangle that changed is then in x, y, w, h.
  virtual bool DrawDirty(int& x, int& y, int& w, int& h) = 0;
  // Whether DrawDirty would draw anything; cheap, so an idle timer does no work.
  virtual bool AnyDirty() const { return true; }
  // Marks everything dirty (window exposed or newly opened).
  virtual void SetAllDirty() = 0;
  // Width() x Height() pixels, row by row, each 0x00RRGGBB.
  virtual const uint32_t* FrameBuffer() const = 0;

  virtual void OnMouseDown(int x, int y, const MouseMods& mods) = 0;
  virtual void OnMouseUp(int x, int y, const MouseMods& mods) = 0;
  virtual void OnMouseDrag(int x, int y, int dx, int dy, const MouseMods& mods) = 0;
  virtual void OnMouseDoubleClick(int x, int y, const MouseMods& mods) = 0;
  // delta in the system's units: 120 a notch, positive away from the user.
  virtual void OnMouseWheel(int x, int y, const MouseMods& mods, int delta) = 0;

  // The text entry a right click opened has been confirmed with this text.
  virtual void OnTextEntryDone(const char* text) = 0;
  // An item of the menu ShowMenu showed was picked.
  virtual void OnMenuChosen(int item) {}
  // The system's scale for the window has changed to scale (a window moved
  // to a screen of another DPI, or the DPI changed).
  virtual void OnSystemScaleChanged(double scale) {}
};

// The host's window that the editor opens in, as each format binding decodes
// it from its host's request: an integer whose meaning depends on the
// windowing system, tagged with it, so that no header outside the platform's
// folder needs a platform type.
struct ParentWindow
{
  enum class Kind : uint8_t
  {
    kNone,
    kX11Window,   // an X11 Window id, on the server that $DISPLAY names
    kWin32Window, // an HWND
  };

  Kind kind = Kind::kNone;
  uintptr_t handle = 0;
  // The host calls the window's Idle on a timer of its own, on the ui thread,
  // instead of the window running a thread of its own (X11 only; a Win32
  // window always runs on the host's message loop).
  bool hostTimer = false;
};

// A platform window that shows an editor surface as a child of the host's
// window. Implemented once per platform (source/framework/platform/).
class EditorWindow
{
public:
  virtual ~EditorWindow() = default;

  // [ui-thread] Opens a child window of parent. Null when the window cannot be
  // made, a parent of another platform's kind included.
  static std::unique_ptr<EditorWindow> Open(IEditorSurface& surface, const ParentWindow& parent);

  // [ui-thread] The scale of the desktop an editor in parent (or, with a
  // parent of no kind, on the default screen) is shown on: on X11 the
  // Xft.dpi resource over 96, else GDK_SCALE; on Windows the parent's DPI
  // over 96. 1 when the system says nothing usable.
  static double SystemScale(const ParentWindow& parent);

  // [window thread, from a mouse event] Opens a text entry of w x h pixels at
  // x, y holding text, which follows the rules of TextEntry; the window calls
  // surface.OnTextEntryDone when the user confirms it.
  virtual void PromptForText(int x, int y, int w, int h, const char* text) = 0;

  // [window thread, from a mouse event] Shows a menu of count items (texts
  // that live as long as the program) at x, y, item `checked` marked; the
  // window calls surface.OnMenuChosen with the item the user picks, and
  // nothing when the menu is dismissed. A window without menus ignores it.
  virtual void ShowMenu(int x, int y, const char* const* items, int count, int checked) {}

  // [ui-thread] For a window opened with hostTimer: handles the events that
  // have arrived and draws what is dirty, without waiting.
  virtual void Idle() {}

  // [ui-thread] The window's own handle on its platform (an X11 Window id),
  // for hosts that ask for the editor's widget; 0 when there is none.
  virtual uintptr_t NativeHandle() const { return 0; }
};

} // namespace framework
