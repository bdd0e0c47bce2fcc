/*
 * Moves interleaved double frames to and from sound files through libsndfile, and measures their
 * level. A writer settles its channel count, frame size and WAV or RF64 form in Configure, which
 * Open then reads, so that order is fixed; Write follows, and Close ends the file and commits it
 * to its path. A reader checks the file's header once, then hands out blocks fitted to the
 * plug-in's inputs. AudioStats stands apart and only sums up the blocks given to it.
 */
#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <sndfile.h>

#include "HostError.h"
#include "HostPlatform.h"
#include "PluginHost.h"

WavWriter::WavWriter(const std::string& outputPath, int sampleRate, Format format, int64_t expectedFrames,
                     int channelCount)
    : path(outputPath)
{
  Configure(format, channelCount, expectedFrames);
  output = std::make_unique<ReplacedOnCommit>(outputPath);
  Open(nullptr, nullptr, sampleRate);
}

WavWriter::WavWriter(SF_VIRTUAL_IO& io, void* userData, const std::string& name, int sampleRate, Format format,
                     int64_t expectedFrames, int channelCount)
    : path(name)
{
  Configure(format, channelCount, expectedFrames);
  Open(&io, userData, sampleRate);
}

void WavWriter::Configure(Format format, int channelCount, int64_t expectedFrames)
{
  if (channelCount < 1 || channelCount > PluginHost::kMaxChannels)
    throw HostError(path + ": a WAV file of " + std::to_string(channelCount) + " channels");
  channels = channelCount;
  bytesPerFrame = (format == Format::kFloat64 ? 8 : 4) * static_cast<int64_t>(channels);
  // Whole frames, rounded down: stereo 32-bit float takes 8 bytes a frame, so 4294963199 / 8 gives
  // 536870399 frames.
  framesLeft = kMaxWavDataBytes / bytesPerFrame;
  // An unknown count of 0 keeps plain WAV, and Write then guards the limit.
  rf64 = expectedFrames > framesLeft;
}

void WavWriter::Open(SF_VIRTUAL_IO* io, void* userData, int sampleRate)
{
  SF_INFO info = {};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format =
      (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | (bytesPerFrame == 8 * channels ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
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
    // A block that does not fit is refused whole, before libsndfile sees any of it.
    if (frames > framesLeft)
      throw HostError(path + ": a WAV file holds at most " + std::to_string(kMaxWavDataBytes / bytesPerFrame) +
                      " frames of this format");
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
  // Cleared before the error check, so that neither a second Close nor the destructor closes the
  // handle again.
  file = nullptr;
  if (err != 0)
    throw HostError(path + ": " + sf_error_number(err));
  // Reached only after a close without error; the virtual-file writer has no output and nothing to
  // commit.
  if (output)
    output->Commit();
}

namespace
{
// libsndfile's message without the line end some systems' messages carry.
std::string SndfileMessage(SNDFILE* file)
{
  std::string text = sf_strerror(file);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}
} // namespace

WavReader::WavReader(const std::string& inputPath) : path(inputPath)
{
  SF_INFO info = {};
  file = OpenSoundFile(path, SFM_READ, &info);
  if (file == nullptr)
    throw HostError(path + ": " + SndfileMessage(nullptr));
  if (info.channels < 1 || info.channels > PluginHost::kMaxChannels || info.samplerate < 1 || info.frames < 0)
  {
    // A constructor that throws runs no destructor, so the handle is closed here.
    sf_close(file);
    throw HostError(path + ": a sound file of " + std::to_string(info.channels) + " channels at " +
                    std::to_string(info.samplerate) + " Hz is not one the host reads");
  }
  sampleRate = info.samplerate;
  channels = info.channels;
  frames = info.frames;
}

WavReader::~WavReader()
{
  if (file != nullptr)
    sf_close(file);
}

void WavReader::ReadInto(double* interleaved, int32_t inputs, int32_t count)
{
  const auto n = static_cast<size_t>(std::max(count, 0));
  const auto ins = static_cast<size_t>(std::max(inputs, 0));
  const auto fileChannels = static_cast<size_t>(channels);
  // Zeroed first, so a short read leaves silence in its tail: 100 frames asked with 30 left gives
  // 70 silent ones.
  block.assign(n * fileChannels, 0.0);
  const sf_count_t got = sf_readf_double(file, block.data(), static_cast<sf_count_t>(n));
  if (got < 0 || sf_error(file) != SF_ERR_NO_ERROR)
    throw HostError(path + ": " + SndfileMessage(file));
  // A file's sample may be anything its format holds; the plug-in gets
  // finite values only.
  for (double& x : block)
    if (!std::isfinite(x))
      x = 0.0;
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < ins; ++c)
    {
      // A mono file gives 0 for every input. A stereo file with three inputs gives 0, 1 and 2, and
      // as 2 is beyond its channels the third input gets zero.
      const size_t from = fileChannels == 1 ? 0 : c;
      interleaved[i * ins + c] = from < fileChannels ? block[i * fileChannels + from] : 0.0;
    }
}

AudioStats::AudioStats(int channels)
    : peak(static_cast<size_t>(std::max(channels, 1)), 0.0), sumSquares(peak.size(), 0.0)
{
}

void AudioStats::Add(const double* interleaved, int32_t count)
{
  const size_t n = peak.size();
  for (size_t i = 0; i < static_cast<size_t>(std::max(count, 0)); ++i)
    for (size_t c = 0; c < n; ++c)
    {
      const double x = interleaved[i * n + c];
      peak[c] = std::fmax(peak[c], std::fabs(x));
      sumSquares[c] += x * x;
    }
  frames += count;
}

double AudioStats::Rms(int channel) const
{
  // Without frames there is nothing to divide by, so the answer is 0. Two frames of 0.6 and 0.8
  // give sqrt((0.36 + 0.64) / 2), about 0.707.
  return frames > 0 ? std::sqrt(sumSquares[static_cast<size_t>(channel)] / static_cast<double>(frames)) : 0.0;
}
