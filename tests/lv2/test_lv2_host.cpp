// The host's LV2 loader (Lv2PluginHost) on the built bundle, on bundles made
// broken on purpose, and on Debian's LV2 instruments where they are
// installed; and orbisyn render through VST 2.4, CLAP and LV2 alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "HostError.h"
#include "Lv2PluginHost.h"
#include "PluginHost.h"

extern char** environ;

namespace
{
namespace fs = std::filesystem;
constexpr double kRate = 44100.0;
constexpr int32_t kBlock = 256;

// A folder of the test's own, removed at the end.
class TempFolder
{
public:
  TempFolder()
  {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "lv2hostXXXXXX").string();
    if (!ec && mkdtemp(pattern.data()) != nullptr)
      path = pattern;
  }
  ~TempFolder()
  {
    std::error_code ec;
    if (!path.empty())
      fs::remove_all(path, ec);
  }
  const fs::path& Path() const { return path; }

private:
  fs::path path;
};

void WriteFile(const fs::path& file, const std::string& text)
{
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

struct Audio
{
  std::vector<float> left, right;
};

// Plays a note for the first half of the frames, in blocks.
Audio Play(HostedPlugin& plugin, int32_t frames, uint8_t note = 60)
{
  Audio out;
  std::vector<std::vector<float>> buffers(static_cast<size_t>(std::max(plugin.NumOutputs(), 1)),
                                          std::vector<float>(static_cast<size_t>(plugin.BlockSize())));
  std::vector<float*> pointers;
  for (auto& b : buffers)
    pointers.push_back(b.data());
  plugin.StartProcess();
  for (int32_t done = 0; done < frames;)
  {
    const int32_t n = std::min(plugin.BlockSize(), frames - done);
    if (done == 0)
      plugin.SendMidi({MidiAt{0, {0x90, note, 100}, 3}});
    if (done < frames / 2 && done + n >= frames / 2)
      plugin.SendMidi({MidiAt{frames / 2 - done - (done + n == frames / 2 ? 1 : 0), {0x80, note, 0}, 3}});
    plugin.ProcessFloat(nullptr, pointers.data(), n);
    out.left.insert(out.left.end(), buffers[0].begin(), buffers[0].begin() + n);
    const auto& r = buffers[buffers.size() > 1 ? 1 : 0];
    out.right.insert(out.right.end(), r.begin(), r.begin() + n);
    done += n;
  }
  return out;
}

double Rms(const std::vector<float>& v)
{
  double sum = 0.0;
  for (const float x : v)
    sum += static_cast<double>(x) * x;
  return v.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(v.size()));
}

bool AllFinite(const Audio& a)
{
  for (const auto* channel : {&a.left, &a.right})
    for (const float x : *channel)
      if (!std::isfinite(x))
        return false;
  return true;
}

std::string HostErrorOf(const std::string& target)
{
  try
  {
    Lv2PluginHost host(target, kRate, kBlock);
  }
  catch (const HostError& e)
  {
    return e.what();
  }
  return "(opened)";
}

// ---- what --plugin names ----

struct TargetCase
{
  std::string text, bundle, uri;
  bool lv2;
};

TEST(Lv2Target, TellsUrisAndBundlesFromModuleFiles)
{
  TempFolder temp;
  // A regular file stays a module whatever its name says.
  WriteFile(temp.Path() / "odd.lv2", "not a folder");
  const std::string odd = (temp.Path() / "odd.lv2").string();
  const std::vector<TargetCase> cases = {
      {"urn:example:synth", "", "urn:example:synth", true},
      {"http://example.org/plugins/a#b", "", "http://example.org/plugins/a#b", true},
      {"/usr/lib/lv2/x.lv2", "/usr/lib/lv2/x.lv2", "", true},
      {"x.lv2/", "x.lv2", "", true},
      {"X.LV2", "X.LV2", "", true},
      {"/opt/x.lv2#http://example.org/p#q", "/opt/x.lv2", "http://example.org/p#q", true},
      {"/opt/x.lv2#", "", "", false},
      {"plugin.so", "", "", false},
      {"C:\\plugins\\plugin.dll", "", "", false},
      {"file:///usr/lib/plugin.so", "", "", false},
      {"", "", "", false},
      {odd, "", "", false},
  };
  for (const TargetCase& c : cases)
  {
    Lv2Target t;
    EXPECT_EQ(ParseLv2Target(c.text, t), c.lv2) << c.text;
    if (c.lv2)
    {
      EXPECT_EQ(t.bundle, c.bundle) << c.text;
      EXPECT_EQ(t.uri, c.uri) << c.text;
    }
  }
}

// ---- refusals: a clear error, never a crash ----

const char* const kPrefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix doap: <http://usefulinc.com/ns/doap#> .\n";

std::string PluginTtl(const std::string& uri, const std::string& extra)
{
  return std::string(kPrefixes) + "<" + uri + "> a lv2:Plugin ; lv2:binary <missing.so> ; doap:name \"T\" ;\n" + extra +
         "  lv2:port [ a lv2:AudioPort, lv2:OutputPort ; lv2:index 0 ; lv2:symbol \"out\" ; lv2:name \"Out\" ] .\n";
}

struct RefusalCase
{
  const char* name;
  std::string manifest; // empty: no manifest.ttl
  std::string target;   // relative to the bundle; "" for the bundle itself
  const char* expected;
};

class Lv2Refusal : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(Lv2Refusal, IsAHostErrorThatSaysWhy)
{
  const RefusalCase& c = GetParam();
  TempFolder temp;
  const fs::path bundle = temp.Path() / "t.lv2";
  fs::create_directories(bundle);
  if (!c.manifest.empty())
    WriteFile(bundle / "manifest.ttl", c.manifest);
  const std::string message = HostErrorOf(bundle.string() + c.target);
  EXPECT_NE(message.find(c.expected), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Bundles, Lv2Refusal,
    testing::Values(
        RefusalCase{"missing_folder", "", "/../absent.lv2", "no such LV2 bundle"},
        RefusalCase{"no_manifest", "", "", "no manifest.ttl"},
        RefusalCase{"malformed_ttl", "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n<urn:x> a lv2:Plugin ; ;;; [[[",
                    "", "describes no plug-in"},
        RefusalCase{"no_plugin", std::string(kPrefixes) + "<urn:x> doap:name \"nothing\" .\n", "",
                    "describes no plug-in"},
        RefusalCase{"missing_binary", PluginTtl("urn:orbisyn-test:a", ""), "", "could not be instantiated"},
        RefusalCase{"required_feature",
                    PluginTtl("urn:orbisyn-test:a", "  lv2:requiredFeature <urn:orbisyn-test:needed> ;\n"), "",
                    "requires urn:orbisyn-test:needed"},
        RefusalCase{"several_plugins", PluginTtl("urn:orbisyn-test:a", "") + PluginTtl("urn:orbisyn-test:b", ""), "",
                    "holds 2 plug-ins"},
        RefusalCase{"unknown_uri", PluginTtl("urn:orbisyn-test:a", ""), "#urn:orbisyn-test:zzz",
                    "no plug-in of that URI"},
        RefusalCase{"port_of_unknown_kind",
                    std::string(kPrefixes) +
                        "<urn:orbisyn-test:a> a lv2:Plugin ; lv2:binary <missing.so> ; doap:name \"T\" ;\n"
                        "  lv2:port [ a <urn:orbisyn-test:Port>, lv2:InputPort ; lv2:index 0 ; lv2:symbol \"p\" ;"
                        " lv2:name \"P\" ] .\n",
                    "", "cannot connect"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// ---- Orbisyn through the LV2 loader ----

std::unique_ptr<Lv2PluginHost> Orbisyn(int32_t block = kBlock)
{
  return std::make_unique<Lv2PluginHost>(ORBISYN_LV2_BUNDLE, kRate, block, true);
}

TEST(Lv2Host, OrbisynShowsTheVstParametersAndFactoryPrograms)
{
  auto lv2 = Orbisyn();
  PluginHost vst(ORBISYN_PLUGIN_PATH, kRate, kBlock);
  EXPECT_STREQ(lv2->FormatName(), "LV2");
  EXPECT_EQ(lv2->EffectName(), "Orbisyn");
  EXPECT_EQ(lv2->NumInputs(), 0);
  EXPECT_EQ(lv2->NumOutputs(), 2);
  ASSERT_EQ(lv2->NumParams(), vst.NumParams());
  for (int32_t i = 0; i < vst.NumParams(); ++i)
    EXPECT_EQ(lv2->ParamName(i), vst.ParamName(i)) << i;
  // The presets are the factory sounds, slot 0 ("Init") aside, in order.
  ASSERT_EQ(lv2->NumPrograms(), 23);
  for (int32_t i = 0; i < lv2->NumPrograms(); ++i)
  {
    // The VST 2.4 name is the label cut to the interface's 24 bytes.
    const std::string label = lv2->ProgramNameIndexed(i), name = vst.ProgramNameIndexed(i + 1);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(label.substr(0, name.size()), name) << i;
  }
  EXPECT_TRUE(lv2->TakeViolations().empty());
}

TEST(Lv2Host, ParameterTextIsTheScalePointLabel)
{
  auto lv2 = Orbisyn();
  const Lv2PluginHost::PortInfo& p = lv2->ParamPort(0); // oscillator 1 waveform
  ASSERT_TRUE(p.enumeration);
  ASSERT_FALSE(p.scalePoints.empty());
  for (const auto& [value, label] : p.scalePoints)
  {
    lv2->SetPortValue(0, value);
    EXPECT_EQ(lv2->ParamDisplay(0), label);
    // The normalized value maps back onto the same step.
    lv2->SetParameter(0, lv2->GetParameter(0));
    EXPECT_EQ(lv2->PortValue(0), value);
  }
}

TEST(Lv2Host, OutsideValuesNeverReachThePorts)
{
  auto lv2 = Orbisyn();
  for (int32_t i = 0; i < lv2->NumParams(); ++i)
  {
    const Lv2PluginHost::PortInfo& p = lv2->ParamPort(i);
    const float before = lv2->PortValue(i);
    lv2->SetParameter(i, NAN);
    lv2->SetPortValue(i, INFINITY);
    EXPECT_EQ(lv2->PortValue(i), before) << p.symbol;
    lv2->SetParameter(i, 7.0f);
    EXPECT_EQ(lv2->PortValue(i), p.max) << p.symbol;
    lv2->SetPortValue(i, -1e30f);
    EXPECT_EQ(lv2->PortValue(i), p.min) << p.symbol;
  }
  const Audio a = Play(*lv2, 4096);
  EXPECT_TRUE(AllFinite(a));
}

TEST(Lv2Host, RunsOfNoFramesAndOfTheWholeBlockAreTaken)
{
  auto lv2 = Orbisyn(512);
  std::vector<float> l(512), r(512);
  float* out[] = {l.data(), r.data()};
  lv2->SendMidi({MidiAt{0, {0x90, 64, 100}, 3}});
  lv2->ProcessFloat(nullptr, out, 0);
  // The note waits for a run with frames in it.
  lv2->ProcessFloat(nullptr, out, 512);
  EXPECT_GT(Rms(l), 1e-4);
  EXPECT_THROW(lv2->ProcessFloat(nullptr, out, 513), HostError);
  EXPECT_THROW(lv2->ProcessFloat(nullptr, out, -1), HostError);
  EXPECT_TRUE(lv2->TakeViolations().empty());
}

// Buffers moved between runs change nothing in what comes out: the LV2
// instance, its buffers swapped before every run, plays what the VST 2.4
// library plays. (Each library has its own drift noise, and each test
// starts with both freshly loaded.)
TEST(Lv2Host, BuffersMovedBetweenRunsChangeNothing)
{
  auto moved = Orbisyn();
  PluginHost vst(ORBISYN_PLUGIN_PATH, kRate, kBlock);
  vst.StartProcess();
  std::vector<float> a(kBlock), b(kBlock), c(kBlock), d(kBlock);
  float* first[] = {a.data(), b.data()};
  float* second[] = {c.data(), d.data()};
  moved->SendMidi({MidiAt{3, {0x90, 60, 100}, 3}});
  vst.SendMidi({MidiAt{3, {0x90, 60, 100}, 3}});
  for (int block = 0; block < 16; ++block)
  {
    moved->SwapBuffers();
    vst.ProcessFloat(nullptr, first, kBlock);
    moved->ProcessFloat(nullptr, second, kBlock);
    ASSERT_EQ(a, c) << block;
    ASSERT_EQ(b, d) << block;
  }
  EXPECT_GT(Rms(a), 1e-4);
}

// The chunk moves the whole sound: a second instance given the first one's
// chunk gives it back byte for byte and plays the same samples (the first
// is gone before the second comes, so that both start the library's drift
// noise afresh).
TEST(Lv2Host, ChunkRoundTripIsByteIdenticalAndSoundsTheSame)
{
  auto source = Orbisyn();
  source->SetProgram(4);
  source->SetParameter(20, 0.3f);
  const std::vector<uint8_t> chunk = source->GetChunk(true);
  ASSERT_FALSE(chunk.empty());
  std::vector<float> values;
  for (int32_t i = 0; i < source->NumParams(); ++i)
    values.push_back(source->PortValue(i));
  const Audio a = Play(*source, 8192);
  source.reset();
  auto target = Orbisyn();
  EXPECT_EQ(target->SetChunk(true, chunk), 1);
  EXPECT_EQ(target->GetChunk(true), chunk);
  for (int32_t i = 0; i < target->NumParams(); ++i)
    EXPECT_EQ(target->PortValue(i), values[static_cast<size_t>(i)]) << i;
  const Audio b = Play(*target, 8192);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
  EXPECT_GT(Rms(a.left), 1e-4);
}

// A damaged chunk is refused whole: nothing of it reaches the plug-in or
// the ports.
TEST(Lv2Host, DamagedChunksAreRefusedWhole)
{
  auto source = Orbisyn();
  source->SetProgram(7);
  const std::vector<uint8_t> good = source->GetChunk(true);
  ASSERT_GT(good.size(), 64u);
  const auto withU32 = [&](size_t at, uint32_t v)
  {
    std::vector<uint8_t> bytes = good;
    for (int i = 0; i < 4; ++i)
      bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    return bytes;
  };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"magic", withU32(0, 0x12345678)},
      {"version", withU32(4, 2)},
      {"port count beyond the bytes", withU32(8, 0xFFFFFFFFu)},
      {"symbol length beyond the bytes", withU32(12, 0x7FFFFFFFu)},
      {"one byte more",
       [&]
       {
         auto b = good;
         b.push_back(0);
         return b;
       }()},
  };
  for (const size_t cut : {size_t{4}, size_t{9}, size_t{13}, good.size() / 2, good.size() - 1})
    cases.emplace_back("cut at " + std::to_string(cut),
                       std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
  for (const auto& [name, bytes] : cases)
  {
    auto target = Orbisyn();
    const std::vector<uint8_t> before = target->GetChunk(true);
    EXPECT_EQ(target->SetChunk(true, bytes), 0) << name;
    EXPECT_EQ(target->GetChunk(true), before) << name;
  }
}

// A preset from a bundle is outside data: a value that is no number, one far
// beyond its port's range and a port the plug-in does not have reach the
// ports as nothing, the range's end and nothing.
TEST(Lv2Host, PresetValuesOutsideTheRangesAreHeldInRange)
{
  TempFolder temp;
  const fs::path bundle = temp.Path() / "Orbisyn.lv2";
  fs::copy(ORBISYN_LV2_BUNDLE, bundle, fs::copy_options::recursive);
  std::string symbols[3];
  float defaults[3] = {};
  int32_t params[3] = {1, 13, 37};
  {
    auto plain = Orbisyn();
    for (int k = 0; k < 3; ++k)
    {
      symbols[k] = plain->ParamPort(params[k]).symbol;
      defaults[k] = plain->PortValue(params[k]);
    }
  }
  const std::string plugin = "<https://tamberlund.com/plugins/orbisyn>";
  std::ofstream(bundle / "manifest.ttl", std::ios::app)
      << "\n<urn:orbisyn-test:bad-preset> a <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
      << "  <http://lv2plug.in/ns/lv2core#appliesTo> " << plugin << " ;\n"
      << "  <http://www.w3.org/2000/01/rdf-schema#seeAlso> <bad.ttl> .\n";
  WriteFile(bundle / "bad.ttl", "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
                                "<urn:orbisyn-test:bad-preset> a pset:Preset ;\n  lv2:appliesTo " +
                                    plugin +
                                    " ;\n"
                                    "  <http://www.w3.org/2000/01/rdf-schema#label> \"Bad\" ;\n"
                                    "  lv2:port [ lv2:symbol \"" +
                                    symbols[0] +
                                    "\" ; pset:value \"NaN\"^^xsd:float ] ,\n"
                                    "    [ lv2:symbol \"" +
                                    symbols[1] +
                                    "\" ; pset:value 1.0e30 ] ,\n"
                                    "    [ lv2:symbol \"" +
                                    symbols[2] +
                                    "\" ; pset:value -1.0e30 ] ,\n"
                                    "    [ lv2:symbol \"no_such_port\" ; pset:value 1.0 ] .\n");
  Lv2PluginHost host(bundle.string(), kRate, kBlock, true);
  int32_t bad = -1;
  for (int32_t p = 0; p < host.NumPrograms(); ++p)
    if (host.ProgramNameIndexed(p) == "Bad")
      bad = p;
  ASSERT_GE(bad, 0);
  host.SetProgram(bad);
  EXPECT_EQ(host.PortValue(params[0]), defaults[0]);
  EXPECT_EQ(host.PortValue(params[1]), host.ParamPort(params[1]).max);
  EXPECT_EQ(host.PortValue(params[2]), host.ParamPort(params[2]).min);
  EXPECT_TRUE(AllFinite(Play(host, 8192)));
}

// ---- Debian's LV2 instruments, where installed ----

struct DebianCase
{
  const char* name;
  const char* uri;
};

class DebianInstrument : public testing::TestWithParam<DebianCase>
{
};

TEST_P(DebianInstrument, PlaysEachPresetAudiblyWithoutNaN)
{
  std::unique_ptr<Lv2PluginHost> host;
  try
  {
    host = std::make_unique<Lv2PluginHost>(GetParam().uri, kRate, kBlock, true);
  }
  catch (const HostError& e)
  {
    GTEST_SKIP() << e.what();
  }
  const int32_t programs = std::max(host->NumPrograms(), 1);
  int audible = 0;
  for (int32_t p = 0; p < programs; ++p)
  {
    if (host->NumPrograms() > 0)
      host->SetProgram(p);
    const Audio a = Play(*host, 22050, static_cast<uint8_t>(48 + p % 24));
    ASSERT_TRUE(AllFinite(a)) << host->ProgramNameIndexed(p);
    if (Rms(a.left) > 1e-4)
      ++audible;
  }
  // A preset or two may be quiet at one note; most are not.
  EXPECT_GT(audible, programs / 2) << audible << " of " << programs;
}

INSTANTIATE_TEST_SUITE_P(Installed, DebianInstrument,
                         testing::Values(DebianCase{"JX10", "http://drobilla.net/plugins/mda/JX10"},
                                         DebianCase{"Kars", "http://distrho.sf.net/plugins/Kars"},
                                         DebianCase{"Nekobi", "http://distrho.sf.net/plugins/Nekobi"}),
                         [](const testing::TestParamInfo<DebianCase>& info) { return std::string(info.param.name); });

// ---- orbisyn render through the three formats ----

// Runs orbisyn with the arguments (no shell); its exit status.
int RunHost(const std::vector<std::string>& args)
{
  std::vector<std::string> all{ORBISYN_HOST_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// The samples of a WAV file: its data chunk's bytes (the header carries a
// time stamp of its own).
std::vector<uint8_t> Samples(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto u32 = [&](size_t at)
  {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
  };
  for (size_t at = 12; at + 8 <= bytes.size();)
  {
    const size_t size = u32(at + 4);
    if (std::memcmp(&bytes[at], "data", 4) == 0)
      return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 8 + size)));
    at += 8 + size + (size & 1);
  }
  return {};
}

// Every command that opens a plug-in takes an LV2 bundle (info once failed
// on any plug-in that was neither VST 2.4 nor CLAP).
TEST(Lv2Render, CommandsThatOpenAPluginTakeAnLv2Bundle)
{
  TempFolder temp;
  const std::string chunk = (temp.Path() / "state.bin").string();
  const std::vector<std::vector<std::string>> commands = {
      {"info"},
      {"info", "--program", "3", "--param", "0=1"},
      {"bench", "--seconds", "0.2", "--repeats", "1"},
      {"save", chunk, "--chunk", "--program", "5"},
      {"load", chunk, "--chunk"},
      {"render", "-o", (temp.Path() / "out.wav").string(), "--preset", chunk, "--chunk", "--tail", "0"},
  };
  for (const auto& command : commands)
  {
    std::vector<std::string> args{"--plugin", ORBISYN_LV2_BUNDLE};
    args.insert(args.end(), command.begin(), command.end());
    EXPECT_EQ(RunHost(args), 0) << command.front();
  }
  // A missing bundle is an error (exit code 1), never a crash.
  EXPECT_EQ(RunHost({"--plugin", (temp.Path() / "absent.lv2").string(), "info"}), 1);
}

// The same factory program and the same demo phrase through the three
// formats give the same samples. The program arrives as each format allows:
// VST 2.4 selects slot N; LV2 restores preset N - 1 (the presets leave out
// the "Init" slot), which carries the slot's program chunk; CLAP, which has
// no programs, takes the slot's values as its state (a chunk of bare values,
// read as a program is). All three set the 38 values before the first block,
// so nothing differs even in the first samples.
TEST(Lv2Render, SameProgramSameMidiSameSamplesInEveryFormat)
{
  TempFolder temp;
  PluginHost vst(ORBISYN_PLUGIN_PATH, kRate, kBlock);
  for (const int32_t program : {1, 9, 23})
  {
    const std::string name = vst.ProgramNameIndexed(program);
    vst.SetProgram(program);
    const std::vector<uint8_t> chunk = vst.GetChunk(false);
    ASSERT_EQ(chunk.size(), 8u + 38u * 8u);
    const fs::path values = temp.Path() / "values.bin";
    std::ofstream(values, std::ios::binary)
        .write(reinterpret_cast<const char*>(chunk.data() + 8), static_cast<std::streamsize>(chunk.size() - 8));
    const fs::path files[] = {temp.Path() / "vst.wav", temp.Path() / "clap.wav", temp.Path() / "lv2.wav"};
    ASSERT_EQ(RunHost({"--plugin", ORBISYN_PLUGIN_PATH, "render", "--program", std::to_string(program), "-o",
                       files[0].string()}),
              0);
    ASSERT_EQ(RunHost({"--plugin", ORBISYN_CLAP_PATH, "render", "--preset", values.string(), "--chunk", "-o",
                       files[1].string()}),
              0);
    ASSERT_EQ(RunHost({"--plugin", ORBISYN_LV2_BUNDLE, "render", "--program", std::to_string(program - 1), "-o",
                       files[2].string()}),
              0);
    const std::vector<uint8_t> reference = Samples(files[0]);
    ASSERT_GT(reference.size(), 1000u);
    EXPECT_TRUE(Samples(files[1]) == reference) << name << " through CLAP";
    EXPECT_TRUE(Samples(files[2]) == reference) << name << " through LV2";
  }
}
} // namespace
