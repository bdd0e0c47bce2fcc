/*
 * Drives a plug-in block by block and turns its separate channel buffers into interleaved doubles.
 * RenderEvents checks the request and picks the precision; Render then walks the sorted schedule
 * once, and for each block sends the events, processes, interleaves and calls the sink.
 * ChannelBlock owns the buffers, which are reused for each block, so a returned pointer holds its
 * data only until the next one. HeldNote uses the same buffers for a caller that asks for one
 * block at a time.
 */
#include "Renderer.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "EventList.h"
#include "HostError.h"
#include "HostedPlugin.h"

namespace
{

// One block's events from the schedule, at their frames within the block.
const std::vector<MidiAt>& BuildBlockEvents(std::vector<MidiAt>& list, const std::vector<ScheduledMidi>& events,
                                            size_t first, size_t last, int64_t blockStart)
{
  list.clear();
  for (size_t i = first; i < last; ++i)
  {
    const ScheduledMidi& s = events[i];
    // An event before the block (none in a sorted schedule) plays at its start.
    MidiAt m;
    // An event at frame 1000 in a block that starts at 512 gets frame 488.
    m.frame = static_cast<int32_t>(std::max<int64_t>(s.frame - blockStart, 0));
    std::copy(std::begin(s.data), std::end(s.data), std::begin(m.data));
    m.size = s.size;
    list.push_back(m);
  }
  return list;
}

// Blocks of frames samples, one per channel and at least one, and a pointer to each.
template <typename Sample>
void MakeChannels(int32_t count, int32_t frames, std::vector<Sample>& storage, std::vector<Sample*>& pointers)
{
  const size_t channels = static_cast<size_t>(std::max(count, 1));
  // All channels share one allocation: with 512 frames, channel 1 starts at sample 512. The
  // pointers lead into storage, which must not be resized afterwards.
  storage.assign(channels * static_cast<size_t>(frames), Sample(0));
  for (size_t c = 0; c < channels; ++c)
    pointers.push_back(storage.data() + c * static_cast<size_t>(frames));
}

template <typename Sample>
RenderResult Render(HostedPlugin& plugin, const std::vector<ScheduledMidi>& events, int64_t totalFrames,
                    const BlockSink& sink, const ProgressCallback& progress, const RenderRouting& routing)
{
  const int32_t block = plugin.BlockSize();
  ChannelBlock<Sample> buffers(plugin, routing.outputs);
  std::vector<MidiAt> list;
  RenderResult result;
  using Clock = std::chrono::steady_clock;
  Clock::duration inPlugin{};

  plugin.StartProcess();
  // The first event not yet sent; it carries over from block to block.
  size_t next = 0;
  for (int64_t start = 0; start < totalFrames; start += block)
  {
    // The last block may be shorter: 1200 frames in blocks of 512 run as 512, 512 and 176.
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(block, totalFrames - start));
    size_t last = next;
    // The block's end is exclusive: with blocks of 512, an event at frame 512 opens the second
    // block. Events at or beyond totalFrames are not sent.
    while (last < events.size() && events[last].frame < start + frames)
      ++last;
    const auto t0 = Clock::now();
    if (last > next)
      plugin.SendMidi(BuildBlockEvents(list, events, next, last, start));
    next = last;
    buffers.Process(frames, routing.input);
    // The measured span includes building the event list and filling the inputs; interleaving, the
    // sink and the progress callback stay outside it.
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
ChannelBlock<Sample>::ChannelBlock(HostedPlugin& host, std::vector<int32_t> writtenOutputs)
    : plugin(host), written(std::move(writtenOutputs))
{
  // A mono plug-in gets {0, 0}, its one output on both sides.
  if (written.empty())
    written = {0, host.NumOutputs() > 1 ? 1 : 0};
  const size_t frames = static_cast<size_t>(host.BlockSize());
  MakeChannels(plugin.NumInputs(), plugin.BlockSize(), inputs, inputPointers);
  MakeChannels(plugin.NumOutputs(), plugin.BlockSize(), outputs, outputPointers);
  // Sized by the real inputs, so it is empty for a plug-in without any, while inputs still holds
  // one placeholder channel.
  given.resize(static_cast<size_t>(std::max(plugin.NumInputs(), 0)) * frames);
  interleaved.resize(written.size() * frames);
}

template <typename Sample> void ChannelBlock<Sample>::Process(int32_t frames, const InputSource& input)
{
  // A plug-in may use its inputs as scratch space, so they are filled anew.
  std::fill(inputs.begin(), inputs.end(), Sample(0));
  const auto ins = static_cast<size_t>(std::max(plugin.NumInputs(), 0));
  if (input && ins > 0)
  {
    const auto n = static_cast<size_t>(frames);
    // A source that delivers fewer samples than asked thus leaves silence, not the previous
    // block's sound.
    std::fill(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(ins * n), 0.0);
    input(given.data(), static_cast<int32_t>(ins), frames);
    // Undoes the interleaving: with two inputs, frame 3 of input 1 is at 3 * 2 + 1 = 7.
    for (size_t c = 0; c < ins; ++c)
      for (size_t i = 0; i < n; ++i)
        inputPointers[c][i] = static_cast<Sample>(given[i * ins + c]);
  }
  // Decided at compile time, since each call accepts pointers of its own sample type only.
  if constexpr (std::is_same_v<Sample, double>)
    plugin.ProcessDouble(inputPointers.data(), outputPointers.data(), frames);
  else
    plugin.ProcessFloat(inputPointers.data(), outputPointers.data(), frames);
}

template <typename Sample> const double* ChannelBlock<Sample>::Interleave(int32_t frames)
{
  const size_t n = written.size();
  for (size_t k = 0; k < n; ++k)
  {
    // Indexed without a check; RenderEvents has already refused outputs out of range.
    const Sample* channel = outputPointers[static_cast<size_t>(written[k])];
    for (size_t i = 0; i < static_cast<size_t>(frames); ++i)
      interleaved[i * n + k] = channel[i];
  }
  return interleaved.data();
}

// The member functions are defined in this file, so another sample type would need its own
// instantiation here.
template class ChannelBlock<float>;
template class ChannelBlock<double>;

RenderResult RenderEvents(HostedPlugin& plugin, const std::vector<ScheduledMidi>& events, int64_t totalFrames,
                          bool useDouble, const BlockSink& sink, const ProgressCallback& progress,
                          const RenderRouting& routing)
{
  // Without this test the placeholder output channel would be rendered as if it were real.
  if (plugin.NumOutputs() < 1)
    throw HostError(plugin.Path() + ": the plug-in has no audio outputs");
  for (const int32_t output : routing.outputs)
    if (output < 0 || output >= plugin.NumOutputs())
      throw HostError(plugin.Path() + ": the plug-in has no output " + std::to_string(output + 1));
  if (useDouble && !plugin.CanProcessDouble())
    throw HostError(plugin.Path() + ": the plug-in does not process double precision");
  return useDouble ? Render<double>(plugin, events, totalFrames, sink, progress, routing)
                   : Render<float>(plugin, events, totalFrames, sink, progress, routing);
}

HeldNote::HeldNote(HostedPlugin& host, int note, int velocity) : plugin(host), block(host)
{
  MidiAt on;
  // In MIDI, 0x90 is a note-on on the first channel, followed by note and velocity.
  on.data[0] = 0x90;
  on.data[1] = static_cast<uint8_t>(note);
  on.data[2] = static_cast<uint8_t>(velocity);
  on.size = 3;
  on.live = false;
  noteOn.push_back(on);
}

const double* HeldNote::Next()
{
  // The note-on goes out once, and no note-off ever follows from here, so the note stays held over
  // all later blocks.
  if (!started)
  {
    plugin.SendMidi(noteOn);
    started = true;
  }
  block.Process(plugin.BlockSize());
  return block.Interleave(plugin.BlockSize());
}
