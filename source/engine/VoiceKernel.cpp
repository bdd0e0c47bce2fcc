#include "engine/VoiceKernel.h"

namespace engine
{

// The scalar reference kernel and the helpers the lane kernels share. Built
// for the baseline target only, so that the scalar code the helpers inline
// has one build that the kernels of every target call.

// The reference: the eight scalar Voice records, each called at every sample
// in index order, their outputs summed in that order.
void RenderSpanScalar(EngineState& st, RandomRun& run, double* left, double* right, int begin, int end, int nFrames)
{
  Voice voices[kLaneVoices] = {st.voices.Load(0, st.paramValues), st.voices.Load(1, st.paramValues),
                               st.voices.Load(2, st.paramValues), st.voices.Load(3, st.paramValues),
                               st.voices.Load(4, st.paramValues), st.voices.Load(5, st.paramValues),
                               st.voices.Load(6, st.paramValues), st.voices.Load(7, st.paramValues)};
  const double dt = st.dt;
  for (int s = begin; s < end; ++s)
  {
    const SharedModulation shared = AdvanceShared(st, run, s, nFrames);
    double sum = 0.0;
    for (Voice& voice : voices)
      sum = sum + voice.Process(dt, shared.vibrato, shared.drift);
    const double value = sum * st.paramValues[kMasterVolume];
    right[s] = value;
    left[s] = value;
  }
  for (int k = 0; k < kLaneVoices; ++k)
    st.voices.Store(k, voices[k]);
}

void AdvanceSharedWalks(EngineState& st, RandomRun& run, int s, int n, int nFrames, bool smoothing, SharedWalks& walks)
{
  auto keep = [&walks](int i, const SharedWalkValues& v)
  {
    walks.driftPhase[i] = v.driftPhase;
    walks.vibratoPhase[i] = v.vibratoPhase;
    walks.cutoff[i] = v.cutoff;
    walks.mix[i] = v.mix;
  };
  if (smoothing)
    WalkShared<true>(st, run, s, n, nFrames, keep);
  else
    WalkShared<false>(st, run, s, n, nFrames, keep);
  const int padded = n < 0 ? 0 : (n + kWidestLanes - 1) / kWidestLanes * kWidestLanes;
  for (int i = n < 0 ? 0 : n; i < padded; ++i)
  {
    walks.driftPhase[i] = 0.0;
    walks.vibratoPhase[i] = 0.0;
    walks.cutoff[i] = 0.0;
    walks.mix[i] = 0.0;
  }
}

void RenderSleepingSpan(EngineState& st, RandomRun& run, double* left, double* right, int begin, int end, int nFrames)
{
  if (end <= begin)
    return;
  // Every voice gives +0, and their sum is +0; the master volume holds for
  // the span. Nothing reads the walks' values; their state goes on.
  const double value = 0.0 * st.paramValues[kMasterVolume];
  // The stores go with the walks, in the shadow of their chains.
  auto write = [=](int i, const SharedWalkValues&)
  {
    right[begin + i] = value;
    left[begin + i] = value;
  };
  if (SmoothingsAtRest(st))
    WalkShared<false>(st, run, begin, end - begin, nFrames, write);
  else
    WalkShared<true>(st, run, begin, end - begin, nFrames, write);
}

} // namespace engine
