// The lane kernels for CPUs with AVX-512 (F, DQ and VL; built for them, chosen
// at run time): all eight voices in one 512-bit register, and the span
// kernel that picks between that and four lanes in 256-bit registers.
#define ORBISYN_LANES_512
#define ORBISYN_KERNEL_NAME RenderSpanAvx512Wide
#include "engine/VoiceKernel.inl"

namespace engine
{

// Both kernels keep the voices' state the same way and give the same bits,
// so the choice can change from span to span; it goes by what was measured.
// Eight lanes cost little more than four, and less than two groups of four,
// so they take every span where both halves of the voices have one awake.
// Four lanes take the spans where the voices awake all sit in one half: one
// group of four in 256-bit registers costs less than eight lanes in 512-bit
// ones.
void RenderSpanAvx512(EngineState& st, RandomRun& run, double* left, double* right, int begin, int end, int nFrames)
{
  constexpr int kHalf = kLaneVoices / 2;
  bool low = false;
  bool high = false;
  for (int k = 0; k < kLaneVoices; ++k)
    if (!Asleep(st.voices, k))
      (k < kHalf ? low : high) = true;
  if (!low && !high)
    RenderSleepingSpan(st, run, left, right, begin, end, nFrames);
  else if (!(low && high))
    RenderSpanAvx512Narrow(st, run, left, right, begin, end, nFrames);
  else
    RenderSpanAvx512Wide(st, run, left, right, begin, end, nFrames);
}

} // namespace engine
