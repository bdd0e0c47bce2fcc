#include "Validator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AudioWatch.h"
#include "ClapPluginHost.h"
#include "Lv2Checks.h"
#include "Lv2PluginHost.h"
#include "Commands.h"
#include "EditWindow.h"
#include "EditorProbe.h"
#include "EventList.h"
#include "GuardedBuffer.h"
#include "HostError.h"
#include "PluginHost.h"
#include "ValidatorPlatform.h"
#include "entry.h"
#include "ext/gui.h"
#include "ext/params.h"
#include "plugin-factory.h"
#include "process.h"
#include "version.h"

namespace
{

// ---- results: a check's process writes them, the parent prints ----

// Lines from a check: "B name" when a check begins, "P name\tdetail" and
// "F name\treason" for its result. A child that dies leaves its last begun
// check without a result, which the parent reports as the crash.
void WriteLine(const std::string& line)
{
  std::string text = line;
  std::replace(text.begin(), text.end(), '\n', ' ');
  validator_platform::WriteLine(text);
}

// Thrown where a check cannot apply to the plug-in (no editor, no chunks,
// fewer than two programs): nothing to check, and said so.
struct NotApplicable : std::runtime_error
{
  using std::runtime_error::runtime_error;
};

// A fault: the interface broken.
struct CheckFailed : std::runtime_error
{
  using std::runtime_error::runtime_error;
};

// What real hosts suffer from but the interface does not forbid.
struct CheckWarning : std::runtime_error
{
  using std::runtime_error::runtime_error;
};

void Require(bool condition, const std::string& reason)
{
  if (!condition)
    throw CheckFailed(reason);
}

void Expect(bool condition, const std::string& reason)
{
  if (!condition)
    throw CheckWarning(reason);
}

// Warnings met on the way that do not end the check (a subnormal sample on
// the audio thread), given with its result. One check per process.
std::mutex notedLock;
std::vector<std::string> noted;

void Note(const std::string& warning)
{
  std::lock_guard<std::mutex> lock(notedLock);
  if (std::find(noted.begin(), noted.end(), warning) == noted.end())
    noted.push_back(warning);
}

std::string TakeNoted()
{
  std::lock_guard<std::mutex> lock(notedLock);
  std::string all;
  for (const std::string& n : noted)
    all += (all.empty() ? "" : "; ") + n;
  noted.clear();
  return all;
}

// How a check's result counts: a probe outside the interface's contract
// (a block larger than announced, a rate change while resumed) finds only
// what hosts that do so would meet, never a fault of the plug-in's.
enum class Contract
{
  within,
  outside
};

struct Tally
{
  int passed = 0, warned = 0, failed = 0, notApplicable = 0;
  // What the host saw the plug-in do wrong, reported in the first check that
  // met it; later checks that meet it again only count it here.
  struct Finding
  {
    std::string key;  // its kind and its text without numbers
    std::string text; // as first met
    int laterChecks = 0;
  };
  std::vector<Finding> findings;
};

// One finding whatever block, channel or byte count it was met with: the
// text with every number as '#'.
std::string FindingKey(char kind, const std::string& text)
{
  std::string key(1, kind);
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] >= '0' && text[i] <= '9')
    {
      if (key.back() != '#')
        key += '#';
    }
    else
      key += text[i];
  return key;
}

// Runs body in a process of its own and prints its result; a crash or a
// hang is a failure of that check alone.
void RunIsolated(const ValidatorOptions& options, int index, const std::string& name, Contract contract,
                 const std::function<std::string()>& body, std::FILE* out, Tally& tally);

// The checks of one run, numbered in the order they are made, each with its
// own random sequence: one check's draws never move another's, and a seed
// repeats a run exactly.
class Checks
{
public:
  Checks(const ValidatorOptions& options, std::FILE* out, Tally& tally) : options(options), out(out), tally(tally) {}

  void Run(const std::string& name, const std::function<std::string(std::mt19937&)>& body,
           Contract contract = Contract::within)
  {
    const uint32_t s = options.seed;
    RunIsolated(
        options, count++, name, contract,
        [&]
        {
          std::seed_seq sequence{s, static_cast<uint32_t>(std::hash<std::string>{}(name))};
          std::mt19937 rng(sequence);
          return body(rng);
        },
        out, tally);
  }

private:
  const ValidatorOptions& options;
  std::FILE* out;
  Tally& tally;
  int count = 0;
};

// ---- the plug-in through the host core ----

std::string pluginPath;

// Hands the host's record of what the plug-in did wrong to the parent, which
// reports each finding once: "V F\ttext" for a fault, "V W\ttext" for a
// warning.
void ReportViolations(PluginHost& host)
{
  for (const std::string& v : host.TakeViolations())
    WriteLine("V F\t" + v);
  for (const std::string& w : host.TakeWarnings())
    WriteLine("V W\t" + w);
}

// An instance reports what it saw when it goes, so that nothing is lost
// where a check ends early on a fault of its own.
struct ReportAndDelete
{
  void operator()(PluginHost* host) const
  {
    ReportViolations(*host);
    delete host;
  }
};
using Instance = std::unique_ptr<PluginHost, ReportAndDelete>;

Instance NewInstance()
{
  return Instance(new PluginHost(pluginPath, PluginHost::Unstarted{}, true));
}

Instance Prepared(double rate = 44100.0, int32_t block = 512)
{
  auto host = NewInstance();
  host->Start(rate, block);
  return host;
}

std::string Quote(const std::string& s)
{
  return "\"" + s + "\"";
}

int Uniform(std::mt19937& rng, int lo, int hi)
{
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

float UniformValue(std::mt19937& rng)
{
  return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
}

// Every output sample checked as it comes: NaN and infinity are faults; a
// subnormal number, which the interface allows but which costs hosts
// dearly, is noted as a warning.
template <typename Sample> std::string SampleFault(const std::vector<std::vector<Sample>>& outs, int32_t frames)
{
  for (size_t c = 0; c < outs.size(); ++c)
    for (int32_t i = 0; i < frames; ++i)
    {
      const Sample v = outs[c][static_cast<size_t>(i)];
      if (std::isnan(v))
        return "NaN in output " + std::to_string(c) + " at frame " + std::to_string(i);
      if (std::isinf(v))
        return "infinity in output " + std::to_string(c) + " at frame " + std::to_string(i);
      if (std::fpclassify(v) == FP_SUBNORMAL)
        Note("subnormal samples in output " + std::to_string(c));
    }
  return {};
}

// What an effect hears: noise and a sine swept from 20 Hz to 20 kHz for half
// a second, then a quarter of a second of silence, over and over, so that
// its audio, its tails and what decays into subnormal numbers are all
// exercised.
class Signal
{
public:
  explicit Signal(double rate) : rate(rate > 0.0 ? rate : 44100.0) {}

  double Next()
  {
    const double sweepSeconds = 0.5, silenceSeconds = 0.25;
    const double t = static_cast<double>(position++) / rate;
    const double inCycle = std::fmod(t, sweepSeconds + silenceSeconds);
    if (inCycle >= sweepSeconds)
      return 0.0;
    const double frequency = 20.0 * std::pow(1000.0, inCycle / sweepSeconds);
    phase = std::fmod(phase + frequency / rate, 1.0);
    noise = noise * 1664525u + 1013904223u;
    const double white = static_cast<double>(noise >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    return 0.25 * std::sin(2.0 * 3.14159265358979323846 * phase) + 0.125 * white;
  }

private:
  double rate;
  int64_t position = 0;
  double phase = 0.0;
  uint32_t noise = 12345u;
};

// Blocks of audio through one precision, with the events of each block; an
// effect's inputs get the signal above, each channel the same.
class Audio
{
public:
  Audio(PluginHost& host, int32_t maxFrames, bool useDouble = false)
      : host(host), useDouble(useDouble), signal(host.SampleRate())
  {
    const size_t frames = static_cast<size_t>(std::max(maxFrames, 1));
    const size_t ins = static_cast<size_t>(host.NumInputs()), outs = static_cast<size_t>(host.NumOutputs());
    inF.assign(ins, std::vector<float>(frames));
    outF.assign(outs, std::vector<float>(frames));
    inD.assign(ins, std::vector<double>(frames));
    outD.assign(outs, std::vector<double>(frames));
    for (auto& v : inF)
      pinF.push_back(v.data());
    for (auto& v : outF)
      poutF.push_back(v.data());
    for (auto& v : inD)
      pinD.push_back(v.data());
    for (auto& v : outD)
      poutD.push_back(v.data());
    pinF.push_back(nullptr);
    poutF.push_back(nullptr);
    pinD.push_back(nullptr);
    poutD.push_back(nullptr);
  }

  // One block; throws at the first bad sample.
  void Block(int32_t frames, EventList* events = nullptr)
  {
    if (events != nullptr && events->Size() > 0)
      host.SendEvents(events->Build());
    const size_t n = static_cast<size_t>(std::max(frames, 0));
    if (useDouble)
    {
      for (size_t i = 0; i < n && !inD.empty(); ++i)
      {
        const double v = signal.Next();
        for (auto& channel : inD)
          channel[i] = v;
      }
      host.ProcessDouble(pinD.data(), poutD.data(), frames);
      const std::string fault = SampleFault(outD, frames);
      Require(fault.empty(), fault + " (double precision)");
    }
    else
    {
      for (size_t i = 0; i < n && !inF.empty(); ++i)
      {
        const float v = static_cast<float>(signal.Next());
        for (auto& channel : inF)
          channel[i] = v;
      }
      host.ProcessFloat(pinF.data(), poutF.data(), frames);
      const std::string fault = SampleFault(outF, frames);
      Require(fault.empty(), fault);
    }
    ++blocks;
  }

  double Peak() const
  {
    double peak = 0.0;
    for (const auto& v : outF)
      for (float s : v)
        peak = std::max(peak, static_cast<double>(std::fabs(s)));
    for (const auto& v : outD)
      for (double s : v)
        peak = std::max(peak, std::fabs(s));
    return peak;
  }

  int64_t blocks = 0;

private:
  PluginHost& host;
  bool useDouble;
  Signal signal;
  std::vector<std::vector<float>> inF, outF;
  std::vector<std::vector<double>> inD, outD;
  std::vector<float*> pinF, poutF;
  std::vector<double*> pinD, poutD;
};

// Random notes on random channels, each released some blocks later.
class Notes
{
public:
  void Next(std::mt19937& rng, EventList& list, int32_t frames, int maxNew = 3)
  {
    list.Clear();
    // Releases first, so that a key struck again in the block sounds.
    for (auto it = sounding.begin(); it != sounding.end();)
      if (Uniform(rng, 0, 3) == 0)
      {
        list.Add(Uniform(rng, 0, std::max(frames - 1, 0)), static_cast<uint8_t>(0x80 | it->channel), it->key, 64);
        it = sounding.erase(it);
      }
      else
        ++it;
    const int count = Uniform(rng, 0, maxNew);
    for (int i = 0; i < count && sounding.size() < 24; ++i)
    {
      const Note n{static_cast<uint8_t>(Uniform(rng, 0, 15)), static_cast<uint8_t>(Uniform(rng, 24, 108))};
      list.Add(Uniform(rng, 0, std::max(frames - 1, 0)), static_cast<uint8_t>(0x90 | n.channel), n.key,
               static_cast<uint8_t>(Uniform(rng, 1, 127)));
      sounding.push_back(n);
    }
    // The list is sorted by frame, as the interface asks.
    std::vector<vst::VstMidiEvent> sorted;
    for (size_t i = 0; i < list.Size(); ++i)
      sorted.push_back(list.Event(i));
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const vst::VstMidiEvent& a, const vst::VstMidiEvent& b)
                     { return a.deltaFrames < b.deltaFrames; });
    list.Clear();
    for (const vst::VstMidiEvent& e : sorted)
      list.Add(e.deltaFrames, static_cast<uint8_t>(e.midiData[0]), static_cast<uint8_t>(e.midiData[1]),
               static_cast<uint8_t>(e.midiData[2]));
  }

  bool AnySounding() const { return !sounding.empty(); }

private:
  struct Note
  {
    uint8_t channel, key;
  };
  std::vector<Note> sounding;
};

std::vector<float> ParameterValues(PluginHost& host)
{
  std::vector<float> values;
  for (int32_t i = 0; i < host.NumParams(); ++i)
    values.push_back(host.GetParameter(i));
  return values;
}

void RandomiseParameters(PluginHost& host, std::mt19937& rng)
{
  for (int32_t i = 0; i < host.NumParams(); ++i)
    host.SetParameter(i, UniformValue(rng));
}

// A float with the digits that tell it from every other float.
std::string Exact(float v)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// The parameters as a host sees them: each value, its display text, and
// whether it is a switch or a list of steps.
struct ParameterView
{
  struct One
  {
    float value = 0.0f;
    std::string text;
    bool isSwitch = false;
    int32_t steps = 0; // a list's number of steps, 0 for a continuous value
  };
  std::vector<One> params;
};

ParameterView ViewParameters(PluginHost& host)
{
  ParameterView view;
  for (int32_t i = 0; i < host.NumParams(); ++i)
  {
    ParameterView::One one;
    one.value = host.GetParameter(i);
    one.text = host.ParamDisplay(i);
    vst::VstParameterProperties properties{};
    if (host.ParameterProperties(i, properties))
    {
      one.isSwitch = (properties.flags & vst::kParamIsSwitch) != 0;
      const int64_t range = static_cast<int64_t>(properties.maxInteger) - static_cast<int64_t>(properties.minInteger);
      if ((properties.flags & vst::kParamUsesIntegerMinMax) != 0 && range > 0 && range <= 1 << 16)
        one.steps = static_cast<int32_t>(range);
    }
    view.params.push_back(std::move(one));
  }
  return view;
}

// A switch is on from 0.5; a list's entry is its nearest step.
int64_t Canonical(const ParameterView::One& p, float v)
{
  if (p.isSwitch)
    return v >= 0.5f ? 1 : 0;
  return std::llround(static_cast<double>(v) * p.steps);
}

// The first parameter a host would see as changed, as a reason; empty when
// all agree. A value agrees when it is the same, when it shows the same
// display text, when it lies within 1e-5 (a plug-in that stores its values
// as text), or for a switch or a list when it is the same entry.
std::string ParameterDifference(const ParameterView& want, const ParameterView& got)
{
  for (size_t i = 0; i < want.params.size() && i < got.params.size(); ++i)
  {
    const ParameterView::One& w = want.params[i];
    const ParameterView::One& g = got.params[i];
    if (w.value == g.value || w.text == g.text || std::fabs(w.value - g.value) <= 1e-5f)
      continue;
    if ((w.isSwitch || w.steps > 0) && Canonical(w, w.value) == Canonical(w, g.value))
      continue;
    return "parameter " + std::to_string(i) + " came back as " + Exact(g.value) + " (" + Quote(g.text) +
           ") instead of " + Exact(w.value) + " (" + Quote(w.text) + ")";
  }
  return {};
}

// Chunks apply to a plug-in that announces them, and to one that gives them
// when asked all the same: a host may ask any plug-in for its raw chunk.
bool HasChunks(PluginHost& host)
{
  return host.HasFlag(vst::kFlagProgramChunks) || !host.GetChunk(true).empty() || !host.GetChunk(false).empty();
}

void RequireFiniteParameters(PluginHost& host, const std::string& after)
{
  for (int32_t i = 0; i < host.NumParams(); ++i)
  {
    const float v = host.GetParameter(i);
    Require(std::isfinite(v) && v >= 0.0f && v <= 1.0f,
            "parameter " + std::to_string(i) + " reads " + Exact(v) + " after " + after);
  }
}

// ---- the editor, in a window of ours ----

// The host's window, made when the first editor opens into it, at that
// editor's size.
class HostWindow
{
public:
  void Fit(int width, int height)
  {
    if (!window)
    {
      try
      {
        window = EditWindow::Create(width, height, "orbisyn validate");
      }
      catch (const std::exception& e)
      {
        throw CheckFailed(std::string(e.what()) + "; --skip-editor skips the editor checks");
      }
    }
    else
      window->Resize(width, height);
  }

  // Handles what the window system sent us, as a host's event loop does.
  void Pump()
  {
    if (window)
      window->Wait(std::chrono::milliseconds(0));
  }

  // A click or a drag at a point of the editor.
  void Mouse(int x, int y, int dy)
  {
    if (window)
      window->Drag(x, y, dy);
  }

  EditWindow& Window() { return *window; }

private:
  std::unique_ptr<EditWindow> window;
};

// The editor open in a host window for as long as it lives.
class OpenEditor
{
public:
  OpenEditor(PluginHost& host, HostWindow& window) : host(host), window(window)
  {
    if (!host.HasFlag(vst::kFlagHasEditor))
      throw NotApplicable("the plug-in has no editor");
    // Many editors know their size only once open: as hosts do, the window
    // then opens at a size of its own and is fitted to the size asked again.
    vst::ERect rect{};
    const bool sizedBefore = host.EditGetRect(rect);
    if (sizedBefore)
      Measure(rect, "");
    window.Fit(sizedBefore ? width : kUnsizedWidth, sizedBefore ? height : kUnsizedHeight);
    Require(host.EditOpen(window.Window().Parent(), window.Window().OpenValue()) != 0, "edit-open failed");
    opened = true;
    if (!sizedBefore)
      try
      {
        Require(host.EditGetRect(rect), "edit-get-rect gives no size, before edit-open or after");
        Measure(rect, " after edit-open");
        window.Fit(width, height);
      }
      catch (...)
      {
        host.EditClose(); // the destructor of a half-made editor does not run
        throw;
      }
  }
  ~OpenEditor()
  {
    if (opened)
      host.EditClose();
  }
  OpenEditor(const OpenEditor&) = delete;
  OpenEditor& operator=(const OpenEditor&) = delete;

  // Idle time for this long, as a host gives it, every 10 ms.
  void Idle(std::chrono::milliseconds span)
  {
    const auto end = std::chrono::steady_clock::now() + span;
    do
    {
      host.EditIdle();
      window.Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
  }

  int width = 0, height = 0;

private:
  static constexpr int kUnsizedWidth = 640, kUnsizedHeight = 480;

  void Measure(const vst::ERect& rect, const char* when)
  {
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    Require(width > 0 && height > 0 && width <= 16384 && height <= 16384,
            std::string("edit-get-rect gives an impossible size") + when + " " + std::to_string(width) + " x " +
                std::to_string(height));
  }

  PluginHost& host;
  HostWindow& window;
  bool opened = false;
};

// Audio on a thread of its own, with random notes, until stopped.
class AudioThread
{
public:
  AudioThread(PluginHost& host, uint32_t seed, int32_t frames = 256)
      : host(host), thread([this, seed, frames] { Run(seed, frames); })
  {
  }
  ~AudioThread() { Stop(); }

  // Joins the thread; the first fault it met, if any.
  std::string Stop()
  {
    stop = true;
    if (thread.joinable())
      thread.join();
    return fault;
  }
  int64_t Blocks() const { return blocks.load(); }

private:
  void Run(uint32_t seed, int32_t frames)
  {
    std::mt19937 rng(seed);
    try
    {
      Audio audio(host, frames);
      Notes notes;
      EventList list;
      host.StartProcess();
      while (!stop)
      {
        notes.Next(rng, list, frames);
        audio.Block(frames, &list);
        ++blocks;
      }
      host.StopProcess();
    }
    catch (const std::exception& e)
    {
      fault = e.what();
    }
  }

  PluginHost& host;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> blocks{0};
  std::string fault;
  std::thread thread;
};

// The host's record of what the plug-in told it since a mark.
struct Told
{
  bool updateDisplay = false;
  std::vector<int32_t> automated;
};

Told ToldSince(PluginHost& host, size_t mark)
{
  Told told;
  const std::vector<HostCall> calls = host.Calls();
  for (size_t i = mark; i < calls.size(); ++i)
  {
    if (calls[i].opcode == vst::kHostUpdateDisplay)
      told.updateDisplay = true;
    if (calls[i].opcode == vst::kHostAutomate)
      told.automated.push_back(calls[i].index);
  }
  return told;
}

// After a change the host did not make itself, it must hear of it: either
// through update-display or through automation of every parameter that moved.
void RequireHostTold(PluginHost& host, size_t mark, const std::vector<float>& before, const std::string& what)
{
  const std::vector<float> after = ParameterValues(host);
  const Told told = ToldSince(host, mark);
  if (told.updateDisplay)
    return;
  int changed = 0, missed = 0;
  for (size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i])
    {
      ++changed;
      if (std::find(told.automated.begin(), told.automated.end(), static_cast<int32_t>(i)) == told.automated.end())
        ++missed;
    }
  Expect(missed == 0, "after " + what + " the host was told of " + std::to_string(changed - missed) + " of " +
                          std::to_string(changed) + " changed parameters and got no update-display");
}

// The process's memory in use, or the sanitizer's live heap where its
// quarantine would make resident memory grow by design.
size_t MemoryInUse()
{
  if (const size_t heap = audio_watch::SanitizerHeapBytes())
    return heap;
  return validator_platform::ProcessMemoryBytes();
}

std::string MemoryName()
{
  return audio_watch::SanitizerHeapBytes() ? "the live heap" : validator_platform::kProcessMemoryName;
}

std::string Mib(double bytes)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.2f MiB", bytes / (1024.0 * 1024.0));
  return text;
}

// ---- the checks ----

struct Context
{
  Checks& checks;
  bool editor;
};

// 1: open cold and warm, identity, string bounds, the C locale.
void Level1(Context& c)
{
  c.checks.Run("open cold",
               [](std::mt19937&)
               {
                 const auto t0 = std::chrono::steady_clock::now();
                 auto host = Prepared();
                 const double ms =
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                 ReportViolations(*host);
                 char text[48];
                 std::snprintf(text, sizeof text, "%.1f ms to a prepared instance", ms);
                 return std::string(text);
               });
  c.checks.Run("open warm",
               [](std::mt19937&)
               {
                 auto first = Prepared();
                 {
                   auto second = Prepared();
                   Require(&second->Effect() != &first->Effect(), "a second instance shares the first's record");
                   ReportViolations(*second);
                 }
                 first.reset();
                 auto again = Prepared(); // the library loaded anew
                 ReportViolations(*again);
                 return std::string("a second instance beside the first, and a third after both closed");
               });
  c.checks.Run("identity and counts",
               [](std::mt19937&)
               {
                 auto host = Prepared();
                 Require(host->NumOutputs() > 0, "no outputs");
                 Require(host->UniqueId() != 0, "unique ID 0");
                 const intptr_t version = host->VstVersion();
                 Require(version >= 2400, "interface version " + std::to_string(version) + ", not 2.4");
                 std::ostringstream s;
                 s << Quote(host->EffectName()) << " by " << Quote(host->VendorString()) << ", product "
                   << Quote(host->ProductString()) << ", version " << host->VendorVersion() << ", " << host->NumParams()
                   << " parameters, " << host->NumPrograms() << " programs, " << host->NumInputs() << " in, "
                   << host->NumOutputs() << " out, category " << host->Category();
                 ReportViolations(*host);
                 return s.str();
               });
  c.checks.Run("string answers bounded",
               [](std::mt19937&)
               {
                 auto host = Prepared();
                 size_t names = 0, labels = 0, displays = 0, programs = 0;
                 for (int32_t i = 0; i < host->NumParams(); ++i)
                 {
                   names = std::max(names, host->ParamName(i).size());
                   labels = std::max(labels, host->ParamLabel(i).size());
                   displays = std::max(displays, host->ParamDisplay(i).size());
                 }
                 for (int32_t p = 0; p < host->NumPrograms(); ++p)
                   programs = std::max(programs, host->ProgramNameIndexed(p).size());
                 programs = std::max(programs, host->ProgramName().size());
                 host->EffectName();
                 host->VendorString();
                 host->ProductString();
                 int records = 0;
                 vst::VstPinProperties pin{};
                 for (int32_t i = 0; i < host->NumInputs(); ++i)
                   records += host->PinProperties(true, i, pin);
                 for (int32_t i = 0; i < host->NumOutputs(); ++i)
                   records += host->PinProperties(false, i, pin);
                 vst::VstParameterProperties properties{};
                 for (int32_t i = 0; i < host->NumParams(); ++i)
                   records += host->ParameterProperties(i, properties);
                 ReportViolations(*host);
                 const size_t nominal = vst::kMaxParamStringLength - 1;
                 auto past = [nominal](size_t n) {
                   return n > nominal ? " (" + std::to_string(n - nominal) + " past the nominal 8 bytes)"
                                      : std::string();
                 };
                 return "names up to " + std::to_string(names) + " characters" + past(names) + ", labels up to " +
                        std::to_string(labels) + past(labels) + ", display texts up to " + std::to_string(displays) +
                        past(displays) + ", program names up to " + std::to_string(programs) + ", " +
                        std::to_string(records) + " channel and parameter records; all within the host's buffers";
               });
  if (c.editor)
    c.checks.Run("C locale unchanged by the editor",
                 [](std::mt19937&)
                 {
                   const std::string before = std::setlocale(LC_ALL, nullptr);
                   const std::string point = std::localeconv()->decimal_point;
                   auto host = Prepared();
                   HostWindow window;
                   {
                     OpenEditor editor(*host, window);
                     editor.Idle(std::chrono::milliseconds(100));
                     const std::string during = std::setlocale(LC_ALL, nullptr);
                     Expect(during == before, "the locale became " + Quote(during) + " with the editor open");
                     Expect(std::localeconv()->decimal_point == point,
                            "the decimal point changed with the editor open");
                   }
                   const std::string after = std::setlocale(LC_ALL, nullptr);
                   Expect(after == before, "the locale became " + Quote(after) + " after the editor closed");
                   ReportViolations(*host);
                   return "still " + Quote(before);
                 });
}

// 2: programs, the editor twice, state.
void Level2(Context& c)
{
  c.checks.Run("every program name readable",
               [](std::mt19937&)
               {
                 auto host = Prepared();
                 int empty = 0;
                 for (int32_t p = 0; p < host->NumPrograms(); ++p)
                   empty += host->ProgramNameIndexed(p).empty() ? 1 : 0;
                 ReportViolations(*host);
                 return std::to_string(host->NumPrograms()) + " programs, " + std::to_string(empty) + " without a name";
               });
  c.checks.Run("five random program switches",
               [](std::mt19937& rng)
               {
                 auto host = Prepared();
                 if (host->NumPrograms() < 1)
                   throw NotApplicable("no programs");
                 std::string seen;
                 for (int i = 0; i < 5; ++i)
                 {
                   const int32_t p = Uniform(rng, 0, host->NumPrograms() - 1);
                   host->SetProgram(p);
                   const int32_t now = host->CurrentProgram();
                   Require(now == p, "after switching to program " + std::to_string(p) + " the current program is " +
                                         std::to_string(now));
                   RequireFiniteParameters(*host, "switching to program " + std::to_string(p));
                   seen += (i ? ", " : "") + std::to_string(p);
                 }
                 ReportViolations(*host);
                 return "programs " + seen;
               });
  if (c.editor)
    c.checks.Run("editor opened and closed twice",
                 [](std::mt19937&)
                 {
                   auto host = Prepared();
                   HostWindow window;
                   int w = 0, h = 0;
                   for (int round = 0; round < 2; ++round)
                   {
                     OpenEditor editor(*host, window);
                     editor.Idle(std::chrono::milliseconds(60));
                     w = editor.width;
                     h = editor.height;
                   }
                   ReportViolations(*host);
                   return std::to_string(w) + " x " + std::to_string(h);
                 });
  c.checks.Run("state comes back",
               [](std::mt19937& rng)
               {
                 auto host = Prepared();
                 RandomiseParameters(*host, rng);
                 const ParameterView want = ViewParameters(*host);
                 const std::vector<uint8_t> bank = host->GetChunk(true);
                 const std::vector<uint8_t> program = host->GetChunk(false);
                 std::string how;
                 if (!bank.empty())
                 {
                   RandomiseParameters(*host, rng);
                   host->SetChunk(true, bank);
                   const std::string diff = ParameterDifference(want, ViewParameters(*host));
                   Require(diff.empty(), "from the bank chunk: " + diff);
                   how = "bank chunk of " + std::to_string(bank.size()) + " bytes";
                 }
                 if (!program.empty())
                 {
                   RandomiseParameters(*host, rng);
                   host->SetChunk(false, program);
                   const std::string diff = ParameterDifference(want, ViewParameters(*host));
                   Require(diff.empty(), "from the program chunk: " + diff);
                   how += (how.empty() ? "" : ", ") + std::string("program chunk of ") +
                          std::to_string(program.size()) + " bytes";
                 }
                 if (how.empty())
                 {
                   // No chunks: the host keeps the state as parameter values.
                   RandomiseParameters(*host, rng);
                   for (size_t i = 0; i < want.params.size(); ++i)
                     host->SetParameter(static_cast<int32_t>(i), want.params[i].value);
                   const std::string diff = ParameterDifference(want, ViewParameters(*host));
                   Require(diff.empty(), "from parameter values: " + diff);
                   how = "no chunks; parameter values";
                 }
                 ReportViolations(*host);
                 return "every parameter back, " + how;
               });
}

// Renders seconds of random notes; returns the peak.
double PlayNotes(PluginHost& host, std::mt19937& rng, double seconds, int32_t minBlock, int32_t maxBlock,
                 bool useDouble, int parameterEvery = 0)
{
  Audio audio(host, maxBlock, useDouble);
  Notes notes;
  EventList list;
  double peak = 0.0;
  const auto total = static_cast<int64_t>(seconds * host.SampleRate());
  host.StartProcess();
  for (int64_t done = 0; done < total;)
  {
    const int32_t frames = Uniform(rng, minBlock, maxBlock);
    notes.Next(rng, list, frames);
    if (parameterEvery > 0 && notes.AnySounding())
      host.SetParameter(Uniform(rng, 0, std::max(host.NumParams() - 1, 0)), UniformValue(rng));
    audio.Block(frames, &list);
    peak = std::max(peak, audio.Peak());
    done += frames;
  }
  host.StopProcess();
  return peak;
}

// 3: audio at three rates and many block sizes; parameter changes every 32 samples.
void Level3(Context& c)
{
  for (double rate : {44100.0, 48000.0, 96000.0})
  {
    const std::string name = "audio at " + std::to_string(static_cast<int>(rate)) + " Hz, blocks of 64 to 1024";
    c.checks.Run(name,
                 [rate](std::mt19937& rng)
                 {
                   auto host = Prepared(rate, 1024);
                   double peak = PlayNotes(*host, rng, 1.0, 64, 1024, false);
                   if (host->CanProcessDouble())
                     peak = std::max(peak, PlayNotes(*host, rng, 0.5, 64, 1024, true));
                   ReportViolations(*host);
                   char text[80];
                   std::snprintf(text, sizeof text, "peak %.3f%s", peak,
                                 host->CanProcessDouble() ? ", float and double" : "");
                   return std::string(text);
                 });
  }
  c.checks.Run("parameter changes every 32 samples while notes play",
               [](std::mt19937& rng)
               {
                 auto host = Prepared(44100.0, 32);
                 const double peak = PlayNotes(*host, rng, 1.0, 32, 32, false, 32);
                 ReportViolations(*host);
                 char text[48];
                 std::snprintf(text, sizeof text, "peak %.3f", peak);
                 return std::string(text);
               });
}

// 4: the editor while audio runs, before the plug-in is prepared, at 0 Hz and 0 frames.
void Level4(Context& c)
{
  if (!c.editor)
    return;
  c.checks.Run("editor opened while audio runs",
               [](std::mt19937& rng)
               {
                 auto host = Prepared();
                 HostWindow window;
                 AudioThread audio(*host, static_cast<uint32_t>(rng()));
                 for (int round = 0; round < 3; ++round)
                 {
                   OpenEditor editor(*host, window);
                   editor.Idle(std::chrono::milliseconds(80));
                 }
                 const std::string fault = audio.Stop();
                 Require(fault.empty(), fault);
                 ReportViolations(*host);
                 return std::to_string(audio.Blocks()) + " blocks meanwhile";
               });
  c.checks.Run("editor opened before the plug-in is prepared",
               [](std::mt19937&)
               {
                 auto host = NewInstance();
                 host->Open();
                 HostWindow window;
                 {
                   OpenEditor editor(*host, window);
                   editor.Idle(std::chrono::milliseconds(60));
                 }
                 ReportViolations(*host);
                 return std::string("opened, idled and closed before sample rate, block size and resume");
               });
  c.checks.Run(
      "editor at a 0 Hz rate and a 0-frame block",
      [](std::mt19937&)
      {
        auto host = NewInstance();
        host->Open();
        host->SetSampleRate(0.0);
        host->SetBlockSize(0);
        host->Resume();
        Audio audio(*host, 1);
        audio.Block(0);
        HostWindow window;
        {
          OpenEditor editor(*host, window);
          editor.Idle(std::chrono::milliseconds(60));
          audio.Block(0);
        }
        ReportViolations(*host);
        return std::string("no fault");
      },
      Contract::outside);
}

// 5: every parameter from the editor's side every 10 ms while audio runs.
void Level5(Context& c)
{
  if (!c.editor)
    return;
  c.checks.Run(
      "every parameter set from the editor's side every 10 ms while audio runs",
      [](std::mt19937& rng)
      {
        auto host = Prepared();
        HostWindow window;
        AudioThread audio(*host, static_cast<uint32_t>(rng()));
        OpenEditor editor(*host, window);
        // The user-interface thread sets each parameter in turn, as
        // an editor does, and clicks and drags at random points of
        // the editor's window.
        for (int32_t i = 0; i < std::max(host->NumParams(), 20); ++i)
        {
          if (i < host->NumParams())
            host->SetParameter(i, UniformValue(rng));
          window.Mouse(Uniform(rng, 0, editor.width - 1), Uniform(rng, 0, editor.height - 1), Uniform(rng, -40, 40));
          editor.Idle(std::chrono::milliseconds(10));
        }
        const std::string fault = audio.Stop();
        Require(fault.empty(), fault);
        RequireFiniteParameters(*host, "the edits");
        ReportViolations(*host);
        return std::to_string(host->NumParams()) + " parameters over " + std::to_string(audio.Blocks()) + " blocks";
      });
}

// 6: sample-rate changes with notes sounding; display text round trips; the
// host told of changes it did not make.
void Level6(Context& c)
{
  c.checks.Run(
      "sample-rate changes without suspend, notes sounding",
      [](std::mt19937& rng)
      {
        auto host = Prepared(44100.0, 512);
        Audio audio(*host, 512);
        EventList list;
        for (int k = 0; k < 4; ++k)
          list.Add(0, 0x90, static_cast<uint8_t>(48 + 7 * k), 100);
        audio.Block(512, &list);
        for (double rate : {48000.0, 96000.0, 22050.0, 44100.0})
        {
          {
            PluginHost::Deliberately onPurpose(*host);
            host->SetSampleRate(rate);
          }
          for (int b = 0; b < 20; ++b)
            audio.Block(Uniform(rng, 1, 512));
        }
        ReportViolations(*host);
        return std::string("48, 96, 22.05 and 44.1 kHz while resumed");
      },
      Contract::outside);
  c.checks.Run("display text and string-to-parameter round trips",
               [](std::mt19937& rng)
               {
                 auto host = Prepared();
                 int trips = 0, unsupported = 0;
                 for (int32_t i = 0; i < host->NumParams(); ++i)
                   for (int k = 0; k < 5; ++k)
                   {
                     host->SetParameter(i, UniformValue(rng));
                     const std::string text = host->ParamDisplay(i);
                     const float value = host->GetParameter(i);
                     host->SetParameter(i, UniformValue(rng));
                     if (host->StringToParameter(i, text) == 0)
                     {
                       ++unsupported;
                       host->SetParameter(i, value);
                       continue;
                     }
                     const std::string again = host->ParamDisplay(i);
                     Expect(again == text, "parameter " + std::to_string(i) + ": " + Quote(text) +
                                               " through string-to-parameter reads back as " + Quote(again));
                     ++trips;
                   }
                 ReportViolations(*host);
                 if (trips == 0)
                   throw NotApplicable("string-to-parameter not supported");
                 return std::to_string(trips) + " round trips" +
                        (unsupported ? ", " + std::to_string(unsupported) + " texts refused" : std::string());
               });
  c.checks.Run("the host is told after a program change",
               [](std::mt19937& rng)
               {
                 auto host = Prepared();
                 if (host->NumPrograms() < 2)
                   throw NotApplicable("fewer than two programs to switch between");
                 for (int i = 0; i < 5; ++i)
                 {
                   const std::vector<float> before = ParameterValues(*host);
                   const size_t mark = host->CallCount();
                   const int32_t p = Uniform(rng, 0, host->NumPrograms() - 1);
                   host->SetProgram(p);
                   RequireHostTold(*host, mark, before, "switching to program " + std::to_string(p));
                 }
                 ReportViolations(*host);
                 return std::string("five switches");
               });
  c.checks.Run("the host is told after a chunk load",
               [](std::mt19937& rng)
               {
                 auto host = Prepared();
                 if (!HasChunks(*host))
                   throw NotApplicable("no chunks");
                 RandomiseParameters(*host, rng);
                 const std::vector<uint8_t> bank = host->GetChunk(true);
                 const std::vector<uint8_t> program = host->GetChunk(false);
                 if (bank.empty() && program.empty())
                   throw NotApplicable("no chunks given");
                 for (bool useBank : {true, false})
                 {
                   const std::vector<uint8_t>& chunk = useBank ? bank : program;
                   if (chunk.empty())
                     continue;
                   RandomiseParameters(*host, rng);
                   const std::vector<float> before = ParameterValues(*host);
                   const size_t mark = host->CallCount();
                   host->SetChunk(useBank, chunk);
                   RequireHostTold(*host, mark, before, useBank ? "loading a bank chunk" : "loading a program chunk");
                 }
                 ReportViolations(*host);
                 return std::string("bank and program chunks");
               });
  c.checks.Run("the host is told after string-to-parameter",
               [](std::mt19937& rng)
               {
                 auto host = Prepared();
                 int tried = 0;
                 for (int32_t i = 0; i < host->NumParams(); ++i)
                 {
                   host->SetParameter(i, UniformValue(rng));
                   const std::string text = host->ParamDisplay(i);
                   host->SetParameter(i, UniformValue(rng));
                   const std::vector<float> before = ParameterValues(*host);
                   const size_t mark = host->CallCount();
                   if (host->StringToParameter(i, text) == 0)
                     continue;
                   ++tried;
                   RequireHostTold(*host, mark, before, "string-to-parameter on parameter " + std::to_string(i));
                 }
                 ReportViolations(*host);
                 if (tried == 0)
                   throw NotApplicable("string-to-parameter not supported");
                 return std::string("every parameter");
               });
}

// 7: state from a background thread with the editor open; parameter changes
// racing audio blocks.
void Level7(Context& c)
{
  if (c.editor)
    c.checks.Run("state set from a background thread while the editor is open",
                 [](std::mt19937& rng)
                 {
                   auto host = Prepared();
                   if (!HasChunks(*host))
                     throw NotApplicable("no chunks");
                   if (!host->HasFlag(vst::kFlagHasEditor))
                     throw NotApplicable("the plug-in has no editor");
                   std::vector<std::vector<uint8_t>> states;
                   for (int i = 0; i < 4; ++i)
                   {
                     RandomiseParameters(*host, rng);
                     states.push_back(host->GetChunk(false));
                   }
                   if (states[0].empty())
                     throw NotApplicable("no program chunk given");
                   RandomiseParameters(*host, rng);
                   const ParameterView last = ViewParameters(*host);
                   states.push_back(host->GetChunk(false));
                   HostWindow window;
                   OpenEditor editor(*host, window);
                   std::atomic<bool> done{false};
                   std::thread background(
                       [&]
                       {
                         for (int round = 0; round < 50; ++round)
                           host->SetChunk(false, states[static_cast<size_t>(round) % (states.size() - 1)]);
                         host->SetChunk(false, states.back());
                         done = true;
                       });
                   while (!done)
                     editor.Idle(std::chrono::milliseconds(10));
                   background.join();
                   const std::string diff = ParameterDifference(last, ViewParameters(*host));
                   Require(diff.empty(), "after the last state: " + diff);
                   ReportViolations(*host);
                   return std::string("51 program chunks");
                 });
  c.checks.Run("parameter changes from another thread racing 500 audio blocks of 32",
               [](std::mt19937& rng)
               {
                 auto host = Prepared(44100.0, 32);
                 std::atomic<bool> go{false}, done{false};
                 std::string fault;
                 const uint32_t audioSeed = static_cast<uint32_t>(rng());
                 std::thread audio(
                     [&]
                     {
                       std::mt19937 r(audioSeed);
                       while (!go)
                         std::this_thread::yield();
                       try
                       {
                         Audio blocks(*host, 32);
                         Notes notes;
                         EventList list;
                         for (int b = 0; b < 500; ++b)
                         {
                           notes.Next(r, list, 32);
                           blocks.Block(32, &list);
                         }
                       }
                       catch (const std::exception& e)
                       {
                         fault = e.what();
                       }
                       done = true;
                     });
                 int64_t changes = 0;
                 while (!done)
                 {
                   go = true;
                   host->SetParameter(Uniform(rng, 0, std::max(host->NumParams() - 1, 0)), UniformValue(rng));
                   ++changes;
                 }
                 audio.join();
                 Require(fault.empty(), fault);
                 RequireFiniteParameters(*host, "the race");
                 ReportViolations(*host);
                 return std::to_string(changes) + " changes";
               });
}

// 8: a block twice the announced size; the restored state byte-identical.
void Level8(Context& c)
{
  c.checks.Run(
      "a block twice the announced size",
      [](std::mt19937& rng)
      {
        auto host = Prepared(44100.0, 256);
        Audio audio(*host, 512);
        Notes notes;
        EventList list;
        notes.Next(rng, list, 512, 6);
        {
          PluginHost::Deliberately onPurpose(*host);
          audio.Block(512, &list);
          audio.Block(512);
        }
        audio.Block(256);
        ReportViolations(*host);
        return std::string("512 frames after a block size of 256");
      },
      Contract::outside);
  c.checks.Run("the restored state reads back byte-identical",
               [](std::mt19937& rng)
               {
                 auto host = Prepared();
                 if (!HasChunks(*host))
                   throw NotApplicable("no chunks");
                 RandomiseParameters(*host, rng);
                 std::string how;
                 for (bool bank : {true, false})
                 {
                   const std::vector<uint8_t> chunk = host->GetChunk(bank);
                   if (chunk.empty())
                     continue;
                   auto other = Prepared();
                   other->SetChunk(bank, chunk);
                   const std::vector<uint8_t> again = other->GetChunk(bank);
                   Expect(again.size() == chunk.size(), std::string(bank ? "bank" : "program") + " chunk of " +
                                                            std::to_string(chunk.size()) + " bytes reads back as " +
                                                            std::to_string(again.size()));
                   const auto at = std::mismatch(chunk.begin(), chunk.end(), again.begin());
                   Expect(at.first == chunk.end(), std::string(bank ? "bank" : "program") + " chunk differs at byte " +
                                                       std::to_string(at.first - chunk.begin()));
                   how += (how.empty() ? "" : ", ") + std::string(bank ? "bank" : "program") + " chunk";
                   ReportViolations(*other);
                 }
                 ReportViolations(*host);
                 if (how.empty())
                   throw NotApplicable("no chunks given");
                 return how + " in a second instance";
               });
}

std::string DescribeSystemCalls(const audio_watch::Report& r)
{
  std::string names;
  for (int i = 0; i < r.distinctSystemCalls; ++i)
  {
    const char* name = audio_watch::SystemCallName(r.systemCallNumbers[i]);
    names += (i ? ", " : "") + (name ? std::string(name) : "#" + std::to_string(r.systemCallNumbers[i]));
  }
  return names;
}

// 9: no allocation inside audio callbacks.
void Level9(Context& c)
{
  c.checks.Run("no memory allocated or freed inside an audio callback",
               [](std::mt19937& rng)
               {
                 auto host = Prepared(44100.0, 512);
                 // A first block outside the watch: what a plug-in sets up
                 // once on the first call is not held against it.
                 Audio audio(*host, 512);
                 audio.Block(512);
                 audio_watch::WatchLibraryOf(reinterpret_cast<const void*>(host->Effect().dispatcher));
                 audio_watch::Start(false);
                 std::string fault;
                 try
                 {
                   PlayNotes(*host, rng, 2.0, 32, 512, false, 1);
                   if (host->CanProcessDouble())
                     PlayNotes(*host, rng, 0.5, 32, 512, true, 1);
                 }
                 catch (const std::exception& e)
                 {
                   fault = e.what();
                 }
                 const audio_watch::Report r = audio_watch::Take();
                 audio_watch::Stop();
                 Require(fault.empty(), fault);
                 Expect(r.allocations == 0 && r.frees == 0,
                        std::to_string(r.allocations) + " allocations (the first of " +
                            std::to_string(r.firstAllocationBytes) + " bytes) and " + std::to_string(r.frees) +
                            " frees inside process and event calls");
                 ReportViolations(*host);
                 if (!audio_watch::CanWatchAllocations())
                   return std::string("allocations not watched in this build");
                 return std::string("2.5 s of notes and parameter changes");
               });
}

// 10: no system call, no foreign lock, no unbounded wait inside audio callbacks.
void Level10(Context& c)
{
  c.checks.Run(
      "no system call, no lock but the instance's own, no unbounded wait inside an audio callback",
      [](std::mt19937& rng)
      {
        // Two instances on one dedicated audio thread: a lock both
        // take is not either one's own.
        auto a = Prepared(44100.0, 256);
        auto b = Prepared(44100.0, 256);
        audio_watch::WatchLibraryOf(reinterpret_cast<const void*>(a->Effect().dispatcher));
        const uint32_t audioSeed = static_cast<uint32_t>(rng());
        std::string fault, unwatched;
        audio_watch::Report ra, rb;
        std::thread audio(
            [&]
            {
              std::mt19937 r(audioSeed);
              try
              {
                Audio blocksA(*a, 256), blocksB(*b, 256);
                Notes notesA, notesB;
                EventList list;
                blocksA.Block(256);
                blocksB.Block(256);
                if (!audio_watch::Start(audio_watch::CanWatchSystemCalls()) || !audio_watch::CanWatchSystemCalls())
                  unwatched = "system calls";
                for (int i = 0; i < 400; ++i)
                {
                  notesA.Next(r, list, 256);
                  blocksA.Block(256, &list);
                  const audio_watch::Report one = audio_watch::Take();
                  notesB.Next(r, list, 256);
                  blocksB.Block(256, &list);
                  const audio_watch::Report two = audio_watch::Take();
                  ra.Add(one);
                  rb.Add(two);
                }
                audio_watch::Stop();
              }
              catch (const std::exception& e)
              {
                audio_watch::Stop();
                fault = e.what();
              }
            });
        audio.join();
        Require(fault.empty(), fault);
        const audio_watch::Report both[2] = {ra, rb};
        for (const audio_watch::Report& r : both)
        {
          Expect(r.waits == 0, std::to_string(r.waits) + " condition or semaphore waits inside audio callbacks");
          Expect(r.systemCalls == 0, std::to_string(r.systemCalls) + " system calls (" + DescribeSystemCalls(r) +
                                         ") inside process and event calls");
          Expect(r.distinctLocks <= 1,
                 std::to_string(r.distinctLocks) + " different locks taken inside one instance's audio callbacks");
        }
        for (int i = 0; i < ra.distinctLocks; ++i)
          Expect(std::find(rb.locks, rb.locks + rb.distinctLocks, ra.locks[i]) == rb.locks + rb.distinctLocks,
                 "a lock shared by two instances is taken inside audio callbacks");
        ReportViolations(*a);
        ReportViolations(*b);
        std::string detail = ra.distinctLocks ? "one lock per instance, its own" : std::string("no locks");
        if (!audio_watch::CanWatchLocks())
          detail = "locks not watched in this build";
        if (!unwatched.empty())
          detail += "; " + unwatched + " not watched here";
        return detail;
      });
}

// The checks made at every strictness.
void EveryStrictness(Context& c)
{
  c.checks.Run("100 instance open/close cycles with flat resident memory",
               [](std::mt19937&)
               {
                 // The library stays loaded throughout, as in a host.
                 auto keeper = NewInstance();
                 for (int i = 0; i < 10; ++i)
                   Prepared();
                 const size_t before = MemoryInUse();
                 for (int i = 0; i < 100; ++i)
                 {
                   auto host = Prepared();
                   ReportViolations(*host);
                 }
                 const double growth = static_cast<double>(MemoryInUse()) - static_cast<double>(before);
                 Expect(growth < 2.0 * 1024 * 1024, MemoryName() + " grew by " + Mib(growth));
                 return MemoryName() + " changed by " + Mib(growth);
               });
  if (c.editor)
    c.checks.Run("50 editor open/close cycles with flat resident memory",
                 [](std::mt19937&)
                 {
                   auto host = Prepared();
                   HostWindow window;
                   for (int i = 0; i < 5; ++i)
                     OpenEditor editor(*host, window);
                   const size_t before = MemoryInUse();
                   for (int i = 0; i < 50; ++i)
                   {
                     OpenEditor editor(*host, window);
                     host->EditIdle();
                     window.Pump();
                   }
                   const double growth = static_cast<double>(MemoryInUse()) - static_cast<double>(before);
                   Expect(growth < 2.0 * 1024 * 1024, MemoryName() + " grew by " + Mib(growth));
                   ReportViolations(*host);
                   return MemoryName() + " changed by " + Mib(growth);
                 });
  c.checks.Run("two instances rendering on two threads at once",
               [](std::mt19937& rng)
               {
                 auto a = Prepared(), b = Prepared();
                 std::string faults[2];
                 const uint32_t seeds[2] = {static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng())};
                 PluginHost* hosts[2] = {a.get(), b.get()};
                 std::vector<std::thread> threads;
                 for (int t = 0; t < 2; ++t)
                   threads.emplace_back(
                       [&, t]
                       {
                         std::mt19937 r(seeds[t]);
                         try
                         {
                           PlayNotes(*hosts[t], r, 2.0, 64, 512, false);
                         }
                         catch (const std::exception& e)
                         {
                           faults[t] = e.what();
                         }
                       });
                 for (std::thread& t : threads)
                   t.join();
                 Require(faults[0].empty(), "first instance: " + faults[0]);
                 Require(faults[1].empty(), "second instance: " + faults[1]);
                 ReportViolations(*a);
                 ReportViolations(*b);
                 return std::string("2 s each");
               });
  c.checks.Run("5000 MIDI events in one block",
               [](std::mt19937& rng)
               {
                 auto host = Prepared(44100.0, 512);
                 Audio audio(*host, 512);
                 EventList list;
                 std::vector<int32_t> frames;
                 for (int i = 0; i < 5000; ++i)
                   frames.push_back(Uniform(rng, 0, 511));
                 std::sort(frames.begin(), frames.end());
                 for (int32_t f : frames)
                 {
                   const uint8_t kind = Uniform(rng, 0, 2) == 0 ? 0x80 : 0x90;
                   list.Add(f, static_cast<uint8_t>(kind | Uniform(rng, 0, 15)),
                            static_cast<uint8_t>(Uniform(rng, 0, 127)), static_cast<uint8_t>(Uniform(rng, 0, 127)));
                 }
                 audio.Block(512, &list);
                 for (int b = 0; b < 20; ++b)
                   audio.Block(512);
                 EventList off;
                 off.Add(0, 0xB0, 123, 0);
                 audio.Block(512, &off);
                 ReportViolations(*host);
                 return std::string("and 21 blocks after");
               });
}

// Bank and program chunks of random and truncated content, each ending at
// the end of a page whose next page is inaccessible, so that a read past the
// end faults at once.
class GuardPage
{
public:
  explicit GuardPage(size_t bytes) : pages(bytes) {}

  // A copy of the bytes that ends where the guard page begins.
  const uint8_t* Place(const std::vector<uint8_t>& bytes)
  {
    uint8_t* start = pages.End() - bytes.size();
    if (!bytes.empty())
      std::memcpy(start, bytes.data(), bytes.size());
    return start;
  }

private:
  validator_platform::GuardedPages pages;
};

void ChunksAgainstAGuardPage(Context& c)
{
  for (bool bank : {true, false})
  {
    const std::string kind = bank ? "bank" : "program";
    c.checks.Run(kind + " chunks of random and truncated content against a guard page",
                 [bank, kind](std::mt19937& rng)
                 {
                   auto host = Prepared();
                   if (!HasChunks(*host))
                     throw NotApplicable("no chunks");
                   RandomiseParameters(*host, rng);
                   const std::vector<uint8_t> valid = host->GetChunk(bank);
                   std::vector<std::vector<uint8_t>> cases;
                   // Every length up to 80 bytes and a spread beyond, each a
                   // prefix of a real chunk; then random bytes, and a real
                   // chunk with random bytes past its first 16.
                   for (size_t n = 0; n < valid.size(); n += (n < 80 ? 1 : 1 + valid.size() / 97))
                     cases.emplace_back(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
                   if (!valid.empty())
                     cases.emplace_back(valid.begin(), valid.end() - 1);
                   for (int i = 0; i < 60; ++i)
                   {
                     std::vector<uint8_t> bytes(
                         static_cast<size_t>(Uniform(rng, 0, static_cast<int>(2 * valid.size() + 64))));
                     for (uint8_t& b : bytes)
                       b = static_cast<uint8_t>(rng());
                     if (i % 2 == 1 && valid.size() >= 16 && bytes.size() >= 16)
                       std::copy(valid.begin(), valid.begin() + 16, bytes.begin());
                     cases.push_back(std::move(bytes));
                   }
                   size_t largest = 0;
                   for (const auto& bytes : cases)
                     largest = std::max(largest, bytes.size());
                   GuardPage page(largest);
                   int accepted = 0;
                   for (const auto& bytes : cases)
                   {
                     const uint8_t* placed = page.Place(bytes);
                     WriteLine("B " + kind + " chunks of random and truncated content against a guard page: " +
                               std::to_string(bytes.size()) + " bytes");
                     accepted += host->Dispatch(vst::kEffSetChunk, bank ? 0 : 1, static_cast<intptr_t>(bytes.size()),
                                                const_cast<uint8_t*>(placed)) != 0;
                     RequireFiniteParameters(*host, "a " + std::to_string(bytes.size()) + "-byte " + kind + " chunk");
                   }
                   WriteLine("B " + kind + " chunks of random and truncated content against a guard page");
                   Audio audio(*host, 512);
                   audio.Block(512);
                   ReportViolations(*host);
                   return std::to_string(cases.size()) + " chunks, " + std::to_string(accepted) + " accepted";
                 });
  }
}

// ---- CLAP plug-ins: the checks that apply to any format, and CLAP's own ----

void ReportClapViolations(ClapPluginHost& host)
{
  for (const std::string& v : host.TakeViolations())
    WriteLine("V F\t" + v);
  for (const std::string& w : host.TakeWarnings())
    WriteLine("V W\t" + w);
}

struct ReportAndDeleteClap
{
  void operator()(ClapPluginHost* host) const
  {
    // Deactivation ends every gesture, so what it finds is reported too.
    host->Deactivate();
    ReportClapViolations(*host);
    delete host;
  }
};
using ClapInstance = std::unique_ptr<ClapPluginHost, ReportAndDeleteClap>;

ClapInstance NewClap()
{
  return ClapInstance(new ClapPluginHost(pluginPath, ClapPluginHost::Unstarted{}, true));
}

ClapInstance ActiveClap(double rate = 44100.0, int32_t block = 512)
{
  auto host = NewClap();
  Require(host->Activate(rate, block), "activate at " + std::to_string(static_cast<int>(rate)) + " Hz, " +
                                           std::to_string(block) + " frames refused");
  return host;
}

// Blocks through one precision with guarded channels, notes in the host's
// MIDI (which the loader passes in the plug-in's dialect) and the test
// signal on the inputs.
template <typename Sample> class ClapAudio
{
public:
  ClapAudio(ClapPluginHost& host, int32_t maxFrames) : host(host), signal(host.SampleRate()), maxFrames(maxFrames)
  {
    const size_t bytes = static_cast<size_t>(std::max(maxFrames, 1)) * sizeof(Sample);
    for (int32_t c = 0; c < host.NumInputs(); ++c)
      ins.emplace_back(bytes);
    for (int32_t c = 0; c < host.NumOutputs(); ++c)
      outs.emplace_back(bytes);
    for (auto& b : ins)
      inPointers.push_back(reinterpret_cast<Sample*>(b.Data()));
    for (auto& b : outs)
      outPointers.push_back(reinterpret_cast<Sample*>(b.Data()));
    inPointers.push_back(nullptr);
    outPointers.push_back(nullptr);
  }

  // One block; throws at the first bad sample or a broken guard.
  void Block(int32_t frames, const std::vector<MidiAt>& midi = {})
  {
    for (int32_t i = 0; i < frames; ++i)
    {
      const double v = signal.Next();
      for (Sample* in : inPointers)
        if (in != nullptr)
          in[i] = static_cast<Sample>(v);
    }
    host.SendMidi(midi);
    if constexpr (sizeof(Sample) == sizeof(double))
      host.ProcessDouble(inPointers.data(), outPointers.data(), frames);
    else
      host.ProcessFloat(inPointers.data(), outPointers.data(), frames);
    Require(host.LastStatus() != CLAP_PROCESS_ERROR, "process returned CLAP_PROCESS_ERROR");
    for (size_t c = 0; c < outs.size(); ++c)
      Require(outs[c].Intact(), "the plug-in wrote outside the " + std::to_string(frames) + "-frame output " +
                                    std::to_string(c));
    for (size_t c = 0; c < ins.size(); ++c)
      Require(ins[c].Intact(), "the plug-in wrote outside the " + std::to_string(frames) + "-frame input " +
                                   std::to_string(c));
    for (size_t c = 0; c < outs.size(); ++c)
      for (int32_t i = 0; i < frames; ++i)
      {
        const Sample v = outPointers[c][i];
        Require(!std::isnan(v), "NaN in output " + std::to_string(c) + " at frame " + std::to_string(i));
        Require(!std::isinf(v), "infinity in output " + std::to_string(c) + " at frame " + std::to_string(i));
        if (std::fpclassify(v) == FP_SUBNORMAL)
          Note("subnormal samples in output " + std::to_string(c));
        peak = std::max(peak, static_cast<double>(std::fabs(v)));
      }
    if (keep)
      for (size_t c = 0; c < outs.size(); ++c)
        rendered.insert(rendered.end(), outPointers[c], outPointers[c] + frames);
  }

  // Random notes in random blocks for a number of frames.
  void Play(std::mt19937& rng, int64_t frames, int32_t minBlock)
  {
    for (int64_t done = 0; done < frames;)
    {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(Uniform(rng, minBlock, maxFrames), frames - done));
      midi.clear();
      for (int k = Uniform(rng, 0, 2); k > 0; --k)
      {
        MidiAt m;
        m.frame = Uniform(rng, 0, n - 1);
        m.data[0] = Uniform(rng, 0, 3) == 0 ? 0x80 : 0x90;
        m.data[1] = static_cast<uint8_t>(Uniform(rng, 36, 96));
        m.data[2] = static_cast<uint8_t>(Uniform(rng, 1, 127));
        m.size = 3;
        midi.push_back(m);
      }
      std::sort(midi.begin(), midi.end(), [](const MidiAt& a, const MidiAt& b) { return a.frame < b.frame; });
      Block(n, midi);
      done += n;
    }
  }

  double peak = 0.0;
  // Every block's channels, one after another, unless keep is off (where
  // the audio thread's allocations are counted).
  bool keep = true;
  std::vector<Sample> rendered;

private:
  ClapPluginHost& host;
  Signal signal;
  int32_t maxFrames;
  std::vector<GuardedBuffer> ins, outs;
  std::vector<Sample*> inPointers, outPointers;
  std::vector<MidiAt> midi = std::vector<MidiAt>(8);
};

void RequireSaneClapValues(ClapPluginHost& host, const std::string& after)
{
  for (int32_t i = 0; i < host.NumParams(); ++i)
  {
    const ClapPluginHost::ParamInfo info = host.Param(i);
    const double v = host.PlainValue(i);
    Require(std::isfinite(v) && v >= info.min && v <= info.max,
            "parameter " + std::to_string(info.id) + " is " + Exact(static_cast<float>(v)) + " after " + after +
                ", outside " + Exact(static_cast<float>(info.min)) + ".." + Exact(static_cast<float>(info.max)));
  }
}

std::vector<double> ClapValues(ClapPluginHost& host)
{
  std::vector<double> values;
  for (int32_t i = 0; i < host.NumParams(); ++i)
    values.push_back(host.PlainValue(i));
  return values;
}

void RandomiseClap(ClapPluginHost& host, std::mt19937& rng)
{
  for (int32_t i = 0; i < host.NumParams(); ++i)
    if ((host.Param(i).flags & CLAP_PARAM_IS_READONLY) == 0)
      host.SetParameter(i, UniformValue(rng));
  host.FlushParameters();
}

std::string Features(const clap_plugin_descriptor_t& d)
{
  std::string all;
  for (size_t i = 0; d.features != nullptr && d.features[i] != nullptr && i < 64; ++i)
    all += std::string(all.empty() ? "" : " ") + d.features[i];
  return all;
}

void ClapChecks(Context& c, int strictness)
{
  c.checks.Run("CLAP entry: init and deinit again and again",
               [](std::mt19937&)
               {
                 for (int i = 0; i < 3; ++i)
                 {
                   auto host = ActiveClap();
                   auto second = ActiveClap(); // a second instance while the first lives
                   Require(host->Plugin() != second->Plugin(), "a second instance is the first's record");
                 }
                 return std::string("three rounds of two instances, each created, activated and destroyed");
               });
  c.checks.Run("CLAP factory: an unknown id gives no plug-in",
               [](std::mt19937&)
               {
                 auto host = NewClap();
                 const clap_plugin_entry_t* entry = host->Entry();
                 Require(entry->get_factory("org.example.no-such-factory") == nullptr,
                         "get_factory gives a factory for an unknown id");
                 auto factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
                 Require(factory != nullptr, "no plug-in factory");
                 static clap_host_t bare{CLAP_VERSION, nullptr, "orbisyn", "Orbisyn", "", "1.0.0",
                                         [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                                         [](const clap_host_t*) {}, [](const clap_host_t*) {},
                                         [](const clap_host_t*) {}};
                 const clap_plugin_t* other = factory->create_plugin(factory, &bare, "org.example.no-such-plugin");
                 if (other != nullptr)
                   other->destroy(other);
                 Require(other == nullptr, "create_plugin made a plug-in for an unknown id");
                 return std::string("no factory and no plug-in for ids the module does not have");
               });
  c.checks.Run("CLAP descriptor consistent",
               [](std::mt19937&)
               {
                 auto host = NewClap();
                 auto factory = static_cast<const clap_plugin_factory_t*>(
                     host->Entry()->get_factory(CLAP_PLUGIN_FACTORY_ID));
                 const uint32_t count = factory->get_plugin_count(factory);
                 std::vector<std::string> ids;
                 for (uint32_t i = 0; i < count && i < 1024; ++i)
                 {
                   const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, i);
                   Require(d != nullptr, "no descriptor for plug-in " + std::to_string(i));
                   Require(clap_version_is_compatible(d->clap_version), "descriptor " + std::to_string(i) +
                                                                            " of an incompatible CLAP version");
                   Require(d->id != nullptr && d->id[0] != '\0', "descriptor " + std::to_string(i) + " has no id");
                   Require(d->name != nullptr && d->name[0] != '\0', "descriptor " + std::to_string(i) + " has no name");
                   Require(d->features != nullptr, "descriptor " + std::to_string(i) + " has no feature list");
                   Require(std::find(ids.begin(), ids.end(), d->id) == ids.end(), "two plug-ins share the id " +
                                                                                      Quote(d->id));
                   ids.push_back(d->id);
                 }
                 const clap_plugin_t* plugin = host->Plugin();
                 Require(plugin->desc != nullptr && plugin->desc->id != nullptr && ids.size() > 0 &&
                             std::string(plugin->desc->id) == ids.front(),
                         "the plug-in's own descriptor is not the factory's");
                 const std::string features = Features(*plugin->desc);
                 Expect(features.find("instrument") != std::string::npos ||
                            features.find("audio-effect") != std::string::npos ||
                            features.find("note-effect") != std::string::npos ||
                            features.find("analyzer") != std::string::npos,
                        "no main category among the features (" + features + ")");
                 return Quote(plugin->desc->id) + " " + Quote(plugin->desc->name ? plugin->desc->name : "") +
                        " version " + Quote(plugin->desc->version ? plugin->desc->version : "") + ", features " +
                        features;
               });
  c.checks.Run("CLAP call order: activate, start processing, process, stop, deactivate, again at other rates",
               [](std::mt19937& rng)
               {
                 auto host = NewClap();
                 for (const double rate : {44100.0, 96000.0, 48000.0})
                 {
                   Require(host->Activate(rate, 256), "activate at " + std::to_string(static_cast<int>(rate)) +
                                                          " Hz refused");
                   for (int round = 0; round < 2; ++round)
                   {
                     host->StartProcess();
                     ClapAudio<float> audio(*host, 256);
                     audio.Play(rng, 2048, 16);
                     host->StopProcess();
                   }
                   host->Deactivate();
                 }
                 return std::string("three activations, two processing runs each");
               });
  c.checks.Run("parameter info",
               [](std::mt19937&)
               {
                 auto host = NewClap();
                 if (host->NumParams() == 0)
                   throw NotApplicable("no parameters");
                 std::vector<uint32_t> ids;
                 for (int32_t i = 0; i < host->NumParams(); ++i)
                 {
                   const ClapPluginHost::ParamInfo p = host->Param(i);
                   Require(std::find(ids.begin(), ids.end(), p.id) == ids.end(),
                           "two parameters share the id " + std::to_string(p.id));
                   ids.push_back(p.id);
                   Require(!host->ParamName(i).empty(), "parameter " + std::to_string(p.id) + " has no name");
                   Require(std::isfinite(p.defaultValue) && p.defaultValue >= p.min && p.defaultValue <= p.max,
                           "parameter " + std::to_string(p.id) + "'s default is outside its range");
                 }
                 RequireSaneClapValues(*host, "creation");
                 return std::to_string(host->NumParams()) + " parameters with unique ids, names and ranges";
               });
  c.checks.Run("parameter text round trips",
               [](std::mt19937& rng)
               {
                 auto host = NewClap();
                 if (host->NumParams() == 0)
                   throw NotApplicable("no parameters");
                 int trips = 0, refused = 0;
                 std::string firstRefused;
                 for (int32_t i = 0; i < host->NumParams(); ++i)
                 {
                   const ClapPluginHost::ParamInfo p = host->Param(i);
                   for (int k = 0; k < 6; ++k)
                   {
                     const double v = k == 0 ? p.min : k == 1 ? p.max : k == 2 ? p.defaultValue
                                                                     : p.min + UniformValue(rng) * (p.max - p.min);
                     std::string text, again;
                     Require(host->ValueText(i, v, text), "parameter " + std::to_string(p.id) + " gives no text");
                     double back = 0.0;
                     if (!host->TextValue(i, text, back))
                     {
                       if (refused++ == 0)
                         firstRefused = "parameter " + std::to_string(p.id) + " " + Quote(text);
                       continue;
                     }
                     // A text rounds its value, so what it reads back as may
                     // lie a rounding outside the range (0.100000 under a
                     // minimum of the float 0.1); only a number is required.
                     Require(std::isfinite(back), "parameter " + std::to_string(p.id) + ": " + Quote(text) +
                                                      " reads back as no number");
                     // The value read from a text is read again from its own
                     // text: a text's value stands, whatever the rounding of
                     // the first text (-0.00 may come back as 0.00).
                     const bool told = host->ValueText(i, back, again);
                     Require(told, "parameter " + std::to_string(p.id) + ": " + Quote(text) + " reads back as " +
                                       Exact(static_cast<float>(back)) + ", which gives no text");
                     double backAgain = 0.0;
                     Require(host->TextValue(i, again, backAgain) && backAgain == back,
                             "parameter " + std::to_string(p.id) + ": " + Quote(text) + " reads back as " +
                                 Exact(static_cast<float>(back)) + ", whose text " + Quote(again) + " reads as " +
                                 Exact(static_cast<float>(backAgain)));
                     ++trips;
                   }
                 }
                 Expect(refused == 0, std::to_string(refused) + " texts of its own refused by text_to_value, the first " +
                                          firstRefused);
                 return std::to_string(trips) + " texts read back to values that their own texts give again";
               });
  c.checks.Run("parameter flush while inactive, and while active and stopped",
               [](std::mt19937& rng)
               {
                 auto host = NewClap();
                 if (host->NumParams() == 0)
                   throw NotApplicable("no parameters");
                 const auto check = [&](const char* when)
                 {
                   RandomiseClap(*host, rng);
                   for (int32_t i = 0; i < host->NumParams(); ++i)
                   {
                     const ClapPluginHost::ParamInfo p = host->Param(i);
                     if (p.flags & CLAP_PARAM_IS_READONLY)
                       continue;
                     host->SetPlainValue(i, p.max);
                     host->FlushParameters();
                     Require(host->PlainValue(i) == p.max, "parameter " + std::to_string(p.id) +
                                                               " did not take its maximum through flush " + when);
                   }
                   RequireSaneClapValues(*host, std::string("a flush ") + when);
                 };
                 check("while inactive");
                 Require(host->Activate(44100.0, 512), "activation refused");
                 check("while active and not processing");
                 return std::string("every writable parameter took its value through flush");
               });
  c.checks.Run("audio at rates and block sizes",
               [](std::mt19937& rng)
               {
                 std::string detail;
                 for (const double rate : {44100.0, 48000.0, 96000.0})
                   for (const int32_t block : {1, 17, 512, 4096})
                   {
                     WriteLine("B audio at " + std::to_string(static_cast<int>(rate)) + " Hz, blocks of " +
                               std::to_string(block));
                     auto host = ActiveClap(rate, block);
                     RandomiseClap(*host, rng);
                     double peak = 0.0;
                     {
                       ClapAudio<float> audio(*host, block);
                       audio.Play(rng, static_cast<int64_t>(rate / 4), 1);
                       peak = audio.peak;
                     }
                     if (host->CanProcessDouble())
                     {
                       ClapAudio<double> audio(*host, block);
                       audio.Play(rng, static_cast<int64_t>(rate / 8), 1);
                     }
                     if (block == 512)
                       detail += (detail.empty() ? "" : ", ") + std::to_string(static_cast<int>(rate)) + " Hz peak " +
                                 Exact(static_cast<float>(peak));
                   }
                 WriteLine("B audio at rates and block sizes");
                 return "44.1, 48 and 96 kHz in blocks of 1 to 4096, float and double where offered; " + detail;
               });
  c.checks.Run("state saved twice is byte-identical, and a fresh instance loads the same values and sound",
               [](std::mt19937& rng)
               {
                 auto host = ActiveClap();
                 RandomiseClap(*host, rng);
                 const std::vector<uint8_t> first = host->GetChunk(true), second = host->GetChunk(true);
                 if (first.empty())
                   throw NotApplicable("no state");
                 Require(first == second, "two saves in a row differ");
                 const std::vector<double> values = ClapValues(*host);
                 host.reset();
                 // Each render in an instance alone in the process, so that
                 // what a module keeps for all its instances starts alike.
                 std::vector<float> sound[2];
                 for (int which = 0; which < 2; ++which)
                 {
                   auto fresh = ActiveClap();
                   Require(fresh->LoadState(first, which == 0 ? first.size() : 1),
                           which == 0 ? "its own state refused" : "its own state refused a byte at a time");
                   const std::vector<double> got = ClapValues(*fresh);
                   for (size_t i = 0; i < values.size(); ++i)
                     Require(got[i] == values[i], "parameter " + std::to_string(fresh->Param(static_cast<int32_t>(i)).id) +
                                                      " comes back as " + Exact(static_cast<float>(got[i])) +
                                                      ", saved " + Exact(static_cast<float>(values[i])));
                   Require(fresh->GetChunk(true) == first, "the loaded state saves other bytes");
                   std::mt19937 notes(7);
                   ClapAudio<float> audio(*fresh, 512);
                   audio.Play(notes, 8192, 64);
                   sound[which] = audio.rendered;
                 }
                 Require(sound[0] == sound[1], "two instances loaded with the same state sound different");
                 return std::to_string(first.size()) + " bytes, whole and a byte a call";
               });
  c.checks.Run("invalid and random state refused or handled without harm",
               [](std::mt19937& rng)
               {
                 auto host = ActiveClap();
                 RandomiseClap(*host, rng);
                 const std::vector<uint8_t> valid = host->GetChunk(true);
                 if (valid.empty())
                   throw NotApplicable("no state");
                 std::vector<std::vector<uint8_t>> cases;
                 for (size_t n = 0; n < valid.size(); n += (n < 80 ? 1 : 1 + valid.size() / 97))
                   cases.emplace_back(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
                 for (int i = 0; i < 60; ++i)
                 {
                   std::vector<uint8_t> bytes(static_cast<size_t>(Uniform(rng, 0, static_cast<int>(2 * valid.size() + 64))));
                   for (uint8_t& b : bytes)
                     b = static_cast<uint8_t>(rng());
                   if (i % 2 == 1 && valid.size() >= 16 && bytes.size() >= 16)
                     std::copy(valid.begin(), valid.begin() + 16, bytes.begin());
                   cases.push_back(std::move(bytes));
                 }
                 int accepted = 0;
                 for (const auto& bytes : cases)
                 {
                   WriteLine("B invalid and random state refused or handled without harm: " +
                             std::to_string(bytes.size()) + " bytes");
                   accepted += host->LoadState(bytes, 1 + bytes.size() / 3) ? 1 : 0;
                   RequireSaneClapValues(*host, "a " + std::to_string(bytes.size()) + "-byte state");
                 }
                 WriteLine("B invalid and random state refused or handled without harm");
                 ClapAudio<float> audio(*host, 512);
                 audio.Play(rng, 2048, 64);
                 return std::to_string(cases.size()) + " states, " + std::to_string(accepted) + " accepted";
               });
  c.checks.Run("output parameter events paired with gestures, host calls on their threads",
               [](std::mt19937& rng)
               {
                 auto host = ActiveClap();
                 // Where the tools' editor probe is offered, edits made in the
                 // editor go out as output events while audio runs.
                 const auto controls = static_cast<int32_t>(host->EditorProbeRequest(kProbeControlCount, nullptr));
                 int edits = 0;
                 for (int round = 0; round < 4; ++round)
                 {
                   RandomiseClap(*host, rng);
                   ClapAudio<float> audio(*host, 512);
                   audio.Play(rng, 2048, 32);
                   for (int32_t i = 0; i < controls && i < 1024; ++i)
                   {
                     EditorProbeControlState control{};
                     control.index = Uniform(rng, 0, controls - 1);
                     if (host->EditorProbeRequest(kProbeControlState, &control) != 1 || control.paramIndex < 0 ||
                         control.disabled != 0)
                       continue;
                     const int32_t x = (control.left + control.right) / 2, y = (control.top + control.bottom) / 2;
                     EditorProbeMouse down{kProbeMouseDown, x, y, 0, 0, 0, 0, 0, 0};
                     EditorProbeMouse drag{kProbeMouseDrag, x, y - 20, 0, -20, 0, 0, 0, 0};
                     EditorProbeMouse up{kProbeMouseUp, x, y - 20, 0, 0, 0, 0, 0, 0};
                     host->EditorProbeRequest(kProbeMouse, &down);
                     audio.Play(rng, 512, 512);
                     host->EditorProbeRequest(kProbeMouse, &drag);
                     audio.Play(rng, 512, 512);
                     host->EditorProbeRequest(kProbeMouse, &up);
                     ++edits;
                     break;
                   }
                   audio.Play(rng, 2048, 32);
                   host->StopProcess();
                 }
                 host->Deactivate();
                 const ClapPluginHost::OutputCounts n = host->Outputs();
                 std::string calls;
                 for (const std::string& call : host->Callbacks())
                   calls += (calls.empty() ? "" : ", ") + call;
                 Require(n.gestureBegins == n.gestureEnds, std::to_string(n.gestureBegins) + " gestures begun, " +
                                                               std::to_string(n.gestureEnds) + " ended");
                 return std::to_string(edits) + " edits in the editor, " + std::to_string(n.values) +
                        " output values, " + std::to_string(n.gestureBegins) + " gestures; " +
                        "host calls: " + (calls.empty() ? std::string("none") : calls);
               });
  c.checks.Run("note-port dialects honoured",
               [](std::mt19937& rng)
               {
                 auto host = ActiveClap();
                 const ClapPluginHost::Identity id = host->Describe();
                 if (id.noteInputs.empty())
                   throw NotApplicable("no note input");
                 for (const ClapPluginHost::NotePort& p : id.noteInputs)
                   Require(p.clapDialect || p.midiDialect || p.preferred != "none",
                           "note port " + Quote(p.name) + " supports no dialect");
                 const std::string features = Features(*host->Plugin()->desc);
                 ClapAudio<float> audio(*host, 512);
                 audio.Play(rng, 22050, 256);
                 if (features.find("instrument") != std::string::npos)
                   Require(audio.peak > 0.0, "an instrument is silent for notes in its own dialect");
                 return std::to_string(id.noteInputs.size()) + " note input(s), first preferring " +
                        id.noteInputs.front().preferred + "; notes sound, peak " + Exact(static_cast<float>(audio.peak));
               });
  if (c.editor)
    c.checks.Run("editor cycles",
                 [](std::mt19937&)
                 {
                   auto host = NewClap();
                   auto gui = static_cast<const clap_plugin_gui_t*>(host->Plugin()->get_extension(host->Plugin(), CLAP_EXT_GUI));
                   if (gui == nullptr)
                     throw NotApplicable("no editor");
#ifdef _WIN32
                   const char* api = CLAP_WINDOW_API_WIN32;
#else
                   const char* api = CLAP_WINDOW_API_X11;
#endif
                   if (!gui->is_api_supported(host->Plugin(), api, false))
                     throw NotApplicable(std::string("no embedded ") + api + " editor");
                   uint32_t w = 0, h = 0;
                   for (int round = 0; round < 3; ++round)
                   {
                     Require(gui->create(host->Plugin(), api, false), "gui.create refused");
                     gui->set_scale(host->Plugin(), 1.0);
                     Require(gui->get_size(host->Plugin(), &w, &h), "gui.get_size gives no size");
                     Require(w > 0 && h > 0 && w <= static_cast<uint32_t>(kMaxEditorSide) &&
                                 h <= static_cast<uint32_t>(kMaxEditorSide),
                             "the editor is " + std::to_string(w) + " x " + std::to_string(h));
                     gui->destroy(host->Plugin());
                   }
                   // Then embedded in a window of ours, twice: shown, hidden,
                   // shown again, given the host's idle time, destroyed.
                   std::unique_ptr<EditWindow> window;
                   try
                   {
                     window = EditWindow::Create(static_cast<int>(w), static_cast<int>(h), "orbisyn validate");
                   }
                   catch (const std::exception& e)
                   {
                     throw CheckFailed(std::string(e.what()) + "; --skip-editor skips the editor checks");
                   }
                   for (int round = 0; round < 2; ++round)
                   {
                     int32_t ew = 0, eh = 0;
                     Require(host->EditorSize(ew, eh), "gui.get_size gives no size");
                     Require(host->OpenEditor(window->Parent(), window->OpenValue()),
                             "gui.set_parent refused the host's window");
                     gui->hide(host->Plugin());
                     gui->show(host->Plugin());
                     for (int i = 0; i < 6; ++i)
                     {
                       host->IdleEditor();
                       window->Wait(std::chrono::milliseconds(10));
                     }
                     host->CloseEditor();
                   }
                   return "created and destroyed three times without a parent, then twice in the host's window: " +
                          std::to_string(w) + " x " + std::to_string(h);
                 });
  if (strictness >= 9)
    c.checks.Run("no memory allocated or freed, no lock but the instance's own, no system call inside process",
                 [](std::mt19937& rng)
                 {
                   // Two instances on one thread, taking turns: a lock both
                   // take is not either one's own.
                   auto a = ActiveClap(), b = ActiveClap();
                   ClapAudio<float> audioA(*a, 512), audioB(*b, 512);
                   audioA.keep = audioB.keep = false;
                   // What is set up on the first call is not held against it.
                   audioA.Play(rng, 512, 512);
                   audioB.Play(rng, 512, 512);
                   audio_watch::WatchLibraryOf(reinterpret_cast<const void*>(a->Plugin()->process));
                   const bool calls = audio_watch::CanWatchSystemCalls();
                   audio_watch::Start(calls);
                   std::string fault;
                   audio_watch::Report ra, rb;
                   try
                   {
                     for (int i = 0; i < 20; ++i)
                     {
                       audioA.Play(rng, 2205, 32);
                       ra.Add(audio_watch::Take());
                       audioB.Play(rng, 2205, 32);
                       rb.Add(audio_watch::Take());
                     }
                   }
                   catch (const std::exception& e)
                   {
                     fault = e.what();
                   }
                   audio_watch::Stop();
                   Require(fault.empty(), fault);
                   audio_watch::Report r = ra;
                   r.Add(rb);
                   Expect(r.allocations == 0 && r.frees == 0,
                          std::to_string(r.allocations) + " allocations (the first of " +
                              std::to_string(r.firstAllocationBytes) + " bytes) and " + std::to_string(r.frees) +
                              " frees inside process");
                   Expect(r.systemCalls == 0, std::to_string(r.systemCalls) + " system calls (" + DescribeSystemCalls(r) +
                                                  ") inside process");
                   Expect(r.waits == 0, std::to_string(r.waits) + " condition or semaphore waits inside process");
                   for (const audio_watch::Report& one : {ra, rb})
                     Expect(one.distinctLocks <= 1, std::to_string(one.distinctLocks) +
                                                        " different locks taken inside one instance's process");
                   for (int i = 0; i < ra.distinctLocks; ++i)
                     Expect(std::find(rb.locks, rb.locks + rb.distinctLocks, ra.locks[i]) == rb.locks + rb.distinctLocks,
                            "a lock shared by two instances is taken inside process");
                   std::string detail = "a second of notes on each of two instances";
                   detail += audio_watch::CanWatchLocks() ? (ra.distinctLocks ? "; one lock per instance, its own" : "; no locks")
                                                          : "; locks not watched in this build";
                   if (!audio_watch::CanWatchAllocations())
                     detail += "; allocations not watched in this build";
                   return detail;
                 });
  if (strictness >= 10)
    c.checks.Run("two instances on two threads",
                 [](std::mt19937&)
                 {
                   auto a = ActiveClap(), b = ActiveClap();
                   std::vector<float> sound[2];
                   std::string faults[2];
                   auto run = [&](ClapPluginHost* host, int which)
                   {
                     try
                     {
                       std::mt19937 notes(11);
                       ClapAudio<float> audio(*host, 256);
                       audio.Play(notes, 44100, 256);
                       host->StopProcess();
                       sound[which] = audio.rendered;
                     }
                     catch (const std::exception& e)
                     {
                       faults[which] = e.what();
                     }
                   };
                   std::thread one(run, a.get(), 0), two(run, b.get(), 1);
                   one.join();
                   two.join();
                   Require(faults[0].empty() && faults[1].empty(), faults[0] + faults[1]);
                   return std::string("a second of notes each, at once");
                 });
}

// ---- one process per check ----

// A check's own process: runs it and writes its result, "P" passed, "W"
// warned, "F" failed, "N" not applicable, each with the name and, after a
// tab, the detail or the reason.
void RunHere(const std::string& checkName, const std::function<std::string()>& body)
{
  WriteLine("B " + checkName);
  try
  {
    const std::string detail = body();
    const std::string warnings = TakeNoted();
    WriteLine((warnings.empty() ? "P " : "W ") + checkName + "\t" + (warnings.empty() ? detail : warnings));
  }
  catch (const NotApplicable& e)
  {
    WriteLine("N " + checkName + "\t" + e.what());
  }
  catch (const CheckWarning& e)
  {
    WriteLine("W " + checkName + "\t" + e.what());
  }
  catch (const CheckFailed& e)
  {
    WriteLine("F " + checkName + "\t" + e.what());
  }
  catch (const HostError& e)
  {
    WriteLine("F " + checkName + "\t" + e.what());
  }
  catch (const std::exception& e)
  {
    // Most often thrown out of the plug-in, across the interface's C calls.
    WriteLine("F " + checkName + "\tan exception reached the host: " + e.what());
  }
  validator_platform::EndChild();
}

// What a check's process told and how it ended, judged in the parent.
struct Outcome
{
  char verdict = 0; // 'P', 'W', 'F', 'N', or 0 when it gave no result
  std::string name, text;
  std::vector<std::pair<char, std::string>> violations; // 'F' or 'W', and the finding
};

void Print(std::FILE* out, const char* verdict, const std::string& name, const std::string& text)
{
  std::fprintf(out, "%s %s%s%s\n", verdict, name.c_str(), text.empty() ? "" : ": ", text.c_str());
  std::fflush(out);
}

void RunIsolated(const ValidatorOptions& options, int index, const std::string& checkName, Contract contract,
                 const std::function<std::string()>& body, std::FILE* out, Tally& tally)
{
  if (options.runCheck >= 0)
  {
    // This is a check's process, started to run the one check numbered so.
    if (index == options.runCheck)
      RunHere(checkName, body);
    return;
  }
  std::fflush(out);
  std::string begun;
  Outcome outcome;
  outcome.name = checkName;
  auto onLine = [&](const std::string& line)
  {
    if (line.size() < 2)
      return;
    const std::string rest = line.substr(2);
    const size_t tab = rest.find('\t');
    const std::string head = rest.substr(0, tab);
    const std::string tail = tab == std::string::npos ? std::string() : rest.substr(tab + 1);
    switch (line[0])
    {
    case 'B':
      begun = rest;
      break;
    case 'V':
      if ((head == "F" || head == "W") && !tail.empty())
        outcome.violations.emplace_back(head[0], tail);
      break;
    case 'P':
    case 'W':
    case 'F':
    case 'N':
      outcome.verdict = line[0];
      outcome.name = head;
      outcome.text = tail;
      begun.clear();
      break;
    default:
      break;
    }
  };
  const auto limit = std::chrono::seconds(options.checkSeconds);
  const validator_platform::ChildEnd end = validator_platform::RunChild(
      options, index, [&] { RunHere(checkName, body); }, onLine, limit);
  if (!begun.empty() || outcome.verdict == 0)
  {
    // No result: the check crashed or hung, in the step it had begun.
    outcome.verdict = 'F';
    outcome.name = begun.empty() ? checkName : begun;
    if (end.hung)
      outcome.text = "no answer within " + std::to_string(limit.count()) + " s";
    else
      outcome.text = end.how.empty() ? "ended without a result" : end.how;
  }

  // What the host saw the plug-in do wrong counts once, in the first check
  // that met it; a probe outside the contract marks nothing as known, so
  // that a check within it still finds the same fault.
  std::vector<std::string> newFaults, newWarnings, keysHere;
  int again = 0;
  for (const auto& [kind, text] : outcome.violations)
  {
    const std::string key = FindingKey(kind, text);
    if (std::find(keysHere.begin(), keysHere.end(), key) != keysHere.end())
      continue; // met again in this check
    keysHere.push_back(key);
    auto known = std::find_if(tally.findings.begin(), tally.findings.end(),
                              [&](const Tally::Finding& f) { return f.key == key; });
    if (known != tally.findings.end())
    {
      ++known->laterChecks;
      ++again;
      continue;
    }
    (kind == 'F' ? newFaults : newWarnings).push_back(text);
    if (contract == Contract::within)
      tally.findings.push_back({key, text, 0});
  }
  // A check that meets many new findings at once (one per channel, say)
  // names the first few.
  constexpr size_t kNamed = 4;
  auto join = [&](std::string first, const std::vector<std::string>& more)
  {
    const size_t named = &more == &newFaults ? kNamed : kNamed - std::min(kNamed - 1, newFaults.size());
    for (size_t i = 0; i < more.size() && i < named; ++i)
      first += (first.empty() ? "" : "; ") + more[i];
    if (more.size() > named)
      first +=
          "; and " + std::to_string(more.size() - named) + " more like " + (more.size() - named == 1 ? "it" : "them");
    return first;
  };
  char verdict = outcome.verdict;
  const std::string reason = verdict == 'F' || verdict == 'W' ? outcome.text : std::string();
  if (!newFaults.empty())
    verdict = 'F';
  else if (!newWarnings.empty() && verdict != 'F')
    verdict = 'W';
  std::string text = verdict == 'F' || verdict == 'W' ? join(join(reason, newFaults), newWarnings) : outcome.text;
  if (verdict == 'P' && again > 0)
    text += (text.empty() ? "" : "; ") + std::to_string(again) + (again == 1 ? " finding" : " findings") +
            " reported above met again";
  std::string name = outcome.name;
  if (contract == Contract::outside)
  {
    // Whatever a probe outside the contract meets is a warning at most.
    name += " (out of contract)";
    if (verdict == 'F')
      verdict = 'W';
  }
  switch (verdict)
  {
  case 'P':
    ++tally.passed;
    Print(out, "PASS", name, text);
    break;
  case 'W':
    ++tally.warned;
    Print(out, "WARN", name, text);
    break;
  case 'N':
    ++tally.notApplicable;
    Print(out, "N/A ", name, text);
    break;
  default:
    ++tally.failed;
    Print(out, "FAIL", name, text);
    break;
  }
}

} // namespace

int RunValidator(const ValidatorOptions& options, std::FILE* out)
{
  // The plug-in is loaded only in the checks' own processes, so that the
  // first of them opens it cold.
  pluginPath = options.pluginPath;
  const bool child = options.runCheck >= 0;
  if (child)
    validator_platform::SetResultChannel(options.resultChannel);
  else if (Lv2Target lv2; !ParseLv2Target(pluginPath, lv2) && !validator_platform::IsRegularFile(pluginPath))
    throw HostError(pluginPath + ": no such plug-in file");
  if (!child)
    std::fprintf(out, "Validating %s at strictness %d, seed %u%s\n", pluginPath.c_str(), options.strictness,
                 options.seed, options.skipEditor ? ", without the editor" : "");
  if (!child && !options.skipEditor)
  {
    const std::string provided = validator_platform::ProvideWindowManagerAtoms();
    if (!provided.empty())
      std::fprintf(out, "%s\n", provided.c_str());
  }
  using Group = void (*)(Context&);
  const Group levels[] = {Level1, Level2, Level3, Level4, Level5, Level6, Level7, Level8, Level9, Level10};
  Tally tally;
  Checks checks(options, out, tally);
  Context context{checks, !options.skipEditor};
  if (IsClapPath(pluginPath))
    ClapChecks(context, options.strictness);
  else if (Lv2Target lv2; ParseLv2Target(pluginPath, lv2))
    Lv2Checks(pluginPath, options.strictness,
              [&](const std::string& name, const Lv2CheckBody& body)
              {
                context.checks.Run(name,
                                   [&](std::mt19937& rng)
                                   {
                                     try
                                     {
                                       return body(rng);
                                     }
                                     catch (const Lv2Verdict& v)
                                     {
                                       if (v.kind == Lv2Verdict::Kind::kNotApplicable)
                                         throw NotApplicable(v.what());
                                       throw CheckWarning(v.what());
                                     }
                                   });
              });
  else
  {
    for (int level = 1; level <= options.strictness; ++level)
      levels[level - 1](context);
    EveryStrictness(context);
    ChunksAgainstAGuardPage(context);
  }
  if (child)
    throw HostError("validate: there is no check number " + std::to_string(options.runCheck));
  if (options.skipEditor)
    std::fprintf(out, "editor checks skipped\n");
  int notes = 0, unnoted = 0;
  for (const Tally::Finding& f : tally.findings)
    if (f.laterChecks > 0 && ++notes <= 10)
      std::fprintf(out, "met again in %d later %s: %s\n", f.laterChecks, f.laterChecks == 1 ? "check" : "checks",
                   f.text.c_str());
    else if (f.laterChecks > 0)
      ++unnoted;
  if (unnoted > 0)
    std::fprintf(out, "met again in later checks: %d more findings\n", unnoted);
  std::fprintf(out, "%d passed, %d warned, %d failed, %d not applicable\n", tally.passed, tally.warned, tally.failed,
               tally.notApplicable);
  std::fflush(out);
  return tally.failed > 0 || (options.warningsAsFaults && tally.warned > 0) ? 1 : 0;
}
