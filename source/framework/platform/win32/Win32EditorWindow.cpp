// The editor's window on Windows: a Win32 child window of the host's window
// that blits the editor core's frame buffer and turns window messages into
// surface calls.
//
// Threads. The window belongs to the thread that opens it, the host's
// user-interface thread, whose message loop the host runs; every message, the
// redraw timer's included, arrives there, so the surface is only ever called
// on that thread. Edits take pluginLock inside the core.
//
// Re-entrancy. A surface call can reach the host (an edit is automation), and
// a host may close the editor from inside it, destroying this object while its
// window procedure is still on the stack. Every handler therefore calls out to
// the surface or the host last and touches nothing of the object afterwards.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "DoubleClick.h"
#include "EditorWindow.h"
#include "ModuleHandle.h"
#include "TextEntry.h"

namespace framework
{

namespace
{

constexpr wchar_t kWindowClass[] = L"OrbisynEditorWindow";
constexpr UINT_PTR kRedrawTimer = 1;
// WM_DPICHANGED and WM_DPICHANGED_AFTERPARENT, which older headers lack.
constexpr UINT kDpiChanged = 0x02E0;
constexpr UINT kDpiChangedAfterParent = 0x02E3;

// ---- the window class, registered while any editor window exists ----

std::mutex classMutex;
int classUsers = 0;

LRESULT CALLBACK EditorWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

bool AcquireWindowClass()
{
  std::lock_guard<std::mutex> guard(classMutex);
  if (classUsers == 0)
  {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // No CS_DBLCLKS: double clicks follow the editor's own rule, as elsewhere.
    windowClass.style = 0;
    windowClass.lpfnWndProc = EditorWindowProc;
    windowClass.hInstance = OrbisynModule();
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = nullptr; // every pixel is painted; no flash of background
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&windowClass))
      return false;
  }
  ++classUsers;
  return true;
}

// The class goes with its last window, so that no class of ours points into a
// library that may be unloaded.
void ReleaseWindowClass()
{
  std::lock_guard<std::mutex> guard(classMutex);
  if (--classUsers == 0)
    UnregisterClassW(kWindowClass, OrbisynModule());
}

MouseMods ModsFromKeys(WPARAM keys)
{
  MouseMods mods;
  mods.left = (keys & MK_LBUTTON) != 0;
  mods.right = (keys & MK_RBUTTON) != 0;
  mods.shift = (keys & MK_SHIFT) != 0;
  mods.ctrl = (keys & MK_CONTROL) != 0;
  return mods;
}

// Client coordinates of a mouse message: signed 16-bit, negative left of or
// above the window while the mouse is captured.
int XOf(LPARAM lParam)
{
  return static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam)));
}

int YOf(LPARAM lParam)
{
  return static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam)));
}

// Latin-1 is the first 256 code points of UTF-16, so the text entry's bytes
// map one to one.
std::wstring WideOf(const std::string& text)
{
  std::wstring wide;
  wide.reserve(text.size());
  for (const char c : text)
    wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

class Win32EditorWindow final : public EditorWindow
{
public:
  explicit Win32EditorWindow(IEditorSurface& surface) : surface(surface) {}
  ~Win32EditorWindow() override;

  Win32EditorWindow(const Win32EditorWindow&) = delete;
  Win32EditorWindow& operator=(const Win32EditorWindow&) = delete;

  // [ui-thread] Registers the class if need be and makes the window.
  bool Create(HWND parent);

  void PromptForText(int x, int y, int w, int h, const char* text) override;
  void ShowMenu(int x, int y, const char* const* items, int count, int checked) override;

  LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // For the field that is open now; messages to one on its way out take the
  // native field's own course.
  bool IsEntry(HWND hwnd) const { return hwnd != nullptr && hwnd == entry; }
  LRESULT HandleEntryMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
  void OnButtonDown(bool right, WPARAM keys, LPARAM position);
  void OnButtonUp(bool right, WPARAM keys, LPARAM position);
  void OnMouseMove(WPARAM keys, LPARAM position);
  void OnWheel(WPARAM wParam, LPARAM lParam);
  void OnCaptureLost();
  // dpi: the new DPI, or 0 to ask the parent's.
  void OnDpiChanged(UINT dpi);
  void Tick();
  void Paint(HWND hwnd);
  void Blit(HDC dc, int x, int y, int w, int h);

  void CloseEntry();
  void ShowEntryText();
  // Follows the record: shows its new text, or closes the field once it has
  // closed and passes a confirmed text on (the last thing it does).
  void FollowEntry(TextEntry::Outcome outcome);
  void Destroy();

  IEditorSurface& surface;
  int width = 0;
  int height = 0;
  bool haveClass = false;

  HWND window = nullptr;
  HDC memoryDc = nullptr;
  HBITMAP bitmap = nullptr; // top-down 32-bit DIB section: what the window shows
  HGDIOBJ oldBitmap = nullptr;
  uint32_t* bits = nullptr; // the DIB section's pixels, 0x00RRGGBB as the frame buffer
  bool closing = false;     // no surface calls while the window is taken down

  // Mouse state.
  int lastX = 0;
  int lastY = 0;
  bool leftHeld = false;
  bool rightHeld = false;
  DoubleClickRule doubleClick;

  // Text entry.
  HWND entry = nullptr;
  HFONT entryFont = nullptr;
  HWND focusBefore = nullptr;
  TextEntry entryState;
};

Win32EditorWindow* WindowOf(HWND hwnd)
{
  return reinterpret_cast<Win32EditorWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK EditorWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_NCCREATE)
  {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  Win32EditorWindow* self = WindowOf(hwnd);
  if (self == nullptr)
    return DefWindowProcW(hwnd, message, wParam, lParam);
  return self->HandleMessage(hwnd, message, wParam, lParam);
}

// The native field's own procedure, the one its class was registered with.
LRESULT NativeEntryProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  const auto proc = reinterpret_cast<WNDPROC>(GetClassLongPtrW(hwnd, GCLP_WNDPROC));
  return proc != nullptr ? CallWindowProcW(proc, hwnd, message, wParam, lParam)
                         : DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK EntryWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  // The entry's parent is the editor window, whose object serves both.
  Win32EditorWindow* self = WindowOf(GetParent(hwnd));
  if (self == nullptr || !self->IsEntry(hwnd))
    return NativeEntryProc(hwnd, message, wParam, lParam);
  return self->HandleEntryMessage(hwnd, message, wParam, lParam);
}

bool Win32EditorWindow::Create(HWND parent)
{
  width = surface.Width();
  height = surface.Height();
  if (parent == nullptr || !IsWindow(parent) || width <= 0 || height <= 0 || width > 32767 || height > 32767)
    return false;
  if (!AcquireWindowClass())
    return false;
  haveClass = true;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height; // top-down, rows in the frame buffer's order
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB; // blue in the low byte: 0x00RRGGBB as a word
  void* pixels = nullptr;
  bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (bitmap == nullptr || pixels == nullptr)
    return false;
  bits = static_cast<uint32_t*>(pixels);
  std::memset(bits, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint32_t));
  memoryDc = CreateCompatibleDC(nullptr);
  if (memoryDc == nullptr)
    return false;
  oldBitmap = SelectObject(memoryDc, bitmap);

  window = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height, parent,
                           nullptr, OrbisynModule(), this);
  if (window == nullptr)
    return false;

  // The controls kept their state while closed: draw them all before the
  // window is first painted.
  surface.SetAllDirty();
  Tick();
  SetTimer(window, kRedrawTimer, static_cast<UINT>(std::max(1, surface.TimerIntervalMs())), nullptr);
  return true;
}

Win32EditorWindow::~Win32EditorWindow()
{
  Destroy();
}

// [ui-thread] From any state: mid-drag (the core ends the gesture after this),
// with the entry open, or after the host destroyed its window and ours with it.
void Win32EditorWindow::Destroy()
{
  closing = true;
  if (window != nullptr)
  {
    KillTimer(window, kRedrawTimer);
    if (GetCapture() == window)
      ReleaseCapture();
    CloseEntry();
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    window = nullptr;
  }
  entryState.Close();
  if (entryFont != nullptr)
    DeleteObject(entryFont);
  entryFont = nullptr;
  if (memoryDc != nullptr)
  {
    SelectObject(memoryDc, oldBitmap);
    DeleteDC(memoryDc);
  }
  memoryDc = nullptr;
  if (bitmap != nullptr)
    DeleteObject(bitmap);
  bitmap = nullptr;
  bits = nullptr;
  if (haveClass)
    ReleaseWindowClass();
  haveClass = false;
}

LRESULT Win32EditorWindow::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  switch (message)
  {
  case WM_ERASEBKGND:
    return 1;
  case WM_PAINT:
    Paint(hwnd);
    return 0;
  case WM_TIMER:
    if (wParam == kRedrawTimer)
    {
      Tick();
      return 0;
    }
    break;
  case WM_LBUTTONDOWN:
  case WM_RBUTTONDOWN:
    OnButtonDown(message == WM_RBUTTONDOWN, wParam, lParam);
    return 0;
  case WM_LBUTTONUP:
  case WM_RBUTTONUP:
    OnButtonUp(message == WM_RBUTTONUP, wParam, lParam);
    return 0;
  case WM_MOUSEMOVE:
    OnMouseMove(wParam, lParam);
    return 0;
  case WM_MOUSEWHEEL:
    OnWheel(wParam, lParam);
    return 0;
  case WM_CAPTURECHANGED:
    if (reinterpret_cast<HWND>(lParam) != hwnd)
      OnCaptureLost();
    return 0;
  case WM_KEYDOWN:
  case WM_KEYUP:
  case WM_CHAR:
  case WM_DEADCHAR:
  case WM_SYSKEYDOWN:
  case WM_SYSKEYUP:
  case WM_SYSCHAR:
  case WM_SYSDEADCHAR:
    // The editor uses no keys of its own: they are the host's, as if its
    // window had the focus (its shortcuts and its keyboard keep working).
    if (HWND parent = GetParent(hwnd))
      return SendMessageW(parent, message, wParam, lParam);
    break;
  case kDpiChanged:
    // A top-level editor gets the new DPI in wParam; a child one, from
    // systems that tell children, only a notice that its parent has one.
    OnDpiChanged(HIWORD(wParam));
    return 0;
  case kDpiChangedAfterParent:
    OnDpiChanged(0);
    return 0;
  case WM_DESTROY:
    // The host is destroying its window, and ours with it, the entry
    // included: from here on nothing reaches the surface, and the core ends
    // a gesture still held when the editor is closed.
    closing = true;
    entry = nullptr;
    entryState.Close();
    break;
  case WM_NCDESTROY:
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    window = nullptr;
    break;
  default:
    break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The editor follows the new DPI as it follows the system's when it opens;
// the surface decides whether a zoom or a host's scale stands over it. The
// window's own size changes only when the surface reopens it.
void Win32EditorWindow::OnDpiChanged(UINT dpi)
{
  if (closing)
    return;
  if (dpi == 0)
  {
    ParentWindow parent;
    parent.kind = ParentWindow::Kind::kWin32Window;
    parent.handle = reinterpret_cast<uintptr_t>(GetParent(window));
    surface.OnSystemScaleChanged(SystemScale(parent));
    return;
  }
  if (dpi <= 9600)
    surface.OnSystemScaleChanged(dpi / 96.0);
}

void Win32EditorWindow::OnButtonDown(bool right, WPARAM keys, LPARAM position)
{
  if (entry != nullptr)
    FollowEntry(entryState.ClickElsewhere());
  // The keyboard follows the click, and with it the wheel.
  if (GetFocus() != window)
    SetFocus(window);
  if (GetCapture() != window)
    SetCapture(window);
  (right ? rightHeld : leftHeld) = true;

  const int x = XOf(position);
  const int y = YOf(position);
  MouseMods mods = ModsFromKeys(keys);
  mods.left = !right;
  mods.right = right;
  lastX = x;
  lastY = y;
  // The message time is the system's millisecond clock, which wraps around.
  const bool isDouble = doubleClick.Press(right ? 2 : 1, static_cast<uint32_t>(GetMessageTime()), x, y);
  if (isDouble)
    surface.OnMouseDoubleClick(x, y, mods);
  else
    surface.OnMouseDown(x, y, mods);
}

void Win32EditorWindow::OnButtonUp(bool right, WPARAM keys, LPARAM position)
{
  bool& held = right ? rightHeld : leftHeld;
  if (!held)
    return; // pressed elsewhere, released over us
  held = false;
  MouseMods mods = ModsFromKeys(keys);
  mods.left = !right;
  mods.right = right;
  if (!leftHeld && !rightHeld && GetCapture() == window)
    ReleaseCapture(); // marks nothing held first, so this is no loss of capture
  surface.OnMouseUp(XOf(position), YOf(position), mods);
}

void Win32EditorWindow::OnMouseMove(WPARAM keys, LPARAM position)
{
  if (!leftHeld && !rightHeld)
    return;
  if (!(keys & (MK_LBUTTON | MK_RBUTTON)))
    return;
  const int x = XOf(position);
  const int y = YOf(position);
  const int dx = x - lastX;
  const int dy = y - lastY;
  if (dx == 0 && dy == 0)
    return;
  lastX = x;
  lastY = y;
  surface.OnMouseDrag(x, y, dx, dy, ModsFromKeys(keys));
}

void Win32EditorWindow::OnWheel(WPARAM wParam, LPARAM lParam)
{
  POINT point{XOf(lParam), YOf(lParam)}; // screen coordinates
  if (!ScreenToClient(window, &point))
    return;
  const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
  surface.OnMouseWheel(point.x, point.y, ModsFromKeys(GET_KEYSTATE_WPARAM(wParam)), delta);
}

// Another window took the mouse while a button was held (a dialog opened, the
// user switched away): no button-up will come, so the gesture ends here.
void Win32EditorWindow::OnCaptureLost()
{
  if (closing || (!leftHeld && !rightHeld))
    return;
  MouseMods mods;
  mods.left = leftHeld;
  mods.right = !leftHeld && rightHeld;
  leftHeld = rightHeld = false;
  doubleClick.Forget();
  surface.OnMouseUp(lastX, lastY, mods);
}

void Win32EditorWindow::Tick()
{
  if (window == nullptr || bits == nullptr)
    return;
  int x = 0, y = 0, w = 0, h = 0;
  if (!surface.DrawDirty(x, y, w, h))
    return;
  const uint32_t* source = surface.FrameBuffer();
  if (source == nullptr)
    return;
  // The core's rectangle is trusted no further than the frame buffer's bounds.
  const int left = std::clamp(x, 0, width);
  const int top = std::clamp(y, 0, height);
  const int right = std::clamp(x + std::max(w, 0), left, width);
  const int bottom = std::clamp(y + std::max(h, 0), top, height);
  if (right <= left || bottom <= top)
    return;
  GdiFlush(); // GDI may still be reading the section
  for (int row = top; row < bottom; ++row)
  {
    const size_t offset = static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(left);
    std::memcpy(bits + offset, source + offset, static_cast<size_t>(right - left) * sizeof(uint32_t));
  }
  if (HDC dc = GetDC(window))
  {
    // Clipped by the text entry (WS_CLIPCHILDREN), which stays on top.
    Blit(dc, left, top, right - left, bottom - top);
    ReleaseDC(window, dc);
  }
}

void Win32EditorWindow::Paint(HWND hwnd)
{
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd, &paint);
  if (dc != nullptr)
  {
    const RECT& r = paint.rcPaint;
    Blit(dc, r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  EndPaint(hwnd, &paint);
}

void Win32EditorWindow::Blit(HDC dc, int x, int y, int w, int h)
{
  if (memoryDc != nullptr && w > 0 && h > 0)
    BitBlt(dc, x, y, w, h, memoryDc, x, y, SRCCOPY);
}

// ---- text entry ----

void Win32EditorWindow::ShowMenu(int x, int y, const char* const* items, int count, int checked)
{
  if (window == nullptr || closing || items == nullptr)
    return;
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr)
    return;
  for (int i = 0; i < count; ++i)
  {
    // The items are plain ASCII texts of the editor's own.
    std::wstring text;
    for (const char* p = items[i]; p != nullptr && *p != '\0'; ++p)
      text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
    AppendMenuW(menu, MF_STRING | (i == checked ? MF_CHECKED : MF_UNCHECKED), static_cast<UINT_PTR>(i + 1),
                text.c_str());
    if (i == 0)
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  }
  POINT at{x, y};
  ClientToScreen(window, &at);
  // Modal until chosen or dismissed; the command comes back as the result.
  const BOOL chosen =
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr);
  DestroyMenu(menu);
  if (chosen > 0 && chosen <= count && !closing)
    surface.OnMenuChosen(static_cast<int>(chosen) - 1);
}

void Win32EditorWindow::PromptForText(int x, int y, int w, int h, const char* text)
{
  CloseEntry();
  if (window == nullptr)
    return;
  const int entryWidth = std::clamp(w, 1, width);
  const int entryHeight = std::clamp(h, 1, height);
  entry = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_LEFT | ES_AUTOHSCROLL, x, y,
                          entryWidth, entryHeight, window, nullptr, OrbisynModule(), nullptr);
  if (entry == nullptr)
    return;
  SetWindowLongPtrW(entry, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EntryWindowProc));
  if (entryFont == nullptr)
  {
    // The controls' text face at their 12 pixels in a field 16 tall, as much
    // larger as the field is at the editor's scale; Windows picks the nearest
    // face it has where Verdana is missing.
    entryFont =
        CreateFontW(-std::max(1, (12 * entryHeight + 8) / 16), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Verdana");
  }
  if (entryFont != nullptr)
    SendMessageW(entry, WM_SETFONT, reinterpret_cast<WPARAM>(entryFont), FALSE);
  SendMessageW(entry, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(2, 2));
  entryState.Open(text);
  ShowEntryText();
  focusBefore = GetFocus();
  SetFocus(entry);
}

void Win32EditorWindow::CloseEntry()
{
  entryState.Close();
  const HWND closing = entry;
  if (closing == nullptr)
    return;
  entry = nullptr; // its loss of focus below is no event any more
  // Give the keyboard back to whoever had it rather than leave it nowhere.
  if (GetFocus() == closing)
    SetFocus(focusBefore != nullptr && IsWindow(focusBefore) ? focusBefore : window);
  DestroyWindow(closing);
  focusBefore = nullptr;
}

void Win32EditorWindow::ShowEntryText()
{
  if (entry == nullptr)
    return;
  const std::wstring text = WideOf(entryState.Text());
  SetWindowTextW(entry, text.c_str());
  // The whole text selected, or the caret after its end.
  if (entryState.Selected())
    SendMessageW(entry, EM_SETSEL, 0, -1);
  else
    SendMessageW(entry, EM_SETSEL, static_cast<WPARAM>(text.size()), static_cast<LPARAM>(text.size()));
}

void Win32EditorWindow::FollowEntry(TextEntry::Outcome outcome)
{
  switch (outcome)
  {
  case TextEntry::Outcome::kNone:
    return;
  case TextEntry::Outcome::kChanged:
    ShowEntryText();
    return;
  case TextEntry::Outcome::kConfirmed:
  {
    const std::string text = entryState.ConfirmedText();
    CloseEntry();
    surface.OnTextEntryDone(text.c_str());
    return;
  }
  case TextEntry::Outcome::kCancelled:
    CloseEntry();
    return;
  }
}

// The native field shows the text; what keys do to it is the record's rule,
// so the field's own editing (and its paste, undo and menu) never runs.
LRESULT Win32EditorWindow::HandleEntryMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  switch (message)
  {
  case WM_GETDLGCODE:
    return DLGC_WANTALLKEYS | DLGC_WANTCHARS; // Enter and Escape too, in a dialog host
  case WM_KEYDOWN:
  {
    struct Mapping
    {
      WPARAM virtualKey;
      TextEntry::Key key;
    };
    static constexpr Mapping kKeys[] = {
        {VK_RETURN, TextEntry::Key::kEnter},   {VK_ESCAPE, TextEntry::Key::kEscape},
        {VK_BACK, TextEntry::Key::kBackspace}, {VK_DELETE, TextEntry::Key::kDelete},
        {VK_LEFT, TextEntry::Key::kLeft},      {VK_RIGHT, TextEntry::Key::kRight},
        {VK_HOME, TextEntry::Key::kHome},      {VK_END, TextEntry::Key::kEnd},
    };
    for (const Mapping& mapping : kKeys)
    {
      if (mapping.virtualKey == wParam)
      {
        FollowEntry(entryState.Press(mapping.key));
        return 0;
      }
    }
    return 0;
  }
  case WM_CHAR:
  {
    // Beyond Latin-1 there is nothing a value's text could use.
    if (wParam >= 0x100)
      return 0;
    const char typed = static_cast<char>(static_cast<unsigned char>(wParam));
    FollowEntry(entryState.Type(std::string_view(&typed, 1)));
    return 0;
  }
  case WM_KILLFOCUS:
  {
    const LRESULT result = NativeEntryProc(hwnd, message, wParam, lParam);
    FollowEntry(entryState.LoseFocus());
    return result;
  }
  case WM_KEYUP:
  case WM_SYSCHAR:
  case WM_DEADCHAR:
  case WM_PASTE:
  case WM_CUT:
  case WM_CLEAR:
  case WM_UNDO:
  case WM_CONTEXTMENU:
  case WM_LBUTTONDOWN:
  case WM_LBUTTONDBLCLK:
  case WM_LBUTTONUP:
  case WM_RBUTTONDOWN:
  case WM_RBUTTONDBLCLK:
  case WM_RBUTTONUP:
  case WM_MBUTTONDOWN:
  case WM_MBUTTONUP:
  case WM_MOUSEMOVE:
    return 0;
  default:
    break;
  }
  return NativeEntryProc(hwnd, message, wParam, lParam);
}

} // namespace

std::unique_ptr<EditorWindow> EditorWindow::Open(IEditorSurface& surface, const ParentWindow& parent)
{
  if (parent.kind != ParentWindow::Kind::kWin32Window)
    return nullptr;
  auto window = std::make_unique<Win32EditorWindow>(surface);
  if (!window->Create(reinterpret_cast<HWND>(parent.handle)))
    return nullptr; // the destructor has released whatever Create made
  return window;
}

double EditorWindow::SystemScale(const ParentWindow& parent)
{
  // The parent's DPI as the host's own DPI awareness presents it (a host that
  // is not DPI aware sees 96 and has the system enlarge its windows);
  // nothing here changes the process's awareness. GetDpiForWindow is looked
  // up, as systems before Windows 10 lack it; then the screen's DPI.
  UINT dpi = 0;
  if (parent.kind == ParentWindow::Kind::kWin32Window && parent.handle != 0)
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll"))
      if (FARPROC proc = GetProcAddress(user32, "GetDpiForWindow"))
      {
        using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
        dpi = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(proc))(reinterpret_cast<HWND>(parent.handle));
      }
  if (dpi == 0)
    if (HDC screen = GetDC(nullptr))
    {
      dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
      ReleaseDC(nullptr, screen);
    }
  return dpi >= 1 && dpi <= 9600 ? dpi / 96.0 : 1.0;
}

} // namespace framework
