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
//   - U(uint64_t), u + v, u & v, u | v   64-bit lanes: a constant, wrapping
//                                addition, bitwise and, or
//   - ShiftLeft<n>(u), ShiftRight<n>(u)  64-bit logical shifts by a constant
// For double the mask is bool and U is uint64_t. Sine needs only the
// arithmetic, comparisons and Select; SemitonePower adds Bits, FromBits, U
// constants, addition and ShiftLeft; PowFiveQuarters adds Sqrt; Power uses
// all of them.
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

template <int n> inline uint64_t ShiftLeft(uint64_t u)
{
  return u << n;
}

template <int n> inline uint64_t ShiftRight(uint64_t u)
{
  return u >> n;
}

namespace detail
{

// Adding and removing 1.5 * 2^52 rounds any |x| < 2^51 to an integer (ties to
// even), and leaves that integer in the low bits of the sum's pattern.
constexpr double kRoundMagic = 0x1.8p52;

template <typename T> inline T RoundToInteger(T x)
{
  return (x + T(kRoundMagic)) - T(kRoundMagic);
}

// s + e == a + b exactly, s the rounded sum.
template <typename T> inline void TwoSum(T a, T b, T& s, T& e)
{
  s = a + b;
  const T bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// p + e == a * b exactly (for |a|, |b| below 2^995), without a fused
// multiply-add: each factor is split into two 26-bit halves.
template <typename T> inline void TwoProduct(T a, T b, T& p, T& e)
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
template <typename T> inline void TwoSquare(T a, T& p, T& e)
{
  const T ca = T(134217729.0) * a;
  const T ah = ca - (ca - a);
  const T al = a - ah;
  p = a * a;
  e = ((ah * ah - p) + (ah + ah) * al) + al * al;
}

// 2^k for an integer-valued k in [-1022, 1023], built in the exponent field.
template <typename T> inline T PowerOfTwo(T k)
{
  using U = decltype(Bits(k));
  // The low 12 bits of the pattern of k + 1.5 * 2^52 are k mod 4096.
  return FromBits(ShiftLeft<52>(Bits(k + T(kRoundMagic)) + U(1023)));
}

// exp(hi + lo) for |lo| at most an ulp of hi. Results beyond the double range
// come out as infinity or (gradually) zero.
template <typename T> inline T ExpOfSum(T hi, T lo)
{
  constexpr double kInvLn2 = 0x1.71547652b82fep+0;
  constexpr double kLn2Hi = 0x1.62e42fefa3800p-1; // 42 bits: k * kLn2Hi is exact
  constexpr double kLn2Lo = 0x1.ef35793c76730p-45;

  // Beyond +-750 the result is infinite or zero anyway; the bound keeps the
  // scale factors below in range.
  const auto over = hi > T(750.0);
  const auto under = hi < T(-750.0);
  hi = Select(over, T(750.0), Select(under, T(-750.0), hi));
  lo = Select(over, T(0.0), Select(under, T(0.0), lo));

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

// (h, l) = (ah + al)(bh + bl) to about 100 bits, for |al| <~ ulp(ah) and the
// same for b.
template <typename T> inline void MultiplyPairs(T ah, T al, T bh, T bl, T& h, T& l)
{
  T p, e;
  TwoProduct(ah, bh, p, e);
  e = e + (ah * bl + al * bh);
  h = p + e;
  l = (p - h) + e;
}

// (h, l) = (ah + al) + (bh + bl) to about 100 bits, where the sum does not
// cancel most of either term.
template <typename T> inline void AddPairs(T ah, T al, T bh, T bl, T& h, T& l)
{
  T s, e;
  TwoSum(ah, bh, s, e);
  e = e + (al + bl);
  h = s + e;
  l = (s - h) + e;
}

// ln(x) as h + l, relative error about 2^-72, for finite x > 0.
template <typename T> inline void LogAsPair(T x, T& h, T& l)
{
  using U = decltype(Bits(x));
  constexpr double kLn2Hi = 0x1.62e42fefa3800p-1; // 42 bits: e * kLn2Hi is exact
  constexpr double kLn2Lo = 0x1.ef35793c76730p-45;

  // x = 2^e m with m in [sqrt(1/2), sqrt(2)]; a subnormal x is scaled into
  // the normal range first. The exponent field becomes a double through the
  // pattern of 2^52 + field.
  const auto subnormal = x < T(0x1p-1022);
  const U u = Bits(Select(subnormal, x * T(0x1p64), x));
  const T field = FromBits(ShiftRight<52>(u) | U(0x4330000000000000)) - T(0x1p52);
  T m = FromBits((u & U(0x000fffffffffffff)) | U(0x3ff0000000000000));
  const auto high = m > T(0x1.6a09e667f3bcdp+0);
  m = Select(high, T(0.5) * m, m);
  const T e = (field - T(1023.0)) + (Select(high, T(1.0), T(0.0)) - Select(subnormal, T(64.0), T(0.0)));

  // ln m = 2 atanh(s) = 2 (s + s w P(w)) with s = (m - 1) / (m + 1), w = s^2,
  // |s| <= 0.1716, P(w) = 1/3 + w/5 + w^2/7 + ... The first two terms of P
  // and everything after them are carried as pairs; the rest of the series,
  // worth at most 2^-18 of the whole, is plain double.
  const T f = m - T(1.0); // exact
  const T dh = T(2.0) + f;
  const T dl = (T(2.0) - dh) + f;
  const T sh = f / dh;
  T p, pe;
  TwoProduct(sh, dh, p, pe);
  const T sl = (((f - p) - pe) - sh * dl) / dh;
  T wh, wl;
  TwoSquare(sh, wh, wl);
  wl = wl + T(2.0) * sh * sl;

  T q = T(1.0 / 29.0);
  q = q * wh + T(1.0 / 27.0);
  q = q * wh + T(1.0 / 25.0);
  q = q * wh + T(1.0 / 23.0);
  q = q * wh + T(1.0 / 21.0);
  q = q * wh + T(1.0 / 19.0);
  q = q * wh + T(1.0 / 17.0);
  q = q * wh + T(1.0 / 15.0);
  q = q * wh + T(1.0 / 13.0);
  q = q * wh + T(1.0 / 11.0);
  q = q * wh + T(1.0 / 9.0);
  q = q * wh + T(1.0 / 7.0);

  T ah, al;
  TwoProduct(wh, q, ah, al);
  al = al + wl * q;
  T bh, bl;
  AddPairs(T(0x1.999999999999ap-3), T(-0x1.999999999999ap-57), ah, al, bh, bl); // 1/5 + w Q
  MultiplyPairs(wh, wl, bh, bl, ah, al);
  AddPairs(T(0x1.5555555555555p-2), T(0x1.5555555555555p-56), ah, al, bh, bl); // P = 1/3 + ...
  MultiplyPairs(sh, sl, wh, wl, ah, al);
  MultiplyPairs(ah, al, bh, bl, ah, al); // s w P
  AddPairs(sh, sl, ah, al, bh, bl);
  AddPairs(e * T(kLn2Hi), e * T(kLn2Lo), T(2.0) * bh, T(2.0) * bl, h, l);
}

} // namespace detail

// sin(x). Within 1 ulp for |x| up to 2^20 pi/2; beyond that the reduction
// loses bits gradually (the error stays near an ulp of x), and from 2^50 on,
// where neighbouring doubles lie a quarter apart, the result is 0. Infinity
// and NaN give NaN.
template <typename T> inline T Sine(T x)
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
template <typename T> inline T SemitonePower(T x)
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
template <typename T> inline T PowFiveQuarters(T x)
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

// x^y for x >= 0 (NaN below 0, except that y = 1, 2 and 1/2 give x, x * x
// and sqrt(x) for every x), as exp(y ln x) with y ln x carried to about 100
// bits. Within 1 ulp wherever the result is a normal double; exactly
// x, x * x and sqrt(x) (correctly rounded) for y = 1, 2 and 1/2; 1 for y = 0
// or x = 1; 0 or infinity for x = 0 and x = infinity as the sign of y says.
template <typename T> inline T Power(T x, T y)
{
  T lh, ll;
  detail::LogAsPair(x, lh, ll);
  // Past 2^100, |y ln x| exceeds any finite result's logarithm for every
  // x != 1, so the bound changes no result and keeps the product finite.
  const T yb = Select(y > T(0x1p100), T(0x1p100), Select(y < T(-0x1p100), T(-0x1p100), y));
  T th, tl;
  detail::TwoProduct(yb, lh, th, tl);
  tl = tl + yb * ll;
  T r = detail::ExpOfSum(th, tl);

  const T infinity = FromBits(decltype(Bits(x))(0x7ff0000000000000));
  const T nan = FromBits(decltype(Bits(x))(0x7ff8000000000000));
  const T zeroOrInfinity = Select(y > T(0.0), T(0.0), Select(y < T(0.0), infinity, T(1.0)));
  const T infinityOrZero = Select(y > T(0.0), infinity, Select(y < T(0.0), T(0.0), T(1.0)));
  r = Select(x == T(0.0), zeroOrInfinity, r);
  r = Select(x == infinity, infinityOrZero, r);
  r = Select(x < T(0.0), nan, r);
  r = Select(y == T(1.0), x, r);
  r = Select(y == T(2.0), x * x, r);
  r = Select(y == T(0.5), Sqrt(x), r);
  return Select(x == x, Select(y == y, r, y), x); // NaN stays NaN
}

} // namespace EngineMath
