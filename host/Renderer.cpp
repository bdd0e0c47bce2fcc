#include "Renderer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "HostError.h"
#include "PluginHost.h"

namespace
{

// Storage for one block's VstEvents: the record is variable-length, so it is
// laid out in pointer-sized words (count and reserved word, then the pointers).
class EventList
{
public:
  vst::VstEvents* Build(const std::vector<ScheduledMidi>& events, size_t first, size_t last, int64_t blockStart)
  {
    const size_t n = last - first;
    midi.assign(n, vst::VstMidiEvent{});
    words.assign(2 + std::max<size_t>(n, 2), 0);
    auto* list = reinterpret_cast<vst::VstEvents*>(words.data());
    list->numEvents = static_cast<int32_t>(n);
    list->reserved = 0;
    for (size_t i = 0; i < n; ++i)
    {
      const ScheduledMidi& s = events[first + i];
      vst::VstMidiEvent& m = midi[i];
      m.type = vst::kEventTypeMidi;
      m.byteSize = sizeof(vst::VstMidiEvent);
      // An event before the block (none in a sorted schedule) plays at its start.
      m.deltaFrames = static_cast<int32_t>(std::max<int64_t>(s.frame - blockStart, 0));
      m.flags = 1; // played live: a realtime event, not a sequenced one to be dropped
      for (int b = 0; b < 3; ++b)
        m.midiData[b] = static_cast<char>(b < s.size ? s.data[b] : 0);
      list->events[i] = reinterpret_cast<vst::VstEvent*>(&m);
    }
    return list;
  }

private:
  std::vector<vst::VstMidiEvent> midi;
  std::vector<intptr_t> words;
};

template <typename Sample> struct Channels
{
  Channels(int32_t count, int32_t frames) : storage(static_cast<size_t>(std::max(count, 1)) * frames)
  {
    for (int32_t c = 0; c < std::max(count, 1); ++c)
      pointers.push_back(storage.data() + static_cast<size_t>(c) * frames);
  }
  void Clear() { std::fill(storage.begin(), storage.end(), Sample(0)); }
  std::vector<Sample> storage;
  std::vector<Sample*> pointers;
};

} // namespace

RenderResult RenderEvents(PluginHost& plugin, const std::vector<ScheduledMidi>& events, int64_t totalFrames,
                          bool useDouble, const BlockSink& sink, const ProgressCallback& progress)
{
  if (plugin.NumOutputs() < 1)
    throw HostError(plugin.Path() + ": the plug-in has no audio outputs");
  if (useDouble && !plugin.CanProcessDouble())
    throw HostError(plugin.Path() + ": the plug-in does not process double precision");

  const int32_t block = plugin.BlockSize();
  Channels<float> floatIn(plugin.NumInputs(), block), floatOut(plugin.NumOutputs(), block);
  Channels<double> doubleIn(plugin.NumInputs(), block), doubleOut(plugin.NumOutputs(), block);
  std::vector<double> interleaved(static_cast<size_t>(block) * 2);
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
      plugin.SendEvents(list.Build(events, next, last, start));
    next = last;

    const int32_t outputs = plugin.NumOutputs();
    const int32_t right = outputs > 1 ? 1 : 0;
    if (useDouble)
    {
      doubleIn.Clear();
      plugin.ProcessDouble(doubleIn.pointers.data(), doubleOut.pointers.data(), frames);
      inPlugin += Clock::now() - t0;
      for (int32_t i = 0; i < frames; ++i)
      {
        interleaved[2 * i] = doubleOut.pointers[0][i];
        interleaved[2 * i + 1] = doubleOut.pointers[right][i];
      }
    }
    else
    {
      floatIn.Clear();
      plugin.ProcessFloat(floatIn.pointers.data(), floatOut.pointers.data(), frames);
      inPlugin += Clock::now() - t0;
      for (int32_t i = 0; i < frames; ++i)
      {
        interleaved[2 * i] = floatOut.pointers[0][i];
        interleaved[2 * i + 1] = floatOut.pointers[right][i];
      }
    }
    if (sink)
      sink(interleaved.data(), frames);
    result.frames += frames;
    if (progress)
      progress(result.frames, totalFrames);
  }
  plugin.StopProcess();
  result.processSeconds = std::chrono::duration<double>(inPlugin).count();
  return result;
}
