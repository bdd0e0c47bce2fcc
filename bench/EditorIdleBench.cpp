// CPU an open editor costs while nothing changes: the share of one core the
// process uses over two seconds with the editor open in a window of ours and
// no audio running, the host calling edit-idle 60 times a second as hosts do.
// "cpu_percent" is that share; "hidden" cases unmap the host's window first;
// "scale2" cases ask for the editor at twice its size first (the host's
// 'PreS' request), so that its cost can be set against scale 1's;
// "host-only" is the share of the host's own loop, with no plug-in at all.
// Needs an X display; ORBISYN_IDLE_PEER names another Linux VST 2.4 plug-in
// (default: Debian's amsynth, where installed) to measure in the same run.

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "EditWindow.h"
#include "VstAbi.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>

namespace
{

intptr_t Host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
  return opcode == vst::kHostVersion ? 2400 : 0;
}

double ProcessCpuSeconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string PeerPath()
{
  if (const char* peer = std::getenv("ORBISYN_IDLE_PEER"))
    return peer;
  return "/usr/lib/vst/amsynth_vst.so";
}

void EditorIdle(benchmark::State& state, std::string path, bool hidden, float scale)
{
  // The host's window, already on screen, and its connection to the server,
  // whose events the loop below handles as a host's does.
  std::unique_ptr<EditWindow> window;
  try
  {
    window = EditWindow::Create(896, 448, "editor idle");
  }
  catch (const std::exception& e)
  {
    state.SkipWithError(e.what());
    return;
  }
  Display* display = reinterpret_cast<Display*>(window->OpenValue());
  const Window parent = static_cast<Window>(reinterpret_cast<uintptr_t>(window->Parent()));
  if (path.empty())
  {
    // The host's loop alone: what every other case costs on top of this.
    double share = 0.0;
    for (auto _ : state)
    {
      const double cpuBefore = ProcessCpuSeconds();
      const auto wallBefore = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() < wallBefore + std::chrono::seconds(2))
      {
        while (XPending(display) > 0)
        {
          XEvent event;
          XNextEvent(display, &event);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
      }
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
      share = (ProcessCpuSeconds() - cpuBefore) / wall;
      state.SetIterationTime(wall);
    }
    state.counters["cpu_percent"] = share * 100.0;
    return;
  }
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto main = library ? reinterpret_cast<vst::PluginMainProc>(dlsym(library, "VSTPluginMain")) : nullptr;
  vst::AEffect* effect = main ? main(&Host) : nullptr;
  if (!effect)
  {
    state.SkipWithError(("cannot load " + path).c_str());
    return;
  }
  auto dispatch = [&](int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
  { return effect->dispatcher(effect, opcode, index, value, ptr, opt); };
  dispatch(vst::kEffOpen);
  dispatch(vst::kEffSetSampleRate, 0, 0, nullptr, 44100.0f);
  dispatch(vst::kEffSetBlockSize, 0, 512);
  if (scale != 1.0f)
  {
    constexpr int32_t kScaleRequest =
        static_cast<int32_t>((uint32_t{'P'} << 24) | (uint32_t{'r'} << 16) | (uint32_t{'e'} << 8) | uint32_t{'S'});
    dispatch(50, kScaleRequest, 0, nullptr, scale); // effVendorSpecific
  }

  dispatch(vst::kEffEditOpen, 0, reinterpret_cast<intptr_t>(display), reinterpret_cast<void*>(parent));
  if (hidden)
    XUnmapWindow(display, parent);
  XSync(display, False);

  auto idleFor = [&](std::chrono::milliseconds span)
  {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end)
    {
      dispatch(vst::kEffEditIdle);
      while (XPending(display) > 0)
      {
        XEvent event;
        XNextEvent(display, &event);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
  };
  idleFor(std::chrono::milliseconds(500)); // first frames drawn, settled

  double share = 0.0;
  for (auto _ : state)
  {
    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    idleFor(std::chrono::milliseconds(2000));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    share = (ProcessCpuSeconds() - cpuBefore) / wall;
    state.SetIterationTime(wall);
  }
  state.counters["cpu_percent"] = share * 100.0;

  dispatch(vst::kEffEditClose);
  dispatch(vst::kEffClose);
  // The library stays loaded: toolkits inside some plug-ins cannot be set up
  // a second time in one process.
}

void Register()
{
  benchmark::RegisterBenchmark("EditorIdle/host-only", EditorIdle, std::string(), false, 1.0f)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  for (bool hidden : {false, true})
  {
    const char* suffix = hidden ? "/hidden" : "/shown";
    benchmark::RegisterBenchmark((std::string("EditorIdle/Orbisyn") + suffix).c_str(), EditorIdle,
                                 std::string(ORBISYN_PLUGIN_PATH), hidden, 1.0f)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("EditorIdle/Orbisyn/scale2") + suffix).c_str(), EditorIdle,
                                 std::string(ORBISYN_PLUGIN_PATH), hidden, 2.0f)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("EditorIdle/peer") + suffix).c_str(), EditorIdle, PeerPath(), hidden,
                                 1.0f)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

const int registered = (Register(), 0);

} // namespace
