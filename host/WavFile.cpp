#include "WavFile.h"

#include <cmath>
#include <sndfile.h>

#include "HostError.h"
#include "HostPlatform.h"

WavWriter::WavWriter(const std::string& outputPath, int sampleRate, Format format, int64_t expectedFrames)
    : path(outputPath), output(std::make_unique<ReplacedOnCommit>(outputPath))
{
  bytesPerFrame = format == Format::kFloat64 ? 16 : 8;
  Configure(expectedFrames);
  Open(nullptr, nullptr, sampleRate);
}

WavWriter::WavWriter(SF_VIRTUAL_IO& io, void* userData, const std::string& name, int sampleRate, Format format,
                     int64_t expectedFrames)
    : path(name)
{
  bytesPerFrame = format == Format::kFloat64 ? 16 : 8;
  Configure(expectedFrames);
  Open(&io, userData, sampleRate);
}

void WavWriter::Configure(int64_t expectedFrames)
{
  framesLeft = kMaxWavDataBytes / bytesPerFrame;
  rf64 = expectedFrames > framesLeft;
}

void WavWriter::Open(SF_VIRTUAL_IO* io, void* userData, int sampleRate)
{
  SF_INFO info = {};
  info.samplerate = sampleRate;
  info.channels = 2;
  info.format = (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | (bytesPerFrame == 16 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
  file = io != nullptr ? sf_open_virtual(io, SFM_WRITE, &info, userData)
                       : OpenSoundFile(output->WritePath(), SFM_WRITE, &info);
  if (file == nullptr)
    throw HostError(path + ": " + sf_strerror(nullptr));
  // Float files hold the plug-in's samples as they are, overs included.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
}

WavWriter::~WavWriter()
{
  if (file != nullptr)
    sf_close(file);
}

void WavWriter::Write(const double* interleaved, int32_t frames)
{
  if (!rf64)
  {
    if (frames > framesLeft)
      throw HostError(path + ": a WAV file holds at most " + std::to_string(kMaxWavDataBytes / bytesPerFrame) +
                      " stereo frames of this format");
    framesLeft -= frames;
  }
  if (sf_writef_double(file, interleaved, frames) != frames)
    throw HostError(path + ": " + sf_strerror(file));
}

void WavWriter::Close()
{
  if (file == nullptr)
    return;
  sf_write_sync(file);
  const int err = sf_close(file);
  file = nullptr;
  if (err != 0)
    throw HostError(path + ": " + sf_error_number(err));
  if (output)
    output->Commit();
}

void AudioStats::Add(const double* interleaved, int32_t count)
{
  for (int32_t i = 0; i < count; ++i)
    for (int c = 0; c < 2; ++c)
    {
      const double x = interleaved[2 * i + c];
      peak[c] = std::fmax(peak[c], std::fabs(x));
      sumSquares[c] += x * x;
    }
  frames += count;
}

double AudioStats::Rms(int channel) const
{
  return frames > 0 ? std::sqrt(sumSquares[channel] / static_cast<double>(frames)) : 0.0;
}
