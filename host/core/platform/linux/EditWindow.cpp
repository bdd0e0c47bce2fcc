/*
 * Gives a plug-in's editor an X11 window of fixed size to open into, and runs that window's
 * events. The constructor opens a display connection of its own and returns once the window is
 * mapped; Parent and OpenValue then pass on the window and the connection. Wait has to be called
 * again and again, since it alone takes events off the queue after that, and it returns false once
 * the window is closed or destroyed. Capture and Drag read the picture and send mouse events
 * through the same connection.
 */
#include "EditWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <string>
#include <vector>

#include "HostError.h"

namespace
{

class X11EditWindow final : public EditWindow
{
public:
  X11EditWindow(int width, int height, const std::string& title);
  // The window goes before the connection, because destroying it needs the connection. Wait sets
  // window to 0 when it was destroyed elsewhere, and then only the connection is closed.
  ~X11EditWindow() override
  {
    if (display && window)
      XDestroyWindow(display, window);
    if (display)
      XCloseDisplay(display);
  }
  X11EditWindow(const X11EditWindow&) = delete;
  X11EditWindow& operator=(const X11EditWindow&) = delete;

  // An X window is a number, not an address; it travels in the pointer's value and must not be
  // dereferenced.
  void* Parent() const override { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }
  intptr_t OpenValue() const override { return reinterpret_cast<intptr_t>(display); }
  uint64_t Id() const override { return window; }
  bool Wait(std::chrono::milliseconds timeout) override;
  void Resize(int width, int height) override;
  void Drag(int x, int y, int dy) override;
  std::vector<uint32_t> Capture(int& width, int& height) override;

private:
  Display* display = nullptr;
  // The size last asked for, by the constructor or by Resize; Capture uses it without asking the
  // server.
  int clientWidth = 0, clientHeight = 0;
  Window window = 0;
  Atom deleteAtom = 0;
  // A close request clears only this flag. The window stays until the destructor, so the editor
  // inside can be closed first.
  bool open = true;
};

X11EditWindow::X11EditWindow(int width, int height, const std::string& title) : clientWidth(width), clientHeight(height)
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
  // With this protocol set, the window manager's close button sends a ClientMessage, which Wait
  // recognises, instead of cutting off the client's connection.
  deleteAtom = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, window, &deleteAtom, 1);
  // This must come before XMapWindow: without the mask no MapNotify would arrive, and the loop
  // below would wait forever. It also brings the DestroyNotify that Wait looks for.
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
  // Xlib may already hold events it has read from the socket, and poll would not see those, so it
  // sleeps only when XPending finds none. XPending also flushes requests not yet sent.
  if (open && XPending(display) == 0)
  {
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(timeout.count()));
  }
  while (open && XPending(display) > 0)
  {
    XEvent event;
    XNextEvent(display, &event);
    // The first data word of the message names the protocol, so other client messages are ignored.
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

void X11EditWindow::Resize(int width, int height)
{
  // The limits move before the size does; while minimum and maximum still hold the old size, a
  // window manager may refuse the new one.
  if (XSizeHints* hints = XAllocSizeHints())
  {
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
  }
  XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(display, False);
  clientWidth = width;
  clientHeight = height;
}

// An X error during a capture (a window not viewable, say) is the capture's
// failure, not the end of the program as with Xlib's default handler.
int captureError = 0;
// Xlib passes an error handler no data of the caller's, so the code travels through the global
// captureError. Returning lets the program go on.
extern "C" int OnCaptureError(Display*, XErrorEvent* event)
{
  captureError = event->error_code;
  return 0;
}

// The channel of a pixel under one of the visual's masks, as 8 bits.
uint32_t Channel(unsigned long pixel, unsigned long mask)
{
  // An empty mask has no lowest bit, and the loop below would not find an end.
  if (mask == 0)
    return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0)
    ++shift;
  // The channel is scaled so that its largest value becomes 255. For a green mask of 0x07E0 the
  // shift is 5 and top is 63, so a value of 32 gives 32 * 255 / 63 = 129.
  const unsigned long top = mask >> shift;
  const unsigned long value = (pixel & mask) >> shift;
  return static_cast<uint32_t>(value * 255 / top);
}

std::vector<uint32_t> X11EditWindow::Capture(int& width, int& height)
{
  if (!window)
    throw HostError("the window is gone; nothing to capture");
  // Errors from earlier requests arrive here, under the former handler, and are not taken for a
  // failure of the capture. The second XSync brings in the capture's own errors before that
  // handler returns.
  XSync(display, False);
  captureError = 0;
  XErrorHandler previous = XSetErrorHandler(OnCaptureError);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(clientWidth),
                            static_cast<unsigned>(clientHeight), AllPlanes, ZPixmap);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (image == nullptr || captureError != 0)
  {
    if (image)
      XDestroyImage(image);
    throw HostError("the X server gave no picture of the editor's window (X error " + std::to_string(captureError) +
                    ")");
  }
  width = clientWidth;
  height = clientHeight;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
    {
      const unsigned long p = XGetPixel(image, x, y);
      // Pixels are packed as 0x00RRGGBB, row by row from the top, whatever layout the visual uses.
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          (Channel(p, image->red_mask) << 16) | (Channel(p, image->green_mask) << 8) | Channel(p, image->blue_mask);
    }
  XDestroyImage(image);
  return pixels;
}

void X11EditWindow::Drag(int x, int y, int dy)
{
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count) || count == 0)
  {
    if (children)
      XFree(children);
    return;
  }
  // XQueryTree lists children from bottom to top, so the last is the one in front. Without a child
  // nothing is sent.
  const Window target = children[count - 1];
  XFree(children);
  XEvent event = {};
  event.xbutton.type = ButtonPress;
  event.xbutton.display = display;
  event.xbutton.window = target;
  event.xbutton.x = x;
  event.xbutton.y = y;
  event.xbutton.button = Button1;
  event.xbutton.same_screen = True;
  XSendEvent(display, target, True, ButtonPressMask, &event);
  // The drag is a single step: from y = 100 with dy = -20 the pointer is reported at 80. The state
  // says button 1 is held, which makes the motion a drag.
  XEvent motion = {};
  motion.xmotion.type = MotionNotify;
  motion.xmotion.display = display;
  motion.xmotion.window = target;
  motion.xmotion.x = x;
  motion.xmotion.y = y + dy;
  motion.xmotion.state = Button1Mask;
  motion.xmotion.same_screen = True;
  XSendEvent(display, target, True, PointerMotionMask | ButtonMotionMask, &motion);
  event.xbutton.type = ButtonRelease;
  event.xbutton.y = y + dy;
  // An X event's state describes the buttons just before it, so button 1 is set for the release
  // but was not for the press.
  event.xbutton.state = Button1Mask;
  XSendEvent(display, target, True, ButtonReleaseMask, &event);
  XFlush(display);
}

} // namespace

std::unique_ptr<EditWindow> EditWindow::Create(int width, int height, const std::string& title)
{
  return std::make_unique<X11EditWindow>(width, height, title);
}
