#pragma once

#include <string>
#include <utility>
#include <vector>

namespace framework
{

enum class ParameterKind
{
  kNone,
  kBool,
  kInt,
  kEnum,
  kDouble,
};

// The framework's record of one parameter: its plain value in its own range,
// how that range maps onto the host's normalized 0..1, and how it is shown.
// Written at definition time and by the framework's setters (under pluginLock).
struct Parameter
{
  ParameterKind kind = ParameterKind::kNone;
  double value = 0.0;
  double minimum = 0.0;
  double maximum = 1.0;
  double step = 1.0;
  double shape = 1.0;
  double defaultValue = 0.0;
  int displayPrecision = 0;
  std::string name;
  std::string label;
  std::string group;
  std::vector<std::pair<int, std::string>> valueTexts;

  void DefineBoolParameter(const char* name, bool defaultValue);
  void DefineEnumParameter(const char* name, int defaultValue, int count);
  void DefineIntParameter(const char* name, int defaultValue, int minimum, int maximum, const char* label = "");
  void DefineDoubleParameter(const char* name, double defaultValue, double minimum, double maximum, double step,
                             const char* label = "", double shape = 1.0);
  void AddValueText(int value, const char* text);

  // Plain value for a normalized x (x is expected in 0..1).
  double ValueFromNormalized(double x) const;
  // Normalized value for a plain v, which is clamped into the range first.
  double NormalizedFromValue(double v) const;
  double Normalized() const { return NormalizedFromValue(value); }

  // From the host or the editor: x is clamped to 0..1; a NaN leaves the value as it was.
  void SetNormalized(double x);
  // From a preset or a state: clamped into the range, never rounded; a NaN or
  // infinity is replaced by the default.
  void SetClamped(double v);
  // The value SetClamped stores for v.
  double ClampedValue(double v) const;

  // The text shown for the current value: a value text where one is defined,
  // else the number at the display precision.
  std::string DisplayText() const;
  // Parses a number typed by the user (in plain units) and sets it; false when
  // the text is not a number.
  bool SetFromDisplayText(const char* text);

private:
  void Define(ParameterKind kind, const char* name, double defaultValue, double minimum, double maximum, double step,
              const char* label, double shape);
};

} // namespace framework
