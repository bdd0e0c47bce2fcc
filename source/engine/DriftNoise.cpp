#include "engine/DriftNoise.h"

namespace
{
using Packed = unsigned __int128;

// x in bits 0-31, y in 32-63, z in 64-95. 16-byte aligned for cmpxchg16b.
constexpr Packed Pack(const RandomState& s)
{
  return static_cast<Packed>(s.x) | (static_cast<Packed>(s.y) << 32) | (static_cast<Packed>(s.z) << 64);
}

constexpr RandomState Unpack(Packed p)
{
  RandomState s;
  s.x = static_cast<uint32_t>(p);
  s.y = static_cast<uint32_t>(p >> 32);
  s.z = static_cast<uint32_t>(p >> 64);
  return s;
}

alignas(16) Packed randomState = Pack(RandomState());

// An atomic 16-byte read: a compare-and-swap that, if it matches, writes
// back the very value it found (the state is never 0, so it never matches).
Packed LoadState()
{
  return __sync_val_compare_and_swap(&randomState, Packed(0), Packed(0));
}
} // namespace

void NextRandomRun(uint32_t* values, int count)
{
  if (count <= 0)
    return;
  if (count > kMaxRandomRun)
    count = kMaxRandomRun;
  Packed expected = LoadState();
  for (;;)
  {
    RandomState s = Unpack(expected);
    for (int i = 0; i < count; ++i)
      values[i] = XorshiftStep(s);
    const Packed found = __sync_val_compare_and_swap(&randomState, expected, Pack(s));
    if (found == expected)
      return;
    expected = found; // another thread took a run first: redo it from there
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
    const Packed found = __sync_val_compare_and_swap(&randomState, expected, Pack(state));
    if (found == expected)
      return;
    expected = found;
  }
}
