// The process-wide xorshift generator behind the pitch drift.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/DriftNoise.h"

using namespace engine;

namespace
{

// The generator as written down, on its own copy of the three words.
std::vector<uint32_t> Sequence(size_t count)
{
  uint32_t x = 123456789, y = 362436069, z = 521288629;
  std::vector<uint32_t> values;
  for (size_t i = 0; i < count; ++i)
  {
    uint32_t t = x ^ (x << 16);
    t ^= t >> 5;
    t ^= t << 1;
    const uint32_t n = t ^ y ^ z;
    x = y;
    y = z;
    z = n;
    values.push_back(n);
  }
  return values;
}

class DriftNoise : public ::testing::Test
{
protected:
  void SetUp() override { ResetDriftNoise(); }
  void TearDown() override { ResetDriftNoise(); }
};

TEST_F(DriftNoise, StartsFromTheLoadTimeWords)
{
  const RandomState s = DriftNoiseState();
  EXPECT_EQ(s.x, 123456789u);
  EXPECT_EQ(s.y, 362436069u);
  EXPECT_EQ(s.z, 521288629u);
}

TEST_F(DriftNoise, StepsAndRunsFollowOneSequence)
{
  const std::vector<uint32_t> expected = Sequence(200);
  std::vector<uint32_t> drawn;
  drawn.push_back(NextRandom());
  for (int count : {0, 1, 5, 64, 63, 2, 0})
  {
    uint32_t run[kMaxRandomRun];
    NextRandomRun(run, count);
    drawn.insert(drawn.end(), run, run + count);
  }
  drawn.push_back(NextRandom());
  ASSERT_EQ(drawn.size(), 1u + 135u + 1u);
  EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), expected.begin()));

  RandomState s = DriftNoiseState(); // the state is the last three values
  EXPECT_EQ(s.z, expected[drawn.size() - 1]);
  EXPECT_EQ(s.y, expected[drawn.size() - 2]);
  EXPECT_EQ(s.x, expected[drawn.size() - 3]);
}

// Every value of the sequence is drawn exactly once, whichever thread draws
// it: the multiset drawn by N threads is the first N * M values.
// A run stepped from a guess is published only while the guess is the state;
// a stale one is refused, changes nothing and is replaced by the state.
TEST_F(DriftNoise, AStaleGuessIsRefusedAndReplacedByTheState)
{
  RandomState from = GuessRandomState();
  RandomState to = from;
  XorshiftStep(to);
  NextRandom(); // another caller takes a value in between
  const RandomState now = DriftNoiseState();
  EXPECT_FALSE(PublishRandomRun(from, to));
  const RandomState after = DriftNoiseState();
  EXPECT_TRUE(after.x == now.x && after.y == now.y && after.z == now.z);
  EXPECT_TRUE(from.x == now.x && from.y == now.y && from.z == now.z);

  to = from;
  const uint32_t value = XorshiftStep(to);
  EXPECT_TRUE(PublishRandomRun(from, to));
  EXPECT_EQ(value, Sequence(2)[1]);
  EXPECT_EQ(DriftNoiseState().z, value);
}

TEST_F(DriftNoise, ConcurrentDrawsTakeDisjointPartsOfTheSequence)
{
  constexpr int kThreads = 8;
  constexpr int kPerThread = 100000;
  std::vector<std::vector<uint32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(
        [&drawn, t]
        {
          std::vector<uint32_t>& mine = drawn[t];
          mine.reserve(kPerThread);
          uint32_t run[kMaxRandomRun];
          int left = kPerThread;
          for (int i = 0; left > 0; ++i)
          {
            // Mix single steps with runs of every length.
            const int count = std::min(left, (i * 7 + t) % (kMaxRandomRun + 1));
            if (count == 1 || (i % 5 == 0 && count > 0))
            {
              mine.push_back(NextRandom());
              --left;
              continue;
            }
            NextRandomRun(run, count);
            mine.insert(mine.end(), run, run + count);
            left -= count;
          }
        });
  for (std::thread& thread : threads)
    thread.join();

  std::vector<uint32_t> all;
  for (const std::vector<uint32_t>& mine : drawn)
  {
    ASSERT_EQ(mine.size(), static_cast<size_t>(kPerThread));
    all.insert(all.end(), mine.begin(), mine.end());
  }
  std::vector<uint32_t> expected = Sequence(static_cast<size_t>(kThreads) * kPerThread);
  const uint32_t last = expected.back();
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(all == expected);
  EXPECT_EQ(DriftNoiseState().z, last);
}

} // namespace
