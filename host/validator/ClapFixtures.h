#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CheckResult.h"
#include "ClapPluginHost.h"
#include "Fixtures.h"
#include "GuardedBuffer.h"
#include "plugin.h"
#include "process.h"

// What the checks of a CLAP plug-in build on: instances through the CLAP
// loader in checking mode and blocks of audio through guarded channels.
namespace validator
{

void ReportClapViolations(ClapPluginHost& host);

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

ClapInstance NewClap();
ClapInstance ActiveClap(double rate = 44100.0, int32_t block = 512);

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
      Require(outs[c].Intact(),
              "the plug-in wrote outside the " + std::to_string(frames) + "-frame output " + std::to_string(c));
    for (size_t c = 0; c < ins.size(); ++c)
      Require(ins[c].Intact(),
              "the plug-in wrote outside the " + std::to_string(frames) + "-frame input " + std::to_string(c));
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
      RandomBlockNotes(rng, n, midi);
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

// Every parameter finite and within its range, or a fault naming the step.
void RequireSaneClapValues(ClapPluginHost& host, const std::string& after);
std::vector<double> ClapValues(ClapPluginHost& host);
void RandomiseClap(ClapPluginHost& host, std::mt19937& rng);

// A descriptor's features in one line.
std::string Features(const clap_plugin_descriptor_t& d);

} // namespace validator
