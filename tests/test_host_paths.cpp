// Hostile names and contents for the host's file calls: names outside every
// code page and past the classic Windows length, links, an output that is one
// of the inputs, an interrupt in the middle of a write, and values and fields
// that only look valid.

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "FileBytes.h"
#include "HostError.h"
#include "HostPlatform.h"
#include "MidiFile.h"
#include "PluginControl.h"
#include "PresetFiles.h"

namespace
{

namespace fs = std::filesystem;

// A UTF-8 name as std::filesystem takes it on every platform.
fs::path Native(const std::string& name)
{
  return fs::path(std::u8string(name.begin(), name.end()));
}

class PathsTest : public testing::Test
{
protected:
  void SetUp() override
  {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir = testing::TempDir() + "/host_paths_" + name;
    fs::remove_all(Native(dir));
    ASSERT_TRUE(fs::create_directories(Native(dir)));
  }
  void TearDown() override { fs::remove_all(Native(dir)); }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  static std::vector<std::string> Entries(const std::string& folder)
  {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Native(folder)))
    {
      const std::u8string name = entry.path().filename().u8string();
      names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Contents(const std::string& path)
  {
    std::ifstream in(Native(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Put(const std::string& path, const std::string& text)
  {
    std::ofstream(Native(path), std::ios::binary) << text;
  }
  std::string dir;
};

struct NamedFolder
{
  const char* what;
  std::string folder; // below the test's folder
};

class UnicodePaths : public PathsTest, public testing::WithParamInterface<NamedFolder>
{
};

// Each file call reaches the file under exactly the name given: never one
// that a code page maps it to ("Lukasz" for "Łukasz"), never "??".
TEST_P(UnicodePaths, EveryFileCallReachesTheNamedFile)
{
#ifdef _WIN32
  // The C++ library's own file calls, which the test needs to look, stop at
  // 260 characters there; the wine test of orbisyn.exe looks from outside.
  if (GetParam().folder.size() > 200)
    GTEST_SKIP() << "std::filesystem on Windows takes no long paths";
#endif
  const std::string folder = Path(GetParam().folder);
  ASSERT_TRUE(fs::create_directories(Native(folder)));
  ASSERT_TRUE(fs::create_directory(Native(Path("Lukasz"))));
  const std::string file = folder + "/Łukasz 日本.fxp";

  WriteWholeFile(file, {'o', 'n', 'e'});
  EXPECT_EQ(Contents(file), "one");
  EXPECT_EQ(KindOfPath(file), PathKind::kRegular);
  WriteWholeFile(file, {'t', 'w', 'o'}); // replaced through a temporary file
  EXPECT_EQ(ReadWholeFile(file), (std::vector<uint8_t>{'t', 'w', 'o'}));
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"Łukasz 日本.fxp"});
  EXPECT_TRUE(SameFile(file, folder + "/./Łukasz 日本.fxp"));

  std::FILE* f = OpenFile(file, "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(RemoveFile(file), 0);
  EXPECT_EQ(KindOfPath(file), PathKind::kMissing);
  EXPECT_TRUE(Entries(Path("Lukasz")).empty());
}

// Past 260 characters, where Windows needs the long form of a path.
std::string LongFolder()
{
  std::string folder;
  for (int i = 0; i < 6; ++i)
    folder += std::string(i == 0 ? "" : "/") + "Müller_" + std::string(50, char('a' + i));
  return folder;
}

INSTANTIATE_TEST_SUITE_P(Names, UnicodePaths,
                         testing::Values(NamedFolder{"latin1", "Müller"}, NamedFolder{"latin_extended", "Łukasz"},
                                         NamedFolder{"cjk_and_emoji", "日本語😀"},
                                         NamedFolder{"past_260_characters", LongFolder()}),
                         [](const testing::TestParamInfo<NamedFolder>& info) { return std::string(info.param.what); });

struct SameOrNot
{
  const char* what;
  std::string input; // made as a file when it is "in.mid"; others as named
  bool same;
};

class OutputIsInput : public PathsTest, public testing::WithParamInterface<SameOrNot>
{
};

// An output is compared with the inputs by identity, not by name.
TEST_P(OutputIsInput, IsRefusedByIdentity)
{
  Put(Path("in.mid"), "song");
  Put(Path("other.mid"), "other");
#ifndef _WIN32
  ASSERT_EQ(link(Path("in.mid").c_str(), Path("hard.mid").c_str()), 0);
  ASSERT_EQ(symlink("in.mid", Path("soft.mid").c_str()), 0);
#endif
  const std::string output = Path(GetParam().input);
  if (GetParam().same)
  {
    try
    {
      RefuseOverwritingInput(output, {"", Path("missing.fxp"), Path("in.mid")});
      FAIL() << "accepted " << output;
    }
    catch (const HostError& e)
    {
      EXPECT_NE(std::string(e.what()).find("the output is the input file"), std::string::npos) << e.what();
    }
  }
  else
    EXPECT_NO_THROW(RefuseOverwritingInput(output, {"", Path("missing.fxp"), Path("in.mid")}));
  EXPECT_EQ(Contents(Path("in.mid")), "song");
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, OutputIsInput,
    testing::Values(SameOrNot{"same_name", "in.mid", true}, SameOrNot{"another_spelling", "./in.mid", true},
#ifndef _WIN32
                    SameOrNot{"hard_link", "hard.mid", true}, SameOrNot{"symbolic_link", "soft.mid", true},
#endif
                    SameOrNot{"another_file", "other.mid", false}, SameOrNot{"new_file", "new.wav", false}),
    [](const testing::TestParamInfo<SameOrNot>& info) { return std::string(info.param.what); });

#ifndef _WIN32
// A link that names no file yet: the file is made where it points, as a
// shell's > makes it, and the link stays a link.
TEST_F(PathsTest, ADanglingLinkGetsItsTargetMade)
{
  ASSERT_TRUE(fs::create_directory(Path("sub")));
  ASSERT_EQ(symlink("sub/target.wav", Path("first").c_str()), 0);
  ASSERT_EQ(symlink("../second", Path("sub/hop").c_str()), 0);
  ASSERT_EQ(symlink("sub/hop", Path("chain").c_str()), 0); // chain -> sub/hop -> second (missing)

  WriteWholeFile(Path("first"), {'a'});
  EXPECT_TRUE(fs::is_symlink(Path("first")));
  EXPECT_EQ(Contents(Path("sub/target.wav")), "a");

  WriteWholeFile(Path("chain"), {'b'});
  EXPECT_TRUE(fs::is_symlink(Path("chain")));
  EXPECT_TRUE(fs::is_symlink(Path("sub/hop")));
  EXPECT_EQ(Contents(Path("second")), "b");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"chain", "first", "second", "sub"}));
  EXPECT_EQ(Entries(Path("sub")), (std::vector<std::string>{"hop", "target.wav"}));

  // A target in a folder that does not exist is an error naming it.
  ASSERT_EQ(symlink("nowhere/x.wav", Path("lost").c_str()), 0);
  try
  {
    WriteWholeFile(Path("lost"), {'c'});
    FAIL() << "wrote through a link into a missing folder";
  }
  catch (const HostError& e)
  {
    EXPECT_NE(std::string(e.what()).find("nowhere/x.wav: No such file or directory"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_symlink(Path("lost")));
}

class Interrupted : public PathsTest, public testing::WithParamInterface<int>
{
};

// A signal in the middle of writing removes the temporary file, and the
// program still ends by that signal.
TEST_P(Interrupted, RemovesTheTemporaryFileAndEndsByTheSignal)
{
  const std::string path = Path("song.wav");
  Put(path, "an earlier render");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
  {
    ReplacedOnCommit output(path);
    std::FILE* f = OpenFile(output.WritePath(), "wb");
    if (f == nullptr || std::fputs("half a render", f) < 0 || std::fflush(f) != 0)
      _exit(3);
    raise(GetParam());
    _exit(4); // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), GetParam());
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"song.wav"});
  EXPECT_EQ(Contents(path), "an earlier render");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT    ? "SIGINT"
                                              : info.param == SIGTERM ? "SIGTERM"
                                                                      : "SIGHUP");
                         });

// A signal that was ignored when the program started (nohup) stays ignored.
TEST_F(PathsTest, AnIgnoredSignalStaysIgnored)
{
  const std::string path = Path("out.bin");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
  {
    std::signal(SIGHUP, SIG_IGN);
    ReplacedOnCommit output(path);
    raise(SIGHUP);
    Put(output.WritePath(), "done");
    output.Commit();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "exit status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Contents(path), "done");
}

// The interrupt list takes files until it is full and refuses the next; a
// file taken off it stays, its place is taken again, and every file still
// listed goes when the signal comes.
TEST_F(PathsTest, AnInterruptRemovesEveryListedFileAndNoOther)
{
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
  {
    std::vector<int> tickets;
    for (;;)
    {
      const std::string name = Path("listed" + std::to_string(tickets.size()));
      Put(name, "x");
      const int ticket = ListForInterrupt(name);
      if (ticket < 0)
        break;
      if (std::find(tickets.begin(), tickets.end(), ticket) != tickets.end() || tickets.size() > 1000)
        _exit(3);
      tickets.push_back(ticket);
    }
    if (tickets.size() < 2)
      _exit(4);
    UnlistForInterrupt(tickets[1]);
    Put(Path("again"), "x");
    if (ListForInterrupt(Path("again")) != tickets[1])
      _exit(5);
    // How many fitted goes to the parent in a file, for the child's exit
    // status must be the signal's.
    std::FILE* count = std::fopen(Path("count").c_str(), "w");
    if (count == nullptr || std::fprintf(count, "%zu", tickets.size()) < 0 || std::fclose(count) != 0)
      _exit(6);
    raise(SIGTERM);
    _exit(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  const int listed = std::stoi(Contents(Path("count")));
  // What stays: the file taken off the list, the one the full list refused,
  // and the count.
  std::vector<std::string> left = {"count", "listed1", "listed" + std::to_string(listed)};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Entries(dir), left);
}
#endif

struct ValueText
{
  const char* name;
  const char* text;
  bool accepted;
  float value;
};

class NormalizedValues : public testing::TestWithParam<ValueText>
{
};

// Plain decimals in 0..1; never hexadecimal, and never a value the plug-in
// would get as a subnormal float, however it is written.
TEST_P(NormalizedValues, AreDecimalAndNeverSubnormal)
{
  const std::optional<float> v = ParseNormalizedValue(GetParam().text);
  ASSERT_EQ(v.has_value(), GetParam().accepted) << GetParam().text;
  if (v)
  {
    EXPECT_EQ(*v, GetParam().value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NormalizedValues,
    testing::Values(
        ValueText{"Zero", "0", true, 0.0f}, ValueText{"One", "1", true, 1.0f}, ValueText{"Half", "0.5", true, 0.5f},
        ValueText{"NoLeadingZero", ".25", true, 0.25f}, ValueText{"Exponent", "2.5e-1", true, 0.25f},
        ValueText{"SmallestNormal", "0.000000000000000000000000000000000000011754943508222875", true, 1.17549435e-38f},
        ValueText{"HexadecimalSubnormal", "0x1p-1074", false, 0}, ValueText{"Hexadecimal", "0x0.8", false, 0},
        ValueText{"BelowDoubles", "1e-400", false, 0}, ValueText{"DoubleSubnormal", "1e-310", false, 0},
        ValueText{"FloatSubnormal", "1e-39", false, 0},
        ValueText{"FloatSubnormalInDecimals", "0.00000000000000000000000000000000000001", false, 0},
        ValueText{"AboveOne", "1.5", false, 0}, ValueText{"NegativeZero", "-0", false, 0},
        ValueText{"PlusSign", "+0.5", false, 0}, ValueText{"LeadingSpace", " 0.5", false, 0},
        ValueText{"TrailingSpace", "0.5 ", false, 0}, ValueText{"DecimalComma", "0,5", false, 0},
        ValueText{"NaN", "nan", false, 0}, ValueText{"Infinity", "inf", false, 0}, ValueText{"Empty", "", false, 0},
        ValueText{"PointAlone", ".", false, 0}, ValueText{"ExponentWithoutDigits", "1e", false, 0}),
    [](const testing::TestParamInfo<ValueText>& info) { return std::string(info.param.name); });

// The C locale may have been changed (by a plug-in, say) to one with a
// decimal comma: values are read as before.
TEST(NormalizedValueLocale, DoesNotDependOnTheCLocale)
{
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "de_DE.utf8") == nullptr)
    GTEST_SKIP() << "no locale with a decimal comma";
  const std::optional<float> v = ParseNormalizedValue("0.75");
  const std::optional<float> comma = ParseNormalizedValue("0,75");
  std::setlocale(LC_NUMERIC, before.c_str());
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, 0.75f);
  EXPECT_FALSE(comma.has_value());
}

// The program name field holds a C string: 28 bytes with no NUL among them
// are a malformed file, in a program file and in each program of a bank.
TEST(PresetNames, TwentyEightBytesWithoutANulAreRefused)
{
  const FxIdentity id{0x4665724F, 1, 2, 2};
  const FxProgram program{"name", {0.25f, 0.5f}};
  struct Case
  {
    std::vector<uint8_t> bytes;
    size_t nameOffset;
    size_t program; // whose name it is
  };
  const size_t programBytes = kFxpHeaderBytes + 4 * 2;
  const std::vector<Case> cases = {{WriteFxp(id, program), 28, 0},
                                   {WriteFxb(id, {program, program}), kFxbHeaderBytes + programBytes + 28, 1},
                                   {WriteFxpChunk(id, "name", {1, 2, 3}), 28, 0}};
  for (const Case& c : cases)
  {
    ASSERT_NO_THROW(ParsePresetFile(c.bytes, id));
    std::vector<uint8_t> full = c.bytes;
    ASSERT_EQ(std::memcmp(full.data() + c.nameOffset, "name", 5), 0);
    std::memset(full.data() + c.nameOffset, 'x', kFxNameBytes - 1);
    EXPECT_EQ(ParsePresetFile(full, id).programs.at(c.program).name, std::string(kFxNameBytes - 1, 'x'));
    full[c.nameOffset + kFxNameBytes - 1] = 'x';
    try
    {
      ParsePresetFile(full, id);
      ADD_FAILURE() << "accepted a name without a NUL";
    }
    catch (const PresetFileError& e)
    {
      EXPECT_NE(std::string(e.what()).find("program name"), std::string::npos) << e.what();
    }
  }
}

// A format 0 file of one track: note-ons under running status, then tempo
// changes, count events apiece.
std::vector<uint8_t> SongOf(size_t noteOns, size_t tempos)
{
  std::vector<uint8_t> track = {0x00, 0x90, 0x40, 0x40};
  for (size_t i = 1; i < noteOns; ++i)
    track.insert(track.end(), {0x00, 0x40, 0x40});
  for (size_t i = 0; i < tempos; ++i)
    track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  const auto n = static_cast<uint32_t>(track.size());
  file.insert(file.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// A file of nothing but note-ons is refused with the reason at the limit,
// not taken into gigabytes of memory; tempo changes count towards it.
TEST(MidiEvents, AreBoundedByANamedLimit)
{
  EXPECT_EQ(ParseMidiFile(SongOf(kMaxMidiEvents - 10, 10)).events.size(), kMaxMidiEvents - 10);
  for (const auto& [notes, tempos] : {std::pair<size_t, size_t>{kMaxMidiEvents + 1, 0}, {kMaxMidiEvents - 10, 11}})
  {
    try
    {
      ParseMidiFile(SongOf(notes, tempos));
      ADD_FAILURE() << notes << " note-ons and " << tempos << " tempo changes accepted";
    }
    catch (const MidiFileError& e)
    {
      EXPECT_EQ(std::string(e.what()),
                "more than " + std::to_string(kMaxMidiEvents) + " events, the most the host takes from one file");
    }
  }
}

} // namespace
