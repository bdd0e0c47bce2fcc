/*
 * Converts a parameter between its plain value, the host's 0..1 scale and text. The typed
 * definition methods all go through Define, which sets the range, step and shape that the later
 * conversions divide by or raise to. Values from the host pass through ValueFromNormalized, which
 * snaps all kinds but kDouble to whole steps, while SetClamped only limits them. Typed text is
 * matched against the value texts first and then parsed as a number.
 */
#include "Parameter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "dsp/EngineMath.h"

namespace framework
{

void Parameter::Define(ParameterKind newKind, const char* newName, double newDefault, double newMinimum,
                       double newMaximum, double newStep, const char* newLabel, double newShape)
{
  // The first kind given stays; defining again replaces the name, range and default but not the
  // kind.
  if (kind == ParameterKind::kNone)
    kind = newKind;
  name = newName ? newName : "";
  label = newLabel ? newLabel : "";
  group.clear();
  value = defaultValue = newDefault;
  minimum = newMinimum;
  step = newStep;
  // Keeps the range at least one step wide, so NormalizedFromValue does not divide by zero. An
  // enum with a single entry gets the range 0..1.
  maximum = std::max(newMaximum, newMinimum + newStep);
  displayPrecision = 0;
  // Counts the decimals needed to show one step, up to 6: 0.25 goes to 2.5 and then 25, giving 2,
  // while a whole step gives 0.
  for (double s = newStep; displayPrecision < 6 && s != std::floor(s); s *= 10.0)
    ++displayPrecision;
  // Zero keeps the current shape, since NormalizedFromValue needs 1 / shape.
  if (newShape != 0.0)
    shape = newShape;
}

void Parameter::DefineBoolParameter(const char* newName, bool newDefault)
{
  Define(ParameterKind::kBool, newName, newDefault ? 1.0 : 0.0, 0.0, 1.0, 1.0, "", 1.0);
}

void Parameter::DefineEnumParameter(const char* newName, int newDefault, int count)
{
  Define(ParameterKind::kEnum, newName, newDefault, 0.0, count - 1, 1.0, "", 1.0);
}

void Parameter::DefineIntParameter(const char* newName, int newDefault, int newMinimum, int newMaximum,
                                   const char* newLabel)
{
  Define(ParameterKind::kInt, newName, newDefault, newMinimum, newMaximum, 1.0, newLabel, 1.0);
}

void Parameter::DefineDoubleParameter(const char* newName, double newDefault, double newMinimum, double newMaximum,
                                      double newStep, const char* newLabel, double newShape)
{
  Define(ParameterKind::kDouble, newName, newDefault, newMinimum, newMaximum, newStep, newLabel, newShape);
}

void Parameter::AddValueText(int forValue, const char* text)
{
  valueTexts.emplace_back(forValue, text ? text : "");
}

namespace
{
// Power gives x itself for an exponent of 1, as most parameters have: a
// program's values reach the editor and the host without its logarithm.
double ShapedPower(double x, double exponent)
{
  return exponent == 1.0 ? x : EngineMath::Power(x, exponent);
}
} // namespace

double Parameter::ValueFromNormalized(double x) const
{
  double v = minimum + (maximum - minimum) * ShapedPower(x, shape);
  // Rounds to the nearest multiple of step, counted from 0 and not from minimum. For an int over
  // 0..10, x = 0.34 gives 3.4 and then 3.
  if (kind != ParameterKind::kDouble)
    v = std::floor(v / step + 0.5) * step;
  return std::min(v, maximum);
}

double Parameter::NormalizedFromValue(double v) const
{
  v = std::clamp(v, minimum, maximum);
  // Undoes the curve with the inverse exponent. With range 0..100 and shape 2, x = 0.5 gives 25,
  // and 25 gives 0.25 ^ 0.5 = 0.5 again.
  return ShapedPower((v - minimum) / (maximum - minimum), 1.0 / shape);
}

void Parameter::SetNormalized(double x)
{
  // std::clamp would let a NaN through, so it is caught first; infinities end at 0 or 1.
  if (std::isnan(x))
    return;
  value = ValueFromNormalized(std::clamp(x, 0.0, 1.0));
}

void Parameter::SetClamped(double v)
{
  value = ClampedValue(v);
}

double Parameter::ClampedValue(double v) const
{
  return std::isfinite(v) ? std::clamp(v, minimum, maximum) : defaultValue;
}

std::string Parameter::DisplayText() const
{
  // The comparison is exact, so a fractional value such as 2.5 matches no text, and the first of
  // two texts for one value wins.
  for (const auto& [textValue, text] : valueTexts)
    if (static_cast<double>(textValue) == value)
      return text;
  // Formatted without the C locale, which a host may have changed: the
  // decimal mark is always a point.
  char buffer[400];
  // The longest double has 309 digits before the point, so with sign, point and 6 decimals it fits
  // the buffer. to_chars writes no terminator; end marks the length.
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, displayPrecision);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

namespace
{

bool IsBlank(char c)
{
  return c == ' ' || c == '\t';
}

// A decimal number, the whole text but for blanks around it, read without
// the C locale: a point or a comma as the decimal mark, an optional sign, an
// exponent; no hexadecimal, no infinities, nothing after the number.
bool ParseDecimal(std::string_view text, double& result)
{
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  std::string number(text);
  // from_chars does not accept a leading plus.
  if (!number.empty() && number.front() == '+')
    number.erase(0, 1);
  // A comma counts as the decimal mark only when there is no point: "1,5" reads as 1.5, but
  // "1,234.5" keeps its comma and is refused below.
  if (const size_t comma = number.find(','); comma != std::string::npos && number.find('.') == std::string::npos)
    number[comma] = '.';
  double v = 0.0;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), v, std::chars_format::general);
  // from_chars stops quietly at the first character it cannot use and accepts "inf" and "nan",
  // hence the end and finiteness tests.
  if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(v))
    return false;
  result = v;
  return true;
}

} // namespace

bool Parameter::SetFromDisplayText(const char* text)
{
  if (!text)
    return false;
  // Texts must match exactly, including case and blanks. They come before numbers, so a text that
  // looks like a number sets the value it stands for.
  for (const auto& [textValue, valueText] : valueTexts)
    if (valueText == text)
    {
      SetClamped(textValue);
      return true;
    }
  double v = 0.0;
  if (!ParseDecimal(text, v))
    return false;
  // Rounding comes before clamping, so the result cannot leave the range: 2.6 typed for an int
  // becomes 3.
  SetClamped(kind == ParameterKind::kDouble ? v : std::floor(v / step + 0.5) * step);
  return true;
}

} // namespace framework
