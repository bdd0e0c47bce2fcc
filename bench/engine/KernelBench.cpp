// The engine library alone (no plug-in, no framework): the render kernels
// and their parts, per output sample ("time_per_sample") or per call. Each
// render case plays eight held notes of a patch given as working values, in
// blocks of 512, with the scalar reference kernel, the SSE2 and the AVX2 lane
// kernel (skipped without AVX2).

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "dsp/EngineMath.h"
#include "engine/DriftNoise.h"
#include "engine/Engine.h"
#include "engine/Envelope.h"
#include "engine/Lanes.h"
#include "engine/Oscillator.h"

using namespace engine;

namespace
{

// Default block length, and the unit of the warm-up in Render, which covers 20 * 512 frames
// whatever block length a case asks for.
constexpr int kBlock = 512;
constexpr double kSampleRate = 44100.0;

enum class Patch
{
  kIdle,             // no note
  kSawFilter,        // one saw, the filter at 2000 Hz, resonance 0.5
  kStrings,          // two saws with split copies, vibrato, envelope-swept filter
  kFm,               // both oscillators with split copies, FM of oscillator 1, filter
  kFmSquareKeyTrack, // kFm with oscillator 2 a square and the filter tracking the key by 0.3
};

// An engine together with the cutoff it is given by address. The cutoff is declared first because
// members are initialised in order, so it already holds 8000 when the engine is constructed. SetUp
// later changes the filter by writing this member, so the two must stay at the same address for as
// long as the engine is used: don't copy or move a Playing.
struct Playing
{
  double cutoff = 8000.0;
  Engine engine{&cutoff};
};

// Puts common defaults in place, lets the patch override them, then queues the notes last so that
// they start on the finished patch. Nothing is rendered here; the notes wait for the first Render
// call of the warm-up.
void SetUp(Playing& p, Patch patch, int notes)
{
  Engine& e = p.engine;
  // Working values shared by all patches, so that a branch below needs to name only what differs.
  // The cutoff entry repeats the initial value of Playing::cutoff.
  const std::pair<int, double> defaults[] = {
      {kOsc1Wave, 2},  {kOsc2Wave, 2},         {kFilterCutoff, 8000}, {kVolEnvA, 1000},    {kVolEnvD, 2.5},
      {kVolEnvS, 1},   {kVolEnvR, 75.5},       {kModEnvA, 2.5},       {kModEnvD, 2.5},     {kModEnvS, 0.5},
      {kModEnvR, 2.5}, {kVibratoFrequency, 4}, {kVibratoDelay, 1000}, {kGlideSpeed, 1000}, {kMasterVolume, 0.25},
  };
  for (const auto& [id, v] : defaults)
    e.SetWorkingValue(id, v);
  e.SetTimeStep(1.0 / kSampleRate);
  // Waveforms and splits are given to the engine twice, as a working value and through a setter of
  // their own. Keep each pair equal when changing a patch: here 2 matches the two wave entries of
  // the table.
  e.SetOsc1Waveform(2);
  e.SetOsc2Waveform(2);
  switch (patch)
  {
  // Returning here skips the note loop, so this patch is silent whatever the notes argument says,
  // including the default of eight that the Idle cases pass.
  case Patch::kIdle:
    return;
  case Patch::kSawFilter:
    e.SetWorkingValue(kFilterEnabled, 1);
    e.SetWorkingValue(kFilterResonance, 0.5);
    p.cutoff = 2000;
    break;
  case Patch::kStrings:
    e.SetWorkingValue(kOsc1Split, -0.0016);
    e.SetOsc1Split(-0.0016);
    e.SetWorkingValue(kOsc2Split, -0.0037);
    e.SetOsc2Split(-0.0037);
    // The mix is given as a target, which the engine approaches gradually; the warm-up in Render
    // lets it settle before timing starts.
    e.SetOscMixTarget(0.58);
    e.SetWorkingValue(kFilterEnabled, 1);
    e.SetWorkingValue(kModEnvCutoff, 6000);
    e.SetWorkingValue(kVibratoAmount, 0.016);
    p.cutoff = 1298;
    break;
  case Patch::kFm:
  case Patch::kFmSquareKeyTrack:
    e.SetWorkingValue(kOsc1Split, 0.01);
    e.SetOsc1Split(0.01);
    e.SetWorkingValue(kOsc2Split, -0.01);
    e.SetOsc2Split(-0.01);
    e.SetOscMixTarget(0.5);
    e.SetWorkingValue(kFmMode, 1);
    e.SetWorkingValue(kFmCoarse, 12);
    e.SetWorkingValue(kFilterEnabled, 1);
    // The only difference between the two FM patches, so their times can be compared directly.
    // Oscillator 2 goes from the default saw to a square, again by both routes.
    if (patch == Patch::kFmSquareKeyTrack)
    {
      e.SetWorkingValue(kOsc2Wave, 3);
      e.SetOsc2Waveform(3);
      e.SetWorkingValue(kFilterKeyTrack, 0.3);
    }
    break;
  }
  // Note-ons with velocity 100, a fourth apart: eight notes give keys 48, 53, 58 and so on up to
  // 83. MIDI keys end at 127, so this spacing has room for 16 notes at most (48 + 5 * 15 = 123).
  for (int i = 0; i < notes; ++i)
    e.QueueMidi(MidiEvent{0, 0x90, static_cast<uint8_t>(48 + 5 * i), 100});
}

// notes held notes, rendered in blocks of `block` frames.
void Render(benchmark::State& state, Patch patch, EngineKernel kind, int notes = 8, int block = kBlock)
{
  Playing p;
  // Chosen before any set-up, so an unsupported kernel leaves at once and is reported as skipped,
  // with no counter that could be taken for a result.
  if (!p.engine.UseKernel(kind))
  {
    state.SkipWithError("this CPU lacks the kernel's instructions");
    return;
  }
  SetUp(p, patch, notes);
  std::vector<double> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
  // The number of calls grows as the block shrinks, to keep the warm-up at 10240 frames, about
  // 0.23 s: 20 calls of 512, 320 of 32 or 640 of 16. A block longer than 10240 would get no
  // warm-up at all.
  for (int i = 0; i < 20 * kBlock / block; ++i) // past the attacks and the smoothing
    p.engine.Render(left.data(), right.data(), block);
  for (auto _ : state)
  {
    p.engine.Render(left.data(), right.data(), block);
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  // Counts output frames, not voices, so the time is for the whole mix of held notes. Rate and
  // invert together turn the count into seconds per sample: 512000 samples in 0.01 s give about
  // 19.5 ns.
  const double samples = static_cast<double>(state.iterations()) * block;
  using benchmark::Counter;
  state.counters["time_per_sample"] = Counter(samples, Counter::kIsRate | Counter::kInvert);
}

// Defines and registers one function per kernel, with names such as BM_Fm_Sse2. A new patch needs
// an enumerator, a branch in SetUp and one use of this macro. The captured cases further down are
// named after the function instead, as in Render/SawFilter_1note_Avx2, which matters when
// filtering by name.
#define ORBISYN_RENDER_CASES(name, patch)                                                                              \
  void BM_##name##_Scalar(benchmark::State& s)                                                                         \
  {                                                                                                                    \
    Render(s, patch, EngineKernel::kScalar);                                                                           \
  }                                                                                                                    \
  void BM_##name##_Sse2(benchmark::State& s)                                                                           \
  {                                                                                                                    \
    Render(s, patch, EngineKernel::kSse2);                                                                             \
  }                                                                                                                    \
  void BM_##name##_Avx2(benchmark::State& s)                                                                           \
  {                                                                                                                    \
    Render(s, patch, EngineKernel::kAvx2);                                                                             \
  }                                                                                                                    \
  void BM_##name##_Avx512(benchmark::State& s)                                                                         \
  {                                                                                                                    \
    Render(s, patch, EngineKernel::kAvx512);                                                                           \
  }                                                                                                                    \
  BENCHMARK(BM_##name##_Scalar);                                                                                       \
  BENCHMARK(BM_##name##_Sse2);                                                                                         \
  BENCHMARK(BM_##name##_Avx2);                                                                                         \
  BENCHMARK(BM_##name##_Avx512);

ORBISYN_RENDER_CASES(Idle, Patch::kIdle)
ORBISYN_RENDER_CASES(SawFilter, Patch::kSawFilter)
ORBISYN_RENDER_CASES(Strings, Patch::kStrings)
ORBISYN_RENDER_CASES(Fm, Patch::kFm)
ORBISYN_RENDER_CASES(FmSquareKeyTrack, Patch::kFmSquareKeyTrack)

// Few notes: one and two held notes cost what they need, not what a full
// group of lanes costs; and small blocks, where the fixed cost of a call counts.
BENCHMARK_CAPTURE(Render, SawFilter_1note_Avx2, Patch::kSawFilter, EngineKernel::kAvx2, 1);
BENCHMARK_CAPTURE(Render, SawFilter_2notes_Avx2, Patch::kSawFilter, EngineKernel::kAvx2, 2);
BENCHMARK_CAPTURE(Render, Strings_1note_Avx2, Patch::kStrings, EngineKernel::kAvx2, 1);
BENCHMARK_CAPTURE(Render, Strings_2notes_Avx2, Patch::kStrings, EngineKernel::kAvx2, 2);
BENCHMARK_CAPTURE(Render, FmSquareKeyTrack_1note_Avx2, Patch::kFmSquareKeyTrack, EngineKernel::kAvx2, 1);
BENCHMARK_CAPTURE(Render, FmSquareKeyTrack_2notes_Avx2, Patch::kFmSquareKeyTrack, EngineKernel::kAvx2, 2);
BENCHMARK_CAPTURE(Render, SawFilter_1note_Avx512, Patch::kSawFilter, EngineKernel::kAvx512, 1);
BENCHMARK_CAPTURE(Render, Strings_1note_Avx512, Patch::kStrings, EngineKernel::kAvx512, 1);
BENCHMARK_CAPTURE(Render, FmSquareKeyTrack_1note_Avx512, Patch::kFmSquareKeyTrack, EngineKernel::kAvx512, 1);
// Eight lanes against four where the voices lie in both halves.
BENCHMARK_CAPTURE(Render, SawFilter_Avx512Narrow, Patch::kSawFilter, EngineKernel::kAvx512Narrow);
BENCHMARK_CAPTURE(Render, SawFilter_Avx512Wide, Patch::kSawFilter, EngineKernel::kAvx512Wide);
// The same single note on the narrower kernels, to set against SawFilter_1note_Avx2.
BENCHMARK_CAPTURE(Render, SawFilter_1note_Sse2, Patch::kSawFilter, EngineKernel::kSse2, 1);
BENCHMARK_CAPTURE(Render, SawFilter_1note_Scalar, Patch::kSawFilter, EngineKernel::kScalar, 1);
// The last two arguments are the notes and the block length, so a block length cannot be given
// without the note count before it.
BENCHMARK_CAPTURE(Render, SawFilter_block16_Avx2, Patch::kSawFilter, EngineKernel::kAvx2, 8, 16);
BENCHMARK_CAPTURE(Render, SawFilter_block32_Avx2, Patch::kSawFilter, EngineKernel::kAvx2, 8, 32);
BENCHMARK_CAPTURE(Render, Idle_block16_Avx2, Patch::kIdle, EngineKernel::kAvx2, 0, 16);
BENCHMARK_CAPTURE(Render, SawFilter_block16_Avx512, Patch::kSawFilter, EngineKernel::kAvx512, 8, 16);
BENCHMARK_CAPTURE(Render, SawFilter_block32_Avx512, Patch::kSawFilter, EngineKernel::kAvx512, 8, 32);

// ---- parts, per call ----

template <typename F> void PerCall(benchmark::State& state, int callsPerIteration, F f)
{
  // f must keep its own results alive, for instance with DoNotOptimize, and callsPerIteration must
  // equal the calls one run of f makes, since the counter divides by it.
  for (auto _ : state)
    f();
  using benchmark::Counter;
  state.counters["time_per_call"] =
      Counter(static_cast<double>(state.iterations()) * callsPerIteration, Counter::kIsRate | Counter::kInvert);
}

void BM_EnvelopeUpdate(benchmark::State& state)
{
  Envelope e;
  e.stage = kAttack;
  PerCall(state, 1,
          [&]
          {
            e.Update(1.0 / kSampleRate, 1000.0, 2.5, 0.7, 75.5);
            // Going back to attack as soon as decay is reached keeps the timing on the attack
            // stage. Only the stage is set back here, not the value.
            if (e.stage == kDecay)
              e.stage = kAttack;
            benchmark::DoNotOptimize(e.value);
          });
}
BENCHMARK(BM_EnvelopeUpdate);

void BM_OscillatorSaw(benchmark::State& state)
{
  Oscillator o;
  o.waveform = kSaw;
  // At 44.1 kHz, 441.3 Hz is about 99.93 samples a cycle, not a whole number, so successive cycles
  // do not land on the same phases.
  PerCall(state, 1, [&] { benchmark::DoNotOptimize(o.Process(1.0 / kSampleRate, 441.3)); });
}
BENCHMARK(BM_OscillatorSaw);

// The fixed seed gives every case and every run the same arguments, all within one turn (6.2 is
// just below 2 pi). The count must stay a multiple of lanes::kWidth, because the lane loops have
// no remainder step: with 1022 values and four lanes, the last load would start at 1020 and read
// two past the end.
std::vector<double> Arguments()
{
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> d(0.0, 6.2);
  std::vector<double> v(1024);
  for (double& x : v)
    x = d(random);
  return v;
}

void BM_SineScalar(benchmark::State& state)
{
  const std::vector<double> args = Arguments();
  PerCall(state, static_cast<int>(args.size()),
          [&]
          {
            double sum = 0.0;
            // Summing makes every result count, so no call can be dropped, at the price of one
            // addition per argument in the measured time.
            for (double x : args)
              sum += EngineMath::Sine(x);
            benchmark::DoNotOptimize(sum);
          });
}
BENCHMARK(BM_SineScalar);

// Four lanes per call; time_per_call is per argument.
void BM_SineLanes(benchmark::State& state)
{
  const std::vector<double> args = Arguments();
  // Passes the number of arguments, not of lane calls: 1024 arguments take 256 calls of four
  // lanes, and the result compares directly with BM_SineScalar.
  PerCall(state, static_cast<int>(args.size()),
          [&]
          {
            // Holds one partial sum per lane. They are never added together, as the sum is only
            // there to keep the results in use.
            lanes::Lanes sum(0.0);
            for (size_t i = 0; i < args.size(); i += lanes::kWidth)
              sum = sum + EngineMath::Sine(lanes::Lanes::Load(&args[i]));
            benchmark::DoNotOptimize(sum);
          });
}
BENCHMARK(BM_SineLanes);

void BM_SemitonePowerLanes(benchmark::State& state)
{
  // The sine's arguments serve as exponents here, so this covers only small positive powers, from
  // 0 to 6.2.
  const std::vector<double> args = Arguments();
  PerCall(state, static_cast<int>(args.size()),
          [&]
          {
            lanes::Lanes sum(0.0);
            for (size_t i = 0; i < args.size(); i += lanes::kWidth)
              sum = sum + EngineMath::SemitonePower(lanes::Lanes::Load(&args[i]));
            benchmark::DoNotOptimize(sum);
          });
}
BENCHMARK(BM_SemitonePowerLanes);

} // namespace
