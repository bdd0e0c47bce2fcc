#include "engine/DriftNoise.h"

namespace engine
{

#if !defined(__x86_64__)
#error "the drift generator's compare-and-swap is written for x86-64"
#endif

namespace
{
// x in bits 0-31 of lo, y in bits 32-63 of lo, z in bits 0-31 of hi; hi's
// upper half stays 0. 16-byte aligned, as cmpxchg16b requires.
struct alignas(16) Packed
{
  uint64_t lo;
  uint64_t hi;

  bool operator==(const Packed&) const = default;
};

constexpr Packed Pack(const RandomState& s)
{
  return {static_cast<uint64_t>(s.x) | (static_cast<uint64_t>(s.y) << 32), static_cast<uint64_t>(s.z)};
}

constexpr RandomState Unpack(const Packed& p)
{
  RandomState s;
  s.x = static_cast<uint32_t>(p.lo);
  s.y = static_cast<uint32_t>(p.lo >> 32);
  s.z = static_cast<uint32_t>(p.hi);
  return s;
}

// A cache line of its own: the instances' render threads meet here once per
// run, and nothing else they touch shares the line.
alignas(64) Packed randomState = Pack(RandomState());

// One indivisible 16-byte compare-and-swap: if *target equals expected it
// becomes desired; either way the result is what *target held. Every x86-64
// processor that runs a current 64-bit system has the instruction, so it is
// issued directly rather than through a compiler flag for the whole build.
Packed CompareAndSwap(Packed* target, Packed expected, Packed desired)
{
  asm volatile("lock cmpxchg16b %0"
               : "+m"(*target), "+a"(expected.lo), "+d"(expected.hi)
               : "b"(desired.lo), "c"(desired.hi)
               : "cc", "memory");
  return expected;
}

// An atomic 16-byte read: a compare-and-swap that, if it matches, writes
// back the very value it found (the state is never 0, so it never matches).
Packed LoadState()
{
  return CompareAndSwap(&randomState, Packed{0, 0}, Packed{0, 0});
}
} // namespace

RandomState GuessRandomState()
{
  // Two 8-byte reads, each whole; the pair may straddle a swap.
  Packed p;
  p.lo = __atomic_load_n(&randomState.lo, __ATOMIC_RELAXED);
  p.hi = __atomic_load_n(&randomState.hi, __ATOMIC_RELAXED);
  return Unpack(p);
}

bool PublishRandomRun(RandomState& from, const RandomState& to)
{
  const Packed expected = Pack(from);
  const Packed found = CompareAndSwap(&randomState, expected, Pack(to));
  if (found == expected)
    return true;
  from = Unpack(found);
  return false;
}

void NextRandomRun(uint32_t* values, int count)
{
  if (count <= 0)
    return;
  if (count > kMaxRandomRun)
    count = kMaxRandomRun;
  RandomState from = GuessRandomState();
  for (;;)
  {
    RandomState s = from;
    for (int i = 0; i < count; ++i)
      values[i] = XorshiftStep(s);
    if (PublishRandomRun(from, s))
      return;
  }
}

uint32_t NextRandom()
{
  uint32_t value;
  NextRandomRun(&value, 1);
  return value;
}

RandomState DriftNoiseState()
{
  return Unpack(LoadState());
}

void ResetDriftNoise(const RandomState& state)
{
  Packed expected = LoadState();
  for (;;)
  {
    const Packed found = CompareAndSwap(&randomState, expected, Pack(state));
    if (found == expected)
      return;
    expected = found;
  }
}

} // namespace engine
