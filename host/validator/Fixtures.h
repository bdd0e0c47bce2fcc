#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AudioWatch.h"
#include "CheckResult.h"
#include "EventList.h"
#include "PluginHost.h"

// What the checks of a VST 2.4 plug-in build on: instances through the host
// core in checking mode, blocks of audio with random notes, the parameters
// as a host sees them.
namespace validator
{

// The plug-in under test; set once, before the first check.
extern std::string pluginPath;

// Hands the host's record of what the plug-in did wrong to the parent, which
// reports each finding once: "V F\ttext" for a fault, "V W\ttext" for a
// warning.
void ReportViolations(PluginHost& host);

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

Instance NewInstance();
Instance Prepared(double rate = 44100.0, int32_t block = 512);

std::string Quote(const std::string& s);
int Uniform(std::mt19937& rng, int lo, int hi);
// Up to two random note-ons or note-offs at random frames of a block of the
// given frames (none in an empty block), sorted by frame, into midi.
void RandomBlockNotes(std::mt19937& rng, int32_t frames, std::vector<MidiAt>& midi);
float UniformValue(std::mt19937& rng);

// A float with the digits that tell it from every other float.
std::string Exact(float v);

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

std::vector<float> ParameterValues(PluginHost& host);
void RandomiseParameters(PluginHost& host, std::mt19937& rng);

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

ParameterView ViewParameters(PluginHost& host);

// The first parameter a host would see as changed, as a reason; empty when
// all agree. A value agrees when it is the same, when it shows the same
// display text, when it lies within 1e-5 (a plug-in that stores its values
// as text), or for a switch or a list when it is the same entry.
std::string ParameterDifference(const ParameterView& want, const ParameterView& got);

// Chunks apply to a plug-in that announces them, and to one that gives them
// when asked all the same: a host may ask any plug-in for its raw chunk.
bool HasChunks(PluginHost& host);

void RequireFiniteParameters(PluginHost& host, const std::string& after);

// Renders seconds of random notes; returns the peak.
double PlayNotes(PluginHost& host, std::mt19937& rng, double seconds, int32_t minBlock, int32_t maxBlock,
                 bool useDouble, int parameterEvery = 0);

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

// The process's memory in use, or the sanitizer's live heap where its
// quarantine would make resident memory grow by design.
size_t MemoryInUse();
std::string MemoryName();
std::string Mib(double bytes);

// The system calls of a report by name, as far as they are known.
std::string DescribeSystemCalls(const audio_watch::Report& r);

} // namespace validator
