#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace engine
{

// Doubles processed side by side, one voice per lane: eight in a 512-bit
// register where the file asks for them (ORBISYN_LANES_512, in a build for
// AVX-512), four in a 256-bit register where it is built for AVX (with
// AVX-512's 32 registers where it is built for that), two in a 128-bit SSE2
// register otherwise. Every operation is the IEEE-754 operation of the scalar code
// applied to each lane on its own, rounded once, so a lane computes exactly
// what the scalar code computes for its voice. No fused multiply-add is ever
// formed (the build forbids contraction).
//
// Each target's lanes live in a namespace of their own, so that the
// templates instantiated on them (EngineMath's sine and powers) get distinct
// symbols per target and the linker never hands one target's code to the
// other.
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

#if defined(ORBISYN_LANES_512)
#if !defined(__AVX512F__) || !defined(__AVX512DQ__)
#error "512-bit lanes need a build for AVX-512"
#endif
inline namespace avx512
{
constexpr int kWidth = 8;
#elif defined(__AVX512VL__)
inline namespace avx512vl
{
constexpr int kWidth = 4;
#elif defined(__AVX__)
inline namespace avx
{
constexpr int kWidth = 4;
#else
inline namespace sse2
{
constexpr int kWidth = 2;
#endif

typedef double RawDoubles __attribute__((vector_size(8 * kWidth)));
typedef int64_t RawMask __attribute__((vector_size(8 * kWidth)));
typedef uint64_t RawBits __attribute__((vector_size(8 * kWidth)));

ORBISYN_LANES_INLINE RawDoubles BroadcastDouble(double x)
{
#if defined(ORBISYN_LANES_512)
  return std::bit_cast<RawDoubles>(_mm512_set1_pd(x));
#elif defined(__AVX__)
  return std::bit_cast<RawDoubles>(_mm256_set1_pd(x));
#else
  return std::bit_cast<RawDoubles>(_mm_set1_pd(x));
#endif
}

ORBISYN_LANES_INLINE RawBits BroadcastBits(uint64_t x)
{
#if defined(ORBISYN_LANES_512)
  return std::bit_cast<RawBits>(_mm512_set1_epi64(static_cast<long long>(x)));
#elif defined(__AVX__)
  return std::bit_cast<RawBits>(_mm256_set1_epi64x(static_cast<long long>(x)));
#else
  return std::bit_cast<RawBits>(_mm_set1_epi64x(static_cast<long long>(x)));
#endif
}

#if defined(ORBISYN_LANES_512)
// A bit per lane, set where a comparison holds: AVX-512's own masks.
struct Mask
{
  __mmask8 m;
};
#else
// All ones in a lane where a comparison holds, else all zeros.
struct Mask
{
  RawMask m;
};
#endif

struct Bits64
{
  RawBits u;
  Bits64() = default;
  ORBISYN_LANES_INLINE explicit Bits64(RawBits raw) : u(raw) {}
  ORBISYN_LANES_INLINE Bits64(uint64_t x) : u(BroadcastBits(x)) {}
};

struct Lanes
{
  RawDoubles v;

  Lanes() = default;
  ORBISYN_LANES_INLINE explicit Lanes(RawDoubles raw) : v(raw) {}
  ORBISYN_LANES_INLINE Lanes(double x) : v(BroadcastDouble(x)) {}

  // Unaligned loads and stores of kWidth consecutive doubles.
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

#if defined(ORBISYN_LANES_512)
ORBISYN_LANES_INLINE __m512d Raw(Lanes a)
{
  return std::bit_cast<__m512d>(a.v);
}
// The predicates of the scalar operators: ordered and false for NaN, but !=,
// which NaN makes true.
ORBISYN_LANES_INLINE Mask operator<(Lanes a, Lanes b)
{
  return Mask{_mm512_cmp_pd_mask(Raw(a), Raw(b), _CMP_LT_OQ)};
}
ORBISYN_LANES_INLINE Mask operator>(Lanes a, Lanes b)
{
  return Mask{_mm512_cmp_pd_mask(Raw(a), Raw(b), _CMP_GT_OQ)};
}
ORBISYN_LANES_INLINE Mask operator<=(Lanes a, Lanes b)
{
  return Mask{_mm512_cmp_pd_mask(Raw(a), Raw(b), _CMP_LE_OQ)};
}
ORBISYN_LANES_INLINE Mask operator>=(Lanes a, Lanes b)
{
  return Mask{_mm512_cmp_pd_mask(Raw(a), Raw(b), _CMP_GE_OQ)};
}
ORBISYN_LANES_INLINE Mask operator==(Lanes a, Lanes b)
{
  return Mask{_mm512_cmp_pd_mask(Raw(a), Raw(b), _CMP_EQ_OQ)};
}
ORBISYN_LANES_INLINE Mask operator!=(Lanes a, Lanes b)
{
  return Mask{_mm512_cmp_pd_mask(Raw(a), Raw(b), _CMP_NEQ_UQ)};
}

ORBISYN_LANES_INLINE Mask operator&(Mask a, Mask b)
{
  return Mask{static_cast<__mmask8>(a.m & b.m)};
}
ORBISYN_LANES_INLINE Mask operator|(Mask a, Mask b)
{
  return Mask{static_cast<__mmask8>(a.m | b.m)};
}
ORBISYN_LANES_INLINE Mask operator!(Mask a)
{
  return Mask{static_cast<__mmask8>(~a.m)};
}
// a and not b.
ORBISYN_LANES_INLINE Mask AndNot(Mask a, Mask b)
{
  return Mask{static_cast<__mmask8>(a.m & ~b.m)};
}

ORBISYN_LANES_INLINE bool Any(Mask a)
{
  return a.m != 0;
}
ORBISYN_LANES_INLINE bool Lane(Mask a, int i)
{
  return ((a.m >> i) & 1) != 0;
}
// The mask of the lanes whose bits are set in `bits`.
ORBISYN_LANES_INLINE Mask MaskOfBits(unsigned bits)
{
  return Mask{static_cast<__mmask8>(bits)};
}
// Bit i for lane i where the mask holds.
ORBISYN_LANES_INLINE unsigned BitsOf(Mask a)
{
  return a.m;
}
// The mask of lane i alone.
ORBISYN_LANES_INLINE Mask OnlyLane(int i)
{
  return MaskOfBits(1u << i);
}

// a where the mask holds, else b: a blend of whole lanes, so every lane keeps
// its exact value.
ORBISYN_LANES_INLINE Lanes Select(Mask mask, Lanes a, Lanes b)
{
  return Lanes(std::bit_cast<RawDoubles>(_mm512_mask_blend_pd(mask.m, Raw(b), Raw(a))));
}
#else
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
#if defined(__AVX__)
  return _mm256_movemask_pd(std::bit_cast<__m256d>(a.m)) != 0;
#else
  return _mm_movemask_pd(std::bit_cast<__m128d>(a.m)) != 0;
#endif
}
ORBISYN_LANES_INLINE bool Lane(Mask a, int i)
{
  return a.m[i] != 0;
}
// Bit i for lane i where the mask holds.
ORBISYN_LANES_INLINE unsigned BitsOf(Mask a)
{
#if defined(__AVX__)
  return static_cast<unsigned>(_mm256_movemask_pd(std::bit_cast<__m256d>(a.m)));
#else
  return static_cast<unsigned>(_mm_movemask_pd(std::bit_cast<__m128d>(a.m)));
#endif
}
// The mask of the lanes whose bits are set in `bits`.
ORBISYN_LANES_INLINE Mask MaskOfBits(unsigned bits)
{
  // Each lane tests its own bit: a broadcast, an and and a comparison.
  RawBits oneHot;
  for (int k = 0; k < kWidth; ++k)
    oneHot[k] = uint64_t{1} << k;
  return Mask{((RawBits{} + static_cast<uint64_t>(bits)) & oneHot) != RawBits{}};
}
// The mask of lane i alone.
ORBISYN_LANES_INLINE Mask OnlyLane(int i)
{
  RawMask index;
  for (int k = 0; k < kWidth; ++k)
    index[k] = k;
  return Mask{index == RawMask{} + i};
}

// a where the mask holds, else b: a blend of whole lanes, so every lane keeps
// its exact value.
ORBISYN_LANES_INLINE Lanes Select(Mask mask, Lanes a, Lanes b)
{
  return Lanes(mask.m ? a.v : b.v);
}

#endif

ORBISYN_LANES_INLINE Lanes Sqrt(Lanes a)
{
  RawDoubles r;
  for (int i = 0; i < kWidth; ++i)
    r[i] = std::sqrt(a.v[i]);
  return Lanes(r);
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
template <int n> ORBISYN_LANES_INLINE Bits64 ShiftLeft(Bits64 a)
{
  return Bits64(a.u << n);
}

// N registers of lanes side by side, every operation applied to each: the
// same bits as N separate computations, written so that their chains of
// dependent operations run interleaved. EngineMath's templates run on it
// unchanged.
template <int N> struct MaskN
{
  Mask part[N];
};

// N registers of one kind, each constructed from the same constant.
template <typename Part, typename Constant, int N> struct Registers
{
  Part part[N];
  Registers() = default;
  ORBISYN_LANES_INLINE Registers(Constant x)
  {
    for (Part& p : part)
      p = Part(x);
  }
};
template <int N> using BitsN = Registers<Bits64, uint64_t, N>;
template <int N> using LanesN = Registers<Lanes, double, N>;

#define ORBISYN_LANES_N_BINARY(Result, Argument, op)                                                                   \
  template <int N> ORBISYN_LANES_INLINE Result<N> operator op(const Argument<N>& a, const Argument<N>& b)              \
  {                                                                                                                    \
    Result<N> r;                                                                                                       \
    for (int i = 0; i < N; ++i)                                                                                        \
      r.part[i] = a.part[i] op b.part[i];                                                                              \
    return r;                                                                                                          \
  }
ORBISYN_LANES_N_BINARY(LanesN, LanesN, +)
ORBISYN_LANES_N_BINARY(LanesN, LanesN, -)
ORBISYN_LANES_N_BINARY(LanesN, LanesN, *)
ORBISYN_LANES_N_BINARY(LanesN, LanesN, /)
ORBISYN_LANES_N_BINARY(MaskN, LanesN, <)
ORBISYN_LANES_N_BINARY(MaskN, LanesN, >)
ORBISYN_LANES_N_BINARY(MaskN, LanesN, <=)
ORBISYN_LANES_N_BINARY(MaskN, LanesN, >=)
ORBISYN_LANES_N_BINARY(MaskN, LanesN, ==)
ORBISYN_LANES_N_BINARY(MaskN, MaskN, &)
ORBISYN_LANES_N_BINARY(MaskN, MaskN, |)
ORBISYN_LANES_N_BINARY(BitsN, BitsN, +)
#undef ORBISYN_LANES_N_BINARY

template <int N> ORBISYN_LANES_INLINE LanesN<N> operator-(const LanesN<N>& a)
{
  LanesN<N> r;
  for (int i = 0; i < N; ++i)
    r.part[i] = -a.part[i];
  return r;
}

template <int N> ORBISYN_LANES_INLINE LanesN<N> Select(const MaskN<N>& mask, const LanesN<N>& a, const LanesN<N>& b)
{
  LanesN<N> r;
  for (int i = 0; i < N; ++i)
    r.part[i] = Select(mask.part[i], a.part[i], b.part[i]);
  return r;
}

template <int N> ORBISYN_LANES_INLINE BitsN<N> Bits(const LanesN<N>& a)
{
  BitsN<N> r;
  for (int i = 0; i < N; ++i)
    r.part[i] = Bits(a.part[i]);
  return r;
}

template <int N> ORBISYN_LANES_INLINE LanesN<N> FromBits(const BitsN<N>& u)
{
  LanesN<N> r;
  for (int i = 0; i < N; ++i)
    r.part[i] = FromBits(u.part[i]);
  return r;
}

template <int n, int N> ORBISYN_LANES_INLINE BitsN<N> ShiftLeft(const BitsN<N>& a)
{
  BitsN<N> r;
  for (int i = 0; i < N; ++i)
    r.part[i] = ShiftLeft<n>(a.part[i]);
  return r;
}

} // namespace avx512 / avx512vl / avx / sse2
} // namespace lanes

} // namespace engine
