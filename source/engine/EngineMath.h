#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "Pitch.h"

// The engine's own sine and powers. C libraries differ in the last bits of
// sin and pow (by hundreds of ulp between two common ones), so a plug-in built
// against each would not render the same samples. These functions use only
// IEEE-754 double arithmetic, each step rounded once, so every build computes
// the same bits; each result is within 1 ulp of the correctly rounded value
// over the ranges stated below.
//
// Every function is one template over a number type T, so that a vector of
// doubles can run the very same steps per lane and get the same bits as the
// scalar version. The core paths have no data-dependent branch: they blend.
// T needs exactly these operations (instantiated here for double):
//   - T(double)                  a constant in every lane
//   - a + b, a - b, a * b, a / b, -a   IEEE-754 double, round to nearest, no
//                                contraction into fused multiply-add
//   - a < b, a > b, a == b        a mask of the lanes where it holds (false
//                                for NaN)
//   - Select(mask, a, b)         a where the mask holds, else b
//   - Sqrt(a)                    correctly rounded square root
//   - Bits(a) -> U, FromBits(U)  the 64-bit pattern of each lane and back
//   - u + v on U                 64-bit wrapping integer addition, U(uint64_t)
//   - ShiftLeft<n>(u)            64-bit logical shift left by a constant
// For double the mask is bool and U is uint64_t.
namespace EngineMath
{

inline uint64_t Bits(double x)
{
  return std::bit_cast<uint64_t>(x);
}

inline double FromBits(uint64_t u)
{
  return std::bit_cast<double>(u);
}

inline double Select(bool mask, double a, double b)
{
  return mask ? a : b;
}

inline double Sqrt(double x)
{
  return std::sqrt(x);
}

template <int n>
inline uint64_t ShiftLeft(uint64_t u)
{
  return u << n;
}

namespace detail
{

// Adding and removing 1.5 * 2^52 rounds any |x| < 2^51 to an integer (ties to
// even), and leaves that integer in the low bits of the sum's pattern.
constexpr double kRoundMagic = 0x1.8p52;

template <typename T>
inline T RoundToInteger(T x)
{
  return (x + T(kRoundMagic)) - T(kRoundMagic);
}

// s + e == a + b exactly, s the rounded sum.
template <typename T>
inline void TwoSum(T a, T b, T& s, T& e)
{
  s = a + b;
  const T bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// p + e == a * b exactly (for |a|, |b| below 2^995), without a fused
// multiply-add: each factor is split into two 26-bit halves.
template <typename T>
inline void TwoProduct(T a, T b, T& p, T& e)
{
  const T ca = T(134217729.0) * a; // 2^27 + 1
  const T ah = ca - (ca - a);
  const T al = a - ah;
  const T cb = T(134217729.0) * b;
  const T bh = cb - (cb - b);
  const T bl = b - bh;
  p = a * b;
  e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// p + e == a * a exactly, as TwoProduct(a, a) with the one split.
template <typename T>
inline void TwoSquare(T a, T& p, T& e)
{
  const T ca = T(134217729.0) * a;
  const T ah = ca - (ca - a);
  const T al = a - ah;
  p = a * a;
  e = ((ah * ah - p) + (ah + ah) * al) + al * al;
}

// 2^k for an integer-valued k in [-1022, 1023], built in the exponent field.
template <typename T>
inline T PowerOfTwo(T k)
{
  using U = decltype(Bits(k));
  // The low 12 bits of the pattern of k + 1.5 * 2^52 are k mod 4096.
  return FromBits(ShiftLeft<52>(Bits(k + T(kRoundMagic)) + U(1023)));
}

// exp(hi + lo) for |lo| at most an ulp of hi. Results beyond the double range
// come out as infinity or (gradually) zero.
template <typename T>
inline T ExpOfSum(T hi, T lo)
{
  constexpr double kInvLn2 = 0x1.71547652b82fep+0;
  constexpr double kLn2Hi = 0x1.62e42fefa3800p-1; // 42 bits: k * kLn2Hi is exact
  constexpr double kLn2Lo = 0x1.ef35793c76730p-45;

  // Beyond +-750 the result is infinite or zero anyway; the bound keeps the
  // scale factors below in range.
  hi = Select(hi > T(750.0), T(750.0), hi);
  hi = Select(hi < T(-750.0), T(-750.0), hi);

  // hi + lo = k ln 2 + r with |r| <= ln(2) / 2, r kept as rh + rl.
  const T k = RoundToInteger(hi * T(kInvLn2));
  const T r1 = hi - k * T(kLn2Hi); // exact
  const T r2 = lo - k * T(kLn2Lo);
  T rh, rl;
  TwoSum(r1, r2, rh, rl);

  // exp(rh) - 1 - rh = rh^2 * P(rh), P minimax on [-0.35, 0.35].
  T poly = T(0x1.1f66df7fca49fp-29);
  poly = poly * rh + T(0x1.af38a9b0ec855p-26);
  poly = poly * rh + T(0x1.27e4e1f48534fp-22);
  poly = poly * rh + T(0x1.71de0dae63bb3p-19);
  poly = poly * rh + T(0x1.a01a01a47b054p-16);
  poly = poly * rh + T(0x1.a01a01a7c41d5p-13);
  poly = poly * rh + T(0x1.6c16c16c167e1p-10);
  poly = poly * rh + T(0x1.11111111109b3p-7);
  poly = poly * rh + T(0x1.5555555555555p-5);
  poly = poly * rh + T(0x1.5555555555556p-3);
  poly = poly * rh + T(0.5);
  const T p = rh * rh * poly;

  // 1 + rh + p summed with the rounding errors carried, so that only the
  // last addition rounds noticeably; exp(rh + rl) ~ exp(rh) (1 + rl).
  const T s = rh + p;
  const T e1 = (rh - s) + p;
  const T one = T(1.0) + s;
  const T e2 = (T(1.0) - one) + s;
  const T y = one + (e2 + (e1 + rl * one));

  // y * 2^k in two exact steps, so that k down to -1080 still scales right.
  const T kHalf = RoundToInteger(k * T(0.5));
  return y * PowerOfTwo(k - kHalf) * PowerOfTwo(kHalf);
}

} // namespace detail

// sin(x). Within 1 ulp for |x| up to 2^20 pi/2; beyond that the reduction
// loses bits gradually (the error stays near an ulp of x), and from 2^50 on,
// where neighbouring doubles lie a quarter apart, the result is 0. Infinity
// and NaN give NaN.
template <typename T>
inline T Sine(T x)
{
  // pi/2 in three parts; the first two have 33 bits, so n times them is exact
  // for |n| < 2^20.
  constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
  constexpr double kPiOver2Hi = 0x1.921fb54400000p+0;
  constexpr double kPiOver2Mid = 0x1.0b4611a600000p-34;
  constexpr double kPiOver2Lo = 0x1.3198a2e037073p-69;

  // x = n pi/2 + r, |r| <= pi/4, r kept as rh + rl.
  const T n = detail::RoundToInteger(x * T(kTwoOverPi));
  const T y = x - n * T(kPiOver2Hi); // exact
  T r, e;
  detail::TwoSum(y, -(n * T(kPiOver2Mid)), r, e);
  e = e - n * T(kPiOver2Lo);
  T rh, rl;
  detail::TwoSum(r, e, rh, rl);

  // rh^2 exactly as z + zl.
  T z, zl;
  detail::TwoSquare(rh, z, zl);

  // sin(r) = r + r^3 S(r^2), S minimax on [0, (pi/4)^2], plus rl cos(rh).
  T ps = T(-0x1.d3eaa741c0610p-42);
  ps = ps * z + T(0x1.5fbc0d9928c97p-33);
  ps = ps * z + T(-0x1.ae6263e8e81abp-26);
  ps = ps * z + T(0x1.71de3916eeb24p-19);
  ps = ps * z + T(-0x1.a01a019f61f60p-13);
  ps = ps * z + T(0x1.1111111110ea3p-7);
  ps = ps * z + T(-0x1.5555555555555p-3);
  const T sinR = rh + (rh * z * ps + rl * (T(1.0) - T(0.5) * z));

  // cos(r) = 1 - r^2/2 + r^4 C(r^2), C minimax on [0, (pi/4)^2], minus
  // rl sin(rh); 1 - z/2 is split off exactly, so only the last addition
  // rounds noticeably.
  T pc = T(-0x1.908a2564b9dabp-37);
  pc = pc * z + T(0x1.1eeb7208a3c6ap-29);
  pc = pc * z + T(-0x1.27e4fa1396af5p-22);
  pc = pc * z + T(0x1.a01a019f3a594p-16);
  pc = pc * z + T(-0x1.6c16c16c16890p-10);
  pc = pc * z + T(0x1.5555555555555p-5);
  const T hz = T(0.5) * z;
  const T w = T(1.0) - hz;
  const T cosR = w + ((((T(1.0) - w) - hz) - T(0.5) * zl) + (z * z * pc - rh * rl));

  // Quadrant m = n mod 4 in 0..3: sin, cos, -sin, -cos. n/4 - 3/8 lies a
  // quarter or more from a half, so its rounding is floor(n/4) without ties.
  const T m = n - T(4.0) * detail::RoundToInteger(n * T(0.25) - T(0.375));
  const auto upper = m > T(1.5);
  const T odd = Select(upper, m - T(2.0), m);
  T v = Select(odd > T(0.5), cosR, sinR);
  v = Select(upper, -v, v);

  const T magnitude = Select(x < T(0.0), -x, x);
  return Select(magnitude < T(0x1p50), v, x - x);
}

// kSemitoneRatio^x, that is 1.0595^x. Within 1 ulp for |x| up to 1000 (far
// past any pitch), exactly 1 for x = 0, infinite or zero beyond the double
// range.
template <typename T>
inline T SemitonePower(T x)
{
  // ln(1.0595) as a sum of two doubles, so that x ln(1.0595) keeps about 100
  // bits: the exponential magnifies an error of the argument by x.
  constexpr double kLnRatioHi = 0x1.d9794d1aa62bap-5;
  constexpr double kLnRatioLo = -0x1.c53673601f5e5p-59;
  static_assert(kSemitoneRatio == 1.0595, "kLnRatioHi + kLnRatioLo is the logarithm of this ratio");
  // Bounded first so that the exact product below cannot overflow; past
  // +-20000 the power is infinite or zero anyway.
  x = Select(x > T(20000.0), T(20000.0), x);
  x = Select(x < T(-20000.0), T(-20000.0), x);
  T hi, lo;
  detail::TwoProduct(x, T(kLnRatioHi), hi, lo);
  lo = lo + x * T(kLnRatioLo);
  return detail::ExpOfSum(hi, lo);
}

// x^1.25 = x * x^(1/4) for finite x >= 0 (NaN below 0), through two square roots
// carried to twice double precision: within 1 ulp, and exactly 0 for x = 0.
template <typename T>
inline T PowFiveQuarters(T x)
{
  // s + sl = sqrt(x) and q + ql = sqrt(s + sl), each to about 100 bits.
  const T s = Sqrt(x);
  T p, pe;
  detail::TwoSquare(s, p, pe);
  const T sl = ((x - p) - pe) / (s + s);
  const T q = Sqrt(s);
  T qp, qpe;
  detail::TwoSquare(q, qp, qpe);
  const T ql = (((s - qp) - qpe) + sl) / (q + q);
  T h, l;
  detail::TwoProduct(x, q, h, l);
  const T v = h + (l + x * ql);
  return Select(x == T(0.0), x, v); // sqrt(0) would divide 0 by 0
}

} // namespace EngineMath
