#pragma once

#include <string>

namespace CLI
{
class App;
}

// Options that every subcommand shares; set by main() before a subcommand runs.
struct GlobalOptions
{
  std::string pluginPath; // empty: Orbisyn.so beside the executable
};

GlobalOptions& Globals();

// The plug-in to load: --plugin, or Orbisyn.so in the executable's folder.
std::string PluginPathFromOptions();

// Each subcommand lives in its own file and registers itself here.
void AddInfoCommand(CLI::App& app);
void AddRenderCommand(CLI::App& app);
void AddBenchCommand(CLI::App& app);
void AddSaveCommand(CLI::App& app);
void AddLoadCommand(CLI::App& app);
void AddEditCommand(CLI::App& app);
void AddSnapshotCommand(CLI::App& app);
