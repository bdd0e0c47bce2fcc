// A small DPI-aware Windows host for the editor's scale test under wine: it
// declares itself DPI aware (a host's own choice, which the plug-in never
// makes for the process), loads the plug-in, and prints
//   rect W H     what effEditGetRect reports before the editor opens
//   window W H   the client size of the editor's window in the host's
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

intptr_t HostCallback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
  return opcode == vst::kHostVersion ? vst::kVstVersion : 0;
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
  std::fflush(stdout);
  effect->dispatcher(effect, vst::kEffEditClose, 0, 0, nullptr, 0);
  DestroyWindow(window);
  effect->dispatcher(effect, vst::kEffClose, 0, 0, nullptr, 0);
  return 0;
}
