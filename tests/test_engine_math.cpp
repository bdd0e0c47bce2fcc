// The engine's own sine and powers, measured against references computed in
// 64-bit long double arithmetic (with pi/2, ln 2 and ln 1.0595 carried to well
// over 100 bits), and pinned to exact values where a build could drift.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/EngineMath.h"
#include "engine/Oscillator.h"
#include "engine/Pitch.h"

namespace
{

using Ld = long double;

// The references need the full 64-bit significand of the x87 format.
bool LongDoubleIsExtended()
{
  volatile Ld one = 1.0L;
  volatile Ld tiny = 0x1p-63L;
  return LDBL_MANT_DIG >= 64 && one + tiny != one;
}

// Signed integer nearest to x for |x| < 2^62.
int64_t Nearest(Ld x)
{
  return static_cast<int64_t>(x < 0 ? x - 0.5L : x + 0.5L);
}

// sin(x) by reduction with pi/2 in three parts (40 + 40 + 64 bits, so that
// n times either of the first two is exact for |n| < 2^24) and Taylor series.
Ld ReferenceSine(double x)
{
  const Ld p1 = 0xc90fdaa221000000p-63L;
  const Ld p2 = 0xd18469898d000000p-104L;
  const Ld p3 = -0xeba3f91f1976b7eep-146L;
  const int64_t n = Nearest(static_cast<Ld>(x) * 0xa2f9836e4e44152ap-64L);
  const Ld nl = static_cast<Ld>(n);
  const Ld r = ((static_cast<Ld>(x) - nl * p1) - nl * p2) - nl * p3;
  const Ld z = r * r;
  Ld s = 0.0L, c = 0.0L;
  Ld ts = r, tc = 1.0L;
  for (int k = 1; k < 40; k += 2)
  {
    s += ts;
    c += tc;
    ts = -ts * z / ((k + 1) * (k + 2));
    tc = -tc * z / (k * (k + 1));
  }
  switch (n & 3)
  {
  case 0:
    return s;
  case 1:
    return c;
  case 2:
    return -s;
  default:
    return -c;
  }
}

// exp(t) for |t| < 11000 by reduction with ln 2 in two parts and Taylor series.
Ld ReferenceExp(Ld t)
{
  const Ld a = 0xb17217f7d2000000p-64L;
  const Ld b = -0xc21950d871319ff0p-106L;
  const int64_t k = Nearest(t * 0xb8aa3b295c17f0bcp-63L);
  const Ld r = (t - static_cast<Ld>(k) * a) - static_cast<Ld>(k) * b;
  Ld sum = 0.0L, term = 1.0L;
  for (int i = 1; i < 30; ++i)
  {
    sum += term;
    term = term * r / i;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

// 1.0595^x; x ln(1.0595) keeps 64 bits, which bounds the reference's own
// error at 2^-64 |x ln(1.0595)|, a few thousandths of an ulp for |x| <= 1000.
Ld ReferenceSemitonePower(double x)
{
  const Ld a = 0xecbca68d5315cc76p-68L;
  const Ld b = -0xd9cd807d7931eb02p-133L;
  return ReferenceExp(static_cast<Ld>(x) * a + static_cast<Ld>(x) * b);
}

Ld ReferencePowFiveQuarters(double x)
{
  return static_cast<Ld>(x) * std::sqrt(std::sqrt(static_cast<Ld>(x)));
}

// |value - reference| in units of the last place of a double at reference.
double UlpError(double value, Ld reference)
{
  if (reference == 0.0L)
    return value == 0.0 ? 0.0 : INFINITY;
  int e = 0;
  std::frexp(reference, &e);
  const Ld ulp = std::ldexp(1.0L, (e - 53 < -1074 ? -1074 : e - 53));
  return static_cast<double>(std::fabs(static_cast<Ld>(value) - reference) / ulp);
}

struct Range
{
  std::string name;
  std::function<double(std::mt19937_64&)> draw;
  int samples;
};

struct Worst
{
  double error = 0.0;
  double at = 0.0;
};

Worst Measure(const Range& range, double (*f)(double), Ld (*reference)(double))
{
  std::mt19937_64 rng(20261222);
  Worst worst;
  for (int i = 0; i < range.samples; ++i)
  {
    const double x = range.draw(rng);
    const double error = UlpError(f(x), reference(x));
    if (!(error <= worst.error)) // also catches NaN
    {
      worst.error = error;
      worst.at = x;
    }
  }
  std::printf("%-40s max %.4f ulp at %.17g\n", range.name.c_str(), worst.error, worst.at);
  return worst;
}

double Uniform(std::mt19937_64& rng, double lo, double hi)
{
  return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// |x| log-uniform between 2^lo and 2^hi, either sign.
double LogUniform(std::mt19937_64& rng, double lo, double hi)
{
  const double m = std::exp2(Uniform(rng, lo, hi));
  return (rng() & 1) ? -m : m;
}

double Sine(double x)
{
  return EngineMath::Sine(x);
}

double SemitonePower(double x)
{
  return EngineMath::SemitonePower(x);
}

double PowFiveQuarters(double x)
{
  return EngineMath::PowFiveQuarters(x);
}

class EngineMathAccuracy : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (!LongDoubleIsExtended())
      GTEST_SKIP() << "long double has no 64-bit significand here";
  }
};

TEST_F(EngineMathAccuracy, SineWithinOneUlp)
{
  constexpr int kN = 1 << 20;
  const std::vector<Range> ranges = {
      // Oscillators and vibrato: 2 pi times a phase in [0, 1], as computed.
      {"2 pi phase, phase on a grid of 2^-20", [i = 0](std::mt19937_64&) mutable { return Oscillator::kTwoPi * (i++ * 0x1p-20); },
       kN + 1},
      {"2 pi phase, phase random", [](std::mt19937_64& g) { return Oscillator::kTwoPi * Uniform(g, 0.0, 1.0); }, kN},
      // Filter coefficients: pi c dt, a few hundred radians either sign.
      {"filter argument in [-700, 700]", [](std::mt19937_64& g) { return Uniform(g, -700.0, 700.0); }, kN},
      // Drift: a random walk, mostly within +-1e4.
      {"drift phase in [-1e4, 1e4]", [](std::mt19937_64& g) { return Uniform(g, -1e4, 1e4); }, kN},
      {"|x| log-uniform in [2^-40, 2^20 pi/2]", [](std::mt19937_64& g) { return LogUniform(g, -40.0, 20.65); },
       kN},
      // Doubles next to multiples of pi/2, where the reduction cancels most.
      {"within 8 ulp of n pi/2, n < 2^20",
       [](std::mt19937_64& g) {
         const Ld n = static_cast<Ld>(g() % (1u << 20));
         const double x = static_cast<double>(n * 0xc90fdaa22168c235p-63L);
         return std::nextafter(x, 0.0) + (static_cast<int>(g() % 17) - 8) * (std::nextafter(x, INFINITY) - x);
       },
       kN},
  };
  for (const Range& range : ranges)
  {
    const Worst worst = Measure(range, Sine, ReferenceSine);
    EXPECT_LT(worst.error, 1.0) << range.name << " at " << worst.at;
  }
}

TEST_F(EngineMathAccuracy, SemitonePowerWithinOneUlp)
{
  constexpr int kN = 1 << 20;
  const std::vector<Range> ranges = {
      {"note - 69, every integer in [-127, 127]", [i = -127](std::mt19937_64&) mutable { return double(i++); }, 255},
      {"pitch bend 2b, every step in [-2, 2)",
       [i = -8192](std::mt19937_64&) mutable { return 2.0 * ((i++) * 0.0001220703125); }, 16384},
      {"tuning coarse + fine in [-25, 25]", [](std::mt19937_64& g) { return Uniform(g, -25.0, 25.0); }, kN},
      {"FM s * depth in [-130, 130]", [](std::mt19937_64& g) { return Uniform(g, -130.0, 130.0); }, kN},
      {"|x| log-uniform in [2^-60, 1000]", [](std::mt19937_64& g) { return LogUniform(g, -60.0, 9.96); }, kN},
  };
  for (const Range& range : ranges)
  {
    const Worst worst = Measure(range, SemitonePower, ReferenceSemitonePower);
    EXPECT_LT(worst.error, 1.0) << range.name << " at " << worst.at;
  }
}

TEST_F(EngineMathAccuracy, PowFiveQuartersWithinOneUlp)
{
  const std::vector<Range> ranges = {
      {"velocity curve, data2 * 2^-7 for every data2",
       [i = 0](std::mt19937_64&) mutable { return (i++) * 0.0078125; }, 128},
      {"x random in [0, 1]", [](std::mt19937_64& g) { return Uniform(g, 0.0, 1.0); }, 1 << 20},
      {"x log-uniform in [2^-900, 2^900]", [](std::mt19937_64& g) { return std::fabs(LogUniform(g, -900, 900)); },
       1 << 18},
  };
  for (const Range& range : ranges)
  {
    const Worst worst = Measure(range, PowFiveQuarters, ReferencePowFiveQuarters);
    EXPECT_LT(worst.error, 1.0) << range.name << " at " << worst.at;
  }
}

// Past 2^20 pi/2 the error may grow, but only to about an ulp of x: the same
// as evaluating at a neighbouring double. Values stay finite and in [-1, 1].
TEST_F(EngineMathAccuracy, SineDegradesGracefullyForLargeArguments)
{
  std::mt19937_64 rng(7);
  double worstInUlpsOfX = 0.0;
  for (int i = 0; i < (1 << 16); ++i)
  {
    const double x = LogUniform(rng, 20.65, 24.0);
    const Ld error = std::fabs(static_cast<Ld>(EngineMath::Sine(x)) - ReferenceSine(x));
    const double ulpOfX = std::nextafter(std::fabs(x), INFINITY) - std::fabs(x);
    worstInUlpsOfX = std::max(worstInUlpsOfX, static_cast<double>(error / ulpOfX));
  }
  EXPECT_LT(worstInUlpsOfX, 1.0);
  for (int i = 0; i < (1 << 16); ++i)
  {
    const double x = LogUniform(rng, 24.0, 50.0);
    const double v = EngineMath::Sine(x);
    ASSERT_TRUE(v >= -1.0 && v <= 1.0) << x << " gives " << v;
  }
}

struct Special
{
  const char* name;
  double (*f)(double);
  double x;
  double expected; // NaN: expects NaN
};

class EngineMathSpecialValues : public ::testing::TestWithParam<Special>
{
};

TEST_P(EngineMathSpecialValues, Exact)
{
  const Special& c = GetParam();
  const double v = c.f(c.x);
  if (std::isnan(c.expected))
    EXPECT_TRUE(std::isnan(v)) << v;
  else
    EXPECT_EQ(v, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineMathSpecialValues,
    ::testing::Values(Special{"SineOfZero", Sine, 0.0, 0.0}, Special{"SineOfTiny", Sine, 1e-300, 1e-300},
                      // From 2^50 on there is no phase left to speak of.
                      Special{"SineOfTwoTo50", Sine, 0x1p50, 0.0}, Special{"SineOfHuge", Sine, -1e300, 0.0},
                      Special{"SineOfMaximum", Sine, DBL_MAX, 0.0}, Special{"SineOfInfinity", Sine, INFINITY, NAN},
                      Special{"SineOfNaN", Sine, NAN, NAN},
                      // No bend, note 69 and zero tuning are exact.
                      Special{"SemitonePowerOfZero", SemitonePower, 0.0, 1.0},
                      Special{"SemitonePowerOfNaN", SemitonePower, NAN, NAN},
                      Special{"SemitonePowerOverflows", SemitonePower, 13000.0, INFINITY},
                      Special{"SemitonePowerUnderflows", SemitonePower, -13000.0, 0.0},
                      Special{"SemitonePowerOfHuge", SemitonePower, 1e300, INFINITY},
                      // Velocity 0 must stay exactly 0: it means note-off.
                      Special{"PowFiveQuartersOfZero", PowFiveQuarters, 0.0, 0.0},
                      Special{"PowFiveQuartersOfOne", PowFiveQuarters, 1.0, 1.0},
                      Special{"PowFiveQuartersOfSixteen", PowFiveQuarters, 16.0, 32.0},
                      Special{"PowFiveQuartersOfNegative", PowFiveQuarters, -1.0, NAN}),
    [](const ::testing::TestParamInfo<Special>& info) { return std::string(info.param.name); });

// The samples depend on these exact bits, on every platform and compiler;
// where a C library rounds differently, a result here must not follow it.
TEST(EngineMath, GivesTheSameBitsOnEveryBuild)
{
  struct Pinned
  {
    double (*f)(double);
    double x;
    double bits;
  };
  const Pinned pinned[] = {
      {Sine, 0x1.f45fb109d9a5ep+1, -0x1.6387a12868754p-1},
      {Sine, 0x1.0cac874a55894p+7, 0x1.5d90e4560fbbp-1},
      {Sine, -0x1.1ef0f9b3f2cb9p+13, -0x1.5e456ce4f25e2p-1},
      {Sine, 0x1.bf9b3c6059d24p+19, -0x1.6c8132f84c308p-50},
      {Sine, 0x1p+49, 0x1.0db31d8f30bfep-2},
      {SemitonePower, -53.0, 0x1.7edbeff1efbbfp-5},
      {SemitonePower, 0x1.fffp+0, 0x1.1f5dc27f83968p+0},
      {SemitonePower, 12000.0, 0x1.84d8661da0024p+1000},
      {PowFiveQuarters, 0x1.fcp-1, 0x1.fb0140a08c9acp-1},
  };
  for (const Pinned& p : pinned)
    EXPECT_EQ(p.f(p.x), p.bits) << std::hexfloat << p.x;
}

} // namespace
