// A tiny VST 2.4 plug-in for the host's tests, built in several variants
// (FAKE_VARIANT) that each break loading in one way. The working variant marks
// every note-on it receives in its output: at the event's sample offset the
// left channel gets key / 128 and the right velocity / 128, so a test sees on
// which sample each event arrived. It keeps only the last event list of a
// block, as a plug-in may, so a host that splits a block's events loses some.
// The variant with inputs has three and mixes them into both outputs, so that
// a host handing it anything but silent blocks is seen (or crashes it). On its
// first process call it asks the host for the process level, on that thread
// and on another, and tells the two answers to kFakeProcessLevels. The noisy
// variant works, and prints what a host's own output or protocol could be
// mistaken for on both standard streams whenever it is called.
//
// The chunk-zero variant stores chunks as the one with chunks does but answers
// 0 to set-chunk after applying it, as many plug-ins do. The effect has two
// inputs that it passes through to its two outputs and no MIDI marks. The
// wide variant has 98 outputs, output c a constant (c + 1) / 256 besides the
// marks on the first two. The editor variant (six outputs) has an editor
// without the editor probe: it tells its size (kFakeEditorWidth x kFakeEditorHeight) only once it
// is open, and draws a known picture into a window of its own inside the
// host's (FakeEditorPixel). The locale variant switches the process to a
// locale with a decimal comma when it is opened, as some plug-ins' editors do.

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "VstAbi.h"

#ifndef FAKE_VARIANT
#define FAKE_VARIANT 0
#endif
#define FAKE_WORKING 0
#define FAKE_RETURNS_NULL 1
#define FAKE_WRONG_MAGIC 2
#define FAKE_NO_ENTRY 3
#define FAKE_MAIN_ONLY 4
#define FAKE_WITH_CHUNKS 5 // announces program chunks: raw values, and names with values for a bank
#define FAKE_WITH_INPUTS 6
#define FAKE_NOISY 7
#define FAKE_CHUNK_ZERO 8
#define FAKE_EFFECT 9
#define FAKE_WIDE 10
#define FAKE_EDITOR 11
#define FAKE_LOCALE 12

#define FAKE_CHUNKS (FAKE_VARIANT == FAKE_WITH_CHUNKS || FAKE_VARIANT == FAKE_CHUNK_ZERO)

#if FAKE_VARIANT == FAKE_EDITOR
#ifdef _WIN32
#include <windows.h>
#else
#include <X11/Xlib.h>
#endif
#endif

namespace
{

constexpr int kParams = 3;
constexpr int kPrograms = 4;
constexpr int kMaxEvents = 256;
constexpr int32_t kFakeProcessLevels = 50; // vendor-specific; ptr: int32_t[2], as in the host's test
constexpr int kWideOutputs = 98;

// The editor's picture: a red left half, a blue right half and a green
// square at 10..49 in both directions; the host's tests look for these.
constexpr int kFakeEditorWidth = 120;
constexpr int kFakeEditorHeight = 80;
[[maybe_unused]] uint32_t FakeEditorPixel(int x, int y)
{
  if (x >= 10 && x < 50 && y >= 10 && y < 50)
    return 0x00FF00;
  return x < kFakeEditorWidth / 2 ? 0xFF0000 : 0x0000FF;
}

const char* const kParamNames[kParams] = {"Gain", "Brightness", "A parameter name of forty-one characters"};

#if FAKE_VARIANT == FAKE_EDITOR
// The editor draws its three rectangles in its own window, again on every
// idle call and on every paint, so what the host captures is the picture.
#ifdef _WIN32
const wchar_t kFakeEditorClass[] = L"FakeEditorWindow";

COLORREF Bgr(uint32_t rgb)
{
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void PaintPicture(HDC dc)
{
  const RECT parts[3] = {{0, 0, kFakeEditorWidth / 2, kFakeEditorHeight},
                         {kFakeEditorWidth / 2, 0, kFakeEditorWidth, kFakeEditorHeight},
                         {10, 10, 50, 50}};
  const uint32_t colours[3] = {FakeEditorPixel(0, 0), FakeEditorPixel(kFakeEditorWidth - 1, 0),
                               FakeEditorPixel(10, 10)};
  for (int i = 0; i < 3; ++i)
  {
    HBRUSH brush = CreateSolidBrush(Bgr(colours[i]));
    FillRect(dc, &parts[i], brush);
    DeleteObject(brush);
  }
}

LRESULT CALLBACK EditorProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_PAINT)
  {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    PaintPicture(dc);
    EndPaint(window, &paint);
    return 0;
  }
  if (message == WM_ERASEBKGND)
    return 1;
  return DefWindowProcW(window, message, wParam, lParam);
}

struct Editor
{
  HWND window = nullptr;

  bool Open(void* parent)
  {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = EditorProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kFakeEditorClass;
    RegisterClassW(&windowClass);
    window = CreateWindowExW(0, kFakeEditorClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, kFakeEditorWidth, kFakeEditorHeight,
                             static_cast<HWND>(parent), nullptr, windowClass.hInstance, nullptr);
    return window != nullptr;
  }
  void Idle()
  {
    if (window)
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }
  void Close()
  {
    if (window)
      DestroyWindow(window);
    window = nullptr;
  }
};
#else
struct Editor
{
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;

  bool Open(void* parent)
  {
    display = XOpenDisplay(nullptr);
    if (!display)
      return false;
    window = XCreateSimpleWindow(display, static_cast<Window>(reinterpret_cast<uintptr_t>(parent)), 0, 0,
                                 kFakeEditorWidth, kFakeEditorHeight, 0, 0, 0);
    gc = XCreateGC(display, window, 0, nullptr);
    XMapWindow(display, window);
    XSync(display, False);
    Idle();
    return true;
  }
  // A 24-bit TrueColor screen (as Xvfb's) takes 0xRRGGBB as the pixel value.
  void Idle()
  {
    if (!display)
      return;
    while (XPending(display) > 0)
    {
      XEvent event;
      XNextEvent(display, &event);
    }
    const int half = kFakeEditorWidth / 2;
    XSetForeground(display, gc, FakeEditorPixel(0, 0));
    XFillRectangle(display, window, gc, 0, 0, half, kFakeEditorHeight);
    XSetForeground(display, gc, FakeEditorPixel(kFakeEditorWidth - 1, 0));
    XFillRectangle(display, window, gc, half, 0, kFakeEditorWidth - half, kFakeEditorHeight);
    XSetForeground(display, gc, FakeEditorPixel(10, 10));
    XFillRectangle(display, window, gc, 10, 10, 40, 40);
    XSync(display, False);
  }
  void Close()
  {
    if (!display)
      return;
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    display = nullptr;
  }
};
#endif
#else
struct Editor
{
  bool Open(void*) { return false; }
  void Idle() {}
  void Close() {}
};
#endif

struct Program
{
  std::string name;
  float values[kParams];
};

struct Fake
{
  vst::AEffect effect = {};
  vst::HostCallback host = nullptr;
  Program programs[kPrograms] = {{"Default", {0.5f, 0.25f, 0.0f}},
                                 {"Bright", {0.75f, 1.0f, 0.5f}},
                                 {"A program name well beyond the limit", {0.1f, 0.2f, 0.3f}},
                                 {"Last", {1.0f, 0.0f, 1.0f}}};
  int current = 0;
  float values[kParams] = {0.5f, 0.25f, 0.0f};
  int pendingCount = 0;
  vst::VstMidiEvent pending[kMaxEvents] = {};
  std::vector<uint8_t> chunk;
  bool levelsAsked = false;
  int32_t levels[2] = {}; // the process level on the process call's thread, on another meanwhile
  Editor editor;
  bool editorOpen = false;
  vst::ERect rect = {0, 0, kFakeEditorHeight, kFakeEditorWidth};
};

constexpr size_t kChunkName = 64;
constexpr size_t kProgramChunkBytes = sizeof(float) * kParams;
constexpr size_t kBankChunkBytes = (kChunkName + kProgramChunkBytes) * kPrograms;

intptr_t GetChunk(Fake* f, bool bank, void* ptr)
{
  std::memcpy(f->programs[f->current].values, f->values, sizeof f->values);
  f->chunk.clear();
  const auto put = [f](const void* p, size_t n)
  { f->chunk.insert(f->chunk.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
  if (!bank)
    put(f->values, kProgramChunkBytes);
  else
    for (const Program& p : f->programs)
    {
      char name[kChunkName] = {};
      std::memcpy(name, p.name.data(), p.name.size() < kChunkName - 1 ? p.name.size() : kChunkName - 1);
      put(name, kChunkName);
      put(p.values, kProgramChunkBytes);
    }
  *static_cast<void**>(ptr) = f->chunk.data();
  return static_cast<intptr_t>(f->chunk.size());
}

intptr_t SetChunk(Fake* f, bool bank, const uint8_t* data, intptr_t size)
{
  if (data == nullptr || size != static_cast<intptr_t>(bank ? kBankChunkBytes : kProgramChunkBytes))
    return 0;
  if (!bank)
  {
    std::memcpy(f->values, data, kProgramChunkBytes);
    return 1;
  }
  for (Program& p : f->programs)
  {
    p.name = std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), kChunkName));
    std::memcpy(p.values, data + kChunkName, kProgramChunkBytes);
    data += kChunkName + kProgramChunkBytes;
  }
  std::memcpy(f->values, f->programs[f->current].values, sizeof f->values);
  return 1;
}

// What the plug-in answers to set-chunk; the chunk-zero variant answers 0
// whether or not it applied the chunk.
intptr_t SetChunkAnswer(intptr_t applied)
{
  return FAKE_VARIANT == FAKE_CHUNK_ZERO ? 0 : applied;
}

Fake* Self(vst::AEffect* e)
{
  return static_cast<Fake*>(e->object);
}

void Copy(void* ptr, const std::string& text, size_t limit)
{
  if (ptr == nullptr)
    return;
  const size_t n = text.size() < limit - 1 ? text.size() : limit - 1;
  std::memcpy(ptr, text.data(), n);
  static_cast<char*>(ptr)[n] = '\0';
}

// Lines a host might take for its own: a worker's replies, an error, a
// parameter listing; through the C library and straight to the descriptors.
void MakeNoise()
{
  if (FAKE_VARIANT != FAKE_NOISY)
    return;
  std::printf("ready\n0 0 0 0.0\n");
  std::fflush(stdout);
  std::fprintf(stderr, "orbisyn: noise from the plug-in\n");
  static const char raw[] = "  0  Gain  noise 0.500000\n";
  [[maybe_unused]] ssize_t ignored = write(STDOUT_FILENO, raw, sizeof raw - 1);
  ignored = write(STDERR_FILENO, raw, sizeof raw - 1);
}

intptr_t Dispatcher(vst::AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  Fake* f = Self(e);
  MakeNoise();
  switch (opcode)
  {
  case vst::kEffOpen:
    if (FAKE_VARIANT == FAKE_LOCALE && std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
      std::setlocale(LC_ALL, "German_Germany.1252");
    return 0;
  case vst::kEffClose:
    f->editor.Close();
    delete f;
    return 1;
  case vst::kEffEditGetRect:
    // The size is known once the editor is open, as with some toolkits.
    if (FAKE_VARIANT != FAKE_EDITOR || ptr == nullptr || !f->editorOpen)
      return 0;
    *static_cast<vst::ERect**>(ptr) = &f->rect;
    return 1;
  case vst::kEffEditOpen:
    if (FAKE_VARIANT != FAKE_EDITOR || f->editorOpen)
      return 0;
    f->editorOpen = f->editor.Open(ptr);
    return f->editorOpen ? 1 : 0;
  case vst::kEffEditIdle:
    if (f->editorOpen)
      f->editor.Idle();
    return 0;
  case vst::kEffEditClose:
    f->editor.Close();
    f->editorOpen = false;
    return 0;
  case vst::kEffSetProgram:
    if (value >= 0 && value < kPrograms)
    {
      std::memcpy(f->programs[f->current].values, f->values, sizeof f->values);
      f->current = static_cast<int>(value);
      std::memcpy(f->values, f->programs[f->current].values, sizeof f->values);
    }
    return 0;
  case vst::kEffGetProgram:
    return f->current;
  case vst::kEffSetProgramName:
    if (ptr != nullptr)
      f->programs[f->current].name =
          std::string(static_cast<const char*>(ptr), strnlen(static_cast<const char*>(ptr), 63));
    return 0;
  case vst::kEffGetProgramName:
    Copy(ptr, f->programs[f->current].name, vst::kMaxProgramNameLength);
    return 0;
  case vst::kEffGetProgramNameIndexed:
    if (index < 0 || index >= kPrograms)
      return 0;
    Copy(ptr, f->programs[index].name, vst::kMaxProgramNameLength);
    return 1;
  case vst::kEffGetParamName:
    if (index >= 0 && index < kParams)
      Copy(ptr, kParamNames[index], 64);
    return 0;
  case vst::kEffGetParamDisplay:
    if (index >= 0 && index < kParams)
      Copy(ptr, std::to_string(static_cast<int>(f->values[index] * 100.0f + 0.5f)), 8);
    return 0;
  case vst::kEffGetParamLabel:
    Copy(ptr, index == 0 ? "%" : "", 8);
    return 0;
  case vst::kEffProcessEvents:
  {
    const auto* list = static_cast<const vst::VstEvents*>(ptr);
    const vst::VstEvent* const* events = vst::EventPointers(list);
    f->pendingCount = 0;
    for (int32_t i = 0; i < list->numEvents && f->pendingCount < kMaxEvents; ++i)
      if (events[i]->type == vst::kEventTypeMidi)
        f->pending[f->pendingCount++] = *reinterpret_cast<const vst::VstMidiEvent*>(events[i]);
    return 1;
  }
  case vst::kEffGetChunk:
    return FAKE_CHUNKS && ptr != nullptr ? GetChunk(f, index == 0, ptr) : 0;
  case vst::kEffSetChunk:
    return FAKE_CHUNKS ? SetChunkAnswer(SetChunk(f, index == 0, static_cast<const uint8_t*>(ptr), value)) : 0;
  case vst::kEffGetPlugCategory:
    return FAKE_VARIANT == FAKE_EFFECT ? 1 : vst::kPlugCategorySynth; // 1: an effect
  case vst::kEffGetEffectName:
    Copy(ptr, "Fake synth", vst::kMaxEffectNameLength);
    return 1;
  case vst::kEffGetVendorString:
    Copy(ptr, "Test bench", vst::kMaxVendorStringLength);
    return 1;
  case vst::kEffGetVendorVersion:
    return 42;
  case vst::kEffCanDo:
    return ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ? 1 : -1;
  case vst::kEffGetVstVersion:
    return vst::kVstVersion;
  case kFakeProcessLevels:
    if (FAKE_VARIANT != FAKE_WITH_INPUTS || ptr == nullptr)
      return 0;
    std::memcpy(ptr, f->levels, sizeof f->levels);
    return 1;
  default:
    return 0;
  }
}

void SetParameter(vst::AEffect* e, int32_t index, float v)
{
  if (index >= 0 && index < kParams)
    Self(e)->values[index] = v;
}

float GetParameter(vst::AEffect* e, int32_t index)
{
  return index >= 0 && index < kParams ? Self(e)->values[index] : 0.0f;
}

void AskProcessLevels(Fake* f)
{
  const auto ask = [f]
  { return static_cast<int32_t>(f->host(&f->effect, vst::kHostGetCurrentProcessLevel, 0, 0, nullptr, 0.0f)); };
  f->levels[0] = ask();
  std::thread other([&] { f->levels[1] = ask(); });
  other.join();
  f->levelsAsked = true;
}

template <typename Sample> void Render(vst::AEffect* e, Sample** inputs, Sample** outputs, int32_t frames)
{
  Fake* f = Self(e);
  MakeNoise();
  if (FAKE_VARIANT == FAKE_WITH_INPUTS && !f->levelsAsked)
    AskProcessLevels(f);
  for (int c = 0; c < e->numOutputs; ++c)
    for (int32_t i = 0; i < frames; ++i)
      outputs[c][i] = FAKE_VARIANT == FAKE_WIDE ? static_cast<Sample>((c + 1) / 256.0) : 0;
  for (int i = 0; i < f->pendingCount; ++i)
  {
    const vst::VstMidiEvent& m = f->pending[i];
    if ((m.midiData[0] & 0xF0) == 0x90 && m.deltaFrames >= 0 && m.deltaFrames < frames)
    {
      outputs[0][m.deltaFrames] += static_cast<Sample>(static_cast<uint8_t>(m.midiData[1]) / 128.0);
      outputs[1][m.deltaFrames] += static_cast<Sample>(static_cast<uint8_t>(m.midiData[2]) / 128.0);
    }
  }
  f->pendingCount = 0;
  if (FAKE_VARIANT == FAKE_EFFECT)
  {
    for (int c = 0; c < e->numInputs; ++c)
      for (int32_t i = 0; i < frames; ++i)
        outputs[c][i] = inputs[c][i];
    return;
  }
  for (int c = 0; c < e->numInputs; ++c)
    for (int32_t i = 0; i < frames; ++i)
    {
      outputs[0][i] += inputs[c][i];
      outputs[1][i] += inputs[c][i];
    }
}

void ProcessFloat(vst::AEffect* e, float** in, float** out, int32_t frames)
{
  Render(e, in, out, frames);
}

void ProcessDouble(vst::AEffect* e, double** in, double** out, int32_t frames)
{
  Render(e, in, out, frames);
}

[[maybe_unused]] vst::AEffect* Create(vst::HostCallback host)
{
  if (host == nullptr || host(nullptr, vst::kHostVersion, 0, 0, nullptr, 0.0f) < 2400)
    return nullptr;
  auto* f = new Fake;
  f->host = host;
  vst::AEffect& e = f->effect;
  e.magic = vst::kEffectMagic;
  e.dispatcher = Dispatcher;
  e.setParameter = SetParameter;
  e.getParameter = GetParameter;
  e.numPrograms = kPrograms;
  e.numParams = kParams;
  e.numInputs = FAKE_VARIANT == FAKE_WITH_INPUTS ? 3 : FAKE_VARIANT == FAKE_EFFECT ? 2 : 0;
  e.numOutputs = FAKE_VARIANT == FAKE_WIDE ? kWideOutputs : FAKE_VARIANT == FAKE_EDITOR ? 6 : 2;
  e.flags = vst::kFlagCanReplacing | vst::kFlagCanDoubleReplacing |
            (FAKE_VARIANT == FAKE_EFFECT ? 0 : vst::kFlagIsSynth) | (FAKE_CHUNKS ? vst::kFlagProgramChunks : 0) |
            (FAKE_VARIANT == FAKE_EDITOR ? vst::kFlagHasEditor : 0);
  e.object = f;
  e.uniqueID = vst::FourCC('T', 's', 't', 'F');
  e.version = 7;
  e.processReplacing = ProcessFloat;
  e.processDoubleReplacing = ProcessDouble;
  return &e;
}

} // namespace

#if FAKE_VARIANT == FAKE_WRONG_MAGIC
extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback)
{
  // The host must not touch a record with a wrong magic, so nothing is allocated.
  static vst::AEffect bogus = {};
  bogus.magic = vst::FourCC('N', 'o', 'p', 'e');
  return &bogus;
}
#elif FAKE_VARIANT == FAKE_WORKING || FAKE_VARIANT == FAKE_WITH_CHUNKS || FAKE_VARIANT == FAKE_WITH_INPUTS ||          \
    FAKE_VARIANT == FAKE_NOISY || FAKE_VARIANT >= FAKE_CHUNK_ZERO
extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback host)
{
  MakeNoise();
  return Create(host);
}
#elif FAKE_VARIANT == FAKE_RETURNS_NULL
extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback)
{
  return nullptr;
}
#elif FAKE_VARIANT == FAKE_MAIN_ONLY
// The old entry name; C++ reserves main for programs, so the symbol is named
// through an assembler label.
extern "C" __attribute__((visibility("default"))) vst::AEffect* FakeMain(vst::HostCallback host) asm("main");
extern "C" vst::AEffect* FakeMain(vst::HostCallback host)
{
  return Create(host);
}
#else
extern "C" __attribute__((visibility("default"))) int FakeNothingToSee()
{
  return 0;
}
#endif
