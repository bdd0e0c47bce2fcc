#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

// Four doubles processed side by side, one voice per lane. Every operation is
// the IEEE-754 operation of the scalar code applied to each lane on its own,
// rounded once, so a lane computes exactly what the scalar code computes for
// its voice. Built on the compiler's generic vectors: the same source becomes
// pairs of SSE2 instructions or single AVX2 instructions, depending only on
// the target flags of the file that includes it. No fused multiply-add is ever
// formed (the build forbids contraction).
//
// The mask, select and bit operations are the ones EngineMath's templates ask
// of a number type, so its sine and powers run on Lanes unchanged.
namespace lanes
{

#if defined(__GNUC__)
#define ORBISYN_LANES_INLINE inline __attribute__((always_inline))
#else
#define ORBISYN_LANES_INLINE inline
#endif

constexpr int kWidth = 4;

typedef double RawDoubles __attribute__((vector_size(32)));
typedef int64_t RawMask __attribute__((vector_size(32)));
typedef uint64_t RawBits __attribute__((vector_size(32)));

// All ones in a lane where a comparison holds, else all zeros.
struct Mask
{
  RawMask m;
};

struct Bits64
{
  RawBits u;
  Bits64() = default;
  ORBISYN_LANES_INLINE explicit Bits64(RawBits raw) : u(raw) {}
  ORBISYN_LANES_INLINE Bits64(uint64_t x) : u(RawBits{x, x, x, x}) {}
};

struct Lanes
{
  RawDoubles v;

  Lanes() = default;
  ORBISYN_LANES_INLINE explicit Lanes(RawDoubles raw) : v(raw) {}
  ORBISYN_LANES_INLINE Lanes(double x) : v(RawDoubles{x, x, x, x}) {}

  // Unaligned loads and stores of four consecutive doubles.
  static ORBISYN_LANES_INLINE Lanes Load(const double* p)
  {
    RawDoubles r;
    std::memcpy(&r, p, sizeof r);
    return Lanes(r);
  }
  ORBISYN_LANES_INLINE void Store(double* p) const { std::memcpy(p, &v, sizeof v); }

  ORBISYN_LANES_INLINE double operator[](int i) const { return v[i]; }
};

ORBISYN_LANES_INLINE Lanes operator+(Lanes a, Lanes b)
{
  return Lanes(a.v + b.v);
}
ORBISYN_LANES_INLINE Lanes operator-(Lanes a, Lanes b)
{
  return Lanes(a.v - b.v);
}
ORBISYN_LANES_INLINE Lanes operator*(Lanes a, Lanes b)
{
  return Lanes(a.v * b.v);
}
ORBISYN_LANES_INLINE Lanes operator/(Lanes a, Lanes b)
{
  return Lanes(a.v / b.v);
}
ORBISYN_LANES_INLINE Lanes operator-(Lanes a)
{
  return Lanes(-a.v);
}

ORBISYN_LANES_INLINE Mask operator<(Lanes a, Lanes b)
{
  return Mask{a.v < b.v};
}
ORBISYN_LANES_INLINE Mask operator>(Lanes a, Lanes b)
{
  return Mask{a.v > b.v};
}
ORBISYN_LANES_INLINE Mask operator<=(Lanes a, Lanes b)
{
  return Mask{a.v <= b.v};
}
ORBISYN_LANES_INLINE Mask operator>=(Lanes a, Lanes b)
{
  return Mask{a.v >= b.v};
}
ORBISYN_LANES_INLINE Mask operator==(Lanes a, Lanes b)
{
  return Mask{a.v == b.v};
}
ORBISYN_LANES_INLINE Mask operator!=(Lanes a, Lanes b)
{
  return Mask{a.v != b.v};
}

ORBISYN_LANES_INLINE Mask operator&(Mask a, Mask b)
{
  return Mask{a.m & b.m};
}
ORBISYN_LANES_INLINE Mask operator|(Mask a, Mask b)
{
  return Mask{a.m | b.m};
}
ORBISYN_LANES_INLINE Mask operator!(Mask a)
{
  return Mask{~a.m};
}
// a and not b.
ORBISYN_LANES_INLINE Mask AndNot(Mask a, Mask b)
{
  return Mask{a.m & ~b.m};
}

ORBISYN_LANES_INLINE bool Any(Mask a)
{
  return (a.m[0] | a.m[1] | a.m[2] | a.m[3]) != 0;
}
ORBISYN_LANES_INLINE bool Lane(Mask a, int i)
{
  return a.m[i] != 0;
}

// a where the mask holds, else b; by bits, so every lane keeps its exact value.
ORBISYN_LANES_INLINE Lanes Select(Mask mask, Lanes a, Lanes b)
{
  const RawBits ua = std::bit_cast<RawBits>(a.v);
  const RawBits ub = std::bit_cast<RawBits>(b.v);
  const RawBits um = std::bit_cast<RawBits>(mask.m);
  return Lanes(std::bit_cast<RawDoubles>((ua & um) | (ub & ~um)));
}

ORBISYN_LANES_INLINE Lanes Sqrt(Lanes a)
{
  return Lanes(RawDoubles{std::sqrt(a.v[0]), std::sqrt(a.v[1]), std::sqrt(a.v[2]), std::sqrt(a.v[3])});
}

ORBISYN_LANES_INLINE Bits64 Bits(Lanes a)
{
  return Bits64(std::bit_cast<RawBits>(a.v));
}
ORBISYN_LANES_INLINE Lanes FromBits(Bits64 u)
{
  return Lanes(std::bit_cast<RawDoubles>(u.u));
}
ORBISYN_LANES_INLINE Bits64 operator+(Bits64 a, Bits64 b)
{
  return Bits64(a.u + b.u);
}
template <int n>
ORBISYN_LANES_INLINE Bits64 ShiftLeft(Bits64 a)
{
  return Bits64(a.u << n);
}

} // namespace lanes
