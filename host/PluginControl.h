#pragma once

// Programs and parameters of a loaded plug-in as the commands see them:
// whole program names, --program and --param resolution, and the listing that
// info and load print.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class HostedPlugin;

// The names of all programs, whole. The dispatcher bounds a name to 24 bytes;
// when the plug-in's bank chunk is in the Orbisyn bank format (and agrees with
// those names) the full names are taken from it.
std::vector<std::string> ProgramNames(HostedPlugin& plugin);

// Full slot names from an Orbisyn bank chunk, or nothing when the bytes are not
// exactly one: the header, then per slot a name length, the name, a flag byte
// and 8 bytes per parameter for a set flag, ending with the last slot.
std::optional<std::vector<std::string>> ParseBankChunkNames(const std::vector<uint8_t>& chunk, int32_t numPrograms,
                                                            int32_t numParams);

// "--program 5" or "--program 'Init'": an index, else a name matched exactly,
// then ignoring case. Throws HostError.
int32_t ResolveProgram(HostedPlugin& plugin, const std::string& choice);

struct ParameterSetting
{
  int32_t index;
  float value;
};

// A number written in decimal ("0.25", "1", ".5", "2.5e-1"), read the same
// whatever the C locale is; nothing for any other text: a sign, spaces,
// hexadecimal, inf or nan, or a value out of a double's range.
std::optional<double> ParseDecimal(const std::string& text);

// A parameter value as the plug-in gets it, a float in 0..1: 0, or a number
// of at least the smallest normal float, so that no subnormal value reaches
// the plug-in.
std::optional<float> ParseNormalizedValue(const std::string& text);

// "--param 13=0.5" or "--param 'Filter cutoff=0.5'": the text before the last
// '=' is an index or a name (exact, then ignoring case); the value is
// normalized (ParseNormalizedValue). Throws HostError.
ParameterSetting ResolveParameter(HostedPlugin& plugin, const std::string& choice);

// --program first (it replaces all values), then every --param in order.
void ApplyProgramAndParameters(HostedPlugin& plugin, const std::string& program,
                               const std::vector<std::string>& params);

void PrintParameters(HostedPlugin& plugin, std::FILE* out);
void PrintPrograms(HostedPlugin& plugin, std::FILE* out);
