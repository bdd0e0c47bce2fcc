#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "HostedPlugin.h"
#include "MidiFile.h"
#include "VstAbi.h"

class HostedPlugin;

// Receives each rendered block as interleaved doubles, one sample per written
// channel and frame (float output is widened exactly, so nothing is lost on
// the float path).
using BlockSink = std::function<void(const double* interleaved, int32_t frames)>;
using ProgressCallback = std::function<void(int64_t framesDone, int64_t framesTotal)>;
// Fills the plug-in's inputs for the next block: interleaved doubles, inputs
// samples per frame, already silent.
using InputSource = std::function<void(double* interleaved, int32_t inputs, int32_t frames)>;

// Which outputs a render writes and what its inputs hear.
struct RenderRouting
{
  // The plug-in's outputs (counted from 0) that reach the sink, in this
  // order. Empty: a stereo pair, the first two outputs (one output twice).
  std::vector<int32_t> outputs;
  // Empty: the inputs get silence.
  InputSource input;
};

struct RenderResult
{
  int64_t frames = 0;
  double processSeconds = 0.0; // time spent inside the plug-in's event and process calls
};

// Renders totalFrames frames in blocks of the host's block size. Each block's
// events (sorted by frame) reach the plug-in in one processEvents call before
// the block's process call, with sample-exact deltaFrames. Throws HostError
// for an output the plug-in does not have.
RenderResult RenderEvents(HostedPlugin& plugin, const std::vector<ScheduledMidi>& events, int64_t totalFrames,
                          bool useDouble, const BlockSink& sink, const ProgressCallback& progress = {},
                          const RenderRouting& routing = {});

// The buffers of one block through the plug-in in one precision (float or
// double): a block of its own for every input and every output, at least one
// of each, so that no pointer the plug-in gets is null.
template <typename Sample> class ChannelBlock
{
public:
  // outputs: those written by Interleave, as in RenderRouting (all valid).
  explicit ChannelBlock(HostedPlugin& plugin, std::vector<int32_t> writtenOutputs = {});

  // Runs frames (at most the host's block size) through the plug-in's process
  // call for this precision; the inputs hear silence, or what input gives.
  void Process(int32_t frames, const InputSource& input = {});
  // The written outputs of the last Process, interleaved.
  const double* Interleave(int32_t frames);
  size_t Channels() const { return written.size(); }

private:
  HostedPlugin& plugin;
  std::vector<int32_t> written;
  std::vector<Sample> inputs, outputs;
  std::vector<Sample*> inputPointers, outputPointers;
  std::vector<double> given; // what an input source gave, interleaved
  std::vector<double> interleaved;
};

extern template class ChannelBlock<float>;
extern template class ChannelBlock<double>;

// One note held through the plug-in at the host's block size, for a caller
// that paces the blocks itself: the note-on reaches processEvents before the
// first block, and every block goes through the float process call.
class HeldNote
{
public:
  HeldNote(HostedPlugin& plugin, int note, int velocity);
  // The next block as interleaved stereo.
  const double* Next();

private:
  HostedPlugin& plugin;
  ChannelBlock<float> block;
  std::vector<MidiAt> noteOn;
  bool started = false;
};
