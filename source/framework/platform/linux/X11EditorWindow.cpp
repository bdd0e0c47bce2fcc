// The editor's window on Linux: an X11 child window of the host's window that
// blits the editor core's frame buffer and turns X events into surface calls.
//
// Threads and the X connection. The window opens its own connection to the X
// server and runs its own event loop on a thread of its own, so it redraws at
// its timer rate whether or not the host calls edit-idle. Xlib is used without
// XInitThreads (a plug-in cannot make sure it runs before the host's first
// XOpenDisplay), which is safe because the private connection is never used by
// two threads at a time: Open sets everything up on the calling thread before
// the event thread starts, the event thread alone uses the connection while it
// runs, and the destructor stops and joins the thread before it tears the
// connection down. The text entry is asked for from a mouse event, on the
// event thread itself; another thread reaches it only through the wake-up pipe,
// to make it quit, never through Xlib.
//
// X errors on the window's connection are kept for it rather than ending the
// process (X11ErrorRegistry.h); the text entry's field is X11TextField.

#include "DoubleClick.h"
#include "EditorWindow.h"
#include "SystemScale.h"
#include "TextEntry.h"
#include "X11ErrorRegistry.h"
#include "X11TextField.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace framework
{

namespace
{

// The redraw timer's period once nothing has changed for a while: what the
// host changes on its own shows within it, and at the editor's rate after.
constexpr int kIdleIntervalMs = 100;

// Core fonts of about the size of the controls' 12-point text, in order of
// preference; "fixed" exists on every server.
const char* const kEntryFonts[] = {
    "-*-helvetica-medium-r-normal--12-*-*-*-*-*-iso8859-1",
    "-*-dejavu sans-medium-r-normal--12-*-*-*-*-*-iso8859-1",
    "-misc-fixed-medium-r-semicondensed--13-*-*-*-*-*-iso8859-1",
    "fixed",
};

// Position of the lowest set bit of a visual's colour mask; 0 for no bits.
int MaskShift(unsigned long mask)
{
  return mask ? std::countr_zero(mask) : 0;
}

uint32_t PackChannel(uint32_t value8, int shift, int bits)
{
  if (bits <= 0)
    return 0;
  uint32_t value = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
  return value << shift;
}

class X11EditorWindow final : public EditorWindow
{
public:
  explicit X11EditorWindow(IEditorSurface& surface) : surface(surface) {}
  ~X11EditorWindow() override;

  X11EditorWindow(const X11EditorWindow&) = delete;
  X11EditorWindow& operator=(const X11EditorWindow&) = delete;

  // [ui-thread] Opens the connection and the window and starts the event
  // thread, unless the host's timer drives the window (Idle).
  bool Create(Window parent, bool hostTimer);

  // [event thread] Opens the text entry.
  void PromptForText(int x, int y, int w, int h, const char* text) override;
  // [event thread] Opens the menu: a child window over the editor, one row an
  // item, that the next click closes (picking the row under it, if any).
  void ShowMenu(int x, int y, const char* const* items, int count, int checked) override;
  // [ui-thread, host timer only] The event thread's work of one pass.
  void Idle() override;
  uintptr_t NativeHandle() const override { return static_cast<uintptr_t>(window); }

private:
  // ---- event thread ----
  void Run();
  // True for what asks for a prompt redraw: input, exposure, a map.
  bool HandleEvent(XEvent& event);
  void HandleButtonPress(const XButtonEvent& button);
  void HandleButtonRelease(const XButtonEvent& button);
  void HandleMotion(const XMotionEvent& motion);
  // Draws what is dirty; true when something was.
  bool Tick();
  void Blit(int x, int y, int w, int h);
  unsigned long PixelOf(uint32_t rgb) const; // 0x00RRGGBB in the window's visual
  void OpenEntry(int x, int y, int w, int h, const char* text);
  // Passes what the record says on to the field, and a confirmed text to
  // the surface; true when the field closed.
  bool FollowEntry(TextEntry::Outcome outcome);
  void LoadFont(int fieldHeight);
  void CloseMenu();
  void DrawMenu();

  // ---- set up and torn down on the opening/closing thread ----
  void Destroy();

  IEditorSurface& surface;
  int width = 0;
  int height = 0;

  Display* display = nullptr;
  Visual* visual = nullptr; // 24 bits deep, the window's and the entry's
  Window window = 0;
  Colormap colormap = 0;
  GC gc = nullptr;
  XImage* image = nullptr;
  std::vector<uint32_t> pixels; // the image's memory, ours, never Xlib's
  bool directPixels = false;    // the visual's layout is 0x00RRGGBB already
  int redShift = 0, greenShift = 0, blueShift = 0;
  int redBits = 0, greenBits = 0, blueBits = 0;
  std::atomic<int> lastError{0};
  bool registered = false;
  bool windowDestroyed = false; // the host destroyed it with its own window
  Window parent = 0;
  bool mapped = true;       // our window, event thread only once it runs
  bool parentMapped = true; // the host's window

  int wakeRead = -1;
  int wakeWrite = -1;
  std::thread thread;
  std::atomic<bool> quit{false};

  // Mouse state, event thread only. X itself has no notion of a double click.
  int lastX = 0;
  int lastY = 0;
  DoubleClickRule doubleClick;

  // Text entry and the font it shares with the menu, event thread only.
  X11TextField field;
  XFontStruct* font = nullptr;
  bool fontTried = false;

  // Menu, event thread only.
  Window menu = 0;
  const char* const* menuItems = nullptr;
  int menuCount = 0;
  int menuChecked = -1;
  int menuRow = 0; // pixels a row
  int menuWidth = 0;
};

MouseMods ModsFromState(unsigned int state)
{
  MouseMods mods;
  mods.left = (state & Button1Mask) != 0;
  mods.right = (state & Button3Mask) != 0;
  mods.shift = (state & ShiftMask) != 0;
  mods.ctrl = (state & ControlMask) != 0;
  return mods;
}

MouseMods ModsForButton(unsigned int button, unsigned int state)
{
  MouseMods mods = ModsFromState(state);
  mods.left = button == Button1;
  mods.right = button == Button3;
  return mods;
}

bool X11EditorWindow::Create(Window parentWindow, bool hostTimer)
{
  width = surface.Width();
  height = surface.Height();
  if (parentWindow == 0 || width <= 0 || height <= 0 || width > 32767 || height > 32767)
    return false;

  // The host's window lives on the server $DISPLAY names, as the host's own
  // connection does.
  display = XOpenDisplay(nullptr);
  if (!display)
    return false;
  RegisterEditorDisplay(display, &lastError);
  registered = true;

  int screen = DefaultScreen(display);
  XVisualInfo visualInfo;
  if (!XMatchVisualInfo(display, screen, 24, TrueColor, &visualInfo))
    return false;
  visual = visualInfo.visual;

  // Our own visual and colormap, so a host window of another depth (an ARGB
  // window under a compositor, say) does not make the child window fail.
  colormap = XCreateColormap(display, RootWindow(display, screen), visual, AllocNone);
  XSetWindowAttributes attributes{};
  attributes.colormap = colormap;
  attributes.border_pixel = 0;
  attributes.background_pixmap = None; // we paint every pixel; no flash of background
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask | StructureNotifyMask;
  window = XCreateWindow(display, parentWindow, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                         24, InputOutput, visual, CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
  gc = XCreateGC(display, window, 0, nullptr);

  pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  image = XCreateImage(display, visual, 24, ZPixmap, 0, reinterpret_cast<char*>(pixels.data()),
                       static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
  if (!image || image->bits_per_pixel != 32)
    return false;
  // The pixels are written as native 32-bit words; Xlib swaps them for a
  // server of the other byte order.
  image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

  redShift = MaskShift(visualInfo.red_mask);
  greenShift = MaskShift(visualInfo.green_mask);
  blueShift = MaskShift(visualInfo.blue_mask);
  redBits = std::popcount(visualInfo.red_mask);
  greenBits = std::popcount(visualInfo.green_mask);
  blueBits = std::popcount(visualInfo.blue_mask);
  directPixels = visualInfo.red_mask == 0xFF0000 && visualInfo.green_mask == 0xFF00 && visualInfo.blue_mask == 0xFF;

  // The host's window is watched for being hidden and shown again.
  parent = parentWindow;
  XWindowAttributes parentAttributes{};
  if (XGetWindowAttributes(display, parent, &parentAttributes))
    parentMapped = parentAttributes.map_state != IsUnmapped;
  XSelectInput(display, parent, StructureNotifyMask);

  XMapWindow(display, window);
  XSync(display, False);
  if (lastError.load(std::memory_order_relaxed) != 0)
    return false; // the parent is not a window of this server

  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return false;
  wakeRead = fds[0];
  wakeWrite = fds[1];

  if (hostTimer)
    surface.SetAllDirty(); // the host's first timer call draws everything
  else
    thread = std::thread(&X11EditorWindow::Run, this);
  return true;
}

// The host's timer runs at the editor's rate; between its calls nothing of
// the window runs, so an idle editor costs a glance at its dirty flags.
void X11EditorWindow::Idle()
{
  if (!display || thread.joinable())
    return;
  while (XPending(display) > 0)
  {
    XEvent event;
    XNextEvent(display, &event);
    HandleEvent(event);
  }
  if (mapped && parentMapped && !windowDestroyed)
    Tick();
  XFlush(display);
}

X11EditorWindow::~X11EditorWindow()
{
  Destroy();
}

// [ui-thread] Joins the event thread, so the caller must not hold pluginLock:
// the thread may be waiting for it inside an edit of the editor core.
void X11EditorWindow::Destroy()
{
  if (thread.joinable())
  {
    quit.store(true, std::memory_order_release);
    const char byte = 1;
    while (write(wakeWrite, &byte, 1) < 0 && errno == EINTR)
    {
    }
    thread.join();
  }
  // The thread has stopped: from here on this thread alone uses the connection.
  if (display)
  {
    field.Close(windowDestroyed);
    if (font)
      XFreeFont(display, font);
    if (image)
    {
      image->data = nullptr; // the pixels belong to the vector, not to Xlib
      XDestroyImage(image);
    }
    if (gc)
      XFreeGC(display, gc);
    if (window && !windowDestroyed)
      XDestroyWindow(display, window);
    if (colormap)
      XFreeColormap(display, colormap);
    XSync(display, False);
    if (registered)
      UnregisterEditorDisplay(display);
    XCloseDisplay(display);
  }
  font = nullptr;
  image = nullptr;
  gc = nullptr;
  window = 0;
  colormap = 0;
  display = nullptr;
  if (wakeRead >= 0)
    close(wakeRead);
  if (wakeWrite >= 0)
    close(wakeWrite);
  wakeRead = wakeWrite = -1;
}

void X11EditorWindow::PromptForText(int x, int y, int w, int h, const char* text)
{
  OpenEntry(x, y, w, h, text);
}

// The timer runs at the editor's rate while something changes. After a
// quarter second with nothing to draw it slows to kIdleIntervalMs, and it
// stops while the window or the host's window is unmapped; input, a map or
// the wake-up pipe wakes it at once.
void X11EditorWindow::Run()
{
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::milliseconds(std::max(1, surface.TimerIntervalMs()));
  const auto idleInterval = std::max(interval, std::chrono::milliseconds(kIdleIntervalMs));
  const int idleTicksBeforeSlowing = static_cast<int>(std::max<long long>(1, 250 / interval.count()));
  const int xFd = ConnectionNumber(display);

  surface.SetAllDirty();
  auto nextTick = Clock::now();
  int idleTicks = 0;
  while (!quit.load(std::memory_order_acquire))
  {
    // Quit is looked at between events: a window being closed handles no
    // more of its queued input, each of which could wait for pluginLock.
    bool input = false;
    while (!quit.load(std::memory_order_acquire) && XPending(display) > 0)
    {
      XEvent event;
      XNextEvent(display, &event);
      input = HandleEvent(event) || input;
    }
    if (quit.load(std::memory_order_acquire))
      break;
    const auto now = Clock::now();
    if (input)
    {
      idleTicks = 0;
      nextTick = std::min(nextTick, now); // show the response at once
    }
    const bool shown = mapped && parentMapped && !windowDestroyed;
    if (shown && now >= nextTick)
    {
      idleTicks = Tick() ? 0 : idleTicks + 1;
      nextTick += idleTicks >= idleTicksBeforeSlowing ? idleInterval : interval;
      if (nextTick <= now)
        nextTick = now + interval; // fell behind: skip ticks rather than run a burst
    }
    XFlush(display);
    if (XEventsQueued(display, QueuedAlready) > 0)
      continue;

    int timeout = -1; // unmapped: only an event or the pipe wakes the thread
    if (shown)
    {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now()).count() + 1;
      timeout = static_cast<int>(std::clamp<long long>(wait, 0, 1000));
    }
    pollfd fds[2] = {{xFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout);
    if (ready > 0 && (fds[1].revents & POLLIN))
    {
      char drain[64];
      while (read(wakeRead, drain, sizeof drain) > 0)
      {
      }
    }
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR)))
      break; // the server went away; Xlib's own I/O handler deals with it
  }
}

bool X11EditorWindow::HandleEvent(XEvent& event)
{
  switch (event.type)
  {
  case Expose:
    if (menu && event.xexpose.window == menu)
      DrawMenu();
    else if (event.xexpose.window == field.Handle())
      field.Draw();
    else if (event.xexpose.window == window && event.xexpose.count == 0)
      surface.SetAllDirty();
    return true;
  case MapNotify:
  case UnmapNotify:
  {
    const bool nowMapped = event.type == MapNotify;
    const Window which = nowMapped ? event.xmap.window : event.xunmap.window;
    if (which == window)
      mapped = nowMapped;
    else if (which == parent)
      parentMapped = nowMapped;
    if (nowMapped)
      surface.SetAllDirty();
    return nowMapped;
  }
  case ButtonPress:
    if (menu)
    {
      // Any click closes the menu; one on a row picks it, and nothing else
      // happens to the editor beneath.
      const bool onMenu =
          event.xbutton.window == menu && (event.xbutton.button == Button1 || event.xbutton.button == Button3);
      const int row = menuRow > 0 ? event.xbutton.y / menuRow : -1;
      const int count = menuCount;
      CloseMenu();
      if (onMenu && row >= 0 && row < count)
        surface.OnMenuChosen(row);
      return true;
    }
    if (event.xbutton.window == window)
      HandleButtonPress(event.xbutton);
    return true;
  case ButtonRelease:
    if (event.xbutton.window == window)
      HandleButtonRelease(event.xbutton);
    return true;
  case MotionNotify:
    if (event.xmotion.window == window)
      HandleMotion(event.xmotion);
    return true;
  case KeyPress:
    if (field.IsOpen() && event.xkey.window == field.Handle())
      FollowEntry(field.Key(event.xkey));
    return true;
  case FocusOut:
    // Focus moving around inside the entry or a passing grab is no loss.
    if (field.IsOpen() && event.xfocus.window == field.Handle() && event.xfocus.mode == NotifyNormal &&
        event.xfocus.detail != NotifyInferior && event.xfocus.detail != NotifyPointer)
      FollowEntry(field.State().LoseFocus());
    break;
  case DestroyNotify:
    if (event.xdestroywindow.window == window)
    {
      windowDestroyed = true;
      menu = 0; // went with it
      field.Close(true);
    }
    break;
  default:
    break;
  }
  return false;
}

void X11EditorWindow::HandleButtonPress(const XButtonEvent& button)
{
  if (button.button == Button4 || button.button == Button5)
  {
    surface.OnMouseWheel(button.x, button.y, ModsFromState(button.state), button.button == Button4 ? 120 : -120);
    return;
  }
  if (button.button != Button1 && button.button != Button3)
    return;
  if (field.IsOpen())
    FollowEntry(field.State().ClickElsewhere());

  const MouseMods mods = ModsForButton(button.button, button.state);
  lastX = button.x;
  lastY = button.y;
  // X server times are 32-bit milliseconds, whatever the width of Time.
  if (doubleClick.Press(static_cast<int>(button.button), static_cast<uint32_t>(button.time), button.x, button.y))
    surface.OnMouseDoubleClick(button.x, button.y, mods);
  else
    surface.OnMouseDown(button.x, button.y, mods);
}

void X11EditorWindow::HandleButtonRelease(const XButtonEvent& button)
{
  if (button.button != Button1 && button.button != Button3)
    return;
  surface.OnMouseUp(button.x, button.y, ModsForButton(button.button, button.state));
}

void X11EditorWindow::HandleMotion(const XMotionEvent& motion)
{
  if (!(motion.state & (Button1Mask | Button3Mask)))
    return;
  const int dx = motion.x - lastX;
  const int dy = motion.y - lastY;
  if (dx == 0 && dy == 0)
    return;
  lastX = motion.x;
  lastY = motion.y;
  surface.OnMouseDrag(motion.x, motion.y, dx, dy, ModsFromState(motion.state));
}

bool X11EditorWindow::Tick()
{
  if (windowDestroyed || !surface.AnyDirty())
    return false;
  int x = 0, y = 0, w = 0, h = 0;
  if (!surface.DrawDirty(x, y, w, h))
    return false;
  // The core's rectangle is trusted no further than the frame buffer's bounds.
  const int left = std::clamp(x, 0, width);
  const int top = std::clamp(y, 0, height);
  const int right = std::clamp(x + std::max(w, 0), left, width);
  const int bottom = std::clamp(y + std::max(h, 0), top, height);
  if (right > left && bottom > top)
    Blit(left, top, right - left, bottom - top);
  return true;
}

void X11EditorWindow::Blit(int x, int y, int w, int h)
{
  const uint32_t* source = surface.FrameBuffer();
  if (!source)
    return;
  for (int row = y; row < y + h; ++row)
  {
    const size_t offset = static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(x);
    if (directPixels)
    {
      std::memcpy(pixels.data() + offset, source + offset, static_cast<size_t>(w) * sizeof(uint32_t));
      continue;
    }
    for (int col = 0; col < w; ++col)
    {
      pixels[offset + static_cast<size_t>(col)] =
          static_cast<uint32_t>(PixelOf(source[offset + static_cast<size_t>(col)]));
    }
  }
  // Clipped by the text entry, which stays on top when the editor redraws.
  XPutImage(display, window, gc, image, x, y, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
}

unsigned long X11EditorWindow::PixelOf(uint32_t rgb) const
{
  return PackChannel((rgb >> 16) & 0xFF, redShift, redBits) | PackChannel((rgb >> 8) & 0xFF, greenShift, greenBits) |
         PackChannel(rgb & 0xFF, blueShift, blueBits);
}

// ---- text entry ----

void X11EditorWindow::OpenEntry(int x, int y, int w, int h, const char* text)
{
  field.Close(windowDestroyed);
  if (windowDestroyed)
    return;
  LoadFont(h);
  X11TextField::Canvas canvas;
  canvas.display = display;
  canvas.parent = window;
  canvas.visual = visual;
  canvas.colormap = colormap;
  canvas.gc = gc;
  canvas.black = PixelOf(0x000000);
  canvas.white = PixelOf(0xFFFFFF);
  field.Open(canvas, font, x, y, std::clamp(w, 1, width), std::clamp(h, 1, height), text);
}

void X11EditorWindow::LoadFont(int fieldHeight)
{
  if (fontTried)
    return;
  fontTried = true;
  // A field taller than 16 pixels belongs to a scaled editor: first the
  // faces at the text's size times that scale, then the plain list.
  const int pixels = (12 * std::clamp(fieldHeight, 1, 1000) + 8) / 16;
  if (pixels > 12)
    for (const char* face : {"helvetica", "dejavu sans"})
    {
      char name[128];
      std::snprintf(name, sizeof name, "-*-%s-medium-r-normal--%d-*-*-*-*-*-iso8859-1", face, pixels);
      font = XLoadQueryFont(display, name);
      if (font)
        break;
    }
  for (const char* name : kEntryFonts)
  {
    if (font)
      break;
    font = XLoadQueryFont(display, name);
  }
}

// ---- menu ----

void X11EditorWindow::ShowMenu(int x, int y, const char* const* items, int count, int checked)
{
  CloseMenu();
  if (windowDestroyed || items == nullptr || count <= 0)
    return;
  // The text at the editor's scale: the window is as wide as the editor's
  // 896 pixels times it.
  LoadFont((16 * width + 448) / 896);
  const int ascent = font ? font->ascent : 10;
  const int descent = font ? font->descent : 3;
  menuRow = ascent + descent + 8;
  menuWidth = 0;
  for (int i = 0; i < count; ++i)
  {
    const int length = static_cast<int>(std::strlen(items[i]));
    menuWidth = std::max(menuWidth, font ? XTextWidth(font, items[i], length) : 6 * length);
  }
  menuWidth += 2 * menuRow;
  menuItems = items;
  menuCount = count;
  menuChecked = checked;
  const int menuHeight = menuRow * count;
  // Kept inside the editor, which clips its children.
  x = std::clamp(x, 0, std::max(0, width - menuWidth));
  y = std::clamp(y, 0, std::max(0, height - menuHeight));
  XSetWindowAttributes attributes{};
  attributes.background_pixel = PixelOf(0xE6E6E6);
  attributes.border_pixel = PixelOf(0x333333);
  attributes.event_mask = ExposureMask | ButtonPressMask;
  attributes.colormap = colormap;
  menu = XCreateWindow(display, window, x, y, static_cast<unsigned>(menuWidth), static_cast<unsigned>(menuHeight), 1,
                       24, InputOutput, visual, CWBackPixel | CWBorderPixel | CWEventMask | CWColormap, &attributes);
  XMapRaised(display, menu);
  DrawMenu();
}

void X11EditorWindow::CloseMenu()
{
  if (menu && !windowDestroyed)
    XDestroyWindow(display, menu);
  menu = 0;
  menuItems = nullptr;
  menuCount = 0;
}

void X11EditorWindow::DrawMenu()
{
  if (!menu || menuItems == nullptr)
    return;
  XClearWindow(display, menu);
  if (font)
    XSetFont(display, gc, font->fid);
  const int ascent = font ? font->ascent : 10;
  for (int i = 0; i < menuCount; ++i)
  {
    const int top = i * menuRow;
    XSetForeground(display, gc, PixelOf(0x000000));
    if (i == menuChecked)
      XFillRectangle(display, menu, gc, menuRow / 3, top + menuRow / 3, static_cast<unsigned>(menuRow / 3),
                     static_cast<unsigned>(menuRow / 3));
    XDrawString(display, menu, gc, menuRow, top + 4 + ascent, menuItems[i],
                static_cast<int>(std::strlen(menuItems[i])));
  }
}

bool X11EditorWindow::FollowEntry(TextEntry::Outcome outcome)
{
  std::string confirmed;
  const bool closed = field.Follow(outcome, windowDestroyed, confirmed);
  if (outcome == TextEntry::Outcome::kConfirmed)
    surface.OnTextEntryDone(confirmed.c_str());
  return closed;
}

} // namespace

std::unique_ptr<EditorWindow> EditorWindow::Open(IEditorSurface& surface, const ParentWindow& parent)
{
  if (parent.kind != ParentWindow::Kind::kX11Window)
    return nullptr;
  auto window = std::make_unique<X11EditorWindow>(surface);
  if (!window->Create(static_cast<Window>(parent.handle), parent.hostTimer))
    return nullptr; // the destructor has released whatever Create made
  return window;
}

double EditorWindow::SystemScale(const ParentWindow&)
{
  // A short connection of its own: the resource database is the server's,
  // the same for every window on it.
  double scale = 0.0;
  if (Display* display = XOpenDisplay(nullptr))
  {
    scale = ScaleFromXResources(XResourceManagerString(display));
    XCloseDisplay(display);
  }
  if (scale <= 0.0)
    scale = ScaleFromGdkScale(std::getenv("GDK_SCALE"));
  return scale > 0.0 ? scale : 1.0;
}

} // namespace framework
