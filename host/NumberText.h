#pragma once

#include <charconv>
#include <string>

// A number with a fixed count of decimals and a decimal point, whatever the C
// locale: a plug-in may switch the process's locale, and printf's decimal
// point with it.
inline std::string FixedText(double value, int decimals)
{
  char text[400]; // the longest double in fixed notation with the decimals asked here
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("?");
}
