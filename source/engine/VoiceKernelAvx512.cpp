// The lane kernels for CPUs with AVX-512 (F, DQ and VL; built for them, chosen
// at run time): all eight voices in one 512-bit register, and the span
// kernel that picks between that and four lanes in 256-bit registers.
#define ORBISYN_LANES_512
#define ORBISYN_KERNEL_NAME RenderSpanAvx512Wide
#include "engine/VoiceKernel.inl"

namespace engine
{

// Eight lanes cost about what four cost, so they pay only where both halves
// of the voices have one awake; otherwise the four awake lanes run alone.
// Both kernels keep the voices' state the same way and give the same bits,
// so the choice can change from span to span.
void RenderSpanAvx512(EngineState& st, RandomRun& run, double* left, double* right, int begin, int end, int nFrames)
{
  constexpr int kHalf = kLaneVoices / 2;
  bool low = false;
  bool high = false;
  for (int k = 0; k < kHalf; ++k)
  {
    low = low || !Asleep(st.voices, k);
    high = high || !Asleep(st.voices, kHalf + k);
  }
  if (low && high)
    RenderSpanAvx512Wide(st, run, left, right, begin, end, nFrames);
  else if (low || high)
    RenderSpanAvx512Narrow(st, run, left, right, begin, end, nFrames);
  else
    RenderSleepingSpan(st, run, left, right, begin, end, nFrames);
}

} // namespace engine
