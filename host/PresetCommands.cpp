/*
 * Registers the save and load subcommands and carries them out. Registration ties the command-line
 * options to a struct, and the callback that CLI11 runs after parsing opens a fresh plug-in
 * instance from it. Standard preset files pass through VstOnly and need a VST 2.4 plug-in, while
 * raw chunks work on any hosted plug-in. Load finishes by listing programs and parameters; save
 * prints one line naming what was written.
 */
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "HostError.h"
#include "HostOutput.h"
#include "PluginControl.h"
#include "PluginHost.h"
#include "PresetTransfer.h"

namespace
{

struct SaveOptions
{
  std::string path;
  std::string program;
  std::vector<std::string> params;
  bool chunk = false;
  bool bank = false;
};

struct LoadOptions
{
  std::string path;
  bool chunk = false;
  bool bank = false;
};

void RunSave(const SaveOptions& o)
{
  const std::unique_ptr<HostedPlugin> loaded =
      OpenPlugin(PluginPathFromOptions(), kDefaultSampleRate, kDefaultBlockSize);
  HostedPlugin& plugin = *loaded;
  // Comes before either kind of save, so that the file holds the requested program with the
  // parameter changes on top.
  ApplyProgramAndParameters(plugin, o.program, o.params);
  // Decides the raw chunk's kind alone: SavePresetFile goes by the file name, so --bank changes
  // nothing without --chunk.
  const bool bank = o.bank || IsBankPath(o.path);
  if (o.chunk)
  {
    SaveRawChunk(plugin, o.path, bank);
    std::fprintf(HostOut(), "Saved the plug-in's %s chunk to %s\n", bank ? "bank" : "program", o.path.c_str());
    return;
  }
  SavePresetFile(VstOnly(plugin, o.path), o.path);
  if (IsBankPath(o.path))
    std::fprintf(HostOut(), "Saved %d programs to %s\n", plugin.NumPrograms(), o.path.c_str());
  else
    std::fprintf(HostOut(), "Saved program %d to %s\n", plugin.CurrentProgram(), o.path.c_str());
}

void RunLoad(const LoadOptions& o)
{
  const std::unique_ptr<HostedPlugin> loaded =
      OpenPlugin(PluginPathFromOptions(), kDefaultSampleRate, kDefaultBlockSize);
  HostedPlugin& plugin = *loaded;
  if (o.chunk)
  {
    const bool bank = o.bank || IsBankPath(o.path);
    const intptr_t answer = LoadRawChunk(plugin, o.path, bank);
    std::fprintf(HostOut(), "The plug-in answered %ld to the %s chunk from %s\n\n", static_cast<long>(answer),
                 bank ? "bank" : "program", o.path.c_str());
  }
  else
  {
    LoadPresetFile(VstOnly(plugin, o.path), o.path);
    std::fprintf(HostOut(), "Loaded %s\n\n", o.path.c_str());
  }
  // Reads the state back after the load, which shows what the plug-in took over, whatever it
  // answered.
  PrintPrograms(plugin, HostOut());
  std::fprintf(HostOut(), "\n");
  PrintParameters(plugin, HostOut());
}

} // namespace

void AddSaveCommand(CLI::App& app)
{
  // The callback's copy of this pointer keeps the struct alive after this function returns; CLI11
  // fills its fields by reference during parsing, so a local struct would dangle.
  auto options = std::make_shared<SaveOptions>();
  CLI::App* cmd = app.add_subcommand("save", "Save the plug-in's program (.fxp) or bank (.fxb) to a preset file");
  cmd->add_option("file", options->path, "Output file; .fxb saves a bank, any other name one program")->required();
  AddProgramAndParamOptions(*cmd, options->program, options->params, "Select this program (index or name) first",
                            "Set a parameter first: INDEX=VALUE or NAME=VALUE (normalized)");
  cmd->add_flag("--chunk", options->chunk, "Write the plug-in's own chunk bytes instead of a standard file");
  cmd->add_flag("--bank", options->bank, "With --chunk: the bank chunk whatever the file name");
  cmd->callback([options] { RunSave(*options); });
}

void AddLoadCommand(CLI::App& app)
{
  auto options = std::make_shared<LoadOptions>();
  CLI::App* cmd = app.add_subcommand("load", "Apply a preset file to a fresh instance and list the result");
  cmd->add_option("file", options->path, "An .fxp or .fxb file (or a raw chunk with --chunk)")->required();
  cmd->add_flag("--chunk", options->chunk, "Pass the file's bytes to the plug-in as its own chunk");
  cmd->add_flag("--bank", options->bank, "With --chunk: a bank chunk whatever the file name");
  cmd->callback([options] { RunLoad(*options); });
}
