// The engine's own sine and powers, measured against references computed in
// 64-bit long double arithmetic (with pi/2, ln 2 and ln 1.0595 carried to well
// over 100 bits), and pinned to exact values where a build could drift.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dsp/EngineMath.h"
#include "dsp/Pitch.h"
#include "engine/Oscillator.h"

using namespace engine;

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

// ln(x) for x > 0: x = 2^e m, m in [sqrt(1/2), sqrt(2)], ln m = 2 atanh(s).
Ld ReferenceLog(double x)
{
  int e = 0;
  Ld m = std::frexp(static_cast<Ld>(x), &e);
  if (m < 0.70710678118654752440L)
  {
    m *= 2.0L;
    --e;
  }
  const Ld s = (m - 1.0L) / (m + 1.0L);
  const Ld w = s * s;
  Ld sum = 0.0L, term = s;
  for (int k = 1; k < 60; k += 2)
  {
    sum += term / k;
    term *= w;
  }
  return static_cast<Ld>(e) * 0xb17217f7d2000000p-64L + (static_cast<Ld>(e) * -0xc21950d871319ff0p-106L + 2.0L * sum);
}

// x^y as exp(y ln x): 64 bits of y ln x bound its error at 2^-63 |y ln x|,
// so only arguments with |y ln x| <= 8 are measured against it.
Ld ReferencePower(double x, double y)
{
  return ReferenceExp(static_cast<Ld>(y) * ReferenceLog(x));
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
      {"2 pi phase, phase on a grid of 2^-20",
       [i = 0](std::mt19937_64&) mutable { return Oscillator::kTwoPi * (i++ * 0x1p-20); }, kN + 1},
      {"2 pi phase, phase random", [](std::mt19937_64& g) { return Oscillator::kTwoPi * Uniform(g, 0.0, 1.0); }, kN},
      // Filter coefficients: pi c dt, a few hundred radians either sign.
      {"filter argument in [-700, 700]", [](std::mt19937_64& g) { return Uniform(g, -700.0, 700.0); }, kN},
      // Drift: a random walk, mostly within +-1e4.
      {"drift phase in [-1e4, 1e4]", [](std::mt19937_64& g) { return Uniform(g, -1e4, 1e4); }, kN},
      {"|x| log-uniform in [2^-40, 2^20 pi/2]", [](std::mt19937_64& g) { return LogUniform(g, -40.0, 20.65); }, kN},
      // Doubles next to multiples of pi/2, where the reduction cancels most.
      {"within 8 ulp of n pi/2, n < 2^20",
       [](std::mt19937_64& g)
       {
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
      {"velocity curve, data2 * 2^-7 for every data2", [i = 0](std::mt19937_64&) mutable { return (i++) * 0.0078125; },
       128},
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

// The parameter shapes and their reciprocals over the whole of [0, 1], where
// the long double reference holds, and the largest exponents where it does
// not, against values computed to 300 bits.
TEST_F(EngineMathAccuracy, PowerWithinOneUlp)
{
  for (double y : {0.001, 0.025, 0.1, 0.5, 1.0, 2.0, 10.0, 40.0, 1000.0, 1.25, 0.3, 7.0})
  {
    // x log-uniform in [exp(-8 / y), 1] (or from the smallest double on).
    const double lowest = std::max(-1074.0, -8.0 / y / 0.6931471805599453);
    std::mt19937_64 rng(static_cast<uint64_t>(y * 1000));
    Worst worst;
    for (int i = 0; i < (1 << 17); ++i)
    {
      const double x = std::exp2(Uniform(rng, lowest, 0.0));
      const double error = UlpError(EngineMath::Power(x, y), ReferencePower(x, y));
      if (!(error <= worst.error))
        worst = {error, x};
    }
    std::printf("x^%-6g x in [2^%.4g, 1]%*s max %.4f ulp at %.17g\n", y, lowest, 12, "", worst.error, worst.at);
    EXPECT_LT(worst.error, 1.0) << y << " at " << worst.at;
  }
  struct Case
  {
    double x, y;
    Ld expected;
  };
  const Case cases[] = {
      {0x1.67750e5b3f889p-1, 0x1.f400000000000p+9, 0xcc8fd43e389e1272p-574L},
      {0x1.bcc298d41f32dp-1, 0x1.f400000000000p+9, 0xec2c5b980bb7f8a6p-267L},
      {0x1.6191456cd3b3ep-1, 0x1.f400000000000p+9, 0xe5663a811280ede2p-598L},
      {0x1.6ba0de5308b63p-1, 0x1.f400000000000p+9, 0x9fe6ced51d796566p-557L},
      {0x1.5ab18e0aa06cap-1, 0x1.f400000000000p+9, 0xb7337cc408bb6815p-626L},
      {0x1.43da8006d6d6bp-1, 0x1.f400000000000p+9, 0x92c9e81b3f8aff02p-724L},
      {0x1.db0fbb4f1619bp-1, 0x1.f400000000000p+9, 0xfaca3ceaaf4c2488p-172L},
      {0x1.3f671998356bbp-1, 0x1.f400000000000p+9, 0x966b87b596c6919ap-744L},
      {0x1.9046cf337e97ep-1, 0x1.f400000000000p+9, 0xe746667aa81eaf67p-419L},
      {0x1.fbee84ce0974dp-2, 0x1.f400000000000p+9, 0xb3dc9c548365975ap-1075L},
      {0x1.278cfd8f670f5p-1, 0x1.f400000000000p+9, 0x997e910816745e82p-856L},
      {0x1.406ac5345cf67p-1, 0x1.f400000000000p+9, 0xdffa0e5dfebd123ap-740L},
      {0x1.d7b97f82b50bep-7, 0x1.4000000000000p+5, 0x9a8fdba3cc76a26dp-308L},
      {0x1.4791482a97470p-3, 0x1.4000000000000p+5, 0x95b366376edbbd83p-169L},
      {0x1.7997ecc037f18p-2, 0x1.4000000000000p+5, 0xac28b6afefc3bfe4p-121L},
      {0x1.5fb46694eeb41p-21, 0x1.4000000000000p+5, 0xa0c470a565d87534p-885L},
      {0x1.de206aea053c4p-7, 0x1.4000000000000p+5, 0x8482940116b36fd7p-307L},
      {0x1.37985818932dfp-5, 0x1.4000000000000p+5, 0xa225571991566a5ep-252L},
      {0x1.ab6f3a0a02bbep-4, 0x1.4000000000000p+5, 0xbfa810a27148dfa4p-194L},
      {0x1.d63e6fd30c334p-26, 0x1.4000000000000p+5, 0x884c2d5be7e37db9p-1068L},
      {0x1.b0651895e6d4cp-5, 0x1.4000000000000p+5, 0x98081ffc2ee23934p-233L},
      {0x1.93c9d0b35675fp-20, 0x1.4000000000000p+5, 0x9d645574e30b7cfbp-837L},
      {0x1.396fc7b231a29p-25, 0x1.4000000000000p+5, 0xcd3ea5747115ffebp-1052L},
      {0x1.9e766e37e0fccp-22, 0x1.4000000000000p+5, 0xdf77eaa30044b817p-916L},
      {0x1.513ddac69aacep-77, 0x1.4000000000000p+3, 0xfbd81ef0ce4643a0p-830L},
      {0x1.9b37c276a47d4p-34, 0x1.4000000000000p+3, 0xe4be6fe74f2a3105p-397L},
      {0x1.3e0ec511efa8cp-89, 0x1.4000000000000p+3, 0x8c35cb291fe94f2ep-950L},
      {0x1.b7b4caa56a65ep-77, 0x1.4000000000000p+3, 0xdf794411ea272636p-826L},
      {0x1.00dfc7f480200p-87, 0x1.4000000000000p+3, 0x8470417a3b4dc5bbp-933L},
      {0x1.27c17886e1624p-12, 0x1.4000000000000p+3, 0x878b6b005e50d532p-181L},
      {0x1.1fbfc1af815c1p-65, 0x1.4000000000000p+3, 0xce0652d1d3045af4p-712L},
      {0x1.a2c41610730b3p-59, 0x1.4000000000000p+3, 0x892ff69021c5819ep-646L},
      {0x1.5d07f838785c5p-2, 0x1.4000000000000p+3, 0xb18dfbbb902a9128p-79L},
      {0x1.9f4558b5ae8f2p-3, 0x1.4000000000000p+3, 0xfc50f3ffbffab814p-87L},
      {0x1.0068a330d8f3cp-52, 0x1.4000000000000p+3, 0x820ef6608bca7054p-583L},
      {0x1.713ebdd9a552dp-59, 0x1.4000000000000p+3, 0x9be2db768478e347p-648L},
      {0x1.027d02d0d5c19p-1022, 0x1.999999999999ap-4, 0xdf139d9c542e7582p-166L},
      {0x1.18d56cc2720f0p-349, 0x1.999999999999ap-4, 0x8a768a6fdd860bf3p-98L},
      {0x1.1b567ac178c00p-132, 0x1.999999999999ap-4, 0xe122373edffdd811p-77L},
      {0x1.2940e9321d73fp-777, 0x1.999999999999ap-4, 0x9ff568d3e06ebf72p-141L},
      {0x1.f2f7829b6e4bcp-1, 0x1.0c01d9cfeec8bp+9, 0x8577436143146aefp-83L},
      {0x1.fa754b63f1978p-14, 0x1.0f09644c79faap+6, 0x86136494e29d49ffp-945L},
      {0x1.3acc74c6056f2p-781, 0x1.10ca6c08997b0p+0, 0x88876c3d8605fe1dp-895L},
      {0x1.13d3efe2b084ep-19, 0x1.85c4653a883b6p+5, 0xbaf40157e79516fbp-984L},
      {0x1.e4d80a0d22c07p-39, 0x1.8edd1c8a88ef9p+3, 0xa5584c2c8c3e6955p-538L},
      {0x1.3a3b7b4ae2a1fp-67, 0x1.b68cc03338048p+3, 0xe4e9716ca2e8045fp-978L},
      {0x1.6995d9f56a654p-935, 0x1.19ea50b07073cp-2, 0xd376b376ebf4778bp-321L},
  };
  double worst = 0.0;
  for (const Case& c : cases)
  {
    const double error = UlpError(EngineMath::Power(c.x, c.y), c.expected);
    worst = std::max(worst, error);
    EXPECT_LT(error, 1.0) << std::hexfloat << c.x << " ^ " << c.y;
  }
  std::printf("x^y with y ln x in [-708, -8]%*s max %.4f ulp\n", 13, "", worst);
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
    ::testing::Values(
        Special{"SineOfZero", Sine, 0.0, 0.0}, Special{"SineOfTiny", Sine, 1e-300, 1e-300},
        // From 2^50 on there is no phase left to speak of.
        Special{"SineOfTwoTo50", Sine, 0x1p50, 0.0}, Special{"SineOfHuge", Sine, -1e300, 0.0},
        Special{"SineOfMaximum", Sine, DBL_MAX, 0.0}, Special{"SineOfInfinity", Sine, INFINITY, NAN},
        Special{"SineOfNaN", Sine, NAN, NAN},
        // No bend, note 69 and zero tuning are exact.
        Special{"SemitonePowerOfZero", SemitonePower, 0.0, 1.0}, Special{"SemitonePowerOfNaN", SemitonePower, NAN, NAN},
        Special{"SemitonePowerOverflows", SemitonePower, 13000.0, INFINITY},
        Special{"SemitonePowerUnderflows", SemitonePower, -13000.0, 0.0},
        Special{"SemitonePowerOfHuge", SemitonePower, 1e300, INFINITY},
        // Velocity 0 must stay exactly 0: it means note-off.
        Special{"PowFiveQuartersOfZero", PowFiveQuarters, 0.0, 0.0},
        Special{"PowFiveQuartersOfOne", PowFiveQuarters, 1.0, 1.0},
        Special{"PowFiveQuartersOfSixteen", PowFiveQuarters, 16.0, 32.0},
        Special{"PowFiveQuartersOfNegative", PowFiveQuarters, -1.0, NAN},
        // Linear and square-law shapes keep their values exactly.
        Special{"PowerOneIsIdentity", [](double x) { return EngineMath::Power(x, 1.0); }, 0.30000000000000004,
                0.30000000000000004},
        Special{"PowerTwoIsTheSquare", [](double x) { return EngineMath::Power(x, 2.0); }, 0.1, 0.1 * 0.1},
        Special{"PowerHalfIsTheRoot", [](double x) { return EngineMath::Power(x, 0.5); }, 0.3, std::sqrt(0.3)},
        Special{"PowerOfOne", [](double y) { return EngineMath::Power(1.0, y); }, 1000.0, 1.0},
        Special{"PowerZero", [](double x) { return EngineMath::Power(x, 0.0); }, 0.25, 1.0},
        Special{"PowerOfZero", [](double y) { return EngineMath::Power(0.0, y); }, 0.001, 0.0},
        Special{"PowerOfZeroNegative", [](double y) { return EngineMath::Power(0.0, y); }, -2.5, INFINITY},
        Special{"PowerOfZeroToZero", [](double y) { return EngineMath::Power(0.0, y); }, 0.0, 1.0},
        Special{"PowerOfSubnormal", [](double x) { return EngineMath::Power(x, 0.5 * 0.5); }, 0x1p-1072, 0x1p-268},
        Special{"PowerUnderflows", [](double x) { return EngineMath::Power(x, 1000.0); }, 0.25, 0.0},
        Special{"PowerOfHugeExponent", [](double x) { return EngineMath::Power(x, 1e300); }, 0.999, 0.0},
        Special{"PowerOfInfinity", [](double y) { return EngineMath::Power(double(INFINITY), y); }, 0.1, INFINITY},
        Special{"PowerOfNegative", [](double x) { return EngineMath::Power(x, 0.1); }, -0.5, NAN},
        Special{"PowerOfNaN", [](double x) { return EngineMath::Power(x, 40.0); }, NAN, NAN},
        Special{"PowerToNaN", [](double x) { return EngineMath::Power(x, double(NAN)); }, 0.5, NAN}),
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
      {[](double x) { return EngineMath::Power(x, 0.025); }, 0.5, 0x1.f73442f12c8b1p-1},
      {[](double x) { return EngineMath::Power(x, 1000.0); }, 0.99757756366784811, 0x1.6a453b2c4a5f1p-4},
  };
  for (const Pinned& p : pinned)
    EXPECT_EQ(p.f(p.x), p.bits) << std::hexfloat << p.x;
}

} // namespace
