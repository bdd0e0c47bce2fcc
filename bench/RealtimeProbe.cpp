// How long the audio callback takes, block by block, at real pace while other
// threads change the plug-in's state. Each case loads a plug-in as a host
// does, holds eight notes and renders blocks of 128 frames at 48 kHz on a
// thread of its own (real-time priority where the system grants it), one
// block per period, while the condition runs:
//   quiet       nothing else;
//   programs    another thread selects programs as fast as it can;
//   chunks      another thread sets the bank chunk (got once) as fast as it can;
//   parameters  another thread sets parameters as fast as it can;
//   everything  the three at once, and with an X display the editor open in a
//               window that is moved about, edit-idle called as hosts do.
// Counters (microseconds): median, p99, p999 and max of the callback's time,
// over_budget the blocks that took longer than their period (2667 us),
// changes the state changes the other threads made per second, rt 1 where
// the audio thread ran with real-time priority. ORBISYN_PROBE_PEER names a
// second plug-in (default: Debian's amsynth, where installed), measured alike
// in the same run; ORBISYN_PROBE_BLOCKS the blocks per case (default 3000),
// ORBISYN_PROBE_PLUGIN another build of Orbisyn to measure in its place.

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VstAbi.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>

namespace
{

constexpr int kFrames = 128;
constexpr double kRate = 48000.0;
constexpr double kPeriodUs = kFrames * 1e6 / kRate;

intptr_t Host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
  switch (opcode)
  {
  case vst::kHostVersion:
    return 2400;
  case vst::kHostGetSampleRate:
    return static_cast<intptr_t>(kRate);
  case vst::kHostGetBlockSize:
    return kFrames;
  default:
    return 0;
  }
}

enum class Condition
{
  kQuiet,
  kPrograms,
  kChunks,
  kParameters,
  kEverything,
};

std::string OrbisynPath()
{
  if (const char* other = std::getenv("ORBISYN_PROBE_PLUGIN"))
    return other;
  return ORBISYN_PLUGIN_PATH;
}

std::string PeerPath()
{
  if (const char* peer = std::getenv("ORBISYN_PROBE_PEER"))
    return peer;
  return "/usr/lib/vst/amsynth_vst.so";
}

int BlocksPerCase()
{
  if (const char* text = std::getenv("ORBISYN_PROBE_BLOCKS"))
  {
    const long n = std::strtol(text, nullptr, 10);
    if (n >= 100 && n <= 1000000)
      return static_cast<int>(n);
  }
  return 3000;
}

struct Plugin
{
  vst::AEffect* effect = nullptr;
  intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
  {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }
};

double Percentile(const std::vector<double>& sorted, double p)
{
  const size_t i = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

void Probe(benchmark::State& state, std::string path, Condition condition)
{
  // Libraries stay loaded: toolkits inside some plug-ins cannot be set up a
  // second time in one process.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto main = library ? reinterpret_cast<vst::PluginMainProc>(dlsym(library, "VSTPluginMain")) : nullptr;
  Plugin plug;
  plug.effect = main ? main(&Host) : nullptr;
  if (!plug.effect)
  {
    state.SkipWithError(("cannot load " + path).c_str());
    return;
  }
  vst::AEffect* const effect = plug.effect;
  plug.Dispatch(vst::kEffOpen);
  plug.Dispatch(vst::kEffSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
  plug.Dispatch(vst::kEffSetBlockSize, 0, kFrames);
  plug.Dispatch(vst::kEffMainsChanged, 0, 1);
  plug.Dispatch(vst::kEffStartProcess);

  std::vector<char> chunk;
  if (condition == Condition::kChunks || condition == Condition::kEverything)
  {
    void* data = nullptr;
    // Asked whether or not the plug-in announces chunks: hosts ask either way.
    const intptr_t size = plug.Dispatch(vst::kEffGetChunk, 0, 0, &data);
    if (size <= 0 || !data)
    {
      plug.Dispatch(vst::kEffClose);
      state.SkipWithError("the plug-in gives no chunk");
      return;
    }
    chunk.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
  }

  // Eight held notes.
  vst::VstMidiEvent notes[8] = {};
  vst::VstEventsOf<8> list;
  list.header.numEvents = 8;
  for (int i = 0; i < 8; ++i)
  {
    notes[i].type = vst::kEventTypeMidi;
    notes[i].byteSize = sizeof(vst::VstMidiEvent);
    notes[i].midiData[0] = static_cast<char>(0x90);
    notes[i].midiData[1] = static_cast<char>(48 + 5 * i);
    notes[i].midiData[2] = 100;
    list.events[i] = reinterpret_cast<vst::VstEvent*>(&notes[i]);
  }
  plug.Dispatch(vst::kEffProcessEvents, 0, 0, &list);

  std::vector<float> left(kFrames), right(kFrames);
  float* outputs[2] = {left.data(), right.data()};
  float* inputs[2] = {nullptr, nullptr};
  for (int i = 0; i < 200; ++i) // past the attacks
    effect->processReplacing(effect, inputs, outputs, kFrames);

  std::atomic<bool> stop{false};
  std::atomic<long> changes{0};
  std::vector<std::thread> others;
  const bool programs = condition == Condition::kPrograms || condition == Condition::kEverything;
  const bool chunks = condition == Condition::kChunks || condition == Condition::kEverything;
  const bool parameters = condition == Condition::kParameters || condition == Condition::kEverything;
  if (programs && effect->numPrograms > 0)
    others.emplace_back(
        [&]
        {
          for (int32_t p = 0; !stop.load(std::memory_order_relaxed); p = (p + 1) % effect->numPrograms)
          {
            plug.Dispatch(vst::kEffSetProgram, 0, p);
            changes.fetch_add(1, std::memory_order_relaxed);
          }
        });
  if (chunks)
    others.emplace_back(
        [&]
        {
          std::vector<char> copy;
          while (!stop.load(std::memory_order_relaxed))
          {
            copy = chunk; // a host hands over a buffer of its own
            plug.Dispatch(vst::kEffSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data());
            changes.fetch_add(1, std::memory_order_relaxed);
          }
        });
  if (parameters && effect->numParams > 0)
    others.emplace_back(
        [&]
        {
          unsigned x = 1;
          while (!stop.load(std::memory_order_relaxed))
          {
            x = x * 1103515245u + 12345u;
            const int32_t index = static_cast<int32_t>((x >> 8) % static_cast<unsigned>(effect->numParams));
            effect->setParameter(effect, index, static_cast<float>((x >> 16) & 0xff) / 255.0f);
            changes.fetch_add(1, std::memory_order_relaxed);
          }
        });
  Display* display = nullptr;
  Window parent = 0;
  if (condition == Condition::kEverything && (effect->flags & vst::kFlagHasEditor))
    display = XOpenDisplay(nullptr);
  if (display)
  {
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 896, 448, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    plug.Dispatch(vst::kEffEditOpen, 0, reinterpret_cast<intptr_t>(display), reinterpret_cast<void*>(parent));
    others.emplace_back(
        [&]
        {
          for (int step = 0; !stop.load(std::memory_order_relaxed); ++step)
          {
            XMoveWindow(display, parent, 40 + (step * 7) % 300, 40 + (step * 3) % 200);
            plug.Dispatch(vst::kEffEditIdle);
            while (XPending(display) > 0)
            {
              XEvent event;
              XNextEvent(display, &event);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
          }
        });
  }

  const int blocks = BlocksPerCase();
  std::vector<double> times(static_cast<size_t>(blocks));
  bool realtime = false;
  double elapsed = 0.0;
  for (auto _ : state)
  {
    std::thread audio(
        [&]
        {
          sched_param priority{};
          priority.sched_priority = 70;
          realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
          timespec next{};
          clock_gettime(CLOCK_MONOTONIC, &next);
          const long periodNs = static_cast<long>(kPeriodUs * 1000.0);
          for (int b = 0; b < blocks; ++b)
          {
            next.tv_nsec += periodNs;
            while (next.tv_nsec >= 1000000000L)
            {
              next.tv_nsec -= 1000000000L;
              ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            const auto before = std::chrono::steady_clock::now();
            effect->processReplacing(effect, inputs, outputs, kFrames);
            const auto after = std::chrono::steady_clock::now();
            times[static_cast<size_t>(b)] = std::chrono::duration<double, std::micro>(after - before).count();
            // A late block starts the next period from now, as a host's
            // callback would come again.
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec))
              next = now;
          }
        });
    const auto start = std::chrono::steady_clock::now();
    audio.join();
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
  }
  stop.store(true);
  for (std::thread& t : others)
    t.join();
  if (display)
  {
    plug.Dispatch(vst::kEffEditClose);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
  }
  plug.Dispatch(vst::kEffStopProcess);
  plug.Dispatch(vst::kEffMainsChanged, 0, 0);
  plug.Dispatch(vst::kEffClose);

  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  state.counters["median"] = Percentile(sorted, 0.5);
  state.counters["p99"] = Percentile(sorted, 0.99);
  state.counters["p999"] = Percentile(sorted, 0.999);
  state.counters["max"] = sorted.back();
  state.counters["over_budget"] =
      static_cast<double>(std::count_if(times.begin(), times.end(), [](double t) { return t > kPeriodUs; }));
  state.counters["changes"] = elapsed > 0.0 ? static_cast<double>(changes.load()) / elapsed : 0.0;
  state.counters["rt"] = realtime ? 1.0 : 0.0;
}

void Register()
{
  const std::pair<const char*, Condition> conditions[] = {
      {"quiet", Condition::kQuiet},           {"programs", Condition::kPrograms},     {"chunks", Condition::kChunks},
      {"parameters", Condition::kParameters}, {"everything", Condition::kEverything},
  };
  for (const auto& [name, condition] : conditions)
    for (const auto& [who, path] :
         {std::pair<std::string, std::string>{"Orbisyn", OrbisynPath()}, {"peer", PeerPath()}})
      benchmark::RegisterBenchmark(("RealtimeProbe/" + std::string(name) + "/" + who).c_str(), Probe, path, condition)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
}

const int registered = (Register(), 0);

} // namespace
