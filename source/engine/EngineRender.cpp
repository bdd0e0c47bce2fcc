#include "engine/Engine.h"

// Between the samples at which MIDI messages are due the kernel renders whole
// spans; at each such sample the due messages are handled first, so a note
// due at sample s already sounds in sample s.
void Engine::Render(double* left, double* right, int nFrames)
{
  if (nFrames <= 0)
    return;

  RandomRun run;
  int s = 0;
  while (s < nFrames)
  {
    if (midiQueue.NextDue(s))
      DispatchMidi(s);
    // Up to the next pending message's sample, at least this one.
    int end = nFrames;
    if (midiQueue.Pending() > 0)
    {
      const int32_t next = midiQueue.PendingAt(0).position;
      if (next < end)
        end = next > s ? next : s + 1;
    }
    kernel(st, run, left, right, s, end, nFrames);
    s = end;
  }
  midiQueue.LimitCarriedOver();
}

// The reference: the eight scalar Voice records, each called at every sample
// in index order, their outputs summed in that order.
void RenderSpanScalar(EngineState& st, RandomRun& run, double* left, double* right, int begin, int end, int nFrames)
{
  Voice voices[kLaneVoices] = {
      st.voices.Load(0, st.paramValues), st.voices.Load(1, st.paramValues), st.voices.Load(2, st.paramValues),
      st.voices.Load(3, st.paramValues), st.voices.Load(4, st.paramValues), st.voices.Load(5, st.paramValues),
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

void AdvanceSharedWalks(EngineState& st, RandomRun& run, int s, int n, int nFrames, SharedWalks& walks)
{
  for (int i = 0; i < n; ++i)
  {
    AdvanceSharedPhases(st, run, s + i, nFrames);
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

void RenderSleepingSpan(EngineState& st, RandomRun& run, double* left, double* right, int begin, int end,
                        int nFrames)
{
  for (int s = begin; s < end; ++s)
  {
    AdvanceSharedPhases(st, run, s, nFrames);
    double sum = 0.0;
    for (int k = 0; k < kLaneVoices; ++k)
      sum = sum + 0.0;
    const double value = sum * st.paramValues[kMasterVolume];
    right[s] = value;
    left[s] = value;
  }
}
