// Cost of the engine's own sine and powers against the C library's, per call
// ("time_per_call"), over inputs from the ranges the engine uses. Each case
// runs through a fixed table of arguments, so nothing folds to a constant,
// and sums the results, so no call is dropped.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/EngineMath.h"
#include "engine/Oscillator.h"

using namespace engine;

namespace
{

constexpr int kTable = 4096;

std::vector<double> Table(double lo, double hi)
{
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<double> t(kTable);
  for (double& x : t)
    x = d(rng);
  return t;
}

template <typename F> void PerCall(benchmark::State& state, const std::vector<double>& table, F f)
{
  double sum = 0.0;
  for (auto _ : state)
  {
    for (double x : table)
      sum += f(x);
    benchmark::DoNotOptimize(sum);
  }
  using benchmark::Counter;
  state.counters["time_per_call"] =
      Counter(static_cast<double>(state.iterations()) * kTable, Counter::kIsRate | Counter::kInvert);
}

// Oscillators: sin(2 pi phase).
const std::vector<double> kPhases = Table(0.0, Oscillator::kTwoPi);
// Filter coefficients and drift: a few hundred radians, and thousands.
const std::vector<double> kFilterArguments = Table(-700.0, 700.0);
const std::vector<double> kDriftPhases = Table(-1e4, 1e4);
// FM: 1.0595^(s * depth).
const std::vector<double> kExponents = Table(-130.0, 130.0);
// Velocities and normalised parameter values.
const std::vector<double> kVelocities = Table(0.0, 1.0);

void BM_SineOfPhase(benchmark::State& s)
{
  PerCall(s, kPhases, [](double x) { return EngineMath::Sine(x); });
}
void BM_StdSinOfPhase(benchmark::State& s)
{
  PerCall(s, kPhases, [](double x) { return std::sin(x); });
}
void BM_SineOfFilterArgument(benchmark::State& s)
{
  PerCall(s, kFilterArguments, [](double x) { return EngineMath::Sine(x); });
}
void BM_StdSinOfFilterArgument(benchmark::State& s)
{
  PerCall(s, kFilterArguments, [](double x) { return std::sin(x); });
}
void BM_SineOfDriftPhase(benchmark::State& s)
{
  PerCall(s, kDriftPhases, [](double x) { return EngineMath::Sine(x); });
}
void BM_StdSinOfDriftPhase(benchmark::State& s)
{
  PerCall(s, kDriftPhases, [](double x) { return std::sin(x); });
}
void BM_SemitonePower(benchmark::State& s)
{
  PerCall(s, kExponents, [](double x) { return EngineMath::SemitonePower(x); });
}
void BM_StdPowSemitone(benchmark::State& s)
{
  PerCall(s, kExponents, [](double x) { return std::pow(1.0595, x); });
}
void BM_PowFiveQuarters(benchmark::State& s)
{
  PerCall(s, kVelocities, [](double x) { return EngineMath::PowFiveQuarters(x); });
}
void BM_StdPowFiveQuarters(benchmark::State& s)
{
  PerCall(s, kVelocities, [](double x) { return std::pow(x, 1.25); });
}

// Parameter normalisation: x^shape for a normalised x.
void BM_PowerShape(benchmark::State& s)
{
  PerCall(s, kVelocities, [](double x) { return EngineMath::Power(x, 0.025); });
}
void BM_StdPowShape(benchmark::State& s)
{
  PerCall(s, kVelocities, [](double x) { return std::pow(x, 0.025); });
}

} // namespace

BENCHMARK(BM_SineOfPhase);
BENCHMARK(BM_StdSinOfPhase);
BENCHMARK(BM_SineOfFilterArgument);
BENCHMARK(BM_StdSinOfFilterArgument);
BENCHMARK(BM_SineOfDriftPhase);
BENCHMARK(BM_StdSinOfDriftPhase);
BENCHMARK(BM_SemitonePower);
BENCHMARK(BM_StdPowSemitone);
BENCHMARK(BM_PowFiveQuarters);
BENCHMARK(BM_StdPowFiveQuarters);
BENCHMARK(BM_PowerShape);
BENCHMARK(BM_StdPowShape);
