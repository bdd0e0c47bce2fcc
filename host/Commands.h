#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace CLI
{
class App;
class Validator;
} // namespace CLI

// Options that every subcommand shares; set by main() before a subcommand runs.
struct GlobalOptions
{
  std::string pluginPath; // empty: the plug-in beside the executable
};

GlobalOptions& Globals();

// The plug-in to load: --plugin, or Orbisyn.so (Orbisyn.dll) in the executable's folder.
std::string PluginPathFromOptions();

// What the commands run the plug-in at, unless --rate and --block say otherwise.
constexpr int kDefaultSampleRate = 44100;
constexpr int kDefaultBlockSize = 512;
// Far beyond any editor; an editor reporting more is not believed.
constexpr int32_t kMaxEditorSide = 16384;

// A number from min to max, both included; NaN and infinities are refused.
CLI::Validator FiniteRange(double min, double max);

// --rate and --block, range-checked, their defaults shown in the help.
void AddRateAndBlockOptions(CLI::App& cmd, int& rate, int& block);

// --program, and --param that takes one value per occurrence, so that a
// positional after it stays positional.
void AddProgramAndParamOptions(
    CLI::App& cmd, std::string& program, std::vector<std::string>& params,
    const std::string& programHelp = "Select a program first (index or name)",
    const std::string& paramHelp = "Set a parameter: INDEX=VALUE or NAME=VALUE (normalized 0..1)");

// Each subcommand lives in its own file and registers itself here.
void AddInfoCommand(CLI::App& app);
void AddRenderCommand(CLI::App& app);
void AddBenchCommand(CLI::App& app);
void AddSaveCommand(CLI::App& app);
void AddLoadCommand(CLI::App& app);
void AddEditCommand(CLI::App& app);
void AddSnapshotCommand(CLI::App& app);
void AddValidateCommand(CLI::App& app);
