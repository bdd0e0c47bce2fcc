#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "MidiFile.h"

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
