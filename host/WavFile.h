#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FileBytes.h"

typedef struct sf_private_tag SNDFILE;
struct SF_VIRTUAL_IO;

// A WAV file of 32-bit or 64-bit float samples (stereo unless told), written through
// libsndfile. Errors throw HostError naming the file. The file appears at its
// path only when Close() has finished it; a writer destroyed before (a failed
// render) leaves the path as it was.
//
// A WAV file's size fields count 32 bits, so it holds a little under 4 GiB.
// A writer told that more is coming writes RF64, the WAV form with 64-bit
// sizes; one that is not told refuses to write past the limit instead of
// wrapping the sizes.
class WavWriter
{
public:
  enum class Format
  {
    kFloat32,
    kFloat64
  };

  // expectedFrames: how many frames will be written, when known (0: not known).
  // channels: from 1 to PluginHost::kMaxChannels.
  WavWriter(const std::string& path, int sampleRate, Format format, int64_t expectedFrames = 0, int channels = 2);
  // The same through libsndfile's virtual file interface; name is for errors.
  WavWriter(SF_VIRTUAL_IO& io, void* userData, const std::string& name, int sampleRate, Format format,
            int64_t expectedFrames = 0, int channels = 2);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Frames of the writer's channel count, interleaved.
  void Write(const double* interleaved, int32_t frames);
  // Flushes, closes and puts the file in place; a failure to finish it is reported here.
  void Close();

  // Whether the file is RF64 rather than plain WAV.
  bool IsRf64() const { return rf64; }
  // The most sample bytes a plain WAV file is given, headers left room.
  static constexpr int64_t kMaxWavDataBytes = 0xFFFFFFFFll - 4096;

private:
  void Configure(Format format, int channels, int64_t expectedFrames);
  void Open(SF_VIRTUAL_IO* io, void* userData, int sampleRate);

  std::string path;
  std::unique_ptr<ReplacedOnCommit> output;
  SNDFILE* file = nullptr;
  int channels = 2;
  int64_t bytesPerFrame = 0;
  int64_t framesLeft = 0; // before a plain WAV file is full
  bool rf64 = false;
};

// A sound file read through libsndfile, block by block, as doubles. Errors
// throw HostError naming the file.
class WavReader
{
public:
  explicit WavReader(const std::string& path);
  ~WavReader();
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  int SampleRate() const { return sampleRate; }
  int Channels() const { return channels; }
  int64_t Frames() const { return frames; }

  // The next frames for a plug-in of `inputs` inputs, interleaved: a mono
  // file feeds every input; otherwise file channel c feeds input c, inputs
  // the file lacks stay silent and channels beyond the inputs are left out.
  // Past the end of the file, silence.
  void ReadInto(double* interleaved, int32_t inputs, int32_t frames);

private:
  std::string path;
  SNDFILE* file = nullptr;
  int sampleRate = 0;
  int channels = 0;
  int64_t frames = 0;
  std::vector<double> block; // one read in the file's own channels
};

// Peak and RMS of each channel of an interleaved signal, accumulated block by block.
class AudioStats
{
public:
  explicit AudioStats(int channels = 2);
  void Add(const double* interleaved, int32_t frames);
  double Peak(int channel) const { return peak[static_cast<size_t>(channel)]; }
  double Rms(int channel) const;

private:
  std::vector<double> peak, sumSquares;
  int64_t frames = 0;
};
