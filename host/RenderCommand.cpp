#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "DemoPhrase.h"
#include "HostError.h"
#include "HostPlatform.h"
#include "MidiFile.h"
#include "PluginControl.h"
#include "PluginHost.h"
#include "PresetTransfer.h"
#include "Renderer.h"
#include "WavFile.h"
#include "HostOutput.h"

namespace
{

struct RenderOptions
{
  std::string midiPath;
  std::string outputPath;
  int rate = kDefaultSampleRate;
  int block = kDefaultBlockSize;
  bool useDouble = false;
  std::string format = "float";
  std::string program;
  std::vector<std::string> params;
  double tail = 2.0;
  std::string preset;
};

// A one-line bar redrawn in place; only for a terminal, so logs stay clean.
class ProgressBar
{
public:
  explicit ProgressBar(bool enabled) : enabled(enabled) {}
  ~ProgressBar() { Finish(); }
  void Update(int64_t done, int64_t total)
  {
    if (!enabled || total <= 0)
      return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == shown)
      return;
    shown = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), percent);
    std::fflush(stderr);
  }
  void Finish()
  {
    if (enabled && shown >= 0)
      std::fprintf(stderr, "\n");
    enabled = false;
  }

private:
  bool enabled;
  int shown = -1;
};

std::string Decibels(double linear)
{
  if (linear <= 0.0)
    return "-inf dBFS";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f dBFS", 20.0 * std::log10(linear));
  return text;
}

// A song may place an event at any tick; one whose events run on for days is
// not music but a fault, and would render for ever.
constexpr int64_t kMaxRenderSeconds = 24 * 3600;

void RunRender(const RenderOptions& o)
{
  RefuseOverwritingInput(o.outputPath, {o.midiPath, o.preset, PluginPathFromOptions()});
  // The song is read before the plug-in is loaded: a bad file fails fast.
  std::vector<ScheduledMidi> events;
  if (!o.midiPath.empty())
    events = ScheduleSong(ReadMidiFile(o.midiPath), o.rate);
  else
    events = DemoPhrase(o.rate);

  // Frames stay far below 2^62 (the scheduler's limit), the tail below 2^41.
  const int64_t lastEvent = events.empty() ? 0 : events.back().frame + 1;
  const int64_t totalFrames = lastEvent + static_cast<int64_t>(std::llround(o.tail * o.rate));
  if (totalFrames > kMaxRenderSeconds * o.rate)
  {
    char hours[32];
    std::snprintf(hours, sizeof hours, "%.0f", static_cast<double>(totalFrames) / o.rate / 3600.0);
    throw HostError((o.midiPath.empty() ? std::string("the render") : o.midiPath) + ": the render would last " + hours +
                    " hours; the host renders at most " + std::to_string(kMaxRenderSeconds / 3600) + " hours");
  }

  PluginHost plugin(PluginPathFromOptions(), o.rate, o.block);
  if (!o.preset.empty())
    LoadPresetFile(plugin, o.preset);
  ApplyProgramAndParameters(plugin, o.program, o.params);

  WavWriter wav(o.outputPath, o.rate, o.format == "double" ? WavWriter::Format::kFloat64 : WavWriter::Format::kFloat32,
                totalFrames);
  AudioStats stats;
  ProgressBar bar(IsTerminal(stderr) && totalFrames > 2 * static_cast<int64_t>(o.rate));
  RenderEvents(
      plugin, events, totalFrames, o.useDouble,
      [&](const double* interleaved, int32_t frames)
      {
        wav.Write(interleaved, frames);
        stats.Add(interleaved, frames);
      },
      [&](int64_t done, int64_t total) { bar.Update(done, total); });
  bar.Finish();
  wav.Close();

  std::fprintf(HostOut(), "Wrote %s: %lld frames (%.2f s) at %d Hz, %s%s, %s processing\n", o.outputPath.c_str(),
              static_cast<long long>(totalFrames), static_cast<double>(totalFrames) / o.rate, o.rate,
              o.format == "double" ? "64-bit float" : "32-bit float", wav.IsRf64() ? " RF64" : "",
              o.useDouble ? "double" : "float");
  const char* names[2] = {"left ", "right"};
  for (int c = 0; c < 2; ++c)
    std::fprintf(HostOut(), "  %s  peak %.6f (%s)  RMS %.6f (%s)\n", names[c], stats.Peak(c), Decibels(stats.Peak(c)).c_str(),
                stats.Rms(c), Decibels(stats.Rms(c)).c_str());
}

} // namespace

void AddRenderCommand(CLI::App& app)
{
  auto o = std::make_shared<RenderOptions>();
  CLI::App* cmd = app.add_subcommand("render", "Render a MIDI file (or the built-in demo phrase) to a WAV file");
  cmd->add_option("midi", o->midiPath, "Standard MIDI File, format 0, 1 or 2 (default: a demo phrase)");
  cmd->add_option("-o,--output", o->outputPath, "Output WAV file")->required();
  AddRateAndBlockOptions(*cmd, o->rate, o->block);
  cmd->add_flag("--double", o->useDouble, "Render through processDoubleReplacing");
  cmd->add_option("--format", o->format, "Sample format of the WAV file")
      ->check(CLI::IsMember({"float", "double"}))
      ->capture_default_str();
  AddProgramAndParamOptions(*cmd, o->program, o->params);
  cmd->add_option("--tail", o->tail, "Seconds rendered after the last event")
      ->check(FiniteRange(0.0, 3600.0))
      ->capture_default_str();
  cmd->add_option("--preset", o->preset, "Load an .fxp or .fxb file first");
  cmd->callback([o] { RunRender(*o); });
}
