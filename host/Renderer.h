#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "EventList.h"
#include "MidiFile.h"
#include "VstAbi.h"

class PluginHost;

// Receives each rendered block as interleaved stereo doubles (float output is
// widened exactly, so nothing is lost on the float path).
using BlockSink = std::function<void(const double* interleaved, int32_t frames)>;
using ProgressCallback = std::function<void(int64_t framesDone, int64_t framesTotal)>;

struct RenderResult
{
  int64_t frames = 0;
  double processSeconds = 0.0; // time spent inside the plug-in's event and process calls
};

// Renders totalFrames frames in blocks of the host's block size. Each block's
// events (sorted by frame) reach the plug-in in one processEvents call before
// the block's process call, with sample-exact deltaFrames. A plug-in with one
// output is written to both channels.
RenderResult RenderEvents(PluginHost& plugin, const std::vector<ScheduledMidi>& events, int64_t totalFrames,
                          bool useDouble, const BlockSink& sink, const ProgressCallback& progress = {});

// The buffers of one block through the plug-in in one precision (float or
// double): a block of its own for every input and every output, at least one
// of each, so that no pointer the plug-in gets is null.
template <typename Sample> class StereoBlock
{
public:
  explicit StereoBlock(PluginHost& plugin);

  // Runs frames (at most the host's block size) of silence through the
  // plug-in's process call for this precision.
  void Process(int32_t frames);
  // The output of the last Process as interleaved stereo; a plug-in with one
  // output is written to both channels.
  const double* Interleave(int32_t frames);

private:
  PluginHost& plugin;
  size_t right; // the output channel heard on the right
  std::vector<Sample> inputs, outputs;
  std::vector<Sample*> inputPointers, outputPointers;
  std::vector<double> interleaved;
};

extern template class StereoBlock<float>;
extern template class StereoBlock<double>;

// One note held through the plug-in at the host's block size, for a caller
// that paces the blocks itself: the note-on reaches processEvents before the
// first block, and every block goes through the float process call.
class HeldNote
{
public:
  HeldNote(PluginHost& plugin, int note, int velocity);
  // The next block as interleaved stereo.
  const double* Next();

private:
  PluginHost& plugin;
  StereoBlock<float> block;
  EventList noteOn;
  bool started = false;
};
