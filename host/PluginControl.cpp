/*
 * Turns program and parameter choices given as text into indexes and normalized values, applies
 * them to a loaded plug-in and prints its lists of both. A choice is tried as an index first and
 * as a name second, so digits within range are never looked up as a name. Program names come from
 * the dispatcher and give way to those in the bank chunk only when that chunk parses to its last
 * byte and agrees with them.
 */
#include "PluginControl.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "HostError.h"
#include "NumberText.h"
#include "PluginHost.h"

namespace
{

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) {
                      // tolower is undefined for negative values other than EOF, and a plain char
                      // from a non-ASCII name can be negative, hence the casts.
                      return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
                    });
}

// A whole decimal number without sign or spaces, within limit.
std::optional<int32_t> ParseIndex(const std::string& text, int32_t limit)
{
  // Nine digits end at 999999999, which fits int32_t and long, so strtol cannot overflow. Leading
  // zeros are accepted: "007" is 7.
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  // Out of range is an empty result, not an error, so that the caller can still try the text as a
  // name: with 128 programs, "2000" may be what one is called.
  if (v >= limit)
    return std::nullopt;
  return static_cast<int32_t>(v);
}

// Two passes let an exact match win over an earlier one that differs in case: among "init" and
// "Init", the text "Init" gives 1. Of equal names the first is taken.
std::optional<int32_t> FindName(const std::vector<std::string>& names, const std::string& wanted)
{
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == wanted)
      return static_cast<int32_t>(i);
  for (size_t i = 0; i < names.size(); ++i)
    if (SameIgnoringCase(names[i], wanted))
      return static_cast<int32_t>(i);
  return std::nullopt;
}

// Built byte by byte, so neither the machine's byte order nor the alignment of p matters. The
// caller makes sure that 4 bytes are there.
uint32_t Little32(const uint8_t* p)
{
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr uint8_t kBankChunkMagic[4] = {0x74, 0x66, 0x66, 0x70};
constexpr uint32_t kBankChunkVersion = 0x00010000;

} // namespace

std::optional<double> ParseDecimal(const std::string& text)
{
  // from_chars takes no leading '+' or spaces and never reads the locale;
  // the digits are checked first, since it also reads "inf" and "nan".
  if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos || text[0] == '-' ||
      text[0] == '+')
    return std::nullopt;
  double v = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, v, std::chars_format::general);
  // Checking stop refuses text with a valid start only: for "1.2.3" from_chars stops after "1.2".
  if (error != std::errc() || stop != end || !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::optional<float> ParseNormalizedValue(const std::string& text)
{
  const std::optional<double> v = ParseDecimal(text);
  // The range is checked as a double, before narrowing could turn 1e-40 into a subnormal float.
  // Negative numbers need no test, since ParseDecimal refuses a leading minus.
  if (!v || *v > 1.0 || (*v != 0.0 && *v < static_cast<double>(std::numeric_limits<float>::min())))
    return std::nullopt;
  return static_cast<float>(*v);
}

std::optional<std::vector<std::string>> ParseBankChunkNames(const std::vector<uint8_t>& chunk, int32_t numPrograms,
                                                            int32_t numParams)
{
  const size_t size = chunk.size();
  if (size < 8 || std::memcmp(chunk.data(), kBankChunkMagic, 4) != 0 || Little32(chunk.data() + 4) != kBankChunkVersion)
    return std::nullopt;
  // Widened before it is multiplied, so a large count cannot overflow; a negative one counts as
  // zero.
  const uint64_t stateBytes = 8ull * static_cast<uint64_t>(std::max(numParams, 0));
  std::vector<std::string> names;
  uint64_t pos = 8;
  for (int32_t slot = 0; slot < numPrograms; ++slot)
  {
    // pos never exceeds size, so size - pos cannot wrap; the checks below rely on this as well.
    if (size - pos < 4)
      return std::nullopt;
    // Read as signed, so a length of 2^31 or more turns negative and is refused.
    const auto length = static_cast<int32_t>(Little32(chunk.data() + pos));
    pos += 4;
    if (length < 0 || static_cast<uint64_t>(length) >= size - pos) // the flag byte must follow
      return std::nullopt;
    names.emplace_back(reinterpret_cast<const char*>(chunk.data() + pos), static_cast<size_t>(length));
    pos += static_cast<uint64_t>(length);
    const uint8_t flag = chunk[pos++];
    if (flag != 0)
    {
      if (size - pos < stateBytes)
        return std::nullopt;
      pos += stateBytes;
    }
  }
  // Leftover bytes mean that the counts do not fit this chunk, so the names may have been read
  // from wrong places. One slot named "Init" with its flag set and 2 parameters takes exactly 8 +
  // 4 + 4 + 1 + 16 = 33 bytes.
  if (pos != size)
    return std::nullopt;
  return names;
}

std::vector<std::string> ProgramNames(HostedPlugin& plugin)
{
  const int32_t count = plugin.NumPrograms();
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    names.push_back(plugin.ProgramNameIndexed(i));

  if (count == 0)
    return names;
  const auto whole = ParseBankChunkNames(plugin.GetChunk(true), count, plugin.NumParams());
  if (!whole)
    return names;
  // A chunk that merely looks like the format must also agree with the
  // dispatcher: each bounded name is the start of the whole one.
  for (int32_t i = 0; i < count; ++i)
  {
    const std::string& bounded = names[static_cast<size_t>(i)];
    const std::string& full = (*whole)[static_cast<size_t>(i)];
    // Also fails when the full name is shorter than the bounded one. One mismatch drops all names
    // from the chunk, so the two sources are never mixed.
    if (full.compare(0, bounded.size(), bounded) != 0)
      return names;
  }
  return *whole;
}

int32_t ResolveProgram(HostedPlugin& plugin, const std::string& choice)
{
  if (plugin.NumPrograms() == 0)
    throw HostError("the plug-in has no programs");
  // The condition tests whether there is a result, not its value, so program 0 is accepted.
  if (const auto index = ParseIndex(choice, plugin.NumPrograms()))
    return *index;
  if (const auto index = FindName(ProgramNames(plugin), choice))
    return *index;
  throw HostError("no program " + choice + " (the plug-in has programs 0 to " +
                  std::to_string(plugin.NumPrograms() - 1) + ")");
}

ParameterSetting ResolveParameter(HostedPlugin& plugin, const std::string& choice)
{
  // Splitting at the last '=' lets a name contain one: "A=B=0.5" sets "A=B" to 0.5. An empty value
  // passes here and is refused by ParseNormalizedValue.
  const size_t eq = choice.rfind('=');
  if (eq == std::string::npos || eq == 0)
    throw HostError("--param " + choice + ": expected INDEX=VALUE or NAME=VALUE");
  const std::string key = choice.substr(0, eq);
  const std::string valueText = choice.substr(eq + 1);

  std::optional<int32_t> index = ParseIndex(key, plugin.NumParams());
  if (!index)
  {
    std::vector<std::string> names;
    for (int32_t i = 0; i < plugin.NumParams(); ++i)
      names.push_back(plugin.ParamName(i));
    index = FindName(names, key);
  }
  if (!index)
    throw HostError("--param " + choice + ": no parameter " + key);

  const std::optional<float> value = ParseNormalizedValue(valueText);
  if (!value)
    throw HostError("--param " + choice + ": the value must be a normalized number from 0 to 1, written in decimal");
  return {*index, *value};
}

void ApplyProgramAndParameters(HostedPlugin& plugin, const std::string& program, const std::vector<std::string>& params)
{
  // Resolve everything first, so a bad option changes nothing.
  std::optional<int32_t> programIndex;
  if (!program.empty())
    programIndex = ResolveProgram(plugin, program);
  std::vector<ParameterSetting> settings;
  for (const std::string& p : params)
    settings.push_back(ResolveParameter(plugin, p));

  // Has to come before the parameters, whose values a program change would replace.
  if (programIndex)
    plugin.SetProgram(*programIndex);
  // When two settings name the same parameter, the later one stays.
  for (const ParameterSetting& s : settings)
    plugin.SetParameter(s.index, s.value);
}

void PrintParameters(HostedPlugin& plugin, std::FILE* out)
{
  std::fprintf(out, "%d parameters:\n", plugin.NumParams());
  for (int32_t i = 0; i < plugin.NumParams(); ++i)
  {
    const std::string label = plugin.ParamLabel(i);
    const std::string display = plugin.ParamDisplay(i) + (label.empty() ? "" : " " + label);
    // The last column is the raw normalized value, in a form that ParseNormalizedValue can read
    // back. The widths are minimums, so long names push the columns right and are not cut.
    std::fprintf(out, "  %3d  %-42s %-18s %s\n", i, plugin.ParamName(i).c_str(), display.c_str(),
                 FixedText(static_cast<double>(plugin.GetParameter(i)), 6).c_str());
  }
}

void PrintPrograms(HostedPlugin& plugin, std::FILE* out)
{
  const std::vector<std::string> names = ProgramNames(plugin);
  std::fprintf(out, "%d programs (current %d):\n", plugin.NumPrograms(), plugin.CurrentProgram());
  for (size_t i = 0; i < names.size(); ++i)
    std::fprintf(out, "  %3zu  %s\n", i, names[i].c_str());
}
