#pragma once

#include <cstdint>

namespace engine
{

// The noise generator behind the pitch drift: Marsaglia's xorshift with three
// 32-bit words, one state for the whole process, shared by every instance of
// the plug-in.
//
// Instances render on different host threads at once, and no instance lock
// covers this state, yet every step must be applied whole. A mutex would let
// one audio thread stall another, so the state is one 16-byte word changed by
// a lock-free 128-bit compare-and-swap (cmpxchg16b). A caller reserves a run of
// consecutive values at once: it copies the state, steps the copy as often as
// it needs values and publishes the result with a compare-and-swap,
// retrying from the fresh state if another thread got in first. The copy is
// taken with plain reads, which may see a half-written state: that is only a
// wrong guess, which the compare-and-swap refuses, handing back the true
// state, so an uncontended run costs one locked operation. The render
// loop reserves a whole block's values at once (up to 1024 per swap), so
// blocks rendered in turn still take exactly the next nFrames values of the
// one sequence and concurrent blocks take disjoint runs of it, while the
// shared cache line, which every instance's thread contends for, is touched
// only once per block of common sizes.
struct RandomState
{
  uint32_t x = 123456789;
  uint32_t y = 362436069;
  uint32_t z = 521288629;
};

// One xorshift step of a private copy of the state.
inline uint32_t XorshiftStep(RandomState& s)
{
  uint32_t t = s.x ^ (s.x << 16);
  t = t ^ (t >> 5);
  t = t ^ (t << 1);
  const uint32_t n = t ^ s.y ^ s.z;
  s.x = s.y;
  s.y = s.z;
  s.z = n;
  return n;
}

// The longest run one reservation takes.
constexpr int kMaxRandomRun = 1024;

// [any thread, lock-free] Takes the next count values (0 <= count <=
// kMaxRandomRun; 0 takes none) of the shared sequence as one indivisible run.
void NextRandomRun(uint32_t* values, int count);

// [any thread, lock-free] The two halves of a run taken by a caller that
// steps the values itself, between other work: a guess of the current state
// (plain reads; possibly stale, or torn by a concurrent swap), and its
// publication. PublishRandomRun replaces the state by to if it is still from;
// if not, nothing changes, from becomes the current state and the caller
// redoes its run from there. NextRandomRun is the two together.
RandomState GuessRandomState();
bool PublishRandomRun(RandomState& from, const RandomState& to);

// [any thread, lock-free] One step of the shared generator.
uint32_t NextRandom();

// For tests and tools only: read the shared state, or set it (by default to
// its load-time words). Setting it while an instance renders is a race the
// caller must avoid.
RandomState DriftNoiseState();
void ResetDriftNoise(const RandomState& state = RandomState());

} // namespace engine
