/*
 * Moves state between a plug-in and files on disk. Saving collects either the plug-in's chunk or
 * its parameter values, has them encoded and then writes the file; loading validates the file
 * first and then applies it by kind. Parameter access concerns the selected program, so bank
 * transfers select each program in turn and set the selection again at the end. Raw chunks skip
 * the preset format altogether.
 */
#include "PresetTransfer.h"

#include <algorithm>
#include <cctype>

#include "FileBytes.h"
#include "HostError.h"
#include "PluginControl.h"
#include "PluginHost.h"
#include "PresetFiles.h"

namespace
{

FxIdentity IdentityOf(PluginHost& plugin)
{
  return {plugin.UniqueId(), plugin.Version(), plugin.NumParams(), plugin.NumPrograms()};
}

// Reads the selected program, so a caller that wants another one must select it first.
FxProgram CaptureCurrent(PluginHost& plugin, const std::string& name)
{
  FxProgram program;
  program.name = name;
  for (int32_t i = 0; i < plugin.NumParams(); ++i)
    program.params.push_back(plugin.GetParameter(i));
  return program;
}

// Parameters first: a plug-in that stores the program on renaming then stores
// the loaded values under the loaded name.
void ApplyProgram(PluginHost& plugin, const FxProgram& program)
{
  for (size_t i = 0; i < program.params.size(); ++i)
    plugin.SetParameter(static_cast<int32_t>(i), program.params[i]);
  plugin.SetProgramName(program.name);
}

} // namespace

bool IsBankPath(const std::string& path)
{
  if (path.size() < 4)
    return false;
  std::string ext = path.substr(path.size() - 4);
  // Case is ignored, so SET.FXB is a bank. The unsigned char parameter matters because
  // std::tolower is undefined for negative values other than EOF.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".fxb";
}

void SavePresetFile(PluginHost& plugin, const std::string& path)
{
  const FxIdentity id = IdentityOf(plugin);
  const bool bank = IsBankPath(path);
  const bool chunks = plugin.HasFlag(vst::kFlagProgramChunks);
  std::vector<uint8_t> bytes;
  // Stops before anything is written; ParsePresetFile refuses a bank with no programs.
  if (bank && plugin.NumPrograms() < 1)
    throw HostError(path + ": the plug-in has no programs to store in a bank");

  if (chunks)
  {
    const std::vector<uint8_t> chunk = plugin.GetChunk(bank);
    bytes = bank ? WriteFxbChunk(id, chunk) : WriteFxpChunk(id, plugin.ProgramName(), chunk);
  }
  else if (!bank)
  {
    const int32_t current = plugin.CurrentProgram();
    const std::vector<std::string> names = ProgramNames(plugin);
    // Falls back to the plug-in's own answer when the current index lies outside the list of
    // names.
    const std::string name = current >= 0 && static_cast<size_t>(current) < names.size()
                                 ? names[static_cast<size_t>(current)]
                                 : plugin.ProgramName();
    bytes = WriteFxp(id, CaptureCurrent(plugin, name));
  }
  else
  {
    const std::vector<std::string> names = ProgramNames(plugin);
    // Remembered because the loop below moves the selection.
    const int32_t current = plugin.CurrentProgram();
    std::vector<FxProgram> programs;
    for (int32_t i = 0; i < plugin.NumPrograms(); ++i)
    {
      plugin.SetProgram(i);
      programs.push_back(CaptureCurrent(plugin, names[static_cast<size_t>(i)]));
    }
    if (current >= 0 && current < plugin.NumPrograms())
      plugin.SetProgram(current);
    bytes = WriteFxb(id, programs);
  }
  // The bytes are complete by now, so an exception while collecting them leaves an existing file
  // at this path as it was.
  WriteWholeFile(path, bytes);
}

void LoadPresetFile(PluginHost& plugin, const std::string& path)
{
  PresetFile file;
  try
  {
    // Parsing ends before the first call that changes the plug-in, so a refused file leaves its
    // state alone.
    file = ParsePresetFile(ReadWholeFile(path), IdentityOf(plugin));
  }
  catch (const PresetFileError& e)
  {
    // The parser knows nothing of files, so the path is added here; other exceptions pass through
    // unchanged.
    throw HostError(path + ": " + e.what());
  }

  switch (file.kind)
  {
  case PresetFile::Kind::kProgram:
    ApplyProgram(plugin, file.programs.front());
    break;
  case PresetFile::Kind::kBank:
  {
    const int32_t current = plugin.CurrentProgram();
    for (size_t i = 0; i < file.programs.size(); ++i)
    {
      plugin.SetProgram(static_cast<int32_t>(i));
      ApplyProgram(plugin, file.programs[i]);
    }
    // An index from a version 2 bank wins; otherwise -1 leads back to the program selected before
    // the loop.
    const int32_t select = file.currentProgram >= 0 ? file.currentProgram : current;
    if (select >= 0 && select < plugin.NumPrograms())
      plugin.SetProgram(select);
    break;
  }
  case PresetFile::Kind::kProgramChunk:
  case PresetFile::Kind::kBankChunk:
  {
    // The interface defines no answer to set-chunk, and many plug-ins answer
    // 0 after applying the chunk, so the answer is no verdict.
    const bool bank = file.kind == PresetFile::Kind::kBankChunk;
    plugin.SetChunk(bank, file.chunk);
    // Follows the chunk so that the name from the file is the last one set.
    if (!bank)
      plugin.SetProgramName(file.programs.front().name);
    else if (file.currentProgram >= 0)
      plugin.SetProgram(file.currentProgram);
    break;
  }
  }
}

// Returns the same object under its VST type, so the reference lives as long as the caller's
// plug-in.
PluginHost& VstOnly(HostedPlugin& plugin, const std::string& path)
{
  if (auto* vst = dynamic_cast<PluginHost*>(&plugin))
    return *vst;
  throw HostError(path + ": .fxp and .fxb files are VST 2.4 presets; a " + plugin.FormatName() +
                  " plug-in's state moves with --chunk (save --chunk, load --chunk)");
}

void SaveRawChunk(HostedPlugin& plugin, const std::string& path, bool bank)
{
  const std::vector<uint8_t> chunk = plugin.GetChunk(bank);
  // Tested before writing, so that no empty file is left behind.
  if (chunk.empty())
    throw HostError(path + ": the plug-in gave no " + (bank ? "bank" : "program") + " chunk");
  WriteWholeFile(path, chunk);
}

intptr_t LoadRawChunk(HostedPlugin& plugin, const std::string& path, bool bank)
{
  return plugin.SetChunk(bank, ReadWholeFile(path));
}
