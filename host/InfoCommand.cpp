/*
 * Adds the info subcommand, which loads the plug-in, applies the requested program and parameters,
 * and prints what it reports about itself. Registration only binds the options; the work happens
 * in the callback, once the command line is parsed. The dynamic type of the loaded plug-in picks
 * the report: CLAP and VST plug-ins get an identity block of their own, other formats a short
 * common one, and the parameter list follows in each case. The text goes to HostOut, apart from
 * what a plug-in prints.
 */
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "ClapPluginHost.h"
#include "Commands.h"
#include "HostOutput.h"
#include "PluginControl.h"
#include "PluginHost.h"
#include "PresetFiles.h"

namespace
{

// The position in the table is the category number, so the order of the names must not change: 2
// gives "synth". A value outside 0 to 11, negative ones included, gives "unknown" instead of
// reading past the table.
const char* CategoryName(intptr_t category)
{
  static const char* const kNames[] = {"unknown",     "effect",      "synth",       "analysis",
                                       "mastering",   "spatializer", "room effect", "surround effect",
                                       "restoration", "offline",     "shell",       "generator"};
  return category >= 0 && category < static_cast<intptr_t>(std::size(kNames)) ? kNames[category] : "unknown";
}

// The sign alone decides: a positive answer is yes, a negative one no, and zero leaves the
// question open.
const char* CanDoText(intptr_t answer)
{
  return answer > 0 ? "yes" : answer < 0 ? "no" : "don't know";
}

// Names the set bits in table order: the editor and synth bits together give "editor, synth", and
// no known bit gives "none". A bit without a table entry is left out here and shows only in the
// hexadecimal value that PrintIdentity prints beside the names.
std::string FlagText(int32_t flags)
{
  struct Flag
  {
    int32_t bit;
    const char* name;
  };
  static const Flag kFlags[] = {{vst::kFlagHasEditor, "editor"},
                                {vst::kFlagCanReplacing, "replacing"},
                                {vst::kFlagCanDoubleReplacing, "double replacing"},
                                {vst::kFlagProgramChunks, "program chunks"},
                                {vst::kFlagIsSynth, "synth"},
                                {vst::kFlagNoSoundInStop, "no sound in stop"}};
  std::string text;
  for (const Flag& f : kFlags)
    if (flags & f.bit)
      text += (text.empty() ? "" : ", ") + std::string(f.name);
  return text.empty() ? "none" : text;
}

void PrintIdentity(PluginHost& plugin)
{
  const int32_t id = plugin.UniqueId();
  std::fprintf(HostOut(), "Plug-in:          %s\n", plugin.Path().c_str());
  std::fprintf(HostOut(), "Effect name:      %s\n", plugin.EffectName().c_str());
  std::fprintf(HostOut(), "Vendor:           %s\n", plugin.VendorString().c_str());
  std::fprintf(HostOut(), "Product:          %s\n", plugin.ProductString().c_str());
  std::fprintf(HostOut(), "Vendor version:   %ld\n", static_cast<long>(plugin.VendorVersion()));
  // The same id twice, as four characters and as a signed number, so one with its top bit set
  // shows as negative.
  std::fprintf(HostOut(), "Unique ID:        %s (%d)\n", FourCharacters(id).c_str(), id);
  std::fprintf(HostOut(), "Version:          %d\n", plugin.Version());
  std::fprintf(HostOut(), "VST version:      %ld\n", static_cast<long>(plugin.VstVersion()));
  std::fprintf(HostOut(), "Inputs:           %d\n", plugin.NumInputs());
  std::fprintf(HostOut(), "Outputs:          %d\n", plugin.NumOutputs());
  std::fprintf(HostOut(), "Parameters:       %d\n", plugin.NumParams());
  std::fprintf(HostOut(), "Programs:         %d\n", plugin.NumPrograms());
  std::fprintf(HostOut(), "Flags:            %s (0x%x)\n", FlagText(plugin.Flags()).c_str(),
               static_cast<unsigned>(plugin.Flags()));
  const intptr_t category = plugin.Category();
  std::fprintf(HostOut(), "Category:         %s (%ld)\n", CategoryName(category), static_cast<long>(category));
  std::fprintf(HostOut(), "Initial delay:    %d\n", plugin.Effect().initialDelay);
  std::fprintf(HostOut(), "Can do receiveVstEvents:    %s\n", CanDoText(plugin.CanDo("receiveVstEvents")));
  std::fprintf(HostOut(), "Can do receiveVstMidiEvent: %s\n", CanDoText(plugin.CanDo("receiveVstMidiEvent")));
}

// The separator goes in once the text holds something, so "a" and "b" give "a, b" with none at
// either end; an empty list gives "none".
std::string Joined(const std::vector<std::string>& items)
{
  std::string text;
  for (const std::string& item : items)
    text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "none" : text;
}

void PrintClapIdentity(ClapPluginHost& plugin)
{
  const ClapPluginHost::Identity id = plugin.Describe();
  std::FILE* out = HostOut();
  std::fprintf(out, "Plug-in:          %s\n", plugin.Path().c_str());
  std::fprintf(out, "Format:           CLAP %s\n", id.clapVersion.c_str());
  std::fprintf(out, "ID:               %s\n", id.id.c_str());
  std::fprintf(out, "Name:             %s\n", id.name.c_str());
  std::fprintf(out, "Vendor:           %s\n", id.vendor.c_str());
  std::fprintf(out, "Version:          %s\n", id.version.c_str());
  std::fprintf(out, "URL:              %s\n", id.url.c_str());
  std::fprintf(out, "Description:      %s\n", id.description.c_str());
  std::fprintf(out, "Features:         %s\n", Joined(id.features).c_str());
  std::fprintf(out, "Extensions:       %s\n", Joined(id.extensions).c_str());
  // The label is padded to 18 columns, the width of the fixed labels, so the count lines up with
  // the other values. Parts that do not apply are empty strings: a main port named Out with two
  // channels and 64-bit support prints "Out: 2 channels, main, 64-bit".
  const auto ports = [out](const char* what, const std::vector<ClapPluginHost::Port>& list)
  {
    std::fprintf(out, "%-18s%zu\n", what, list.size());
    for (const ClapPluginHost::Port& p : list)
      std::fprintf(out, "  %s: %u channel%s%s%s\n", p.name.c_str(), p.channels, p.channels == 1 ? "" : "s",
                   p.main ? ", main" : "", p.supports64 ? ", 64-bit" : "");
  };
  ports("Audio inputs:", id.audioInputs);
  ports("Audio outputs:", id.audioOutputs);
  // Each dialect brings its own leading space, so a port with both reads "dialects CLAP MIDI" and
  // one with neither just "dialects".
  const auto notes = [out](const char* what, const std::vector<ClapPluginHost::NotePort>& list)
  {
    std::fprintf(out, "%-18s%zu\n", what, list.size());
    for (const ClapPluginHost::NotePort& p : list)
      std::fprintf(out, "  %s: dialects%s%s, preferred %s\n", p.name.c_str(), p.clapDialect ? " CLAP" : "",
                   p.midiDialect ? " MIDI" : "", p.preferred.c_str());
  };
  notes("Note inputs:", id.noteInputs);
  notes("Note outputs:", id.noteOutputs);
  std::fprintf(out, "Inputs:           %d\n", plugin.NumInputs());
  std::fprintf(out, "Outputs:          %d\n", plugin.NumOutputs());
  std::fprintf(out, "Parameters:       %d\n", plugin.NumParams());
  std::fprintf(out, "Latency:          %u\n", id.latency);
}

} // namespace

void AddInfoCommand(CLI::App& app)
{
  struct Options
  {
    std::string program;
    std::vector<std::string> params;
  };
  // Shared, because the callback runs after this function has returned: the parser writes through
  // references into the struct, and the callback's copy of the pointer keeps it alive until then.
  auto o = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("info", "Show the plug-in's identity, parameters and programs");
  AddProgramAndParamOptions(*cmd, o->program, o->params, "Select a program first (index or name)",
                            "Set a parameter first: INDEX=VALUE or NAME=VALUE (normalized 0..1)");
  cmd->callback(
      [o]
      {
        const std::unique_ptr<HostedPlugin> loaded =
            OpenPlugin(PluginPathFromOptions(), kDefaultSampleRate, kDefaultBlockSize);
        // Comes before the printing, so that the values listed are those after the selection.
        ApplyProgramAndParameters(*loaded, o->program, o->params);
        // dynamic_cast gives null for another format, so the tests go from CLAP through VST to the
        // common report. The CLAP branch ends after the parameters, without a program list.
        if (auto* clap = dynamic_cast<ClapPluginHost*>(loaded.get()))
        {
          PrintClapIdentity(*clap);
          std::fprintf(HostOut(), "\n");
          PrintParameters(*clap, HostOut());
          return;
        }
        auto* vst = dynamic_cast<PluginHost*>(loaded.get());
        if (vst == nullptr)
        {
          // A format with nothing of its own to show here (LV2).
          HostedPlugin& plugin = *loaded;
          std::fprintf(HostOut(), "Plug-in:          %s\nFormat:           %s\nEffect name:      %s\n",
                       plugin.Path().c_str(), plugin.FormatName(), plugin.EffectName().c_str());
          std::fprintf(HostOut(),
                       "Inputs:           %d\nOutputs:          %d\nParameters:       %d\n"
                       "Programs:         %d\n\n",
                       plugin.NumInputs(), plugin.NumOutputs(), plugin.NumParams(), plugin.NumPrograms());
          PrintParameters(plugin, HostOut());
          std::fprintf(HostOut(), "\n");
          PrintPrograms(plugin, HostOut());
          return;
        }
        PluginHost& plugin = *vst;
        PrintIdentity(plugin);
        std::fprintf(HostOut(), "\n");
        PrintParameters(plugin, HostOut());
        std::fprintf(HostOut(), "\n");
        PrintPrograms(plugin, HostOut());
      });
}
