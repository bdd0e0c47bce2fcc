// The host's file handling: bounded reads, outputs that replace a file only
// when complete, and WAV files past the 4 GiB that 32-bit size fields count.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "FileBytes.h"
#include "HostError.h"
#include "MidiFile.h"
#include "WavFile.h"

namespace
{

// Makes path a file of size bytes, sparse where the file system allows.
// MinGW's runtime checks the free space of every volume first and refuses
// when it cannot tell it, as under wine while its volumes are still being
// registered: the size is set with the system's own call instead.
void MakeFileOfSize(const std::string& path, uint64_t size)
{
#ifdef _WIN32
  const HANDLE file = CreateFileW(std::filesystem::path(path).wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  ASSERT_TRUE(sized) << path;
#else
  std::ofstream(path, std::ios::binary).close();
  std::filesystem::resize_file(path, size);
#endif
}

// A device that takes every write and keeps nothing.
#ifdef _WIN32
const std::string kNullDevice = "NUL";
#else
const std::string kNullDevice = "/dev/null";
#endif

// A folder of its own per test, so that leftovers can be counted.
class FilesTest : public testing::Test
{
protected:
  void SetUp() override
  {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir = testing::TempDir() + "/host_files_" + name;
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(std::filesystem::create_directory(dir));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::vector<std::string> Entries() const
  {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Contents(const std::string& path)
  {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string dir;
};

struct SizedInput
{
  const char* what;
  int64_t size; // a sparse regular file of this size (past what 32 bits count); -1: /dev/zero
  bool readable;
};

class BoundedRead : public FilesTest, public testing::WithParamInterface<SizedInput>
{
};

// A file is read whole up to the limit and refused past it, a device that
// never ends included, with the limit in the reason.
TEST_P(BoundedRead, RefusesWhatIsLargerThanTheLimit)
{
  constexpr uint64_t kLimit = 1 << 20;
  std::string path = "/dev/zero";
  if (GetParam().size >= 0)
  {
    path = Path("input");
    ASSERT_NO_FATAL_FAILURE(MakeFileOfSize(path, static_cast<uint64_t>(GetParam().size)));
  }
#ifdef _WIN32
  else
    GTEST_SKIP() << "Windows has no endless device";
#endif
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_EQ(ReadFileBytes(path, kLimit, bytes, error), GetParam().readable) << error;
  if (GetParam().readable)
    EXPECT_EQ(bytes.size(), static_cast<size_t>(GetParam().size));
  else
    EXPECT_NE(error.find("larger than 1 MiB"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Sizes, BoundedRead,
                         testing::Values(SizedInput{"empty", 0, true}, SizedInput{"at_the_limit", 1 << 20, true},
                                         SizedInput{"one_byte_more", (1 << 20) + 1, false},
                                         SizedInput{"far_larger", int64_t(1) << 33, false},
                                         SizedInput{"dev_zero", -1, false}),
                         [](const testing::TestParamInfo<SizedInput>& info) { return std::string(info.param.what); });

TEST_F(FilesTest, MidiFilesAreReadUpToTheirLimit)
{
  const std::string path = Path("huge.mid");
  ASSERT_NO_FATAL_FAILURE(MakeFileOfSize(path, kMaxMidiFileBytes + 1));
  try
  {
    ReadMidiFile(path);
    FAIL() << "read a file past the limit";
  }
  catch (const MidiFileError& e)
  {
    EXPECT_EQ(std::string(e.what()), path + ": larger than 64 MiB, the most the host reads of such a file");
  }
}

// What is at the path stays until the new file is complete; nothing else is left beside it.
TEST_F(FilesTest, AnOutputReplacesTheFileOnlyOnCommit)
{
  const std::string path = Path("out.bin");
  Put(path, "old contents");
  chmod(path.c_str(), 0640);
  {
    ReplacedOnCommit output(path);
    EXPECT_NE(output.WritePath(), path);
    Put(output.WritePath(), "half of the new");
    EXPECT_EQ(Entries().size(), 2u);
  } // dropped: a failure on the way
  EXPECT_EQ(Contents(path), "old contents");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.bin"});

  WriteWholeFile(path, {'n', 'e', 'w'});
  EXPECT_EQ(Contents(path), "new");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.bin"});
#ifndef _WIN32 // Windows files have no mode bits
  struct stat st = {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u); // a replaced file keeps its permissions
#endif

  const std::string fresh = Path("new.bin");
  WriteWholeFile(fresh, {'x'});
  EXPECT_EQ(Contents(fresh), "x");

#ifndef _WIN32 // links on Windows need rights a test does not have
  // Through a link, the file it names is replaced and the link stays.
  const std::string link = Path("link.bin");
  ASSERT_EQ(symlink("new.bin", link.c_str()), 0);
  WriteWholeFile(link, {'y'});
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Contents(fresh), "y");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"link.bin", "new.bin", "out.bin"}));
#endif

#ifndef _WIN32 // there a whole path ends at 260 characters, before a name could
  // The longest name a folder holds still leaves room for the temporary one.
  const std::string longest(255, 'n');
  WriteWholeFile(Path(longest), {'z'});
  EXPECT_EQ(Contents(Path(longest)), "z");
#endif
}

TEST_F(FilesTest, AnUnfinishedWavFileLeavesThePathAsItWas)
{
  const std::string path = Path("song.wav");
  Put(path, "an earlier render");
  const double silence[2 * 64] = {};
  {
    WavWriter wav(path, 44100, WavWriter::Format::kFloat32, 64);
    wav.Write(silence, 64);
  } // not closed: the render failed
  EXPECT_EQ(Contents(path), "an earlier render");
  EXPECT_EQ(Entries(), std::vector<std::string>{"song.wav"});

  WavWriter wav(path, 44100, WavWriter::Format::kFloat32, 64);
  wav.Write(silence, 64);
  wav.Close();
  EXPECT_EQ(Contents(path).substr(0, 4), "RIFF");
  EXPECT_EQ(Entries(), std::vector<std::string>{"song.wav"});
}

// Devices are written where they are: nothing may be renamed over /dev/null.
TEST(Files, ADeviceIsWrittenInPlace)
{
  ReplacedOnCommit output(kNullDevice);
  EXPECT_EQ(output.WritePath(), kNullDevice);
  output.Commit();
  WriteWholeFile(kNullDevice, {1, 2, 3});
#ifndef _WIN32
  struct stat st = {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
#endif
}

// A virtual file that keeps its first bytes, where the headers are, and only
// counts the rest: a WAV file of more than 4 GiB without the disk space.
struct HeaderOnlyFile
{
  static constexpr int64_t kKept = 4096;
  std::vector<uint8_t> head = std::vector<uint8_t>(kKept);
  int64_t length = 0, position = 0;

  static HeaderOnlyFile& Of(void* p) { return *static_cast<HeaderOnlyFile*>(p); }
  static SF_VIRTUAL_IO Io()
  {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* p) -> sf_count_t { return Of(p).length; };
    io.seek = [](sf_count_t offset, int whence, void* p) -> sf_count_t
    {
      HeaderOnlyFile& f = Of(p);
      const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.position : f.length;
      f.position = base + offset;
      return f.position;
    };
    io.read = [](void* out, sf_count_t n, void* p) -> sf_count_t
    {
      HeaderOnlyFile& f = Of(p);
      n = std::max<sf_count_t>(0, std::min<sf_count_t>(n, f.length - f.position));
      for (sf_count_t i = 0; i < n; ++i)
        static_cast<uint8_t*>(out)[i] = f.position + i < kKept ? f.head[static_cast<size_t>(f.position + i)] : 0;
      f.position += n;
      return n;
    };
    io.write = [](const void* in, sf_count_t n, void* p) -> sf_count_t
    {
      HeaderOnlyFile& f = Of(p);
      for (sf_count_t i = 0; i < n && f.position + i < kKept; ++i)
        f.head[static_cast<size_t>(f.position + i)] = static_cast<const uint8_t*>(in)[i];
      f.position += n;
      f.length = std::max(f.length, f.position);
      return n;
    };
    io.tell = [](void* p) -> sf_count_t { return Of(p).position; };
    return io;
  }
  std::string Tag(size_t at) const { return std::string(head.begin() + at, head.begin() + at + 4); }
  uint64_t Little(size_t at, int bytes) const
  {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
      v = (v << 8) | head[at + static_cast<size_t>(i)];
    return v;
  }
};

void WriteSilence(WavWriter& wav, int64_t frames)
{
  static const std::vector<double> block(2 * 65536, 0.0);
  for (int64_t done = 0; done < frames;)
  {
    const auto n = static_cast<int32_t>(std::min<int64_t>(65536, frames - done));
    wav.Write(block.data(), n);
    done += n;
  }
}

// 2^28 + 4 double frames are 4 GiB and 64 bytes of samples: past what a plain
// WAV file's sizes count, they are written as RF64 with every size exact.
TEST(WavFiles, PastFourGibibytesTheSizesAreSixtyFourBits)
{
  constexpr int64_t kFrames = (int64_t(1) << 28) + 4;
  HeaderOnlyFile file;
  SF_VIRTUAL_IO io = HeaderOnlyFile::Io();
  WavWriter wav(io, &file, "big.wav", 44100, WavWriter::Format::kFloat64, kFrames);
  EXPECT_TRUE(wav.IsRf64());
  WriteSilence(wav, kFrames);
  wav.Close();

  ASSERT_EQ(file.Tag(0), "RF64");
  ASSERT_EQ(file.Tag(12), "ds64");
  EXPECT_EQ(file.Little(20, 8), static_cast<uint64_t>(file.length - 8)); // the RIFF size
  EXPECT_EQ(file.Little(28, 8), static_cast<uint64_t>(kFrames * 16));    // the data size
  EXPECT_GT(file.length, kFrames * 16);
}

// A writer not told the length keeps to plain WAV and refuses the frame that
// would not fit, instead of wrapping the sizes; smaller files stay plain WAV.
TEST(WavFiles, APlainWavFileRefusesToGrowPastItsSizes)
{
  HeaderOnlyFile file;
  SF_VIRTUAL_IO io = HeaderOnlyFile::Io();
  WavWriter wav(io, &file, "open.wav", 44100, WavWriter::Format::kFloat64);
  EXPECT_FALSE(wav.IsRf64());
  const int64_t fits = WavWriter::kMaxWavDataBytes / 16;
  WriteSilence(wav, fits);
  const double frame[2] = {};
  try
  {
    wav.Write(frame, 1);
    FAIL() << "wrote past the sizes of a WAV file";
  }
  catch (const HostError& e)
  {
    EXPECT_EQ(std::string(e.what()).rfind("open.wav: a WAV file holds at most", 0), 0u) << e.what();
  }
  wav.Close();
  EXPECT_EQ(file.Tag(0), "RIFF");
  EXPECT_EQ(file.Little(4, 4), static_cast<uint64_t>(file.length - 8));

  HeaderOnlyFile small;
  WavWriter known(io, &small, "small.wav", 44100, WavWriter::Format::kFloat32, 1000);
  EXPECT_FALSE(known.IsRf64());
  WriteSilence(known, 1000);
  known.Close();
  EXPECT_EQ(small.Tag(0), "RIFF");
}

} // namespace
