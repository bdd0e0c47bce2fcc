#pragma once

#include "EngineState.h"

namespace engine
{

// The render kernels and what they share. A kernel renders one span of a
// block, between the samples at which MIDI messages are due.

// The shared walks of n consecutive samples from s (n at most
// kMaxSharedAhead, a kernel's chunk), with what each sample's voices read of
// them, and zeros after them up to a whole register of the widest lanes.
// Built for the baseline target and called by every kernel, so that the
// scalar code it inlines is never compiled for a wider target into a symbol
// all share.
constexpr int kMaxSharedAhead = 32;
constexpr int kWidestLanes = 8;
struct alignas(64) SharedWalks
{
  double driftPhase[kMaxSharedAhead];
  double vibratoPhase[kMaxSharedAhead];
  double cutoff[kMaxSharedAhead]; // the smoothed cutoff
  double mix[kMaxSharedAhead];    // the smoothed oscillator mix
};
// smoothing false leaves the two smoothings out (see SmoothingsAtRest).
void AdvanceSharedWalks(EngineState& st, RandomRun& run, int s, int n, int nFrames, bool smoothing, SharedWalks& walks);

// A span in which every voice sleeps: every voice returns 0 at once, so
// nobody hears the vibrato or the drift; their phases move on, their sines are
// not taken. Shared by the lane kernels.
void RenderSleepingSpan(EngineState& st, RandomRun& run, double* left, double* right, int begin, int end, int nFrames);

// Renders samples begin..end-1 of a block of nFrames into both channels. No
// MIDI message is due inside the span, so nothing but the kernel touches the
// voices meanwhile.
using RenderKernel = void (*)(EngineState& st, RandomRun& run, double* left, double* right, int begin, int end,
                              int nFrames);

// The scalar reference: the eight Voice records, one after another.
void RenderSpanScalar(EngineState& st, RandomRun& run, double* left, double* right, int begin, int end, int nFrames);
// The voices as lanes, in groups of two (SSE2), four (AVX2; AVX-512 in its
// narrow form) or eight (AVX-512, wide); the same source built for each
// target. RenderSpanAvx512 runs the wide one where both halves of the voices
// have one awake, the narrow one otherwise.
void RenderSpanSse2(EngineState& st, RandomRun& run, double* left, double* right, int begin, int end, int nFrames);
void RenderSpanAvx2(EngineState& st, RandomRun& run, double* left, double* right, int begin, int end, int nFrames);
void RenderSpanAvx512(EngineState& st, RandomRun& run, double* left, double* right, int begin, int end, int nFrames);
void RenderSpanAvx512Wide(EngineState& st, RandomRun& run, double* left, double* right, int begin, int end,
                          int nFrames);
void RenderSpanAvx512Narrow(EngineState& st, RandomRun& run, double* left, double* right, int begin, int end,
                            int nFrames);

// The lane sine, semitone power and power of five quarters of each lane
// build, for n arguments (a multiple of eight), so that the tests can hold
// every target's lanes, masks and blends against the scalar functions.
using LaneMaths = void (*)(const double* x, int n, double* sine, double* power, double* fiveQuarters);
void RenderSpanSse2Maths(const double* x, int n, double* sine, double* power, double* fiveQuarters);
void RenderSpanAvx2Maths(const double* x, int n, double* sine, double* power, double* fiveQuarters);
void RenderSpanAvx512WideMaths(const double* x, int n, double* sine, double* power, double* fiveQuarters);
void RenderSpanAvx512NarrowMaths(const double* x, int n, double* sine, double* power, double* fiveQuarters);

} // namespace engine
