// A tiny VST 2.4 instrument for the validator's own tests, built once clean
// and once per fault or trait (FAULT), each something the validator must
// find or must bear with. The clean build must pass every check. On Windows the faults that need the operating
// system use its own calls: a kernel call, a process-wide SRW lock, a
// condition variable wait.

#ifdef _WIN32
#include <windows.h>
#else
#if FAULT == 18 // FAULT_WM_ATOMS, below
#include <X11/Xlib.h>
#endif
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "VstAbi.h"

#ifndef FAULT
#define FAULT 0
#endif
#define FAULT_NONE 0
#define FAULT_STRING_OVERRUN 1 // the effect name runs past the interface's 32 bytes
#define FAULT_OUTPUT_OVERRUN 2 // process writes two samples past the block
#define FAULT_NAN_OUTPUT 3     // NaN while a note sounds
#define FAULT_ALLOCATES 4      // allocates and frees in process
#define FAULT_SYSTEM_CALL 5    // a system call in process
#define FAULT_SHARED_LOCK 6    // one lock for every instance, taken in process
#define FAULT_CHUNK_OVERREAD 7 // set-chunk reads a byte past the chunk
#define FAULT_WAITS 8          // a condition wait in process
#define FAULT_LEAKS 9          // each instance leaves 256 KiB behind when it closes
// Traits of plug-ins that are not faults, and the warnings some of them earn.
#define FAULT_SPARSE 10           // one program, no chunks: those checks are not applicable
#define FAULT_NOISY 11            // prints on stdout and stderr, with and without line ends
#define FAULT_FORKS 12            // starts a helper process that outlives each check
#define FAULT_EFFECT 13           // an effect: two inputs filtered into the outputs
#define FAULT_EFFECT_SUBNORMAL 14 // that effect, its tail decaying into subnormal numbers
#define FAULT_LATE_EDITOR 15      // an editor that gives its size only once open
#define FAULT_IO_CHANGED 16       // tells the host of a channel change from inside process
#define FAULT_TEXT_STATE 17       // keeps its state as text, six decimals; parameter 2 a switch
#define FAULT_WM_ATOMS 18         // an editor that opens only where the window manager's atoms exist

#if FAULT == FAULT_EFFECT || FAULT == FAULT_EFFECT_SUBNORMAL
#define FAULTY_EFFECT 1
#else
#define FAULTY_EFFECT 0
#endif

namespace
{

#if FAULT == FAULT_TEXT_STATE
constexpr int kParams = 3;
const float kProgramValues[2][kParams] = {{0.5f, 0.25f, 0.0f}, {0.75f, 1.0f, 1.0f}};
#else
constexpr int kParams = 2;
const float kProgramValues[2][kParams] = {{0.5f, 0.25f}, {0.75f, 1.0f}};
#endif
#if FAULT == FAULT_SPARSE
constexpr int kPrograms = 1;
#else
constexpr int kPrograms = 2;
#endif

#if FAULT == FAULT_SHARED_LOCK
#ifdef _WIN32
SRWLOCK sharedLock = SRWLOCK_INIT;
#else
std::mutex sharedLock;
#endif
#endif

struct Faulty
{
  vst::AEffect effect = {};
  vst::HostCallback host = nullptr;
  // Set from any thread, read by the audio thread.
  std::atomic<float> values[kParams] = {};
  int program = 0;
  int notes = 0;
  double phase = 0.0;
  float chunk[kParams] = {};
  char text[64] = {};    // the state as text
  double filter[2] = {}; // the effect's one-pole filters
  bool editorOpen = false;
  int* volatile scratch = nullptr;
};

#if FAULT == FAULT_NOISY
// Text of a plug-in's own, as many print it: some lines whole, some not.
void Chatter(const char* what)
{
  std::printf("faulty: %s", what);
  std::fflush(stdout);
  std::fprintf(stderr, "faulty on stderr: %s\n", what);
#ifndef _WIN32
  const char raw[] = "PASS raw text of the plug-in's ";
  (void)!write(STDOUT_FILENO, raw, sizeof raw - 1);
#endif
}
#endif

#if FAULT == FAULT_FORKS && !defined(_WIN32)
// A helper process, once per process, that sleeps far longer than a check.
void StartHelper()
{
  static bool started = false;
  if (started)
    return;
  started = true;
  if (fork() == 0)
  {
    sleep(600);
    _exit(0);
  }
}
#endif

Faulty* Of(vst::AEffect* e)
{
  return static_cast<Faulty*>(e->object);
}

void CopyString(void* ptr, const char* text, size_t limit)
{
  if (ptr == nullptr)
    return;
  std::strncpy(static_cast<char*>(ptr), text, limit - 1);
  static_cast<char*>(ptr)[limit - 1] = '\0';
}

void TellHost(Faulty* f)
{
  f->host(&f->effect, vst::kHostUpdateDisplay, 0, 0, nullptr, 0.0f);
}

intptr_t Dispatch(vst::AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float)
{
  Faulty* f = Of(e);
#if FAULT == FAULT_NOISY
  if (opcode == vst::kEffOpen || opcode == vst::kEffClose || opcode == vst::kEffGetParamDisplay)
    Chatter(opcode == vst::kEffGetParamDisplay ? "display" : "open or close");
#endif
  switch (opcode)
  {
#if FAULT == FAULT_FORKS && !defined(_WIN32)
  case vst::kEffOpen:
    StartHelper();
    return 0;
#endif
#if FAULT == FAULT_WM_ATOMS
  case vst::kEffEditGetRect:
  {
    static vst::ERect rect = {0, 0, 90, 160};
    if (ptr == nullptr)
      return 0;
    *static_cast<vst::ERect**>(ptr) = &rect;
    return 1;
  }
  case vst::kEffEditOpen:
  {
#ifdef _WIN32
    return 1;
#else
    // As some editors do: the window type is looked up, not made, and the
    // editor gives up without it.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
      return 0;
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", True);
    XCloseDisplay(display);
    return type != None ? 1 : 0;
#endif
  }
  case vst::kEffEditClose:
    return 0;
#endif
#if FAULT == FAULT_LATE_EDITOR
  case vst::kEffEditGetRect:
  {
    static vst::ERect rect = {0, 0, 120, 200};
    if (ptr == nullptr || !f->editorOpen)
      return 0;
    *static_cast<vst::ERect**>(ptr) = &rect;
    return 1;
  }
  case vst::kEffEditOpen:
    f->editorOpen = true;
    return 1;
  case vst::kEffEditClose:
    f->editorOpen = false;
    return 0;
#endif
#if FAULT == FAULT_TEXT_STATE
  case vst::kEffGetParameterProperties:
  {
    if (ptr == nullptr || index != 2)
      return 0;
    auto* properties = static_cast<vst::VstParameterProperties*>(ptr);
    properties->flags = vst::kParamIsSwitch;
    return 1;
  }
#endif
  case vst::kEffClose:
#if FAULT == FAULT_LEAKS
  {
    // Touched, so that it is resident.
    constexpr size_t kLeak = 256 * 1024;
    volatile char* leaked = new char[kLeak];
    for (size_t i = 0; i < kLeak; i += 512)
      leaked[i] = 1;
  }
#endif
    delete f;
    return 1;
  case vst::kEffSetProgram:
    if (value >= 0 && value < kPrograms)
    {
      f->program = static_cast<int>(value);
      for (int i = 0; i < kParams; ++i)
        f->values[i] = kProgramValues[value][i];
      TellHost(f);
    }
    return 0;
  case vst::kEffGetProgram:
    return f->program;
  case vst::kEffGetProgramName:
    CopyString(ptr, f->program == 0 ? "Soft" : "Bright", vst::kMaxProgramNameLength);
    return 0;
  case vst::kEffGetProgramNameIndexed:
    if (index < 0 || index >= kPrograms)
      return 0;
    CopyString(ptr, index == 0 ? "Soft" : "Bright", vst::kMaxProgramNameLength);
    return 1;
  case vst::kEffGetParamName:
    CopyString(ptr, index == 0 ? "Gain" : "Tone", 8);
    return 0;
  case vst::kEffGetParamLabel:
    CopyString(ptr, "", 8);
    return 0;
  case vst::kEffGetParamDisplay:
    if (ptr != nullptr && index >= 0 && index < kParams)
    {
#if FAULT == FAULT_TEXT_STATE
      // Seven decimals: a value kept to six shows a different text.
      std::snprintf(static_cast<char*>(ptr), 16, "%.7f", static_cast<double>(f->values[index].load()));
#else
      std::snprintf(static_cast<char*>(ptr), 8, "%.3f", static_cast<double>(f->values[index].load()));
#endif
    }
    return 0;
  case vst::kEffGetEffectName:
#if FAULT == FAULT_STRING_OVERRUN
    std::strcpy(static_cast<char*>(ptr), "A name far longer than its thirty-two bytes");
#else
    CopyString(ptr, "Faulty", vst::kMaxEffectNameLength);
#endif
    return 1;
  case vst::kEffGetVendorString:
    CopyString(ptr, "Tests", vst::kMaxVendorStringLength);
    return 1;
  case vst::kEffGetProductString:
    CopyString(ptr, "Faulty", vst::kMaxProductStringLength);
    return 1;
  case vst::kEffGetVendorVersion:
    return 1;
  case vst::kEffGetVstVersion:
    return vst::kVstVersion;
  case vst::kEffGetPlugCategory:
    return FAULTY_EFFECT ? 1 : vst::kPlugCategorySynth; // 1: an effect
#if FAULT == FAULT_TEXT_STATE
  case vst::kEffGetChunk:
    if (ptr == nullptr)
      return 0;
    std::snprintf(f->text, sizeof f->text, "%.6f %.6f %d", static_cast<double>(f->values[0].load()),
                  static_cast<double>(f->values[1].load()), f->values[2].load() >= 0.5f ? 1 : 0);
    *static_cast<void**>(ptr) = f->text;
    return static_cast<intptr_t>(std::strlen(f->text) + 1);
  case vst::kEffSetChunk:
  {
    // Only a text that ends inside the chunk is read.
    if (ptr == nullptr || value <= 0 || value > static_cast<intptr_t>(sizeof f->text) ||
        static_cast<const char*>(ptr)[value - 1] != '\0')
      return 0;
    double a = 0.0, b = 0.0;
    int on = 0;
    if (std::sscanf(static_cast<const char*>(ptr), "%lf %lf %d", &a, &b, &on) != 3 || !(a >= 0.0 && a <= 1.0) ||
        !(b >= 0.0 && b <= 1.0))
      return 0;
    f->values[0] = static_cast<float>(a);
    f->values[1] = static_cast<float>(b);
    f->values[2] = on != 0 ? 1.0f : 0.0f;
    TellHost(f);
    return 1;
  }
#elif FAULT == FAULT_SPARSE
  case vst::kEffGetChunk:
  case vst::kEffSetChunk:
    return 0; // no chunks
#else
  case vst::kEffGetChunk:
    if (ptr == nullptr)
      return 0;
    for (int i = 0; i < kParams; ++i)
      f->chunk[i] = f->values[i];
    *static_cast<void**>(ptr) = f->chunk;
    return sizeof f->chunk;
  case vst::kEffSetChunk:
  {
    if (ptr == nullptr)
      return 0;
    const auto* bytes = static_cast<const unsigned char*>(ptr);
#if FAULT == FAULT_CHUNK_OVERREAD
    volatile unsigned char past = bytes[value]; // one byte past the end
    (void)past;
#endif
    if (value != static_cast<intptr_t>(sizeof f->chunk))
      return 0;
    float read[kParams];
    std::memcpy(read, bytes, sizeof read);
    for (float v : read)
      if (!(v >= 0.0f && v <= 1.0f))
        return 0;
    for (int i = 0; i < kParams; ++i)
      f->values[i] = read[i];
    TellHost(f);
    return 1;
  }
#endif
  case vst::kEffProcessEvents:
  {
    const auto* list = static_cast<const vst::VstEvents*>(ptr);
    if (list == nullptr)
      return 0;
    for (int32_t i = 0; i < list->numEvents; ++i)
    {
      const vst::VstEvent* ev = vst::EventPointers(list)[i];
      if (ev->type != vst::kEventTypeMidi)
        continue;
      const auto* m = reinterpret_cast<const vst::VstMidiEvent*>(ev);
      const int status = static_cast<unsigned char>(m->midiData[0]) & 0xF0;
      if (status == 0x90 && m->midiData[2] != 0)
        ++f->notes;
      else if ((status == 0x80 || status == 0x90) && f->notes > 0)
        --f->notes;
    }
    return 1;
  }
  case vst::kEffCanDo:
    return ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ? 1 : -1;
  default:
    return 0;
  }
}

template <typename Sample> void Process(vst::AEffect* e, Sample** inputs, Sample** outputs, int32_t frames)
{
  Faulty* f = Of(e);
#if FAULT == FAULT_IO_CHANGED
  f->host(e, vst::kHostIoChanged, 0, 0, nullptr, 0.0f);
#endif
#if FAULT == FAULT_ALLOCATES
  // Through a volatile, so that the compiler cannot drop the pair; the
  // instance's own, so that two instances on two threads do not race.
  f->scratch = new int[frames > 0 ? frames : 1];
  delete[] f->scratch;
#elif FAULT == FAULT_SYSTEM_CALL
#ifdef _WIN32
  FILETIME times[4];
  GetProcessTimes(GetCurrentProcess(), &times[0], &times[1], &times[2], &times[3]);
#else
  syscall(SYS_getpid);
#endif
#elif FAULT == FAULT_SHARED_LOCK
#ifdef _WIN32
  AcquireSRWLockExclusive(&sharedLock);
  ReleaseSRWLockExclusive(&sharedLock);
#else
  std::lock_guard<std::mutex> lock(sharedLock);
#endif
#elif FAULT == FAULT_WAITS && defined(_WIN32)
  // A wait whose time is up at once, as below.
  static SRWLOCK mutex = SRWLOCK_INIT;
  static CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
  AcquireSRWLockExclusive(&mutex);
  SleepConditionVariableSRW(&condition, &mutex, 0, 0);
  ReleaseSRWLockExclusive(&mutex);
#elif FAULT == FAULT_WAITS
  static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  static pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
  timespec past = {0, 0};
  pthread_mutex_lock(&mutex);
  pthread_cond_timedwait(&condition, &mutex, &past);
  pthread_mutex_unlock(&mutex);
#endif
  int32_t written = frames;
#if FAULT == FAULT_OUTPUT_OVERRUN
  written = frames + 2;
#endif
#if FAULTY_EFFECT
  (void)written;
  // A gentle low-pass of each input into its output; the clean build flushes
  // what has decayed below hearing to zero, as plug-ins must.
  const double coefficient = 0.02 + 0.5 * f->values[1];
  for (int c = 0; c < 2; ++c)
  {
    if (inputs == nullptr || inputs[c] == nullptr || outputs == nullptr || outputs[c] == nullptr)
      continue;
    double y = f->filter[c];
    for (int32_t i = 0; i < frames; ++i)
    {
      y += coefficient * (static_cast<double>(inputs[c][i]) - y);
#if FAULT == FAULT_EFFECT
      if (std::fabs(y) < 1e-20)
        y = 0.0;
#endif
      outputs[c][i] = static_cast<Sample>(y * 2.0 * f->values[0]);
    }
    f->filter[c] = y;
  }
#else
  (void)inputs;
  for (int32_t i = 0; i < written; ++i)
  {
    Sample v = 0;
    if (f->notes > 0)
    {
      f->phase += 0.01;
      v = static_cast<Sample>(0.25 * f->values[0] * std::sin(f->phase));
#if FAULT == FAULT_NAN_OUTPUT
      v = static_cast<Sample>(NAN);
#endif
    }
    for (int c = 0; c < 2; ++c)
      if (outputs != nullptr && outputs[c] != nullptr)
        outputs[c][i] = v;
  }
#endif
}

void ProcessFloat(vst::AEffect* e, float** inputs, float** outputs, int32_t frames)
{
  Process(e, inputs, outputs, frames);
}

void ProcessDouble(vst::AEffect* e, double** inputs, double** outputs, int32_t frames)
{
  Process(e, inputs, outputs, frames);
}

void SetParameter(vst::AEffect* e, int32_t index, float value)
{
  if (index >= 0 && index < kParams && value >= 0.0f && value <= 1.0f)
    Of(e)->values[index] = value;
}

float GetParameter(vst::AEffect* e, int32_t index)
{
  return index >= 0 && index < kParams ? Of(e)->values[index].load() : 0.0f;
}

} // namespace

#ifdef _WIN32
#define FAULTY_EXPORT extern "C" __declspec(dllexport)
#else
#define FAULTY_EXPORT extern "C" __attribute__((visibility("default")))
#endif

FAULTY_EXPORT vst::AEffect* VSTPluginMain(vst::HostCallback host)
{
  auto* f = new Faulty;
  f->host = host;
  for (int i = 0; i < kParams; ++i)
    f->values[i] = kProgramValues[0][i];
  vst::AEffect& e = f->effect;
  e.magic = vst::kEffectMagic;
  e.dispatcher = Dispatch;
  e.setParameter = SetParameter;
  e.getParameter = GetParameter;
  e.numPrograms = kPrograms;
  e.numParams = kParams;
  e.numInputs = FAULTY_EFFECT ? 2 : 0;
  e.numOutputs = 2;
  e.flags = vst::kFlagCanReplacing | vst::kFlagCanDoubleReplacing;
  if (!FAULTY_EFFECT)
    e.flags |= vst::kFlagIsSynth;
  if (FAULT != FAULT_SPARSE)
    e.flags |= vst::kFlagProgramChunks;
  if (FAULT == FAULT_LATE_EDITOR || FAULT == FAULT_WM_ATOMS)
    e.flags |= vst::kFlagHasEditor;
  e.object = f;
  e.uniqueID = vst::FourCC('T', 's', 't', 'V');
  e.version = 1;
  e.processReplacing = ProcessFloat;
  e.processDoubleReplacing = ProcessDouble;
  return &e;
}
