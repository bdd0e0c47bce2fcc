#pragma once

// Moves presets between a loaded plug-in and files: standard .fxp/.fxb files
// through the parameter interface (or the plug-in's chunks when it announces
// them), and raw dumps of the plug-in's own chunks (a CLAP plug-in's state
// bytes: .fxp and .fxb files are VST 2.4 files).

#include <cstdint>
#include <string>

class HostedPlugin;
class PluginHost;

// The VST 2.4 plug-in behind plugin, for a preset file; throws HostError
// "<path>: ..." for a plug-in of another format, whose state moves as raw
// bytes (save and load --chunk).
PluginHost& VstOnly(HostedPlugin& plugin, const std::string& path);

// A path ending in ".fxb" (any case) names a bank.
bool IsBankPath(const std::string& path);

// Writes the current program (.fxp) or all programs (.fxb). For a bank every
// program is selected in turn and the current one is selected again after.
void SavePresetFile(PluginHost& plugin, const std::string& path);

// Validates the whole file against the plug-in first and applies it only when
// it is sound; throws HostError "<path>: <fault>" and changes nothing otherwise.
void LoadPresetFile(PluginHost& plugin, const std::string& path);

// The plug-in's own chunk bytes, unwrapped. Returns the plug-in's answer to
// the set-chunk request, for the record only: the interface defines no
// result for it, and many plug-ins answer 0 after applying the chunk.
void SaveRawChunk(HostedPlugin& plugin, const std::string& path, bool bank);
intptr_t LoadRawChunk(HostedPlugin& plugin, const std::string& path, bool bank);
