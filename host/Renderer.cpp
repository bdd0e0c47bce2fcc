#include "Renderer.h"

#include <algorithm>
#include <chrono>
#include <type_traits>

#include "EventList.h"
#include "HostError.h"
#include "PluginHost.h"

namespace
{

// One block's events from the schedule, at their frames within the block.
vst::VstEvents* BuildBlockEvents(EventList& list, const std::vector<ScheduledMidi>& events, size_t first, size_t last,
                                 int64_t blockStart)
{
  list.Clear();
  for (size_t i = first; i < last; ++i)
  {
    const ScheduledMidi& s = events[i];
    // An event before the block (none in a sorted schedule) plays at its start.
    const auto delta = static_cast<int32_t>(std::max<int64_t>(s.frame - blockStart, 0));
    list.Add(delta, s.data[0], s.size > 1 ? s.data[1] : 0, s.size > 2 ? s.data[2] : 0);
  }
  return list.Build();
}

// Blocks of frames samples, one per channel and at least one, and a pointer to each.
template <typename Sample>
void MakeChannels(int32_t count, int32_t frames, std::vector<Sample>& storage, std::vector<Sample*>& pointers)
{
  const size_t channels = static_cast<size_t>(std::max(count, 1));
  storage.assign(channels * static_cast<size_t>(frames), Sample(0));
  for (size_t c = 0; c < channels; ++c)
    pointers.push_back(storage.data() + c * static_cast<size_t>(frames));
}

template <typename Sample>
RenderResult Render(PluginHost& plugin, const std::vector<ScheduledMidi>& events, int64_t totalFrames,
                    const BlockSink& sink, const ProgressCallback& progress)
{
  const int32_t block = plugin.BlockSize();
  StereoBlock<Sample> buffers(plugin);
  EventList list;
  RenderResult result;
  using Clock = std::chrono::steady_clock;
  Clock::duration inPlugin{};

  plugin.StartProcess();
  size_t next = 0;
  for (int64_t start = 0; start < totalFrames; start += block)
  {
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(block, totalFrames - start));
    size_t last = next;
    while (last < events.size() && events[last].frame < start + frames)
      ++last;
    const auto t0 = Clock::now();
    if (last > next)
      plugin.SendEvents(BuildBlockEvents(list, events, next, last, start));
    next = last;
    buffers.Process(frames);
    inPlugin += Clock::now() - t0;
    const double* interleaved = buffers.Interleave(frames);
    if (sink)
      sink(interleaved, frames);
    result.frames += frames;
    if (progress)
      progress(result.frames, totalFrames);
  }
  plugin.StopProcess();
  result.processSeconds = std::chrono::duration<double>(inPlugin).count();
  return result;
}

} // namespace

template <typename Sample>
StereoBlock<Sample>::StereoBlock(PluginHost& host)
    : plugin(host), right(host.NumOutputs() > 1 ? 1 : 0), interleaved(2 * static_cast<size_t>(host.BlockSize()))
{
  MakeChannels(plugin.NumInputs(), plugin.BlockSize(), inputs, inputPointers);
  MakeChannels(plugin.NumOutputs(), plugin.BlockSize(), outputs, outputPointers);
}

template <typename Sample> void StereoBlock<Sample>::Process(int32_t frames)
{
  // A plug-in may use its inputs as scratch space, so they are silenced anew.
  std::fill(inputs.begin(), inputs.end(), Sample(0));
  if constexpr (std::is_same_v<Sample, double>)
    plugin.ProcessDouble(inputPointers.data(), outputPointers.data(), frames);
  else
    plugin.ProcessFloat(inputPointers.data(), outputPointers.data(), frames);
}

template <typename Sample> const double* StereoBlock<Sample>::Interleave(int32_t frames)
{
  for (size_t i = 0; i < static_cast<size_t>(frames); ++i)
  {
    interleaved[2 * i] = outputPointers[0][i];
    interleaved[2 * i + 1] = outputPointers[right][i];
  }
  return interleaved.data();
}

template class StereoBlock<float>;
template class StereoBlock<double>;

RenderResult RenderEvents(PluginHost& plugin, const std::vector<ScheduledMidi>& events, int64_t totalFrames,
                          bool useDouble, const BlockSink& sink, const ProgressCallback& progress)
{
  if (plugin.NumOutputs() < 1)
    throw HostError(plugin.Path() + ": the plug-in has no audio outputs");
  if (useDouble && !plugin.CanProcessDouble())
    throw HostError(plugin.Path() + ": the plug-in does not process double precision");
  return useDouble ? Render<double>(plugin, events, totalFrames, sink, progress)
                   : Render<float>(plugin, events, totalFrames, sink, progress);
}

HeldNote::HeldNote(PluginHost& host, int note, int velocity) : plugin(host), block(host)
{
  noteOn.Add(0, 0x90, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity), 0);
}

const double* HeldNote::Next()
{
  if (!started)
  {
    plugin.SendEvents(noteOn.Build());
    started = true;
  }
  block.Process(plugin.BlockSize());
  return block.Interleave(plugin.BlockSize());
}
