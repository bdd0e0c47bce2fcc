// A small Windows host for the editor's end-to-end test under wine. It loads
// the plug-in by LoadLibrary and talks to it only through the binary
// interface, as a host would:
//
//   editor_test_host PLUGIN.dll DIR SECONDS ACTION...
//
// An action is one mouse gesture in editor coordinates:
//   click:X:Y  double:X:Y  drag:X:Y:DY  shiftdrag:X:Y:DY  wheel:X:Y:N  ctrlwheel:X:Y:N
//   text:X:Y:VALUE (a right click there, VALUE typed into the entry, Enter)
// DY is in pixels, negative upwards; N in notches, positive away from the user.
//
// First, on an instance of its own, it has the editor draw itself without a
// window (the probe request) as it opens and after the actions, and writes
// both pictures (DIR/default.ppm, DIR/after.ppm) and the parameters after the
// actions (DIR/after.txt); the test does the same actions in the window. Then it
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

// Only the instance in the window reports its edits.
bool reportEdits = false;

intptr_t HostCallback(vst::AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt)
{
  switch (opcode)
  {
  case vst::kHostVersion:
    return vst::kVstVersion;
  case vst::kHostAutomate:
    if (!reportEdits)
      return 0;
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

struct Mods
{
  uint8_t shift = 0;
  uint8_t ctrl = 0;
  uint8_t right = 0;
};

void Mouse(vst::AEffect* effect, int32_t kind, int32_t x, int32_t y, Mods mods = {}, int32_t dy = 0, int32_t delta = 0)
{
  EditorProbeMouse event{kind, x, y, 0, dy, delta, mods.shift, mods.ctrl, mods.right};
  if (Probe(effect, kProbeMouse, &event) != 1)
    Fail("the editor refused a mouse event");
}

// The gesture as a window delivers it to the editor.
void Act(vst::AEffect* effect, const std::string& action)
{
  char kind[16] = {};
  int x = 0, y = 0, n = 0;
  char text[64] = {};
  const int fields = std::sscanf(action.c_str(), "%15[a-z]:%d:%d:%63s", kind, &x, &y, text);
  if (fields < 3)
    Fail("not an action: " + action);
  const std::string k = kind;
  const bool hasNumber = fields == 4 && std::sscanf(text, "%d", &n) == 1;
  if (k == "click")
  {
    Mouse(effect, kProbeMouseDown, x, y);
    Mouse(effect, kProbeMouseUp, x, y);
  }
  else if (k == "double")
  {
    Mouse(effect, kProbeMouseDown, x, y);
    Mouse(effect, kProbeMouseUp, x, y);
    Mouse(effect, kProbeMouseDoubleClick, x, y);
    Mouse(effect, kProbeMouseUp, x, y);
  }
  else if ((k == "drag" || k == "shiftdrag") && hasNumber)
  {
    Mods mods;
    mods.shift = k == "shiftdrag";
    Mouse(effect, kProbeMouseDown, x, y, mods);
    Mouse(effect, kProbeMouseDrag, x, y + n, mods, n);
    Mouse(effect, kProbeMouseUp, x, y + n, mods);
  }
  else if ((k == "wheel" || k == "ctrlwheel") && hasNumber)
  {
    Mods mods;
    mods.ctrl = k == "ctrlwheel";
    for (int i = 0; i < (n < 0 ? -n : n); ++i)
      Mouse(effect, kProbeMouseWheel, x, y, mods, 0, n < 0 ? -120 : 120);
  }
  else if (k == "text" && fields == 4)
  {
    Mods mods;
    mods.right = 1;
    Mouse(effect, kProbeMouseDown, x, y, mods);
    Mouse(effect, kProbeMouseUp, x, y, mods);
    const char* typed = text;
    if (Probe(effect, kProbeTextEntry, &typed) != 1)
      Fail("no text entry opened at " + action);
  }
  else
  {
    Fail("not an action: " + action);
  }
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
  if (argc < 4)
    Fail("usage: editor_test_host PLUGIN.dll DIR SECONDS ACTION...");
  const std::string dir = argv[2];
  const DWORD seconds = static_cast<DWORD>(std::atoi(argv[3]));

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
  for (int i = 4; i < argc; ++i)
    Act(drawn, argv[i]);
  WriteFrame(drawn, dir + "/after.ppm");
  std::FILE* after = std::fopen((dir + "/after.txt").c_str(), "w");
  if (after == nullptr)
    Fail("cannot write " + dir + "/after.txt");
  PrintParameters(drawn, after);
  std::fclose(after);
  Release(drawn);

  // The editor in a window, as a host shows it.
  reportEdits = true;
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
