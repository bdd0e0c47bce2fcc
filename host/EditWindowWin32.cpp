/*
 * Gives a plug-in editor a fixed-size top-level window to open in and runs the message loop that
 * serves both. The window procedure finds its object through the window's user data, and Parent
 * hands out the handle. Wait has to be called again and again: it dispatches messages until a
 * close, a destroy or a quit clears the open flag. Closing only clears that flag, so the handle
 * stays valid until the object goes. Windows ties a window to the thread that created it, so Wait
 * and the destructor belong on that thread.
 */
#include "EditWindow.h"

#include <windows.h>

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

private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window = nullptr;
  bool open = true;
};

LRESULT CALLBACK Win32EditWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  // Null for messages that come before WM_NCCREATE has stored the pointer, such as
  // WM_GETMINMAXINFO, hence the checks below.
  auto* self = reinterpret_cast<Win32EditWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message)
  {
  case WM_NCCREATE:
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    // Goes on to DefWindowProcW; returning 0 here would make CreateWindowExW fail.
    break;
  case WM_CLOSE:
    // The editor is closed before the window goes: the destructor destroys it.
    if (self)
      self->open = false;
    // Not passed to DefWindowProcW, which would destroy the window at once.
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
  // A second window in the same process finds the class already registered, which is no failure.
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw HostError("cannot register the host's window class");

  RECT frame{0, 0, width, height};
  // Width and height are the client area, while CreateWindowExW takes the outer size. The adjusted
  // left and top turn negative: with 8-pixel borders a width of 800 becomes 808 - (-8) = 816.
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
  while (open && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
  {
    // WM_QUIT belongs to no window, so the procedure never sees it and the flag is cleared here.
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
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32EditWindow::Drag(int x, int y, int dy)
{
  // GW_CHILD is the child on top.
  const HWND target = window ? GetWindow(window, GW_CHILD) : nullptr;
  if (!target)
    return;
  // Posted, not sent: the three messages queue in order, and the drag has not yet happened when
  // this returns. Coordinates count from the child's client area.
  PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageW(target, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y + dy));
  PostMessageW(target, WM_LBUTTONUP, 0, MAKELPARAM(x, y + dy));
}

} // namespace

std::unique_ptr<EditWindow> EditWindow::Create(int width, int height, const std::string& title)
{
  return std::make_unique<Win32EditWindow>(width, height, title);
}
