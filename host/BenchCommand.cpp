#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "MidiFile.h"
#include "PluginControl.h"
#include "PluginHost.h"
#include "Renderer.h"

namespace
{

struct BenchOptions
{
  int notes = 8;
  double seconds = 10.0;
  int rate = kDefaultSampleRate;
  int block = kDefaultBlockSize;
  bool useDouble = false;
  std::string program;
  std::vector<std::string> params;
};

void RunBench(const BenchOptions& o)
{
  PluginHost plugin(PluginPathFromOptions(), o.rate, o.block);
  ApplyProgramAndParameters(plugin, o.program, o.params);

  // A spread chord from C3 upwards, struck at the first sample and held.
  std::vector<ScheduledMidi> events;
  static const int kSteps[] = {0, 4, 7, 11, 14, 17, 21, 24};
  for (int i = 0; i < o.notes; ++i)
  {
    const int key = 48 + kSteps[i % 8] + 24 * (i / 8);
    events.push_back({0, {0x90, static_cast<uint8_t>(key > 127 ? 127 : key), 100}, 3});
  }
  const int64_t frames = static_cast<int64_t>(o.seconds * o.rate);
  const RenderResult r = RenderEvents(plugin, events, frames, o.useDouble, {});

  const double audioSeconds = static_cast<double>(r.frames) / o.rate;
  std::printf("Rendered %lld frames (%.2f s of audio at %d Hz), %d notes, block %d, %s processing\n",
              static_cast<long long>(r.frames), audioSeconds, o.rate, o.notes, o.block,
              o.useDouble ? "double" : "float");
  std::printf("  %.1f ns per sample frame, real-time factor %.1f\n",
              r.processSeconds * 1e9 / static_cast<double>(r.frames),
              r.processSeconds > 0.0 ? audioSeconds / r.processSeconds : 0.0);
}

} // namespace

void AddBenchCommand(CLI::App& app)
{
  auto o = std::make_shared<BenchOptions>();
  CLI::App* cmd = app.add_subcommand("bench", "Time a render of held notes through the plug-in");
  cmd->add_option("--notes", o->notes, "Notes held")->check(CLI::Range(0, 128))->capture_default_str();
  cmd->add_option("--seconds", o->seconds, "Seconds of audio")->check(FiniteRange(0.01, 3600.0))->capture_default_str();
  AddRateAndBlockOptions(*cmd, o->rate, o->block);
  cmd->add_flag("--double", o->useDouble, "Time processDoubleReplacing");
  AddProgramAndParamOptions(*cmd, o->program, o->params);
  cmd->callback([o] { RunBench(*o); });
}
