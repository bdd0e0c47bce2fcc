// Render cost of the engine, per output sample. Each case renders blocks of
// 512 samples through the base's host operation, as a host would, on an
// instance made directly. "time_per_sample" is the time one instance takes
// for one output sample ("n" = ns); "x_realtime" is how many times faster than
// real time one instance renders at 44.1 kHz. With several threads both are
// averages over the threads, each thread rendering an instance of its own.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Orbisyn.h"
#include "ParameterIds.h"

using namespace framework;

namespace
{

constexpr int kBlock = 512;
constexpr double kSampleRate = 44100.0;

struct Setup
{
  int notes = 1;
  bool filter = false;
  bool fm = false;
  bool rich = false; // both oscillators with split copies
};

std::unique_ptr<Orbisyn> MakePlaying(const Setup& setup)
{
  auto plug = std::make_unique<Orbisyn>(nullptr);
  plug->OnHostOpen();
  plug->SetSampleRateFromHost(kSampleRate);
  plug->SetBlockSizeFromHost(kBlock);
  plug->SetActiveFromHost(true);
  auto set = [&](int id, double value)
  {
    plug->ParameterAt(id)->value = value;
    plug->ParameterChanged(id);
  };
  set(kVoiceMode, 0);
  if (setup.filter)
  {
    set(kFilterEnabled, 1);
    set(kFilterCutoff, 1200);
    set(kFilterResonance, 0.6);
    set(kModEnvCutoff, 2000);
  }
  if (setup.fm)
  {
    set(kFmMode, 1);
    set(kFmCoarse, 7);
    set(kModEnvFm, 5);
  }
  if (setup.rich)
  {
    set(kOscMix, 0.5);
    set(kOsc1Split, 0.01);
    set(kOsc2Split, -0.01);
    set(kOsc2Wave, 3);
    set(kVibratoAmount, -0.02);
  }
  for (int i = 0; i < setup.notes; ++i)
  {
    MidiMessage m;
    m.status = 0x90;
    m.data1 = static_cast<uint8_t>(48 + 5 * i);
    m.data2 = 100;
    plug->MidiFromHost(m);
  }
  return plug;
}

void RenderCase(benchmark::State& state, const Setup& setup)
{
  auto plug = MakePlaying(setup);
  std::vector<double> left(kBlock), right(kBlock);
  double* outputs[2] = {left.data(), right.data()};
  plug->RenderFromHost(outputs, kBlock); // past the first block's note-ons
  for (auto _ : state)
  {
    plug->RenderFromHost(outputs, kBlock);
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  const double samples = static_cast<double>(state.iterations()) * kBlock;
  using benchmark::Counter;
  state.counters["time_per_sample"] = Counter(samples, Counter::kIsRate | Counter::kInvert | Counter::kAvgThreads);
  state.counters["x_realtime"] = Counter(samples / kSampleRate, Counter::kIsRate | Counter::kAvgThreads);
}

void BM_Idle(benchmark::State& state)
{
  RenderCase(state, {0, false, false, false});
}
void BM_OneVoice(benchmark::State& state)
{
  RenderCase(state, {1, false, false, false});
}
void BM_EightVoices(benchmark::State& state)
{
  RenderCase(state, {8, false, false, false});
}
void BM_EightVoicesFilter(benchmark::State& state)
{
  RenderCase(state, {8, true, false, false});
}
void BM_EightVoicesFm(benchmark::State& state)
{
  RenderCase(state, {8, false, true, false});
}
void BM_EightVoicesEverything(benchmark::State& state)
{
  RenderCase(state, {8, true, true, true});
}

// Eight instances on eight threads at once, each with eight voices and the
// filter on: they share only the drift noise generator.
void BM_EightInstancesEightThreads(benchmark::State& state)
{
  RenderCase(state, {8, true, false, false});
}

BENCHMARK(BM_Idle);
BENCHMARK(BM_OneVoice);
BENCHMARK(BM_EightVoices);
BENCHMARK(BM_EightVoicesFilter);
BENCHMARK(BM_EightVoicesFm);
BENCHMARK(BM_EightVoicesEverything);
BENCHMARK(BM_EightInstancesEightThreads)->Threads(8)->UseRealTime();

} // namespace
