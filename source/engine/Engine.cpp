/*
 * Chooses the render kernel for the CPU and passes parameter changes on to the voices. The
 * constructor starts with the best kernel, and UseKernel can replace it later. Each setter changes
 * the voices first and then calls st.Changed(), as does every other change to the state here.
 */
#include "engine/Engine.h"

#include "engine/CpuFeatures.h"

namespace engine
{

namespace
{
// Does not check the CPU; callers make sure that it can run the kernel they ask for.
RenderKernel KernelFor(EngineKernel kind)
{
  switch (kind)
  {
  case EngineKernel::kScalar:
    return RenderSpanScalar;
  case EngineKernel::kSse2:
    return RenderSpanSse2;
  case EngineKernel::kAvx2:
    return RenderSpanAvx2;
  case EngineKernel::kAvx512:
    return RenderSpanAvx512;
  case EngineKernel::kAvx512Wide:
    return RenderSpanAvx512Wide;
  case EngineKernel::kAvx512Narrow:
    return RenderSpanAvx512Narrow;
  }
  // Reached only by a value outside the enumerators.
  return RenderSpanScalar;
}
} // namespace

EngineKernel BestEngineKernel()
{
  // AVX-512 is asked for first: CpuHasAvx512 implies CpuHasAvx2, so the other order would never
  // choose it.
  static const EngineKernel best = CpuHasAvx512() ? EngineKernel::kAvx512
                                   : CpuHasAvx2() ? EngineKernel::kAvx2
                                                  : EngineKernel::kSse2;
  return best;
}

Engine::Engine(const double* cutoffValue) : st(cutoffValue), kernel(KernelFor(BestEngineKernel()))
{
  heldNotes.reserve(kHeldNotesLimit);
}

bool Engine::UseKernel(EngineKernel kind)
{
  const bool avx512 =
      kind == EngineKernel::kAvx512 || kind == EngineKernel::kAvx512Wide || kind == EngineKernel::kAvx512Narrow;
  // Tested before anything is stored, so a refusal leaves the current kernel in use.
  if ((kind == EngineKernel::kAvx2 && !CpuHasAvx2()) || (avx512 && !CpuHasAvx512()))
    return false;
  kernel = KernelFor(kind);
  st.Changed();
  return true;
}

void Engine::SetOsc1Waveform(uint32_t w)
{
  st.voices.SetOsc1Waveform(w);
  st.Changed();
}

void Engine::SetOsc2Waveform(uint32_t w)
{
  st.voices.SetOsc2Waveform(w);
  st.Changed();
}

void Engine::SetOsc1Ratio(double ratio)
{
  st.voices.SetOsc1Ratio(ratio);
  st.Changed();
}

void Engine::SetOsc2Ratio(double ratio)
{
  st.voices.SetOsc2Ratio(ratio);
  st.Changed();
}

void Engine::SetOsc1Split(double split)
{
  st.voices.SetOsc1Split(split);
  st.Changed();
}

void Engine::SetOsc2Split(double split)
{
  st.voices.SetOsc2Split(split);
  st.Changed();
}

void Engine::ReleaseAllButFirstVoice()
{
  for (int k = 1; k < kNumVoices; ++k)
    st.voices.Release(k);
  st.Changed();
}

} // namespace engine
