/*
 * Opens a plug-in editor's parent window on an X connection of its own and pumps that connection's
 * events. Creation returns only once the window is mapped; Parent and OpenValue then give out the
 * window id and the display. Wait has to be called again and again: it sleeps until an event or
 * the timeout, and returns false for good once the window manager asks to close or the window is
 * destroyed.
 */
#include "EditWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include "HostError.h"

namespace
{

class X11EditWindow final : public EditWindow
{
public:
  X11EditWindow(int width, int height, const std::string& title);
  ~X11EditWindow() override
  {
    if (display && window)
      XDestroyWindow(display, window);
    // Last, since destroying the window needs the connection.
    if (display)
      XCloseDisplay(display);
  }
  X11EditWindow(const X11EditWindow&) = delete;
  X11EditWindow& operator=(const X11EditWindow&) = delete;

  void* Parent() const override { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }
  intptr_t OpenValue() const override { return reinterpret_cast<intptr_t>(display); }
  uint64_t Id() const override { return window; }
  bool Wait(std::chrono::milliseconds timeout) override;

private:
  Display* display = nullptr;
  Window window = 0;
  Atom deleteAtom = 0;
  bool open = true;
};

X11EditWindow::X11EditWindow(int width, int height, const std::string& title)
{
  display = XOpenDisplay(nullptr);
  if (!display)
    throw HostError("cannot open the X display (is DISPLAY set?)");
  Display* d = display;
  const int screen = DefaultScreen(d);
  window = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 0, BlackPixel(d, screen), BlackPixel(d, screen));
  XStoreName(d, window, title.c_str());
  XClassHint classHint{const_cast<char*>("orbisyn"), const_cast<char*>("orbisyn")};
  XSetClassHint(d, window, &classHint);
  // The editor has a fixed size; tell the window manager not to offer another.
  XSizeHints* hints = XAllocSizeHints();
  if (hints)
  {
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(d, window, hints);
    XFree(hints);
  }
  // With this protocol a close request arrives as a message instead of the connection being cut,
  // so Wait can report it while the window still exists.
  deleteAtom = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, window, &deleteAtom, 1);
  // Selected before mapping, or the MapNotify awaited below might never be reported and the loop
  // would block. Wait needs it for DestroyNotify too.
  XSelectInput(d, window, StructureNotifyMask);
  XMapWindow(d, window);
  // The editor opens into a window that is already on screen.
  for (XEvent event;;)
  {
    XNextEvent(d, &event);
    if (event.type == MapNotify && event.xmap.window == window)
      break;
  }
}

bool X11EditWindow::Wait(std::chrono::milliseconds timeout)
{
  // Xlib may already have read events into its own queue; the socket would then look quiet and
  // poll would sleep with work pending.
  if (open && XPending(display) == 0)
  {
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(timeout.count()));
  }
  while (open && XPending(display) > 0)
  {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteAtom)
      open = false;
    else if (event.type == DestroyNotify && event.xdestroywindow.window == window)
    {
      window = 0; // destroyed by someone else; not ours to destroy again
      open = false;
    }
  }
  return open;
}

} // namespace

std::unique_ptr<EditWindow> EditWindow::Create(int width, int height, const std::string& title)
{
  return std::make_unique<X11EditWindow>(width, height, title);
}
