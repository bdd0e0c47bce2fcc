#pragma once

#include <cstdint>
#include <string>

typedef struct sf_private_tag SNDFILE;

// A stereo WAV file of 32-bit or 64-bit float samples, written through
// libsndfile. Errors throw HostError naming the file.
class WavWriter
{
public:
  enum class Format
  {
    kFloat32,
    kFloat64
  };

  WavWriter(const std::string& path, int sampleRate, Format format);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  void Write(const double* interleaved, int32_t frames);
  // Flushes and closes; a failure to finish the file is reported here.
  void Close();

private:
  std::string path;
  SNDFILE* file = nullptr;
};

// Peak and RMS of each channel of a stereo signal, accumulated block by block.
class AudioStats
{
public:
  void Add(const double* interleaved, int32_t frames);
  double Peak(int channel) const { return peak[channel]; }
  double Rms(int channel) const;

private:
  double peak[2] = {};
  double sumSquares[2] = {};
  int64_t frames = 0;
};
