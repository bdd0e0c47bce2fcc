// A small Windows host for the editor's end-to-end test under wine. It loads
// the plug-in by LoadLibrary and talks to it only through the binary
// interface, as a host would:
//
//   editor_test_host PLUGIN.dll DIR SECONDS CLICK_X CLICK_Y DRAG_X DRAG_Y DRAG_DY
//
// First, on an instance of its own, it has the editor draw itself without a
// window (the probe request) as it opens and after a click at CLICK and a drag
// from DRAG by DRAG_DY pixels, and writes both pictures (DIR/default.ppm,
// DIR/after.ppm) and the parameters after the actions (DIR/after.txt). Then it
// opens the editor of a second instance in a top-level window, prints
// "window 0x<HWND>", and runs the window's message loop until the window is
// closed or SECONDS have passed, printing "automate INDEX VALUE" for every
// edit the plug-in reports. At the end it closes the editor and prints the
// parameters, one "param INDEX VALUE" line each.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "EditorProbe.h"
#include "VstAbi.h"

namespace
{

intptr_t HostCallback(vst::AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt)
{
  switch (opcode)
  {
  case vst::kHostVersion:
    return vst::kVstVersion;
  case vst::kHostAutomate:
    std::printf("automate %d %.6f\n", index, static_cast<double>(opt));
    std::fflush(stdout);
    return 0;
  case vst::kHostBeginEdit:
  case vst::kHostEndEdit:
    return 1;
  default:
    return 0;
  }
}

[[noreturn]] void Fail(const std::string& what)
{
  std::fprintf(stderr, "editor_test_host: %s\n", what.c_str());
  std::exit(1);
}

vst::AEffect* Instantiate(vst::PluginMainProc entry)
{
  vst::AEffect* effect = entry(HostCallback);
  if (effect == nullptr || effect->magic != vst::kEffectMagic)
    Fail("the plug-in made no instance");
  effect->dispatcher(effect, vst::kEffOpen, 0, 0, nullptr, 0);
  effect->dispatcher(effect, vst::kEffSetSampleRate, 0, 0, nullptr, 44100.0f);
  effect->dispatcher(effect, vst::kEffSetBlockSize, 0, 512, nullptr, 0);
  return effect;
}

void Release(vst::AEffect* effect)
{
  effect->dispatcher(effect, vst::kEffClose, 0, 0, nullptr, 0);
}

intptr_t Probe(vst::AEffect* effect, int32_t command, void* ptr)
{
  return effect->dispatcher(effect, kEditorProbeOpcode, kEditorProbeId, command, ptr, 0);
}

void Mouse(vst::AEffect* effect, int32_t kind, int32_t x, int32_t y, int32_t dy = 0)
{
  EditorProbeMouse event{kind, x, y, 0, dy, 0, 0, 0, 0};
  if (Probe(effect, kProbeMouse, &event) != 1)
    Fail("the editor refused a mouse event");
}

void WriteFrame(vst::AEffect* effect, const std::string& path)
{
  EditorProbeFrame frame{};
  if (Probe(effect, kProbeRender, &frame) != 1 || frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0 ||
      frame.width > 4096 || frame.height > 4096)
    Fail("the editor drew no frame");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    Fail("cannot write " + path);
  std::fprintf(file, "P6\n%d %d\n255\n", frame.width, frame.height);
  for (int32_t i = 0; i < frame.width * frame.height; ++i)
  {
    const uint32_t p = frame.pixels[i];
    const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                  static_cast<unsigned char>(p)};
    std::fwrite(rgb, 1, 3, file);
  }
  if (std::fclose(file) != 0)
    Fail("cannot write " + path);
}

void PrintParameters(vst::AEffect* effect, std::FILE* out)
{
  for (int32_t i = 0; i < effect->numParams; ++i)
    std::fprintf(out, "param %d %.6f\n", i, static_cast<double>(effect->getParameter(effect, i)));
}

bool windowOpen = true;

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_CLOSE)
  {
    windowOpen = false; // the editor is closed before the window goes
    return 0;
  }
  if (message == WM_DESTROY)
    windowOpen = false;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 9)
    Fail("usage: editor_test_host PLUGIN.dll DIR SECONDS CLICK_X CLICK_Y DRAG_X DRAG_Y DRAG_DY");
  const std::string dir = argv[2];
  const DWORD seconds = static_cast<DWORD>(std::atoi(argv[3]));
  int32_t numbers[5];
  for (int i = 0; i < 5; ++i)
    numbers[i] = std::atoi(argv[4 + i]);

  HMODULE library = LoadLibraryA(argv[1]);
  if (library == nullptr)
    Fail(std::string("cannot load ") + argv[1]);
  const auto entry =
      reinterpret_cast<vst::PluginMainProc>(reinterpret_cast<void*>(GetProcAddress(library, "VSTPluginMain")));
  if (entry == nullptr)
    Fail("the library has no VSTPluginMain");

  // The pictures to expect, drawn without a window.
  vst::AEffect* drawn = Instantiate(entry);
  WriteFrame(drawn, dir + "/default.ppm");
  Mouse(drawn, kProbeMouseDown, numbers[0], numbers[1]);
  Mouse(drawn, kProbeMouseUp, numbers[0], numbers[1]);
  Mouse(drawn, kProbeMouseDown, numbers[2], numbers[3]);
  Mouse(drawn, kProbeMouseDrag, numbers[2], numbers[3] + numbers[4], numbers[4]);
  Mouse(drawn, kProbeMouseUp, numbers[2], numbers[3] + numbers[4]);
  WriteFrame(drawn, dir + "/after.ppm");
  std::FILE* after = std::fopen((dir + "/after.txt").c_str(), "w");
  if (after == nullptr)
    Fail("cannot write " + dir + "/after.txt");
  PrintParameters(drawn, after);
  std::fclose(after);
  Release(drawn);

  // The editor in a window, as a host shows it.
  vst::AEffect* effect = Instantiate(entry);
  vst::ERect* rect = nullptr;
  effect->dispatcher(effect, vst::kEffEditGetRect, 0, 0, &rect, 0);
  if (rect == nullptr || rect->right - rect->left <= 0 || rect->bottom - rect->top <= 0)
    Fail("the plug-in reports no editor size");

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = HostWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = L"EditorTestHost";
  RegisterClassExW(&windowClass);
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  RECT frame{0, 0, rect->right - rect->left, rect->bottom - rect->top};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  HWND window = CreateWindowExW(0, L"EditorTestHost", L"Orbisyn", style, 0, 0, frame.right - frame.left,
                                frame.bottom - frame.top, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (window == nullptr)
    Fail("cannot open a window");
  ShowWindow(window, SW_SHOWNORMAL);
  if (effect->dispatcher(effect, vst::kEffEditOpen, 0, 0, window, 0) != 1)
    Fail("the editor does not open");
  std::printf("window 0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
  std::fflush(stdout);

  const DWORD start = GetTickCount();
  while (windowOpen && GetTickCount() - start < seconds * 1000)
  {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    effect->dispatcher(effect, vst::kEffEditIdle, 0, 0, nullptr, 0);
  }
  effect->dispatcher(effect, vst::kEffEditClose, 0, 0, nullptr, 0);
  DestroyWindow(window);
  PrintParameters(effect, stdout);
  Release(effect);
  return 0;
}
