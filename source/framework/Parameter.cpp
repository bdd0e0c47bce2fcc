#include "Parameter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/EngineMath.h"

void Parameter::Define(ParameterKind newKind, const char* newName, double newDefault, double newMinimum,
                       double newMaximum, double newStep, const char* newLabel, double newShape)
{
  if (kind == ParameterKind::kNone)
    kind = newKind;
  name = newName ? newName : "";
  label = newLabel ? newLabel : "";
  group.clear();
  value = defaultValue = newDefault;
  minimum = newMinimum;
  step = newStep;
  maximum = std::max(newMaximum, newMinimum + newStep);
  displayPrecision = 0;
  for (double s = newStep; displayPrecision < 6 && s != std::floor(s); s *= 10.0)
    ++displayPrecision;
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

double Parameter::ValueFromNormalized(double x) const
{
  double v = minimum + (maximum - minimum) * EngineMath::Power(x, shape);
  if (kind != ParameterKind::kDouble)
    v = std::floor(v / step + 0.5) * step;
  return std::min(v, maximum);
}

double Parameter::NormalizedFromValue(double v) const
{
  v = std::clamp(v, minimum, maximum);
  return EngineMath::Power((v - minimum) / (maximum - minimum), 1.0 / shape);
}

void Parameter::SetNormalized(double x)
{
  if (std::isnan(x))
    return;
  value = ValueFromNormalized(std::clamp(x, 0.0, 1.0));
}

void Parameter::SetClamped(double v)
{
  value = std::isfinite(v) ? std::clamp(v, minimum, maximum) : defaultValue;
}

std::string Parameter::DisplayText() const
{
  for (const auto& [textValue, text] : valueTexts)
    if (static_cast<double>(textValue) == value)
      return text;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", displayPrecision, value);
  return buffer;
}

bool Parameter::SetFromDisplayText(const char* text)
{
  if (!text)
    return false;
  for (const auto& [textValue, valueText] : valueTexts)
    if (valueText == text)
    {
      SetClamped(textValue);
      return true;
    }
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || !std::isfinite(v))
    return false;
  SetClamped(kind == ParameterKind::kDouble ? v : std::floor(v / step + 0.5) * step);
  return true;
}
