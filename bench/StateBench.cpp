// What a change of the whole state costs on the thread that makes it: a bank
// chunk set (the host's own copy of the chunk got once, as a host stores it)
// and a program change. Most of a bank load is read before pluginLock is
// taken; the real-time probe shows what the audio thread waits for meanwhile.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Orbisyn.h"

namespace
{

std::unique_ptr<Orbisyn> MakeOpened()
{
  auto plug = std::make_unique<Orbisyn>(nullptr);
  plug->OnHostOpen();
  plug->SetSampleRateFromHost(48000.0);
  plug->SetBlockSizeFromHost(128);
  plug->SetActiveFromHost(true);
  return plug;
}

void BM_BankChunkSet(benchmark::State& state)
{
  auto plug = MakeOpened();
  const void* data = nullptr;
  const int64_t size = plug->GetChunkFromHost(true, &data);
  const auto* bytes = static_cast<const uint8_t*>(data);
  const std::vector<uint8_t> bank(bytes, bytes + size);
  for (auto _ : state)
    benchmark::DoNotOptimize(plug->SetChunkFromHost(true, bank.data(), size));
}

void BM_ProgramChange(benchmark::State& state)
{
  auto plug = MakeOpened();
  int program = 0;
  for (auto _ : state)
  {
    plug->SetProgramFromHost(program);
    program = (program + 1) % plug->NumPresets();
  }
}

} // namespace

BENCHMARK(BM_BankChunkSet);
BENCHMARK(BM_ProgramChange);
