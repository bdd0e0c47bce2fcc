// The parameter table and the mapping between plain and normalized values.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "Orbisyn.h"
#include "TestSupport.h"

using namespace framework;

namespace
{

// Checks the parameter definitions and the ways a value gets in and out: normalized numbers from
// the host, typed text and display text. A normalized number is raised to the parameter's shape
// exponent, scaled into its range and, for kinds other than double, rounded; the inverse clamps
// first. Tests of the table and the mapping construct the plug-in with a null host, while those
// that send values through the plug-in use a prepared one, where an accepted change also reaches
// the working values.
struct NormalizedCase
{
  int id;
  double normalized;
  double expected;
};

class ValueFromNormalized : public ::testing::TestWithParam<NormalizedCase>
{
};

TEST_P(ValueFromNormalized, MapsThroughTheShapeAndRoundsNonDoubles)
{
  Orbisyn plug(nullptr);
  const NormalizedCase c = GetParam();
  EXPECT_DOUBLE_EQ(plug.ParameterAt(c.id)->ValueFromNormalized(c.normalized), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValueFromNormalized,
    ::testing::Values(NormalizedCase{kOsc1Coarse, 0.26, -12.0}, NormalizedCase{kOsc1Coarse, 0.5, 0.0},
                      NormalizedCase{kOsc1Split, 0.3, -0.025 + 0.05 * 0.3}, // never rounded to its step
                      NormalizedCase{kVolEnvA, 0.5, 0.5 + (1000 - 0.5) * std::pow(0.5, 0.025)},
                      NormalizedCase{kVibratoFrequency, 0.5, 0.1 + (10 - 0.1) * std::pow(0.5, 2)},
                      NormalizedCase{kFilterCutoff, 0.5, 20 + (8000 - 20) * 0.5},
                      NormalizedCase{kGlideSpeed, 0.5, 1 + (1000 - 1) * std::pow(0.5, 0.1)},
                      NormalizedCase{kVibratoDelay, 0.5, 0.1 + (1000 - 0.1) * std::pow(0.5, 0.001)},
                      NormalizedCase{kOsc1Wave, 1.0, 5.0}, NormalizedCase{kFmMode, 0.74, 1.0},
                      NormalizedCase{kFilterEnabled, 0.49, 0.0}, NormalizedCase{kFilterEnabled, 0.5, 1.0}),
    [](const ::testing::TestParamInfo<NormalizedCase>& info)
    { return "Parameter" + std::to_string(info.param.id) + "Case" + std::to_string(info.index); });

TEST(NormalizedFromValue, ClampsBeforeConverting)
{
  Orbisyn plug(nullptr);
  const Parameter* attack = plug.ParameterAt(kVolEnvA);
  EXPECT_DOUBLE_EQ(attack->NormalizedFromValue(1000), 1.0);
  // Unclamped, 2000 would be (2000 - 0.5) / 999.5, about 2.0005 of the range, and the result would
  // leave 0 to 1.
  EXPECT_DOUBLE_EQ(attack->NormalizedFromValue(2000), 1.0);
  EXPECT_DOUBLE_EQ(attack->NormalizedFromValue(-5), 0.0);
  const Parameter* cutoff = plug.ParameterAt(kFilterCutoff);
  // The round trip divides by the range and multiplies by it again, so it is compared with a
  // tolerance and not bit for bit.
  EXPECT_NEAR(cutoff->ValueFromNormalized(cutoff->NormalizedFromValue(1234.5)), 1234.5, 1e-9);
}

TEST(ParameterTable, DefinitionsFollowTheCommonRules)
{
  Orbisyn plug(nullptr);
  for (int i = 0; i < kNumParameters; ++i)
  {
    const Parameter* p = plug.ParameterAt(i);
    // Adds the parameter's name to a failure, since the loop index alone says little.
    SCOPED_TRACE(p->name);
    EXPECT_EQ(p->value, p->defaultValue);
    EXPECT_TRUE(p->group.empty());
    EXPECT_EQ(p->displayPrecision, p->kind == ParameterKind::kDouble ? 2 : 0);
    // At least one step must fit in the range; with a width of zero the inverse mapping would have
    // nothing to divide by.
    EXPECT_GE(p->maximum, p->minimum + p->step);
  }
  EXPECT_EQ(plug.ParameterAt(kModEnvV)->name, "Modulation envelope velocity sensitivity");
  EXPECT_EQ(plug.ParameterAt(kVibratoCutoff)->label, "");
  EXPECT_EQ(plug.ParameterAt(kModEnvCutoff)->label, "hz");
  EXPECT_EQ(plug.ParameterAt(kOsc2Coarse)->label, "semitones");
  EXPECT_EQ(plug.ParameterAt(kVoiceMode)->defaultValue, 2.0);
}

TEST(ParameterTable, DisplayTextsUseValueTextsAndThePrecision)
{
  Orbisyn plug(nullptr);
  EXPECT_EQ(plug.ParameterAt(kFilterEnabled)->DisplayText(), "off");
  plug.ParameterAt(kFilterEnabled)->SetClamped(1);
  EXPECT_EQ(plug.ParameterAt(kFilterEnabled)->DisplayText(), "on");
  EXPECT_EQ(plug.ParameterAt(kFilterCutoff)->DisplayText(), "8000.00");
  EXPECT_EQ(plug.ParameterAt(kOsc1Split)->DisplayText(), "0.00");
  EXPECT_EQ(plug.ParameterAt(kOsc1Coarse)->DisplayText(), "0");
}

TEST(ParameterTable, WorkingValuesBeforeTheHostOpensThePlugIn)
{
  Orbisyn plug(nullptr);
  EXPECT_EQ(plug.ParamValues()[kOscMix], 0.0);
  EXPECT_EQ(plug.ParamValues()[kFilterCutoff], 8000.0);
  // There is no sample rate to derive a time step from until the plug-in is prepared.
  EXPECT_EQ(plug.TimeStep(), 0.0);
}

TEST(ParameterFromHost, ClampsOutOfRangeAndIgnoresNaN)
{
  auto plug = test::MakePreparedPlugin();
  plug->SetParameterFromHost(kMasterVolume, 7.0);
  EXPECT_EQ(plug->ParameterAt(kMasterVolume)->value, 0.5);
  plug->SetParameterFromHost(kMasterVolume, -3.0);
  EXPECT_EQ(plug->ParameterAt(kMasterVolume)->value, 0.0);
  plug->SetParameterFromHost(kMasterVolume, 0.5);
  // NaN compares false with both limits, so clamping by comparison would let it through; it has to
  // be turned away separately. The 0.25 from the call before, half of the maximum 0.5, must
  // survive in both the parameter and the working value.
  plug->SetParameterFromHost(kMasterVolume, std::nan(""));
  EXPECT_EQ(plug->ParameterAt(kMasterVolume)->value, 0.25);
  EXPECT_EQ(plug->ParamValues()[kMasterVolume], 0.25);
  // Valid ids run from 0 to kNumParameters - 1, so these two are the nearest ones outside the
  // table on either side.
  plug->SetParameterFromHost(kNumParameters, 0.5); // out of range: ignored
  plug->SetParameterFromHost(-1, 0.5);
}

TEST(ParameterFromText, ParsesNumbersAndValueTexts)
{
  auto plug = test::MakePreparedPlugin();
  EXPECT_TRUE(plug->SetParameterFromText(kFilterCutoff, "1234.5"));
  EXPECT_EQ(plug->ParameterAt(kFilterCutoff)->value, 1234.5);
  EXPECT_TRUE(plug->SetParameterFromText(kFilterEnabled, "on"));
  EXPECT_EQ(plug->ParameterAt(kFilterEnabled)->value, 1.0);
  // A number outside the range still counts as accepted: it is clamped to the maximum of 24 and
  // the call returns true.
  EXPECT_TRUE(plug->SetParameterFromText(kOsc1Coarse, "99"));
  EXPECT_EQ(plug->ParameterAt(kOsc1Coarse)->value, 24.0);
  EXPECT_FALSE(plug->SetParameterFromText(kFilterCutoff, "loud"));
  // Common number parsers read "nan" as a valid number, so it needs its own refusal.
  EXPECT_FALSE(plug->SetParameterFromText(kFilterCutoff, "nan"));
  EXPECT_EQ(plug->ParameterAt(kFilterCutoff)->value, 1234.5);
}

// What a typed number may look like: a point or a comma as the decimal mark,
// blanks around it; nothing after it, no hexadecimal, nothing infinite.
TEST(ParameterFromText, AcceptsPlainDecimalsOnly)
{
  struct Case
  {
    const char* text;
    bool accepted;
    double value; // of the filter cutoff, when accepted
  };
  // "-5" parses and is then clamped to the cutoff's minimum of 20. "1,000.5" fails because the
  // comma is already taken as the decimal mark, which leaves a second mark behind it. "1e400" is
  // beyond the range of a double.
  const Case cases[] = {
      {"1234.5", true, 1234.5}, {"1234,5", true, 1234.5}, {" 250 ", true, 250.0}, {"+300", true, 300.0},
      {"2.5e3", true, 2500.0},  {"-5", true, 20.0},       {"0.25x", false, 0.0},  {"12 Hz", false, 0.0},
      {"0x10", false, 0.0},     {"inf", false, 0.0},      {"1e400", false, 0.0},  {"1,000.5", false, 0.0},
      {"", false, 0.0},         {"++1", false, 0.0},      {"1.2.3", false, 0.0},  {",", false, 0.0},
  };
  auto plug = test::MakePreparedPlugin();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    // Puts the cutoff back to 20 + 7980 * 0.5 = 4010 before each text, a value no accepted case
    // produces, so that a refused text can be seen to change nothing.
    plug->SetParameterFromHost(kFilterCutoff, 0.5);
    const double before = plug->ParameterAt(kFilterCutoff)->value;
    EXPECT_EQ(plug->SetParameterFromText(kFilterCutoff, c.text), c.accepted);
    EXPECT_EQ(plug->ParameterAt(kFilterCutoff)->value, c.accepted ? c.value : before);
  }
}

// A host may switch the process to a locale whose decimal mark is a comma;
// the display and the typed numbers stay the same.
TEST(ParameterFromText, DisplayAndParsingIgnoreTheProcessLocale)
{
  // Copied into a string because a later setlocale call may overwrite the text its returned
  // pointer refers to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  const char* german = nullptr;
  // setlocale returns null and changes nothing for a name that is not installed, so the first
  // success is the locale in force. Any locale with a decimal comma will do, hence the French one
  // in the list.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"})
    if (std::setlocale(LC_ALL, name) != nullptr)
    {
      german = name;
      break;
    }
  if (german == nullptr)
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  // With a point as the decimal mark the checks below would pass without proving anything.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  auto plug = test::MakePreparedPlugin();
  EXPECT_TRUE(plug->SetParameterFromText(kMasterVolume, "0.25"));
  EXPECT_EQ(plug->ParameterAt(kMasterVolume)->value, 0.25);
  EXPECT_EQ(plug->ParameterAt(kMasterVolume)->DisplayText(), "0.25");
  EXPECT_TRUE(plug->SetParameterFromText(kMasterVolume, "0,5"));
  EXPECT_EQ(plug->ParameterAt(kMasterVolume)->DisplayText(), "0.50");
  // The locale belongs to the whole process, so leaving it switched would affect the tests that
  // run afterwards.
  std::setlocale(LC_ALL, before.c_str());
}

} // namespace
