#include <CLI/CLI.hpp>

#include <optional>
#include <sstream>
#include <string>

#include "Commands.h"
#include "HostPlatform.h"
#include "PluginControl.h"

GlobalOptions& Globals()
{
  static GlobalOptions options;
  return options;
}

std::string PluginPathFromOptions()
{
  if (!Globals().pluginPath.empty())
    return Globals().pluginPath;

  // The build puts the plug-in beside the host, so the default needs no install.
  return JoinPath(ExecutableDirectory(), kDefaultPluginFile);
}

CLI::Validator FiniteRange(double min, double max)
{
  std::ostringstream low, high;
  low << min;
  high << max;
  const std::string from = low.str(), to = high.str();
  // CLI::Range compares, and every comparison with NaN is false.
  return CLI::Validator(
      [min, max, from, to](std::string& input) -> std::string
      {
        // Decimal only and the same in every locale, as --param.
        const std::optional<double> v = ParseDecimal(input);
        if (!v || *v < min || *v > max)
          return "value " + input + " is not a number from " + from + " to " + to;
        return {};
      },
      "FINITE in [" + from + " - " + to + "]");
}

void AddRateAndBlockOptions(CLI::App& cmd, int& rate, int& block)
{
  cmd.add_option("--rate", rate, "Sample rate in Hz")->check(CLI::Range(8000, 384000))->capture_default_str();
  cmd.add_option("--block", block, "Block size in frames")->check(CLI::Range(1, 16384))->capture_default_str();
}

void AddProgramAndParamOptions(CLI::App& cmd, std::string& program, std::vector<std::string>& params,
                               const std::string& programHelp, const std::string& paramHelp)
{
  cmd.add_option("--program", program, programHelp);
  cmd.add_option("--param", params, paramHelp)->allow_extra_args(false);
}
