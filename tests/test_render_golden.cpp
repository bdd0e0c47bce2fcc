// Long renders of every factory program and of three reference patches: the
// lane kernels give the scalar reference's bits, and every path gives the
// recorded hashes, so no optimisation of the engine moves a single sample.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Orbisyn.h"
#include "TestSupport.h"
#include "engine/DriftNoise.h"

using namespace engine;

namespace
{

constexpr int kBlock = 512;

struct Patch
{
  std::string name;
  int program;
  std::vector<std::pair<int, double>> plain; // parameter id, plain value, after the program
};

// A: a filtered saw on oscillator 1 alone. C: both oscillators with split
// copies, FM of oscillator 1 an octave up, filtered. (The third reference,
// "Super Strings", is factory program 6.)
std::vector<Patch> Patches()
{
  std::vector<Patch> patches;
  for (int p = 0; p <= 23; ++p)
    patches.push_back({"program " + std::to_string(p), p, {}});
  patches.push_back({"A",
                     0,
                     {{kVoiceMode, 0},
                      {kOsc1Wave, 2},
                      {kOscMix, 1},
                      {kFilterEnabled, 1},
                      {kFilterCutoff, 2000},
                      {kFilterResonance, 0.5}}});
  patches.push_back({"C",
                     0,
                     {{kVoiceMode, 0},
                      {kOsc1Split, 0.01},
                      {kOsc2Split, -0.01},
                      {kOscMix, 0.5},
                      {kFmMode, 1},
                      {kFmCoarse, 12},
                      {kFilterEnabled, 1}}});
  return patches;
}

void PrintTo(const Patch& patch, std::ostream* os)
{
  *os << patch.name;
}

using Events = std::vector<std::array<int, 4>>; // status, data1, data2, position

// Eight notes spread over the first block, held for two seconds with a bend up
// and back, released, a second chord struck into the tails, then All Notes
// Off and the tails to the end: about 4.6 seconds.
std::vector<Events> Phrase()
{
  std::vector<Events> blocks(400);
  const int notes[8] = {48, 52, 55, 59, 62, 65, 69, 72};
  const int velocities[8] = {100, 64, 127, 90, 1, 110, 80, 127};
  for (int i = 0; i < 8; ++i)
    blocks[0].push_back({0x90, notes[i], velocities[i], i * 61});
  blocks[50].push_back({0xE0, 0, 96, 100});
  blocks[90].push_back({0xE0, 0, 64, 3});
  for (int i = 0; i < 8; ++i)
    blocks[172].push_back({0x80, notes[i], 0, i * 50});
  blocks[230].push_back({0x90, 60, 100, 17});
  blocks[230].push_back({0x90, 67, 100, 17});
  blocks[231].push_back({0x90, 76, 120, 400});
  blocks[260].push_back({0x90, 60, 0, 5}); // note-on with velocity 0
  blocks[290].push_back({0xB0, 123, 0, 256});
  return blocks;
}

std::unique_ptr<Orbisyn> MakePatch(const Patch& patch)
{
  auto plug = test::MakePreparedPlugin(44100.0, kBlock);
  vst::AEffect* e = plug->Effect();
  e->dispatcher(e, vst::kEffSetProgram, 0, patch.program, nullptr, 0.0f);
  for (const auto& [id, value] : patch.plain)
  {
    plug->ParameterAt(id)->value = value;
    plug->ParameterChanged(id);
  }
  return plug;
}

void Queue(Orbisyn& plug, const Events& events)
{
  for (const auto& ev : events)
    test::SendMidi(plug, ev[0], ev[1], ev[2], ev[3]);
}

// Both channels of the phrase through the double callback.
std::vector<double> RenderDouble(Orbisyn& plug)
{
  std::vector<double> out;
  std::vector<double> left(kBlock), right(kBlock);
  double* outputs[2] = {left.data(), right.data()};
  vst::AEffect* e = plug.Effect();
  for (const Events& events : Phrase())
  {
    Queue(plug, events);
    e->processDoubleReplacing(e, nullptr, outputs, kBlock);
    out.insert(out.end(), left.begin(), left.end());
    out.insert(out.end(), right.begin(), right.end());
  }
  return out;
}

std::vector<float> RenderFloat(Orbisyn& plug)
{
  std::vector<float> out;
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[2] = {left.data(), right.data()};
  vst::AEffect* e = plug.Effect();
  for (const Events& events : Phrase())
  {
    Queue(plug, events);
    e->processReplacing(e, nullptr, outputs, kBlock);
    out.insert(out.end(), left.begin(), left.end());
    out.insert(out.end(), right.begin(), right.end());
  }
  return out;
}

// FNV-1a over the samples' bytes.
template <typename T> uint64_t Hash(const std::vector<T>& samples)
{
  uint64_t h = 14695981039346656037ull;
  const auto* bytes = reinterpret_cast<const unsigned char*>(samples.data());
  for (size_t i = 0; i < samples.size() * sizeof(T); ++i)
  {
    h ^= bytes[i];
    h *= 1099511628211ull;
  }
  return h;
}

class Golden : public ::testing::TestWithParam<Patch>
{
protected:
  void SetUp() override { ResetDriftNoise(); }
  void TearDown() override { ResetDriftNoise(); }
};

std::string PatchName(const ::testing::TestParamInfo<Patch>& info)
{
  std::string name;
  for (char c : info.param.name)
    name += (c == ' ') ? '_' : c;
  return name;
}

TEST_P(Golden, LaneKernelsGiveTheScalarReferenceBits)
{
  const Patch& patch = GetParam();
  auto reference = MakePatch(patch);
  ASSERT_TRUE(reference->UseEngineKernel(EngineKernel::kScalar));
  const std::vector<double> expected = RenderDouble(*reference);
  double peak = 0.0;
  for (double v : expected)
    peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 1e-3) << "the phrase must sound";

  for (EngineKernel kind : {EngineKernel::kSse2, EngineKernel::kAvx2, EngineKernel::kAvx512, EngineKernel::kAvx512Wide,
                            EngineKernel::kAvx512Narrow})
  {
    ResetDriftNoise();
    auto plug = MakePatch(patch);
    if (!plug->UseEngineKernel(kind))
      continue; // not on this CPU
    const std::vector<double> got = RenderDouble(*plug);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(std::memcmp(&got[i], &expected[i], sizeof(double)), 0)
          << "kernel " << static_cast<int>(kind) << " sample " << i << ": " << got[i] << " vs " << expected[i];
  }
}

// The hashes of both callbacks' output with the kernel this CPU picks,
// recorded from the scalar engine before the lane kernels existed.
struct Recorded
{
  const char* name;
  uint64_t doubleHash;
  uint64_t floatHash;
};

const Recorded kRecorded[] = {
    {"program 0", 0x803f6a164b19f3a1ull, 0x5414495aefdbd709ull},
    {"program 1", 0x169fffd3d0e236d9ull, 0x34f46779ab07da41ull},
    {"program 2", 0x765c8b589e78573dull, 0x3a138fd5c72c2b35ull},
    {"program 3", 0x2c3f6e55d0f7c505ull, 0xa53ddc12c58c0cb9ull},
    {"program 4", 0x2eb0a2131d81210dull, 0x0dbb13791389110dull},
    {"program 5", 0x04a740fbbcf818e9ull, 0x9c33d79e61bd9b1dull},
    {"program 6", 0x7a746e06fc511f29ull, 0x7e734a55740eb8d9ull},
    {"program 7", 0xa1342a77415a83e9ull, 0x96cc5bd6669b945dull},
    {"program 8", 0xadd3dd63d85bab39ull, 0x25de25c023718f45ull},
    {"program 9", 0xd723a9f1276708e9ull, 0x802c2bc8be407819ull},
    {"program 10", 0x9311fc7c9e12085dull, 0x64b1cd9745b29539ull},
    {"program 11", 0xa62c14317cfb33e9ull, 0xcc74b8d61e96bb39ull},
    {"program 12", 0x3969d21addf76305ull, 0x5c1ac2d154f1a091ull},
    {"program 13", 0x8f3d21ba3341c5c1ull, 0xb6ed12cc5795c4edull},
    {"program 14", 0x6c94c40f2172ab29ull, 0xa7849d48098bfb15ull},
    {"program 15", 0xfb33b23cb49b21cdull, 0xb9f6891b3ff6d579ull},
    {"program 16", 0x837aaca4707a6c4dull, 0x312835d87b4ef47dull},
    {"program 17", 0xb97afd3c44a91c01ull, 0xd0a0b56699431aa9ull},
    {"program 18", 0x1b432671bffe2f91ull, 0x15b294906cc24665ull},
    {"program 19", 0xc7035565e7f3aaedull, 0x983ec2ef12ecd801ull},
    {"program 20", 0xd2f73342f8e22281ull, 0x7a29b2dbf5f0ba45ull},
    {"program 21", 0xed22e6a649b20521ull, 0x8cab75ba43e46ca5ull},
    {"program 22", 0x1725101a5ffda3bdull, 0x7b7d037cd3437299ull},
    {"program 23", 0xfb264eb6b3f1d30dull, 0xa079516e3f3b2941ull},
    {"A", 0x14c001397df01675ull, 0x060b09b2aa14a075ull},
    {"C", 0xecf7e1e66b48b75dull, 0xeee006aa387d48e5ull},
};

TEST_P(Golden, RendersTheRecordedSamples)
{
  const Patch& patch = GetParam();
  const Recorded* recorded = nullptr;
  for (const Recorded& r : kRecorded)
    if (patch.name == r.name)
      recorded = &r;

  auto plug = MakePatch(patch);
  const uint64_t doubleHash = Hash(RenderDouble(*plug));
  ResetDriftNoise();
  plug = MakePatch(patch);
  const uint64_t floatHash = Hash(RenderFloat(*plug));
  char line[128];
  std::snprintf(line, sizeof line, "{\"%s\", 0x%016llxull, 0x%016llxull},", patch.name.c_str(),
                static_cast<unsigned long long>(doubleHash), static_cast<unsigned long long>(floatHash));
  ASSERT_NE(recorded, nullptr) << line;
  EXPECT_EQ(doubleHash, recorded->doubleHash) << line;
  EXPECT_EQ(floatHash, recorded->floatHash) << line;
}

INSTANTIATE_TEST_SUITE_P(Patches, Golden, ::testing::ValuesIn(Patches()), PatchName);

} // namespace
