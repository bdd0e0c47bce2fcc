// A small DPI-aware Windows host for the editor's scale test under wine: it
// declares itself DPI aware (a host's own choice, which the plug-in never
// makes for the process), loads the plug-in, and prints
//   rect W H     what effEditGetRect reports before the editor opens
//   window W H   the client size of the editor's window in the host's
// and then, for each DPI change sent to the open editor (WM_DPICHANGED, as
// the system sends it when the window moves to a screen of another DPI),
// followed by the host's idle call,
//   dpi D window W H asked W H
// with the editor's client size and the last size it asked the host's window
// to take (audioMasterSizeWindow; 0 0 for none). The last changes come after
// the host's own scale request of 1.5, which a DPI change must not override.
//
//   dpi_test_host PLUGIN.dll

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <string>

#include "VstAbi.h"

namespace
{

int askedWidth = 0, askedHeight = 0;

intptr_t HostCallback(vst::AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float)
{
  if (opcode == vst::kHostSizeWindow)
  {
    askedWidth = index;
    askedHeight = static_cast<int>(value);
    return 1;
  }
  return opcode == vst::kHostVersion ? vst::kVstVersion : 0;
}

constexpr int32_t kVendorSpecific = 50;
constexpr int32_t kScaleRequest =
    static_cast<int32_t>((uint32_t{'P'} << 24) | (uint32_t{'r'} << 16) | (uint32_t{'e'} << 8) | uint32_t{'S'});
constexpr UINT kDpiChanged = 0x02E0; // WM_DPICHANGED

// Sends the open editor a DPI change, gives it the host's idle call and
// prints what followed.
void ChangeDpi(vst::AEffect* effect, HWND window, int dpi)
{
  askedWidth = askedHeight = 0;
  RECT suggested{0, 0, 896 * dpi / 96, 448 * dpi / 96};
  SendMessageW(GetWindow(window, GW_CHILD), kDpiChanged, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  effect->dispatcher(effect, vst::kEffEditIdle, 0, 0, nullptr, 0);
  RECT client{};
  HWND child = GetWindow(window, GW_CHILD);
  if (child == nullptr || !GetClientRect(child, &client))
    client = {};
  std::printf("dpi %d window %ld %ld asked %d %d\n", dpi, client.right - client.left, client.bottom - client.top,
              askedWidth, askedHeight);
}

int Fail(const char* what)
{
  std::fprintf(stderr, "dpi_test_host: %s\n", what);
  return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
  if (argc != 2)
    return Fail("usage: dpi_test_host PLUGIN.dll");
  SetProcessDPIAware();
  HMODULE library = LoadLibraryW(argv[1]);
  if (library == nullptr)
    return Fail("cannot load the plug-in");
  FARPROC proc = GetProcAddress(library, "VSTPluginMain");
  if (proc == nullptr)
    return Fail("no VSTPluginMain");
  auto entry = reinterpret_cast<vst::PluginMainProc>(reinterpret_cast<void*>(proc));
  vst::AEffect* effect = entry(HostCallback);
  if (effect == nullptr)
    return Fail("no instance");
  effect->dispatcher(effect, vst::kEffOpen, 0, 0, nullptr, 0);

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"DpiTestHost";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, L"DpiTestHost", L"Orbisyn", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
  if (window == nullptr)
    return Fail("no window");

  vst::ERect* rect = nullptr;
  if (effect->dispatcher(effect, vst::kEffEditGetRect, 0, 0, &rect, 0) != 1 || rect == nullptr)
    return Fail("no editor size");
  std::printf("rect %d %d\n", rect->right - rect->left, rect->bottom - rect->top);
  if (effect->dispatcher(effect, vst::kEffEditOpen, 0, 0, window, 0) != 1)
    return Fail("the editor does not open");
  HWND child = GetWindow(window, GW_CHILD);
  RECT client{};
  if (child == nullptr || !GetClientRect(child, &client))
    return Fail("no editor window");
  std::printf("window %ld %ld\n", client.right - client.left, client.bottom - client.top);
  for (int dpi : {96, 288, 192})
    ChangeDpi(effect, window, dpi);
  effect->dispatcher(effect, kVendorSpecific, kScaleRequest, 0, nullptr, 1.5f);
  for (int dpi : {96, 288})
    ChangeDpi(effect, window, dpi);
  std::fflush(stdout);
  effect->dispatcher(effect, vst::kEffEditClose, 0, 0, nullptr, 0);
  DestroyWindow(window);
  effect->dispatcher(effect, vst::kEffClose, 0, 0, nullptr, 0);
  return 0;
}
