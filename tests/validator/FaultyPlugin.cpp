// A tiny VST 2.4 instrument for the validator's own tests, built once clean
// and once per fault (FAULT), each a fault the validator must find. The clean
// build must pass every check. On Windows the faults that need the operating
// system use its own calls: a kernel call, a process-wide SRW lock, a
// condition variable wait.

#ifdef _WIN32
#include <windows.h>
#else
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

namespace
{

constexpr int kParams = 2;
constexpr int kPrograms = 2;
const float kProgramValues[kPrograms][kParams] = {{0.5f, 0.25f}, {0.75f, 1.0f}};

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
  std::atomic<float> values[kParams] = {0.5f, 0.25f};
  int program = 0;
  int notes = 0;
  double phase = 0.0;
  float chunk[kParams] = {};
};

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
  switch (opcode)
  {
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
      std::snprintf(static_cast<char*>(ptr), 8, "%.3f", f->values[index].load());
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
    return vst::kPlugCategorySynth;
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

template <typename Sample> void Process(vst::AEffect* e, Sample** outputs, int32_t frames)
{
  Faulty* f = Of(e);
#if FAULT == FAULT_ALLOCATES
  // Through a volatile, so that the compiler cannot drop the pair.
  static int* volatile scratch;
  scratch = new int[frames > 0 ? frames : 1];
  delete[] scratch;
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
}

void ProcessFloat(vst::AEffect* e, float**, float** outputs, int32_t frames)
{
  Process(e, outputs, frames);
}

void ProcessDouble(vst::AEffect* e, double**, double** outputs, int32_t frames)
{
  Process(e, outputs, frames);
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
  vst::AEffect& e = f->effect;
  e.magic = vst::kEffectMagic;
  e.dispatcher = Dispatch;
  e.setParameter = SetParameter;
  e.getParameter = GetParameter;
  e.numPrograms = kPrograms;
  e.numParams = kParams;
  e.numInputs = 0;
  e.numOutputs = 2;
  e.flags = vst::kFlagCanReplacing | vst::kFlagCanDoubleReplacing | vst::kFlagIsSynth | vst::kFlagProgramChunks;
  e.object = f;
  e.uniqueID = vst::FourCC('T', 's', 't', 'V');
  e.version = 1;
  e.processReplacing = ProcessFloat;
  e.processDoubleReplacing = ProcessDouble;
  return &e;
}
