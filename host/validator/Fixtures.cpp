/*
 * Supplies the checks of a VST 2.4 plug-in with instances, random notes and parameter values, text
 * for messages and memory figures. A check takes a host from NewInstance or Prepared, drives it
 * with PlayNotes or its own blocks, and calls ReportViolations to print what the host collected.
 * ViewParameters takes the snapshots that ParameterDifference compares. Random choices come from
 * the caller's generator, so adding or reordering a draw changes everything a seed produces after
 * it.
 */
#include "Fixtures.h"

#include <cstdio>

#include "ValidatorPlatform.h"

namespace validator
{

// NewInstance and NewClap read this at the moment they are called, so it must be set before the
// first instance is made.
std::string pluginPath;

void ReportViolations(PluginHost& host)
{
  for (const std::string& v : host.TakeViolations())
    WriteLine("V F\t" + v);
  for (const std::string& w : host.TakeWarnings())
    WriteLine("V W\t" + w);
}

Instance NewInstance()
{
  return Instance(new PluginHost(pluginPath, PluginHost::Unstarted{}, true));
}

Instance Prepared(double rate, int32_t block)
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

void RandomBlockNotes(std::mt19937& rng, int32_t frames, std::vector<MidiAt>& midi)
{
  // Clearing keeps the capacity, so a vector with room for two events is refilled without
  // allocating.
  midi.clear();
  // A block of no frames gets no notes, since there would be no valid range to draw a frame from.
  for (int k = frames > 0 ? Uniform(rng, 0, 2) : 0; k > 0; --k)
  {
    MidiAt m;
    m.frame = Uniform(rng, 0, frames - 1);
    // One draw in four gives a note-off, whether or not that key is sounding. Velocity starts at 1
    // because a note-on with velocity 0 counts as a note-off.
    m.data[0] = Uniform(rng, 0, 3) == 0 ? 0x80 : 0x90;
    m.data[1] = static_cast<uint8_t>(Uniform(rng, 36, 96));
    m.data[2] = static_cast<uint8_t>(Uniform(rng, 1, 127));
    m.size = 3;
    midi.push_back(m);
  }
  // The frames are drawn independently, so the events must be put in time order before they are
  // sent.
  std::sort(midi.begin(), midi.end(), [](const MidiAt& a, const MidiAt& b) { return a.frame < b.frame; });
}

float UniformValue(std::mt19937& rng)
{
  return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
}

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

std::string Exact(float v)
{
  char text[32];
  // Nine significant digits are enough to tell any two floats apart: 0.1f prints as 0.100000001.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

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
      // Widened first because the difference of two 32-bit limits can overflow. Limits of -5 and
      // 10 give 15 steps; an empty, reversed or over-65536 range leaves steps at its default.
      const int64_t range = static_cast<int64_t>(properties.maxInteger) - static_cast<int64_t>(properties.minInteger);
      if ((properties.flags & vst::kParamUsesIntegerMinMax) != 0 && range > 0 && range <= 1 << 16)
        one.steps = static_cast<int32_t>(range);
    }
    view.params.push_back(std::move(one));
  }
  return view;
}

namespace
{

// A switch is on from 0.5; a list's entry is its nearest step.
int64_t Canonical(const ParameterView::One& p, float v)
{
  if (p.isSwitch)
    return v >= 0.5f ? 1 : 0;
  return std::llround(static_cast<double>(v) * p.steps);
}

} // namespace

std::string ParameterDifference(const ParameterView& want, const ParameterView& got)
{
  for (size_t i = 0; i < want.params.size() && i < got.params.size(); ++i)
  {
    const ParameterView::One& w = want.params[i];
    const ParameterView::One& g = got.params[i];
    // Any one of these is enough: the same value, the same displayed text, or a gap of at most
    // 0.00001.
    if (w.value == g.value || w.text == g.text || std::fabs(w.value - g.value) <= 1e-5f)
      continue;
    // The wanted side decides the kind for both values. In a list of 4 steps, 0.25 and 0.30 scale
    // to 1 and 1.2, both entry 1, and match; 0.40 scales to 1.6, entry 2, and is reported.
    if ((w.isSwitch || w.steps > 0) && Canonical(w, w.value) == Canonical(w, g.value))
      continue;
    return "parameter " + std::to_string(i) + " came back as " + Exact(g.value) + " (" + Quote(g.text) +
           ") instead of " + Exact(w.value) + " (" + Quote(w.text) + ")";
  }
  return {};
}

bool HasChunks(PluginHost& host)
{
  // A plug-in that doesn't set the flag still counts if either kind of chunk comes back with data;
  // with the flag set, no chunk is fetched.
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

double PlayNotes(PluginHost& host, std::mt19937& rng, double seconds, int32_t minBlock, int32_t maxBlock,
                 bool useDouble, int parameterEvery)
{
  Audio audio(host, maxBlock, useDouble);
  Notes notes;
  EventList list;
  double peak = 0.0;
  const auto total = static_cast<int64_t>(seconds * host.SampleRate());
  host.StartProcess();
  // Blocks are not shortened to fit, unlike in ClapAudio::Play, so the last may run past the
  // total: 1000 frames in blocks of 400 end at 1200.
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

size_t MemoryInUse()
{
  // Zero means there is no heap figure to use, and the process's memory stands in. MemoryName
  // makes the same test, so that the label matches the number.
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

std::string DescribeSystemCalls(const audio_watch::Report& r)
{
  std::string names;
  for (int i = 0; i < r.distinctSystemCalls; ++i)
  {
    const char* name = audio_watch::SystemCallName(r.systemCallNumbers[i]);
    if (i > 0)
      names += ", ";
    // A call without a known name is still listed, as # and its number.
    if (name != nullptr)
      names += name;
    else
      names += '#' + std::to_string(r.systemCallNumbers[i]);
  }
  return names;
}

} // namespace validator
