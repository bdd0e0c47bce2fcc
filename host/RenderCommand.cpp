/*
 * Registers the render subcommand and runs it: a MIDI song, a sound file or the demo phrase goes
 * through the plug-in into a WAV file. RunRender first settles the sample rate and the length from
 * the input files, then opens the plug-in, applies preset, program and parameters in that order,
 * and only then creates the output. During the render each block goes to both the writer and the
 * level statistics, while a progress bar may be drawn on stderr. The printed summary follows once
 * the file is closed.
 */
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "DemoPhrase.h"
#include "HostError.h"
#include "HostOutput.h"
#include "HostPlatform.h"
#include "MidiFile.h"
#include "NumberText.h"
#include "PluginControl.h"
#include "PluginHost.h"
#include "PresetTransfer.h"
#include "Renderer.h"
#include "WavFile.h"

namespace
{

// CLI11 writes the parsed values straight into these fields, so their initial values are what a
// render uses when an option is left out. An empty string means that the option was not given.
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
  // In seconds. The option's check keeps it finite and within 0 to 3600, which also bounds the
  // frame count computed from it.
  double tail = 2.0;
  std::string preset;
  bool rawChunk = false;
  std::string inputPath;
  std::string channels;
};

// A one-line bar redrawn in place; only for a terminal, so logs stay clean.
class ProgressBar
{
public:
  explicit ProgressBar(bool enabled) : enabled(enabled) {}
  // When a render throws, this ends the bar's line, so text printed afterwards starts on a line of
  // its own.
  ~ProgressBar() { Finish(); }
  void Update(int64_t done, int64_t total)
  {
    if (!enabled || total <= 0)
      return;
    // The product fits easily: a day at 384000 Hz is 33,177,600,000 frames, and a hundred times
    // that is far below the 64-bit limit.
    const int percent = static_cast<int>(done * 100 / total);
    // Blocks are much more frequent than whole percents, so the terminal is written to only when
    // the number changes.
    if (percent == shown)
      return;
    shown = percent;
    constexpr int kWidth = 40;
    // Rounds down: 37 percent gives 37 * 40 / 100 = 14 filled cells and 26 dots.
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), percent);
    std::fflush(stderr);
  }
  void Finish()
  {
    // shown stays -1 until the first drawing, so a bar that never appeared leaves no blank line.
    if (enabled && shown >= 0)
      std::fprintf(stderr, "\n");
    // Makes a second call harmless: RunRender calls Finish itself and the destructor calls it
    // again.
    enabled = false;
  }

private:
  bool enabled;
  int shown = -1;
};

// Full scale is 1.0: that gives 0.00 dBFS, and 0.5 gives -6.02 dBFS. Silence has no logarithm and
// is handled apart.
std::string Decibels(double linear)
{
  if (linear <= 0.0)
    return "-inf dBFS";
  return FixedText(20.0 * std::log10(linear), 2) + " dBFS";
}

// "1,2", "3-6" or "1,3-4,7": outputs counted from 1, each at most once, in
// the order given; returned counted from 0.
std::vector<int32_t> ParseChannels(const std::string& text, int32_t outputs)
{
  const auto bad = [&](const std::string& why) { return HostError("--channels " + text + ": " + why); };
  const std::string range = "the plug-in's outputs are 1 to " + std::to_string(outputs);
  std::vector<int32_t> chosen;
  size_t pos = 0;
  // Reads one number at pos and leaves pos on the first character after it, which the loop below
  // then inspects.
  const auto number = [&]() -> int32_t
  {
    const size_t start = pos;
    int64_t n = 0;
    // Nine digits at most, so the value always fits the int32_t it is returned as. A tenth digit
    // is refused below instead of being taken for the start of another number.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 9)
      n = n * 10 + (text[pos++] - '0');
    if (pos == start || (pos < text.size() && text[pos] >= '0' && text[pos] <= '9'))
      throw bad("expected output numbers such as 1,2 or 3-6");
    if (n < 1 || n > outputs)
      throw bad(range);
    return static_cast<int32_t>(n);
  };
  while (true)
  {
    // With eight outputs, "1,3-4,7" gives 0, 2, 3, 6. A single number is treated as a range whose
    // ends are equal.
    const int32_t first = number();
    int32_t last = first;
    if (pos < text.size() && text[pos] == '-')
    {
      ++pos;
      last = number();
      if (last < first)
        throw bad("a range runs upwards, as 3-6");
    }
    for (int32_t c = first; c <= last; ++c)
    {
      // Catches overlaps between ranges too, such as "1-3,2", and so the list can never be longer
      // than the plug-in's outputs.
      if (std::find(chosen.begin(), chosen.end(), c - 1) != chosen.end())
        throw bad("output " + std::to_string(c) + " is chosen twice");
      chosen.push_back(c - 1);
    }
    // The only way out without an error is right after a complete number. An empty text or a
    // trailing comma, as in "1,", therefore fails in number().
    if (pos == text.size())
      return chosen;
    if (text[pos] != ',')
      throw bad("expected output numbers such as 1,2 or 3-6");
    ++pos;
  }
}

// How a channel of the summary is named: left and right for a plug-in's
// first two outputs written as a stereo file, else the output's number.
std::string ChannelName(const std::vector<int32_t>& outputs, size_t k)
{
  // "left " carries a trailing space to line up with "right". The order matters: outputs 2,1 are
  // named by number, as left and right would be swapped.
  if (outputs.size() == 2 && outputs[0] == 0 && outputs[1] == 1)
    return k == 0 ? "left " : "right";
  return "output " + std::to_string(outputs[k] + 1);
}

// A song may place an event at any tick; one whose events run on for days is
// not music but a fault, and would render for ever.
constexpr int64_t kMaxRenderSeconds = 24 * 3600;
// The rates --rate takes, which an input file's rate must keep to as well.
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 384000;

void RunRender(const RenderOptions& o, bool rateGiven)
{
  // The sound file is still read block by block while the output is written, so one file cannot be
  // both.
  RefuseOverwritingInput(o.outputPath, {o.midiPath, o.preset, o.inputPath, PluginPathFromOptions()});
  // The input and the song are read before the plug-in is loaded: a bad file
  // fails fast. Without --rate the render runs at the input's rate; the host
  // does not resample, so another rate asked for is an error.
  std::unique_ptr<WavReader> input;
  int rate = o.rate;
  if (!o.inputPath.empty())
  {
    input = std::make_unique<WavReader>(o.inputPath);
    // o.rate holds a default even without --rate, so only rateGiven tells a request from a
    // default. A 48000 Hz file without --rate renders at 48000; with --rate 44100 it is refused.
    if (rateGiven && input->SampleRate() != o.rate)
      throw HostError(o.inputPath + ": the file is at " + std::to_string(input->SampleRate()) + " Hz, not the --rate " +
                      std::to_string(o.rate) + " Hz (the host does not resample)");
    if (input->SampleRate() < kMinSampleRate || input->SampleRate() > kMaxSampleRate)
      throw HostError(o.inputPath + ": the host renders at " + std::to_string(kMinSampleRate) + " to " +
                      std::to_string(kMaxSampleRate) + " Hz, not " + std::to_string(input->SampleRate()) + " Hz");
    rate = input->SampleRate();
  }
  // An input alone plays no demo phrase over it.
  std::vector<ScheduledMidi> events;
  // Events are placed in frames, so the rate must be final before the song is scheduled.
  if (!o.midiPath.empty())
    events = ScheduleSong(ReadMidiFile(o.midiPath), rate);
  else if (!input)
    events = DemoPhrase(rate);

  // Frames stay far below 2^62 (the scheduler's limit), the tail below 2^41;
  // a sound file's frames are checked against the same limit.
  const int64_t lastEvent = events.empty() ? 0 : events.back().frame + 1;
  const int64_t inputFrames = input ? input->Frames() : 0;
  // The product is taken in 64 bits: at 48000 Hz the limit is 4,147,200,000 frames, more than 32
  // bits hold.
  const int64_t maxFrames = kMaxRenderSeconds * rate;
  // The longer of song and sound file decides. lastEvent is one past the final event's frame, so
  // that this event still falls inside the render even with no tail.
  const int64_t played = std::max(lastEvent, inputFrames);
  // The tail counts towards the limit: 23.5 hours of music with a tail of 3600 seconds is refused.
  if (played > maxFrames || played + static_cast<int64_t>(std::llround(o.tail * rate)) > maxFrames)
  {
    // Names the file that sets the length: the song when it runs at least as long as the sound
    // file, else the sound file.
    const std::string source = !o.midiPath.empty() && lastEvent >= inputFrames ? o.midiPath
                               : input                                         ? o.inputPath
                                                                               : std::string("the render");
    const double seconds = static_cast<double>(std::min(played, int64_t{1} << 50)) / rate + o.tail;
    throw HostError(source + ": the render would last " + FixedText(seconds / 3600.0, 0) +
                    " hours; the host renders at most " + std::to_string(kMaxRenderSeconds / 3600) + " hours");
  }
  // With the last event at frame 96000, a tail of 2 seconds and 48000 Hz: 96001 + 96000 = 192001
  // frames.
  const int64_t totalFrames = played + static_cast<int64_t>(std::llround(o.tail * rate));

  const std::unique_ptr<HostedPlugin> loaded = OpenPlugin(PluginPathFromOptions(), rate, o.block);
  HostedPlugin& plugin = *loaded;
  if (input && plugin.NumInputs() == 0)
    throw HostError(o.inputPath + ": the plug-in has no audio inputs to play it into");
  if (!o.preset.empty() && o.rawChunk)
    LoadRawChunk(plugin, o.preset, false); // the plug-in's own bytes; its answer is no verdict
  else if (!o.preset.empty())
    LoadPresetFile(VstOnly(plugin, o.preset), o.preset);
  // Comes after the preset, so --program and --param act on the loaded state and are not
  // overwritten by it.
  ApplyProgramAndParameters(plugin, o.program, o.params);

  RenderRouting routing;
  // The list can be checked only now that the number of outputs is known. By default every output
  // is named explicitly, because an empty list means just a stereo pair to the renderer.
  if (!o.channels.empty())
    routing.outputs = ParseChannels(o.channels, plugin.NumOutputs());
  else
    for (int32_t c = 0; c < plugin.NumOutputs(); ++c)
      routing.outputs.push_back(c);
  // Captures the reader by reference, so input must outlive every call made through routing.
  if (input)
    routing.input = [&input](double* interleaved, int32_t inputs, int32_t frames)
    { input->ReadInto(interleaved, inputs, frames); };
  const int channels = static_cast<int>(routing.outputs.size());

  // The frame count is fixed here, before any audio exists; RenderEvents keeps to it by shortening
  // its last block.
  WavWriter wav(o.outputPath, rate, o.format == "double" ? WavWriter::Format::kFloat64 : WavWriter::Format::kFloat32,
                totalFrames, channels);
  if (!input && plugin.NumInputs() > 0)
    std::fprintf(stderr,
                 "orbisyn: note: the plug-in has %d audio inputs and no --input was given; it renders silence "
                 "into them\n",
                 plugin.NumInputs());
  else if (input && input->Channels() != plugin.NumInputs())
    std::fprintf(stderr, "orbisyn: note: %s has %d channels for the plug-in's %d inputs; %s\n", o.inputPath.c_str(),
                 input->Channels(), plugin.NumInputs(),
                 input->Channels() == 1                   ? "it plays into every input"
                 : input->Channels() < plugin.NumInputs() ? "the inputs beyond them get silence"
                                                          : "the channels beyond the inputs are left out");
  AudioStats stats(channels);
  // Short renders get no bar: at 48000 Hz it takes more than 96000 frames, two seconds.
  ProgressBar bar(IsTerminal(stderr) && totalFrames > 2 * static_cast<int64_t>(rate));
  RenderEvents(
      plugin, events, totalFrames, o.useDouble,
      [&](const double* interleaved, int32_t frames)
      {
        wav.Write(interleaved, frames);
        stats.Add(interleaved, frames);
      },
      [&](int64_t done, int64_t total) { bar.Update(done, total); }, routing);
  // Ends the bar's line before the summary is printed.
  bar.Finish();
  wav.Close();

  std::fprintf(HostOut(), "Wrote %s: %lld frames (%s s) at %d Hz, %d channel%s, %s%s, %s processing\n",
               o.outputPath.c_str(), static_cast<long long>(totalFrames),
               FixedText(static_cast<double>(totalFrames) / rate, 2).c_str(), rate, channels, channels == 1 ? "" : "s",
               o.format == "double" ? "64-bit float" : "32-bit float", wav.IsRf64() ? " RF64" : "",
               o.useDouble ? "double" : "float");
  // k is the channel's place in the file, by which stats is indexed too; routing.outputs[k] is the
  // plug-in's output behind it.
  for (size_t k = 0; k < routing.outputs.size(); ++k)
  {
    const int c = static_cast<int>(k);
    std::fprintf(HostOut(), "  %s  peak %s (%s)  RMS %s (%s)\n", ChannelName(routing.outputs, k).c_str(),
                 FixedText(stats.Peak(c), 6).c_str(), Decibels(stats.Peak(c)).c_str(),
                 FixedText(stats.Rms(c), 6).c_str(), Decibels(stats.Rms(c)).c_str());
  }
}

} // namespace

void AddRenderCommand(CLI::App& app)
{
  // Parsing happens after this function has returned, so the options live on the heap and the
  // callback's copy of the pointer keeps them alive.
  auto o = std::make_shared<RenderOptions>();
  CLI::App* cmd = app.add_subcommand("render", "Render a MIDI file (or the built-in demo phrase) to a WAV file");
  cmd->add_option("midi", o->midiPath,
                  "Standard MIDI File, format 0, 1 or 2 (default: a demo phrase, none with --input)");
  cmd->add_option("-o,--output", o->outputPath, "Output WAV file")->required();
  AddRateAndBlockOptions(*cmd, o->rate, o->block);
  cmd->add_flag("--double", o->useDouble, "Render through processDoubleReplacing");
  // Only these two words get through, so RunRender can take anything but "double" as float.
  cmd->add_option("--format", o->format, "Sample format of the WAV file")
      ->check(CLI::IsMember({"float", "double"}))
      ->capture_default_str();
  AddProgramAndParamOptions(*cmd, o->program, o->params);
  cmd->add_option("--tail", o->tail, "Seconds rendered after the last event")
      ->check(FiniteRange(0.0, 3600.0))
      ->capture_default_str();
  cmd->add_option("--preset", o->preset, "Load an .fxp or .fxb file first");
  cmd->add_flag("--chunk", o->rawChunk,
                "With --preset: the file is the plug-in's own program chunk (as save --chunk writes it)");
  cmd->add_option("--input", o->inputPath,
                  "A sound file played into the plug-in's inputs (an effect's), channel 1 to input 1 and so on; a "
                  "mono file plays into every input, missing channels are silent, extra ones left out. The render "
                  "runs at the file's rate (a different --rate is an error) and lasts as long as the file and the "
                  "song, then the tail. Without it an effect's inputs get silence");
  cmd->add_option("--channels", o->channels,
                  "The plug-in's outputs to write, counted from 1, as 1,2 or 3-6 or 1,3-4 (default: every output)");
  // Counting --rate on the parsed command shows whether the user gave it, which the stored value
  // cannot.
  cmd->callback([o, cmd] { RunRender(*o, cmd->count("--rate") > 0); });
}
