#include "SystemScale.h"

#include <cstring>

namespace framework
{

namespace
{

// A decimal number with an optional fraction, read by hand so that the
// locale cannot change the decimal point; the rest of the line must be blank.
bool ReadNumber(const char* p, double& out)
{
  while (*p == ' ' || *p == '\t')
    ++p;
  double value = 0.0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9' && digits < 12; ++p, ++digits)
    value = value * 10.0 + (*p - '0');
  if (*p == '.')
  {
    double unit = 0.1;
    for (++p; *p >= '0' && *p <= '9'; ++p, unit /= 10.0, ++digits)
      value += (*p - '0') * unit;
  }
  while (*p == ' ' || *p == '\t' || *p == '\r')
    ++p;
  if (digits == 0 || (*p != '\0' && *p != '\n'))
    return false;
  out = value;
  return true;
}

} // namespace

double ScaleFromXResources(const char* resources)
{
  if (resources == nullptr)
    return 0.0;
  static const char kName[] = "Xft.dpi:";
  const size_t nameLength = sizeof kName - 1;
  // The database is one "name:\tvalue" line per resource; the last one wins.
  double scale = 0.0;
  for (const char* line = resources; *line != '\0';)
  {
    const char* end = std::strchr(line, '\n');
    if (std::strncmp(line, kName, nameLength) == 0)
    {
      double dpi = 0.0;
      if (ReadNumber(line + nameLength, dpi))
        scale = dpi >= 1.0 && dpi <= 9600.0 ? dpi / 96.0 : 0.0;
    }
    if (end == nullptr)
      break;
    line = end + 1;
  }
  return scale;
}

double ScaleFromGdkScale(const char* value)
{
  if (value == nullptr || *value == '\0')
    return 0.0;
  int n = 0;
  for (const char* p = value; *p != '\0'; ++p)
  {
    if (*p < '0' || *p > '9' || n > 16)
      return 0.0;
    n = n * 10 + (*p - '0');
  }
  return n >= 1 && n <= 16 ? static_cast<double>(n) : 0.0;
}

} // namespace framework
