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
  for (int i = 0; i < n; ++i)
  {
    if (smoothing)
      AdvanceSharedPhases<true>(st, run, s + i, nFrames);
    else
      AdvanceSharedPhases<false>(st, run, s + i, nFrames);
    walks.driftPhase[i] = st.driftPhase;
    walks.vibratoPhase[i] = st.vibratoOscillator.phase;
    walks.cutoff[i] = st.paramValues[kFilterCutoff];
    walks.mix[i] = st.paramValues[kOscMix];
  }
  for (int i = n; i < kMaxSharedAhead; ++i)
  {
    walks.driftPhase[i] = 0.0;
    walks.vibratoPhase[i] = 0.0;
    walks.cutoff[i] = 0.0;
    walks.mix[i] = 0.0;
  }
}

void RenderSleepingSpan(EngineState& st, RandomRun& run, double* left, double* right, int begin, int end, int nFrames)
{
  // Every voice gives +0, and their sum is +0; the master volume holds for
  // the span.
  const double value = 0.0 * st.paramValues[kMasterVolume];
  const bool smoothing = !SmoothingsAtRest(st);
  for (int s = begin; s < end; ++s)
  {
    if (smoothing)
      AdvanceSharedPhases<true>(st, run, s, nFrames);
    else
      AdvanceSharedPhases<false>(st, run, s, nFrames);
    right[s] = value;
    left[s] = value;
  }
}

} // namespace engine
