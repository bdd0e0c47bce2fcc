// An LV2 plug-in's checks: those the validator makes of every format
// (instances, audio at rates and block sizes, state, programs, threads) in
// LV2's terms, and LV2's own: the description against the binary, the LV2
// tools' verdict, runs of no frames and of the largest block, buffers
// connected late or moved between runs.

#include "CheckBodies.h"
#include "CheckResult.h"

#ifndef ORBISYN_LV2_HOST

// LV2 is hosted on Linux only; the table never picks these elsewhere.
namespace validator
{
// Without ORBISYN_LV2_HOST each check becomes a stub that reports itself as not applicable, so its
// name still exists. With it, a check opens the plug-in as an Lv2Instance, sets ports, presets or
// state on it, and, where sound matters, drives it through an Lv2Audio, which throws at the first
// sample that is not finite. The host records broken rules as it goes, and RequireNoViolations
// turns them into a fault, so it has to come after the last run. An Lv2Audio keeps a reference to
// its host and must not outlive the instance.
#define ORBISYN_LV2_UNHOSTED(name)                                                                                     \
  std::string name(std::mt19937&)                                                                                      \
  {                                                                                                                    \
    throw NotApplicable("LV2 plug-ins are hosted in the Linux build only");                                            \
  }
ORBISYN_LV2_UNHOSTED(Lv2Description)
ORBISYN_LV2_UNHOSTED(Lv2ToolsValidate)
ORBISYN_LV2_UNHOSTED(Lv2InstantiateAgain)
ORBISYN_LV2_UNHOSTED(Lv2ControlValues)
ORBISYN_LV2_UNHOSTED(Lv2EmptyAndLargestRuns)
ORBISYN_LV2_UNHOSTED(Lv2AudioAtRatesAndBlocks)
ORBISYN_LV2_UNHOSTED(Lv2PortsMoved)
ORBISYN_LV2_UNHOSTED(Lv2StateRoundTrip)
ORBISYN_LV2_UNHOSTED(Lv2InvalidState)
ORBISYN_LV2_UNHOSTED(Lv2Presets)
ORBISYN_LV2_UNHOSTED(Lv2TwoInstancesOnTwoThreads)
#undef ORBISYN_LV2_UNHOSTED
} // namespace validator

#else

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Fixtures.h"
#include "Lv2PluginHost.h"

// POSIX leaves this declaration to the program; posix_spawn needs it to pass the environment on.
extern char** environ;

namespace validator
{
namespace
{
using Kind = Lv2PluginHost::PortInfo::Kind;

// Nine significant digits tell any two floats apart: 0.1f reads 0.100000001, so a value just past
// a limit does not print as the limit.
std::string Number(float v)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// An instance in checking mode whose findings end the check as a fault.
class Lv2Instance
{
public:
  Lv2Instance(const std::string& target, double rate = 44100.0, int32_t block = 512)
      : host(std::make_unique<Lv2PluginHost>(target, rate, block, true))
  {
  }
  Lv2PluginHost* operator->() { return host.get(); }
  Lv2PluginHost& operator*() { return *host; }
  // The rules the host saw broken so far, as a fault.
  void RequireNoViolations()
  {
    const std::vector<std::string> v = host->TakeViolations();
    // The message is built before Require is entered, so an empty list has to be tested again
    // before front() is called. Only the first finding is named.
    Require(v.empty(), v.empty() ? std::string() : v.front() + (v.size() > 1 ? " (and more)" : ""));
  }

private:
  std::unique_ptr<Lv2PluginHost> host;
};

// Blocks of the plug-in's audio: a sine on the inputs, notes in, every
// output sample checked.
class Lv2Audio
{
public:
  // The buffers hold the host's block size, which is therefore the most frames Block may be given.
  explicit Lv2Audio(Lv2PluginHost& host)
      : host(host),
        ins(static_cast<size_t>(host.NumInputs()), std::vector<float>(static_cast<size_t>(host.BlockSize()))),
        outs(static_cast<size_t>(host.NumOutputs()), std::vector<float>(static_cast<size_t>(host.BlockSize())))
  {
    // The pointers stay valid because no channel is resized after this. A copy of the object would
    // still point into the original's buffers.
    for (auto& b : ins)
      inPointers.push_back(b.data());
    for (auto& b : outs)
      outPointers.push_back(b.data());
    // The closing null also keeps data() pointing at a real array for a plug-in with no inputs or
    // no outputs.
    inPointers.push_back(nullptr);
    outPointers.push_back(nullptr);
  }

  // Fills the inputs, hands over the events, runs the plug-in, then checks and records the output.
  // Frames may be 0, which still makes a run but adds no samples; it must not exceed the block
  // size.
  void Block(int32_t frames, const std::vector<MidiAt>& midi = {})
  {
    for (int32_t i = 0; i < frames; ++i)
    {
      const float v = static_cast<float>(0.25 * std::sin(phase));
      // The phase carries over between calls, so the sine has no step at a block's edge whatever
      // the block lengths; at 44100 Hz a period is about 100 frames.
      phase += 2.0 * M_PI * 440.0 / host.SampleRate();
      for (auto& in : ins)
        in[static_cast<size_t>(i)] = v;
    }
    // Sent before the run they belong to, and sent even when empty.
    host.SendMidi(midi);
    host.ProcessFloat(inPointers.data(), outPointers.data(), frames);
    for (size_t c = 0; c < outs.size(); ++c)
      for (int32_t i = 0; i < frames; ++i)
      {
        const float v = outs[c][static_cast<size_t>(i)];
        Require(std::isfinite(v), std::string(std::isnan(v) ? "NaN" : "infinity") + " in output " + std::to_string(c) +
                                      " at frame " + std::to_string(i));
        peak = std::max(peak, static_cast<double>(std::fabs(v)));
      }
    // Channels follow one another within each block: two outputs in blocks of 256 give 256 samples
    // of the first, then 256 of the second. Two recordings can thus be compared only when their
    // blocks had the same lengths.
    for (size_t c = 0; c < outs.size(); ++c)
      rendered.insert(rendered.end(), outs[c].begin(), outs[c].begin() + frames);
  }

  // Random notes in random blocks.
  void Play(std::mt19937& rng, int64_t frames, int32_t minBlock)
  {
    // With a minBlock of 0 a draw may be an empty run, which leaves done as it was; the loop then
    // goes on until longer draws make up the frames. The minimum must not exceed the block size.
    for (int64_t done = 0; done < frames;)
    {
      // The last block is cut to what is left, so exactly the asked number of frames is played,
      // even if that makes it shorter than minBlock.
      const auto n = static_cast<int32_t>(std::min<int64_t>(Uniform(rng, minBlock, host.BlockSize()), frames - done));
      std::vector<MidiAt> midi;
      RandomBlockNotes(rng, n, midi);
      Block(n, midi);
      done += n;
    }
  }

  // A chord held for half the frames, in whole blocks.
  void Chord(int64_t frames)
  {
    const int32_t block = host.BlockSize();
    for (int64_t done = 0; done < frames; done += block)
    {
      std::vector<MidiAt> midi;
      if (done == 0)
        for (const uint8_t note : {48, 60, 64, 67})
          midi.push_back(MidiAt{0, {0x90, note, 100}, 3});
      // True for the one block that contains the midpoint, and the release falls on that block's
      // first frame. For 5512 frames in blocks of 512 the midpoint is 2756, so the notes end at
      // 2560.
      if (done <= frames / 2 && done + block > frames / 2)
        for (const uint8_t note : {48, 60, 64, 67})
          midi.push_back(MidiAt{0, {0x80, note, 0}, 3});
      // The final block may be short: 5512 frames end with a block of 392.
      Block(static_cast<int32_t>(std::min<int64_t>(block, frames - done)), midi);
    }
  }

  // Largest absolute sample so far; a caller may set it to 0 to measure one stretch alone.
  double peak = 0.0;
  // Grows with every block for as long as the object lives.
  std::vector<float> rendered;

private:
  Lv2PluginHost& host;
  double phase = 0.0;
  std::vector<std::vector<float>> ins, outs;
  std::vector<float*> inPointers, outPointers;
};

// Every control input within its declared range, as the next run gives it.
void RequireValuesInRange(Lv2PluginHost& host, const std::string& after)
{
  for (int32_t i = 0; i < host.NumParams(); ++i)
  {
    const Lv2PluginHost::PortInfo& p = host.ParamPort(i);
    const float v = host.PortValue(i);
    // A limit counts only where the port declares it, so the finite test is what catches NaN or
    // infinity on a port without limits.
    Require(std::isfinite(v) && (!p.hasMin || v >= p.min) && (!p.hasMax || v <= p.max),
            "port " + p.symbol + " is " + Number(v) + " after " + after + ", outside " + Number(p.min) + ".." +
                Number(p.max));
  }
}

// In parameter order, so that two snapshots of the same plug-in can be compared with ==.
std::vector<float> Values(Lv2PluginHost& host)
{
  std::vector<float> v;
  for (int32_t i = 0; i < host.NumParams(); ++i)
    v.push_back(host.PortValue(i));
  return v;
}

// A program found on the PATH, or empty.
std::string FindProgram(const char* name)
{
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // For "/usr/bin:/bin", 13 characters long, the parts start at 0 and 9, and the next start, 14,
  // ends the loop. An empty part is skipped, not taken as the current folder.
  while (start <= dirs.size())
  {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty())
    {
      const std::string candidate = dir + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return {};
}

// Runs a program with the arguments, no shell between; its exit status
// (-1 where it did not run or end) and what it wrote on both streams.
int RunTool(const std::vector<std::string>& args, std::string& output)
{
  // args must hold at least the program, as a full path: posix_spawn does not search the PATH.
  // Output is appended to what the caller's string already holds.
  int pipeFds[2];
  if (pipe(pipeFds) != 0)
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  // A tool that reads its standard input gets end of file at once and cannot wait for a terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // argv needs writable characters, so it points into this copy, which must stay unchanged until
  // the spawn has returned.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before reading starts; while it is open, read would never
  // report end of file and the loop below would hang.
  close(pipeFds[1]);
  if (spawned != 0)
  {
    close(pipeFds[0]);
    return -1;
  }
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;)
  {
    if (n < 0)
    {
      if (errno == EINTR)
        continue;
      break;
    }
    // Past 1 MiB the text is dropped but still read, because a full pipe would block the tool and
    // it would never exit.
    if (output.size() < (size_t{1} << 20))
      output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  // Collects the child so that no zombie stays; a signal that interrupts the wait only repeats it.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      return -1;
  // A tool killed by a signal has no exit status and counts as -1, like one that did not start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "cutoff_1" passes; "1st", "a-b" and the empty string do not. The casts matter, as the character
// tests are undefined for negative values.
bool IsSymbol(const std::string& s)
{
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0])))
    return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }) &&
         static_cast<unsigned char>(s[0]) < 0x80;
}
} // namespace

std::string Lv2Description(std::mt19937&)
{
  Lv2Instance host(pluginPath);
  const Lv2PluginHost::Identity& id = host->Describe();
  std::set<std::string> symbols;
  int audioOut = 0, controls = 0, midiIn = 0;
  for (const Lv2PluginHost::PortInfo& p : id.ports)
  {
    Require(IsSymbol(p.symbol),
            "port " + std::to_string(p.index) + "'s symbol \"" + p.symbol + "\" is not a C identifier");
    // insert gives false in second when the symbol is already in the set, which finds duplicates
    // in the same pass.
    Require(symbols.insert(p.symbol).second, "two ports share the symbol " + p.symbol);
    Require(!p.name.empty(), "port " + p.symbol + " has no name");
    if (p.kind == Kind::kAudio && !p.input)
      ++audioOut;
    if (p.kind == Kind::kAtom && p.input && p.midi)
      ++midiIn;
    // What follows concerns control inputs only; ports of other kinds have had all their tests by
    // now.
    if (p.kind != Kind::kControl || !p.input)
      continue;
    ++controls;
    // Both limits must be there before the comparisons below mean anything. A default may be
    // missing, but one that is given must lie between them.
    Require(p.hasMin && p.hasMax, "control " + p.symbol + " has no minimum or maximum");
    Require(p.min <= p.max, "control " + p.symbol + "'s minimum is above its maximum");
    Require(!p.hasDefault || (p.defaultValue >= p.min && p.defaultValue <= p.max),
            "control " + p.symbol + "'s default " + Number(p.defaultValue) + " is outside " + Number(p.min) + ".." +
                Number(p.max));
    for (const auto& [value, label] : p.scalePoints)
      Expect(value >= p.min && value <= p.max,
             "control " + p.symbol + "'s scale point \"" + label + "\" is outside its range");
    if (p.enumeration)
      Expect(!p.scalePoints.empty(), "control " + p.symbol + " is an enumeration without scale points");
  }
  if (id.instrument)
    Expect(midiIn > 0 && audioOut > 0, "an instrument without a MIDI input or an audio output");
  host.RequireNoViolations();
  return "<" + id.uri + "> \"" + id.name + "\", " + id.className + ", " + std::to_string(id.ports.size()) + " ports (" +
         std::to_string(controls) + " controls, " + std::to_string(audioOut) + " audio outputs, " +
         std::to_string(midiIn) + " MIDI inputs), " + std::to_string(id.requiredFeatures.size()) +
         " required features, all offered";
}

std::string Lv2ToolsValidate(std::mt19937&)
{
  // Both tools are looked for first, so a machine without them gets "not applicable" and not a
  // fault of the plug-in.
  const std::string tool = FindProgram("lv2_validate");
  if (tool.empty() || FindProgram("sord_validate").empty())
    throw NotApplicable("lv2_validate (with sord_validate) is not installed");
  Lv2Instance host(pluginPath);
  const std::string folder = host->Describe().bundlePath;
  Require(!folder.empty(), "the bundle is not a folder");
  std::vector<std::string> args{tool};
  std::error_code ec;
  std::vector<std::string> files;
  // Takes the folder's own .ttl files without descending into subfolders; with the error code an
  // unreadable folder gives an empty list where it would otherwise throw.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".ttl")
      files.push_back(entry.path().string());
  // Directory order is unspecified; sorting gives the same command line, and so the same first
  // problem, on every run.
  std::sort(files.begin(), files.end());
  args.insert(args.end(), files.begin(), files.end());
  std::string output;
  const int status = RunTool(args, output);
  // Only a tool that did not run or was killed fails here. Its exit status is not judged further,
  // as the verdict comes from what it printed.
  Require(status >= 0, "lv2_validate did not run");
  std::vector<std::string> problems;
  size_t start = 0;
  while (start < output.size())
  {
    const size_t end = std::min(output.find('\n', start), output.size());
    const std::string line = output.substr(start, end - start);
    // rfind from position 0 tests the start of the line alone, so a line that mentions an error
    // further on is not counted.
    if (line.rfind("error", 0) == 0 || line.rfind("warning", 0) == 0)
      problems.push_back(line);
    start = end + 1;
  }
  // The summary must be there as well: a tool that stops early and prints no problem has not shown
  // the bundle to be in order.
  const bool clean = problems.empty() && output.find("Found 0 errors") != std::string::npos;
  Expect(clean, std::to_string(problems.size()) + " findings by lv2_validate" +
                    (problems.empty() ? std::string() : ", the first: " + problems.front()));
  return std::to_string(files.size()) + " TTL files, nothing found";
}

std::string Lv2InstantiateAgain(std::mt19937& rng)
{
  for (int round = 0; round < 3; ++round)
  {
    // Both are open while each plays, and both are freed before the next round opens new ones, so
    // overlap and reopening are tried together.
    Lv2Instance first(pluginPath), second(pluginPath);
    Lv2Audio a(*first), b(*second);
    a.Play(rng, 2048, 1);
    b.Play(rng, 2048, 1);
    first.RequireNoViolations();
    second.RequireNoViolations();
  }
  return std::string("three rounds of two instances, each instantiated, run and freed");
}

std::string Lv2ControlValues(std::mt19937& rng)
{
  Lv2Instance host(pluginPath);
  if (host->NumParams() == 0)
    throw NotApplicable("no control inputs");
  Lv2Audio audio(*host);
  // Compares exactly, since a run may only read its control inputs; any difference from the
  // snapshot taken before it was made by the plug-in.
  const auto kept = [&](const std::vector<float>& written, const std::string& what)
  {
    for (int32_t i = 0; i < host->NumParams(); ++i)
      Require(host->PortValue(i) == written[static_cast<size_t>(i)],
              "the plug-in wrote into its control input " + host->ParamPort(i).symbol + " (" + what + ")");
  };
  int settings = 0;
  for (int round = 0; round < 6; ++round)
  {
    for (int32_t i = 0; i < host->NumParams(); ++i)
    {
      const Lv2PluginHost::PortInfo& p = host->ParamPort(i);
      // Rounds 0 to 2 write the minimum, maximum and default in the port's own units. Rounds 3 to
      // 5 pass random values through SetParameter.
      const float v = round == 0 ? p.min : round == 1 ? p.max : round == 2 ? p.defaultValue : UniformValue(rng);
      if (round < 3)
        host->SetPortValue(i, v);
      else
        host->SetParameter(i, v);
    }
    RequireValuesInRange(*host, "values were written");
    // Read back from the ports instead of kept from v, because what SetParameter leaves in a port
    // need not be the number it was given.
    const std::vector<float> written = Values(*host);
    audio.Chord(4096);
    kept(written, round == 0 ? "minimums" : round == 1 ? "maximums" : round == 2 ? "defaults" : "random");
    ++settings;
  }
  // One port at a time, each at both ends, the others at their defaults.
  for (int32_t i = 0; i < host->NumParams(); ++i)
  {
    // Puts back the port that the previous turn left at its maximum, so that one port at a time is
    // off its default. Ten controls make 20 settings here and 6 above.
    for (int32_t k = 0; k < host->NumParams(); ++k)
      host->SetPortValue(k, host->ParamPort(k).defaultValue);
    for (const float end : {host->ParamPort(i).min, host->ParamPort(i).max})
    {
      host->SetPortValue(i, end);
      const std::vector<float> written = Values(*host);
      audio.Chord(1024);
      kept(written, host->ParamPort(i).symbol + " at an end of its range");
      ++settings;
    }
  }
  for (const Lv2PluginHost::PortInfo& p : host->Describe().ports)
    if (p.kind == Kind::kControl && !p.input && p.hasMin && p.hasMax)
    {
      // The value left by the last run; only outputs with both limits declared are judged, and a
      // miss is a warning.
      const float v = host->OutputValue(p.index);
      Expect(v >= p.min && v <= p.max,
             "control output " + p.symbol + " is " + Number(v) + ", outside " + Number(p.min) + ".." + Number(p.max));
    }
  host.RequireNoViolations();
  return std::to_string(settings) + " settings of " + std::to_string(host->NumParams()) +
         " controls played, every output sample a number, peak " + Number(static_cast<float>(audio.peak));
}

std::string Lv2EmptyAndLargestRuns(std::mt19937& rng)
{
  for (const int32_t block : {1, 64, 4096})
  {
    Lv2Instance host(pluginPath, 48000.0, block);
    Lv2Audio audio(*host);
    // The very first run has no frames, before the plug-in has rendered anything.
    audio.Block(0);
    // This note is not released here, so the empty runs that follow fall in the middle of a
    // sounding voice.
    audio.Block(block, {MidiAt{0, {0x90, 60, 100}, 3}});
    for (int i = 0; i < 8; ++i)
    {
      audio.Block(0);
      audio.Block(block);
    }
    // A minimum of 0 mixes further empty runs with random lengths up to the full block.
    audio.Play(rng, 4 * static_cast<int64_t>(block), 0);
    host.RequireNoViolations();
  }
  return std::string("blocks of 0 frames between blocks of 1, 64 and 4096 frames, the largest announced");
}

std::string Lv2AudioAtRatesAndBlocks(std::mt19937& rng)
{
  double peak = 0.0;
  for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    for (const int32_t block : {32, 512})
    {
      Lv2Instance host(pluginPath, rate, block);
      Lv2Audio audio(*host);
      audio.Play(rng, static_cast<int64_t>(rate / 2), 1);
      audio.Chord(static_cast<int64_t>(rate / 4));
      peak = std::max(peak, audio.peak);
      // Stops and starts the same instance after it has sounded; the audio that follows must still
      // be free of bad samples and broken rules.
      host->StopProcess();
      host->StartProcess();
      audio.Play(rng, 4096, 1);
      host.RequireNoViolations();
    }
  return "five rates, blocks up to 32 and 512 frames, deactivated and activated again; peak " +
         Number(static_cast<float>(peak));
}

std::string Lv2PortsMoved(std::mt19937&)
{
  // The same chord three times from a fresh instance: twice as it
  // comes, once with the buffers moved before every run. The library
  // is freed between the three, so where the first two agree (the
  // plug-in keeps nothing between instances) the third must as well.
  const auto render = [&](bool move)
  {
    Lv2Instance host(pluginPath, 44100.0, 256);
    Lv2Audio audio(*host);
    host->StartProcess();
    // The buffers move once after activation and again before each of the 64 runs, the first
    // included.
    if (move)
      host->SwapBuffers(); // connected again after activation
    for (int64_t done = 0; done < 16384; done += 256)
    {
      if (move)
        host->SwapBuffers();
      std::vector<MidiAt> midi;
      if (done == 0)
        midi = {MidiAt{0, {0x90, 60, 100}, 3}, MidiAt{0, {0x90, 67, 100}, 3}};
      // Fixed blocks of 256 give the three recordings the same layout, which the comparison sample
      // by sample relies on.
      audio.Block(256, midi);
    }
    host.RequireNoViolations();
    return audio.rendered;
  };
  // Evaluated from left to right, and each instance is gone when its render returns, so no two are
  // open at once.
  const std::vector<float> first = render(false), again = render(false), moved = render(true);
  const auto rms = [](const std::vector<float>& v)
  {
    double sum = 0.0;
    for (const float x : v)
      sum += static_cast<double>(x) * x;
    return v.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(v.size()));
  };
  // Two identical renders that differ rule out an exact comparison with the third. What can still
  // be asked is that moving the buffers does not silence a plug-in that sounded.
  if (first != again)
  {
    Require(rms(first) > 0.0 ? rms(moved) > 0.0 : true, "silence once the buffers move between runs");
    return std::string("the plug-in does not repeat itself exactly; with moved buffers it still plays");
  }
  Require(moved == first, "the output changes when the buffers move between runs");
  return std::string("the same samples with the buffers connected after activation and moved every run");
}

std::string Lv2StateRoundTrip(std::mt19937& rng)
{
  Lv2Instance source(pluginPath);
  if (!source->HasStateInterface())
    throw NotApplicable("no state interface");
  for (int32_t i = 0; i < source->NumParams(); ++i)
    source->SetParameter(i, UniformValue(rng));
  // Playing first means the state is saved from an instance that has run, not from one just
  // opened.
  Lv2Audio(*source).Play(rng, 4096, 16);
  // The second save shows whether saving itself disturbs the state or its bytes vary from call to
  // call. The empty test comes before the comparison, as two empty saves would agree.
  const std::vector<uint8_t> once = source->GetChunk(true), twice = source->GetChunk(true);
  Require(!once.empty(), "the state interface saved nothing");
  Require(once == twice, "two saves in a row differ");
  Lv2Instance copy(pluginPath);
  Require(copy->SetChunk(true, once) == 1, "a fresh instance refused the state");
  // Saved again before the copy plays, so that any difference comes from restoring and not from
  // audio.
  Require(copy->GetChunk(true) == once, "the fresh instance saves other bytes than it was given");
  Require(Values(*copy) == Values(*source), "the fresh instance's control values differ");
  // Byte equality does not show that the restored state can be played, so the copy has to sound as
  // well.
  Lv2Audio(*copy).Play(rng, 4096, 16);
  source.RequireNoViolations();
  copy.RequireNoViolations();
  return std::to_string(once.size()) + " bytes, the same through a fresh instance";
}

std::string Lv2InvalidState(std::mt19937& rng)
{
  Lv2Instance host(pluginPath);
  std::vector<Lv2PluginHost::StateProperty> good;
  if (!host->HasStateInterface())
    throw NotApplicable("no state interface");
  Require(host->SaveProperties(good), "the state interface saved nothing");
  std::vector<std::vector<Lv2PluginHost::StateProperty>> cases;
  // A state with no properties at all.
  cases.push_back({});
  for (size_t k = 0; k < good.size(); ++k)
  {
    // Each case damages one property of a fresh copy and leaves the others valid. With seven kinds
    // of damage, three properties make 21 cases and the empty one 22.
    const auto mutate = [&](auto change)
    {
      auto copy = good;
      change(copy[k]);
      cases.push_back(copy);
    };
    mutate([](auto& p) { p.value.clear(); });
    mutate([](auto& p) { p.value.resize(p.value.size() / 2); });
    // One byte short; the test for 0 keeps the unsigned size from wrapping round.
    mutate([](auto& p) { p.value.resize(p.value.size() > 0 ? p.value.size() - 1 : 0); });
    mutate([](auto& p) { p.value.resize(p.value.size() + 64, 0xFF); });
    // The type changes while the bytes stay, so size and content may no longer fit what the type
    // claims.
    mutate([](auto& p) { p.type = "http://lv2plug.in/ns/ext/atom#Float"; });
    mutate(
        [&](auto& p)
        {
          for (auto& b : p.value)
            b = static_cast<uint8_t>(Uniform(rng, 0, 255));
        });
    mutate(
        [&](auto& p)
        {
          // Flips the top bit at up to eight random places; a place drawn twice is flipped back.
          for (int n = 0; n < 8 && !p.value.empty(); ++n)
            p.value[static_cast<size_t>(Uniform(rng, 0, static_cast<int>(p.value.size()) - 1))] ^= 0x80;
        });
  }
  Lv2Audio audio(*host);
  int refused = 0;
  for (const auto& c : cases)
  {
    // Refusing and accepting are both allowed and merely counted. The cases go into one instance
    // in turn, so each meets whatever the one before left behind, and the chord after it must
    // still give finite samples.
    if (host->RestoreProperties(c) != 0)
      ++refused;
    audio.Chord(2048);
  }
  host.RequireNoViolations();
  return std::to_string(cases.size()) + " damaged states, " + std::to_string(refused) +
         " refused, every one played after without a bad sample";
}

std::string Lv2Presets(std::mt19937&)
{
  Lv2Instance host(pluginPath);
  if (host->NumPrograms() == 0)
    throw NotApplicable("no presets");
  Lv2Audio audio(*host);
  int silent = 0;
  std::vector<std::vector<float>> values;
  for (int32_t p = 0; p < host->NumPrograms(); ++p)
  {
    Require(!host->ProgramNameIndexed(p).empty(), "preset " + std::to_string(p) + " has no label");
    host->SetProgram(p);
    RequireValuesInRange(*host, "preset \"" + host->ProgramNameIndexed(p) + "\"");
    values.push_back(Values(*host));
    const double before = audio.peak;
    // Cleared so that the test below sees this preset's chord alone; the overall peak is put back
    // afterwards.
    audio.peak = 0.0;
    audio.Chord(8192);
    // Exactly zero means silent: a single sample of any size makes the preset count as sounding.
    if (audio.peak == 0.0)
      ++silent;
    audio.peak = std::max(before, audio.peak);
  }
  // A preset chosen again gives the same values, whatever came between.
  for (int32_t p = host->NumPrograms() - 1; p >= 0; --p)
  {
    // Going backwards reaches a preset from its other neighbour: preset 3 came after 2 the first
    // time and comes after 4 now, so values left over from the one before show up.
    host->SetProgram(p);
    // A preset may leave ports out, so this is a warning only.
    Expect(Values(*host) == values[static_cast<size_t>(p)],
           "preset \"" + host->ProgramNameIndexed(p) + "\" gives other values the second time");
  }
  host.RequireNoViolations();
  Expect(silent == 0, std::to_string(silent) + " presets silent under a held chord");
  return std::to_string(host->NumPrograms()) + " presets, each in range and audible, the same again in reverse order";
}

std::string Lv2TwoInstancesOnTwoThreads(std::mt19937& rng)
{
  Lv2Instance a(pluginPath), b(pluginPath);
  // Drawn before the threads start, because a generator must not be used by two threads at once;
  // each thread seeds its own.
  const uint32_t seedA = rng(), seedB = rng();
  std::string faultA, faultB;
  const auto play = [](Lv2PluginHost& host, uint32_t seed, std::string& fault)
  {
    // An exception that left a thread's function would end the whole process, so its text is kept
    // for the check to report.
    try
    {
      std::mt19937 own(seed);
      Lv2Audio(host).Play(own, 44100, 1);
    }
    catch (const std::exception& e)
    {
      fault = e.what();
    }
  };
  // std::thread copies its arguments; std::ref makes it pass the instance and the fault string
  // themselves.
  std::thread first(play, std::ref(*a), seedA, std::ref(faultA));
  std::thread second(play, std::ref(*b), seedB, std::ref(faultB));
  // Both joins come before the fault strings are read and before anything below can throw, since
  // destroying a thread that is not joined terminates the process.
  first.join();
  second.join();
  Require(faultA.empty() && faultB.empty(), faultA.empty() ? faultB : faultA);
  a.RequireNoViolations();
  b.RequireNoViolations();
  return std::string("a second of random notes on each, at once");
}

} // namespace validator

#endif
