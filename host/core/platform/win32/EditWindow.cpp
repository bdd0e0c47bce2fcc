/*
 * Gives a plug-in's editor a Win32 window whose client area has the size asked for, and runs the
 * messages of the thread that made it. Windows calls the static Procedure, which finds its object
 * through the window's user data and notes a close or destruction in open and window. Wait pumps
 * the queue and reports open, so it must be called regularly, on the creating thread. Capture
 * copies the client area and Drag posts mouse messages to the editor's child window.
 */
#include "EditWindow.h"

#include <windows.h>

#include <string>
#include <vector>

#include "HostError.h"
#include "Win32Text.h"

namespace
{

const wchar_t kClassName[] = L"OrbisynHostWindow";
// A fixed size: no sizing border, no maximize box; the client area is the editor's.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

class Win32EditWindow final : public EditWindow
{
public:
  Win32EditWindow(int width, int height, const std::string& title);
  // DestroyWindow calls Procedure with WM_DESTROY before it returns, while the object's members
  // still exist.
  ~Win32EditWindow() override
  {
    if (window)
      DestroyWindow(window);
  }
  Win32EditWindow(const Win32EditWindow&) = delete;
  Win32EditWindow& operator=(const Win32EditWindow&) = delete;

  void* Parent() const override { return window; }
  intptr_t OpenValue() const override { return 0; }
  uint64_t Id() const override { return reinterpret_cast<uintptr_t>(window); }
  bool Wait(std::chrono::milliseconds timeout) override;
  void Resize(int width, int height) override;
  void Drag(int x, int y, int dy) override;
  std::vector<uint32_t> Capture(int& width, int& height) override;

private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window = nullptr;
  bool open = true;
};

LRESULT CALLBACK Win32EditWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  // This is null until WM_NCCREATE has stored the object, and some messages arrive earlier, hence
  // the tests of self below.
  auto* self = reinterpret_cast<Win32EditWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message)
  {
  case WM_NCCREATE:
    // lpCreateParams is the this pointer the constructor gave to CreateWindowExW. The message
    // still goes on to DefWindowProcW, whose result lets the creation continue.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    break;
  case WM_CLOSE:
    // The editor is closed before the window goes: the destructor destroys it.
    if (self)
      self->open = false;
    // Returning here keeps the message from DefWindowProcW, which would destroy the window at
    // once.
    return 0;
  case WM_DESTROY:
    if (self)
    {
      self->window = nullptr; // destroyed by someone else; not ours to destroy again
      self->open = false;
    }
    return 0;
  default:
    break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

Win32EditWindow::Win32EditWindow(int width, int height, const std::string& title)
{
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = kClassName;
  // The class stays registered for the process, so a second window finds it there, and that is no
  // failure.
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw HostError("cannot register the host's window class");

  // The rectangle starts as the client area and grows by the border and caption. If a width of 640
  // becomes -8 to 648, the window is made 656 wide.
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
  window = CreateWindowExW(0, kClassName, WidenUtf8(title).c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
  if (!window)
    throw HostError("cannot open a window (is there a display?)");
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
}

bool Win32EditWindow::Wait(std::chrono::milliseconds timeout)
{
  // The editor's own child window gets its messages from this loop too.
  if (open)
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(timeout.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  MSG message;
  // The null window takes messages for every window of this thread. The flag is tested each time
  // round, so after a close the remaining messages stay queued.
  while (open && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
  {
    // WM_QUIT belongs to no window and does not reach Procedure, so it is caught here and counts
    // as a close.
    if (message.message == WM_QUIT)
      open = false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return open;
}

void Win32EditWindow::Resize(int width, int height)
{
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
  // SWP_NOMOVE makes the two zeros for the position count for nothing; only the outer size
  // changes.
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32EditWindow::Drag(int x, int y, int dy)
{
  // GW_CHILD is the child on top.
  const HWND target = window ? GetWindow(window, GW_CHILD) : nullptr;
  if (!target)
    return;
  // The messages are posted, not sent: Drag returns at once, and the editor handles them when Wait
  // next pumps the queue. The coordinates are relative to the child's client area.
  PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageW(target, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y + dy));
  PostMessageW(target, WM_LBUTTONUP, 0, MAKELPARAM(x, y + dy));
}

std::vector<uint32_t> Win32EditWindow::Capture(int& width, int& height)
{
  if (!window)
    throw HostError("the window is gone; nothing to capture");
  RECT client{};
  GetClientRect(window, &client);
  width = client.right - client.left;
  height = client.bottom - client.top;
  if (width <= 0 || height <= 0)
    throw HostError("the editor's window has no client area to capture");
  // What is on screen in the client area, child windows included, copied
  // into a top-down 32-bit bitmap (0x00RRGGBB per pixel).
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height puts the top row first in memory; a positive one would store the picture
  // bottom up.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(window);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool copied = false;
  if (memory && bitmap && bits)
  {
    HGDIOBJ old = SelectObject(memory, bitmap);
    copied = BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != 0;
    // GDI may still hold drawing calls in a batch, so they are flushed before the bitmap's memory
    // is read directly.
    GdiFlush();
    // A bitmap must not be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
  }
  std::vector<uint32_t> pixels;
  if (copied)
  {
    const auto* source = static_cast<const uint32_t*>(bits);
    // Rows of 32-bit pixels need no padding, so the picture is one run of width * height values.
    pixels.assign(source, source + static_cast<size_t>(width) * static_cast<size_t>(height));
    for (uint32_t& p : pixels)
      p &= 0x00FFFFFF;
  }
  if (bitmap)
    DeleteObject(bitmap);
  if (memory)
    DeleteDC(memory);
  ReleaseDC(window, screen);
  // The failure is thrown only after the bitmap and both device contexts have been released.
  if (!copied)
    throw HostError("the window system gave no picture of the editor's window");
  return pixels;
}

} // namespace

// The caller owns the window, and a HostError from the constructor passes through to it.
std::unique_ptr<EditWindow> EditWindow::Create(int width, int height, const std::string& title)
{
  return std::make_unique<Win32EditWindow>(width, height, title);
}
