// orbisyn edit: shows the plug-in's editor in a top-level window of the host's
// own (X11 or Win32), hosted as a real host would (edit-get-rect, edit-open
// with our window, edit-idle from our own loop, edit-close), optionally playing
// a note meanwhile.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "Commands.h"
#include "EditWindow.h"
#include "HostError.h"
#include "HostOutput.h"
#include "PluginControl.h"
#include "PluginHost.h"
#include "Renderer.h"
#include "WavFile.h"

namespace
{

constexpr int kSampleRate = kDefaultSampleRate;
constexpr int32_t kBlockSize = kDefaultBlockSize;
// How long one turn of the loop gives the editor before it looks for a stop.
constexpr auto kTurn = std::chrono::milliseconds(100);

struct EditOptions
{
  std::string program;
  std::optional<int> note;
  int velocity = 100;
  std::optional<double> seconds;
  bool printParams = false;
  std::string outputPath;
  std::optional<double> scale;
};

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int)
{
  interrupted.store(true);
}

// Plays one note into the plug-in (HeldNote) at real-time pace until stopped.
// Output is discarded or written to a WAV file; a write that fails ends the
// playing, and Stop reports it.
class NotePlayer
{
public:
  NotePlayer(HostedPlugin& plugin, int note, int velocity, const std::string& outputPath)
      : plugin(plugin), held(plugin, note, velocity)
  {
    if (!outputPath.empty())
      wav = std::make_unique<WavWriter>(outputPath, kSampleRate, WavWriter::Format::kFloat32);
    plugin.StartProcess();
    thread = std::thread(&NotePlayer::Run, this);
  }

  // Reached without Stop only when the command ends by another error, which
  // is the one reported; the WAV file is closed quietly then.
  ~NotePlayer() { Join(); }

  // Throws what the playing thread met, or a failure to finish the WAV file.
  void Stop()
  {
    Join();
    if (error)
      std::rethrow_exception(std::exchange(error, nullptr));
    if (wav)
      wav->Close();
  }

private:
  void Join()
  {
    if (!thread.joinable())
      return;
    stop.store(true);
    thread.join();
    plugin.StopProcess();
  }

  void Run()
  {
    try
    {
      const auto start = std::chrono::steady_clock::now();
      int64_t framesDone = 0;
      while (!stop.load())
      {
        const double* block = held.Next();
        if (wav)
          wav->Write(block, kBlockSize);
        framesDone += kBlockSize;
        std::this_thread::sleep_until(start + std::chrono::microseconds(framesDone * 1000000 / kSampleRate));
      }
    }
    catch (...)
    {
      error = std::current_exception(); // read by Stop after the join
    }
  }

  HostedPlugin& plugin;
  HeldNote held;
  std::unique_ptr<WavWriter> wav;
  std::atomic<bool> stop{false};
  std::exception_ptr error;
  std::thread thread;
};

void RunEdit(const EditOptions& o)
{
  const std::unique_ptr<HostedPlugin> loaded = OpenPlugin(PluginPathFromOptions(), kSampleRate, kBlockSize);
  HostedPlugin& plugin = *loaded;
  // The note player plays a stereo pair; without a note any plug-in's editor opens.
  if (o.note && plugin.NumOutputs() > 2)
    throw HostError("the edit command plays notes into plug-ins of at most two outputs");
  if (!plugin.HasEditor())
    throw HostError("the plug-in has no editor");
  ApplyProgramAndParameters(plugin, o.program, {});

  HostedEditor editor(plugin, o.scale.value_or(0.0));
  // A plug-in that takes no scale request still opens, at its own size.
  if (o.scale && !editor.ScaleTaken())
    std::fprintf(stderr, "the plug-in's editor takes no scale request; it opens at its own size\n");
  std::fprintf(HostOut(), "window 0x%llx\n", static_cast<unsigned long long>(editor.Window().Id()));
  std::fflush(HostOut());

  std::unique_ptr<NotePlayer> player;
  if (o.note)
    player = std::make_unique<NotePlayer>(plugin, *o.note, o.velocity, o.outputPath);

  interrupted.store(false);
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto end = o.seconds
                       ? start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*o.seconds))
                       : Clock::time_point::max();
  while (!interrupted.load())
  {
    const auto now = Clock::now();
    if (now >= end)
      break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now) + std::chrono::milliseconds(1);
    if (!editor.Run(std::min<std::chrono::milliseconds>(left, kTurn)))
      break;
  }
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);

  if (player)
    player->Stop();
  editor.Close();
  if (o.printParams)
    PrintParameters(plugin, HostOut());
}

} // namespace

void AddEditCommand(CLI::App& app)
{
  auto o = std::make_shared<EditOptions>();
  CLI::App* cmd = app.add_subcommand("edit", "Show the plug-in's editor in a window");
  cmd->add_option("--program", o->program, "Select a program first (index or name)");
  CLI::Option* note =
      cmd->add_option("--note", o->note, "Play this MIDI note while the editor is open")->check(CLI::Range(0, 127));
  cmd->add_option("--velocity", o->velocity, "Velocity of the note")
      ->check(CLI::Range(1, 127))
      ->needs(note)
      ->capture_default_str();
  cmd->add_option("--seconds", o->seconds, "Close the editor after this many seconds (default: when the window closes)")
      ->check(FiniteRange(0.0, 86400.0));
  cmd->add_option("--scale", o->scale,
                  "Ask the editor for this scale before it opens (VST 2.4 'PreS' request, CLAP gui.set_scale)")
      ->check(FiniteRange(0.1, 10.0));
  cmd->add_flag("--print-params", o->printParams, "Print every parameter when the editor has closed");
  cmd->add_option("--out", o->outputPath, "Write the played note to this WAV file")->needs(note);
  cmd->callback([o] { RunEdit(*o); });
}
