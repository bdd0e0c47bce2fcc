// The host's loader, block renderer and preset files against small fake
// plug-ins (tests/host/FakePlugin.cpp), through the binary interface only.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <locale.h>
#include <string>
#include <thread>
#include <vector>

#include "EventList.h"
#include "FileBytes.h"
#include "HostError.h"
#include "PluginControl.h"
#include "PluginHost.h"
#include "PresetFiles.h"
#include "PresetTransfer.h"
#include "Renderer.h"
#include "WavFile.h"

namespace
{

std::string Fake(const char* variant)
{
  return std::string(ORBISYN_FAKE_PLUGIN_DIR) + "/fake_" + variant + ".so";
}

std::string TempPath(const std::string& name)
{
  return testing::TempDir() + "/host_plugin_" + name;
}

struct LoadFailure
{
  std::string path;
  const char* reason;
};

} // namespace

TEST(PluginHostLoading, RejectsWhatIsNotAPlugin)
{
  {
    std::ofstream text(TempPath("text.so"));
    text << "not a library";
  }
  const LoadFailure cases[] = {
      {Fake("returns_null"), "the entry point returned no effect"},
      {Fake("wrong_magic"), "wrong magic"},
      {Fake("no_entry"), "no entry point"},
      {TempPath("text.so"), "cannot be loaded"},
      {TempPath("missing.so"), "no such file"},
      {testing::TempDir(), "not a regular file"},
  };
  for (const LoadFailure& c : cases)
  {
    try
    {
      PluginHost plugin(c.path, 44100.0, 512);
      ADD_FAILURE() << "loaded " << c.path;
    }
    catch (const HostError& e)
    {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind(c.path + " is not a VST 2.4 plug-in: ", 0), 0u) << text;
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
  }
}

TEST(PluginHostLoading, FindsTheOldEntryNameAndOpensTheEffect)
{
  PluginHost plugin(Fake("main_only"), 48000.0, 256);
  EXPECT_EQ(plugin.EffectName(), "Fake synth");
  EXPECT_EQ(plugin.VstVersion(), 2400);
  EXPECT_EQ(plugin.NumParams(), 3);
  EXPECT_EQ(plugin.CanDo("receiveVstMidiEvent"), 1);
  EXPECT_EQ(plugin.ParamName(2), "A parameter name of forty-one characters");
}

struct BlockCase
{
  int32_t block;
  bool useDouble;
};

class BlockRendering : public testing::TestWithParam<BlockCase>
{
};

// Each note-on leaves a mark of key / 128 at the sample where the plug-in
// received it; the fake keeps only a block's last event list, so the marks
// also show that a block's events came in one list.
TEST_P(BlockRendering, DeliversEventsAtTheirExactSample)
{
  PluginHost plugin(Fake("working"), 44100.0, GetParam().block);
  const int64_t frames[] = {0, 5, 6, 511, 512, 513, 1023, 1500, 1999};
  std::vector<ScheduledMidi> events;
  uint8_t key = 20;
  for (int64_t f : frames)
  {
    events.push_back({f, {0x90, key, 64}, 3});
    events.push_back({f, {0x80, key, 0}, 3});
    ++key;
  }
  std::vector<double> left, right;
  const RenderResult r = RenderEvents(plugin, events, 2000, GetParam().useDouble,
                                      [&](const double* x, int32_t n)
                                      {
                                        for (int32_t i = 0; i < n; ++i)
                                        {
                                          left.push_back(x[2 * i]);
                                          right.push_back(x[2 * i + 1]);
                                        }
                                      });
  EXPECT_EQ(r.frames, 2000);
  ASSERT_EQ(left.size(), 2000u);
  std::vector<double> expected(2000, 0.0);
  key = 20;
  for (int64_t f : frames)
    expected[static_cast<size_t>(f)] = (key++) / 128.0;
  for (size_t i = 0; i < expected.size(); ++i)
  {
    ASSERT_EQ(left[i], expected[i]) << "sample " << i;
    ASSERT_EQ(right[i], expected[i] != 0.0 ? 0.5 : 0.0) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockRendering,
                         testing::Values(BlockCase{512, false}, BlockCase{512, true}, BlockCase{1, false},
                                         BlockCase{7, true}, BlockCase{4096, false}),
                         [](const testing::TestParamInfo<BlockCase>& info) {
                           return "Block" + std::to_string(info.param.block) +
                                  (info.param.useDouble ? "Double" : "Float");
                         });

// The edit command's note player: silent blocks for every input (the fake has
// three and mixes them in), the note-on before the first block.
TEST(HeldNote, GivesEveryInputASilentBlock)
{
  PluginHost plugin(Fake("with_inputs"), 44100.0, 64);
  HeldNote note(plugin, 60, 100);
  for (int block = 0; block < 2; ++block)
  {
    const double* x = note.Next();
    for (int i = 0; i < 64; ++i)
    {
      const bool mark = block == 0 && i == 0;
      ASSERT_EQ(x[2 * i], mark ? 60 / 128.0 : 0.0) << "block " << block << " sample " << i;
      ASSERT_EQ(x[2 * i + 1], mark ? 100 / 128.0 : 0.0) << "block " << block << " sample " << i;
    }
  }
}

// Only the thread inside the process call is the audio thread (2); another
// asking meanwhile, as an editor's thread may, is answered 1.
TEST(PluginHostCallbacks, TheProcessLevelIsTheAskingThreads)
{
  constexpr int32_t kFakeProcessLevels = 50; // as in FakePlugin.cpp
  PluginHost plugin(Fake("with_inputs"), 44100.0, 64);
  RenderEvents(plugin, {}, 64, false, {});
  int32_t levels[2] = {};
  ASSERT_EQ(plugin.Dispatch(kFakeProcessLevels, 0, 0, levels), 1);
  EXPECT_EQ(levels[0], 2);
  EXPECT_EQ(levels[1], 1);
}

TEST(EventList, IsAHeaderWithExactlyOnePointerPerEvent)
{
  EventList list;
  EXPECT_EQ(list.Build(), nullptr);
  for (int32_t count : {1, 3, 300})
  {
    list.Clear();
    for (int32_t i = 0; i < count; ++i)
      list.Add(i, 0x90, static_cast<uint8_t>(i % 128), 100);
    vst::VstEvents* events = list.Build();
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->numEvents, count);
    EXPECT_EQ(EventList::ListBytes(static_cast<size_t>(count)),
              sizeof(vst::VstEvents) + static_cast<size_t>(count) * sizeof(void*));
    const auto* pointers = reinterpret_cast<const unsigned char*>(events) + sizeof(vst::VstEvents);
    for (int32_t i = 0; i < count; ++i)
    {
      vst::VstEvent* e = nullptr;
      std::memcpy(&e, pointers + static_cast<size_t>(i) * sizeof e, sizeof e);
      const auto* m = reinterpret_cast<const vst::VstMidiEvent*>(e);
      ASSERT_EQ(m->type, vst::kEventTypeMidi);
      ASSERT_EQ(m->byteSize, 32);
      ASSERT_EQ(m->deltaFrames, i);
      ASSERT_EQ(static_cast<uint8_t>(m->midiData[1]), i % 128);
    }
  }
}

// The checking mode's rules for the host's own calls: each misuse is named,
// a correct sequence gives none, and calls made on purpose are not held
// against the host.
TEST(PluginHostChecking, NamesEveryCallOutOfOrderOrOffItsThread)
{
  struct Misuse
  {
    const char* what;
    std::function<void(PluginHost&)> act;
    const char* violation; // null: none expected
  };
  auto process = [](PluginHost& h, int32_t frames)
  {
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* outputs[2] = {left.data(), right.data()};
    h.ProcessFloat(nullptr, outputs, frames);
  };
  EventList one;
  one.Add(0, 0x90, 60, 100);
  const Misuse cases[] = {
      {"a correct sequence",
       [&](PluginHost& h)
       {
         h.Start(44100.0, 64);
         h.StartProcess();
         h.SendEvents(one.Build());
         process(h, 64);
         h.StopProcess();
         h.Suspend();
         h.SetSampleRate(48000.0);
         h.Resume();
         process(h, 32);
       },
       nullptr},
      {"a request before open", [](PluginHost& h) { h.CurrentProgram(); }, "before open"},
      {"process before resume",
       [&](PluginHost& h)
       {
         h.Open();
         process(h, 16);
       },
       "processReplacing before resume"},
      {"events before resume",
       [&](PluginHost& h)
       {
         h.Open();
         h.SendEvents(one.Build());
       },
       "before resume"},
      {"a rate change while resumed",
       [](PluginHost& h)
       {
         h.Start(44100.0, 64);
         h.SetSampleRate(48000.0);
       },
       "while resumed"},
      {"the same on purpose",
       [](PluginHost& h)
       {
         h.Start(44100.0, 64);
         PluginHost::Deliberately onPurpose(h);
         h.SetSampleRate(48000.0);
       },
       nullptr},
      {"a block beyond the announced size",
       [&](PluginHost& h)
       {
         h.Start(44100.0, 64);
         process(h, 65);
       },
       "65 frames, more than the announced block of 64"},
      {"a second audio thread",
       [&](PluginHost& h)
       {
         h.Start(44100.0, 64);
         process(h, 64);
         std::thread other([&] { process(h, 64); });
         other.join();
       },
       "from a second thread"},
      {"an editor call off the user-interface thread",
       [](PluginHost& h)
       {
         h.Start(44100.0, 64);
         std::thread other([&] { h.EditIdle(); });
         other.join();
       },
       "off the user-interface thread"},
  };
  for (const Misuse& c : cases)
  {
    PluginHost host(Fake("working"), PluginHost::Unstarted{}, true);
    c.act(host);
    const std::vector<std::string> violations = host.TakeViolations();
    if (c.violation == nullptr)
    {
      EXPECT_TRUE(violations.empty()) << c.what << ": " << (violations.empty() ? "" : violations[0]);
      continue;
    }
    ASSERT_FALSE(violations.empty()) << c.what;
    EXPECT_NE(violations[0].find(c.violation), std::string::npos) << c.what << ": " << violations[0];
  }
}

TEST(PluginControl, ResolvesProgramsAndParametersByIndexOrName)
{
  PluginHost plugin(Fake("working"), 44100.0, 512);
  EXPECT_EQ(ResolveProgram(plugin, "3"), 3);
  EXPECT_EQ(ResolveProgram(plugin, "Bright"), 1);
  EXPECT_EQ(ResolveProgram(plugin, "bRIGHT"), 1);
  EXPECT_THROW(ResolveProgram(plugin, "4"), HostError);
  EXPECT_THROW(ResolveProgram(plugin, "-1"), HostError);
  EXPECT_THROW(ResolveProgram(plugin, "Dull"), HostError);

  const ParameterSetting byName = ResolveParameter(plugin, "brightness=0.75");
  EXPECT_EQ(byName.index, 1);
  EXPECT_EQ(byName.value, 0.75f);
  EXPECT_EQ(ResolveParameter(plugin, "2=1").index, 2);
  for (const char* bad :
       {"3=0.5", "Gain", "=0.5", "Gain=", "Gain=1.01", "Gain=-0.1", "Gain=nan", "Gain=inf", "Gain=0.5x", "Gain=1e400"})
    EXPECT_THROW(ResolveParameter(plugin, bad), HostError) << bad;
}

TEST(PluginControl, BankChunkNamesOnlyFromAnExactChunk)
{
  // Header, then two slots: "Init" with a state of one parameter, "X" without.
  std::vector<uint8_t> chunk = {0x74, 0x66, 0x66, 0x70, 0x00, 0x00, 0x01, 0x00};
  auto put32 = [&](uint32_t v)
  {
    for (int i = 0; i < 4; ++i)
      chunk.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(4);
  chunk.insert(chunk.end(), {'I', 'n', 'i', 't', 1, 0, 0, 0, 0, 0, 0, 0, 0});
  put32(1);
  chunk.insert(chunk.end(), {'X', 0});
  const auto names = ParseBankChunkNames(chunk, 2, 1);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (std::vector<std::string>{"Init", "X"}));

  EXPECT_FALSE(ParseBankChunkNames(chunk, 3, 1)); // a slot missing
  EXPECT_FALSE(ParseBankChunkNames(chunk, 2, 2)); // states of another size
  std::vector<uint8_t> longer = chunk;
  longer.push_back(0);
  EXPECT_FALSE(ParseBankChunkNames(longer, 2, 1)); // bytes left over
  std::vector<uint8_t> huge = chunk;
  huge[8] = 0xFF, huge[9] = 0xFF, huge[10] = 0xFF, huge[11] = 0x7F; // a name length beyond the chunk
  EXPECT_FALSE(ParseBankChunkNames(huge, 2, 1));
  huge[11] = 0xFF; // a negative name length
  EXPECT_FALSE(ParseBankChunkNames(huge, 2, 1));
  for (size_t n = 0; n < chunk.size(); ++n)
    EXPECT_FALSE(ParseBankChunkNames(std::vector<uint8_t>(chunk.begin(), chunk.begin() + n), 2, 1)) << n;
}

namespace
{

struct PluginState
{
  int32_t current;
  std::vector<std::string> names;
  std::vector<std::vector<float>> values;
  bool operator==(const PluginState&) const = default;
};

// Reading every program's values selects each; the original is selected again.
PluginState StateOf(PluginHost& plugin)
{
  PluginState s{plugin.CurrentProgram(), ProgramNames(plugin), {}};
  for (int32_t p = 0; p < plugin.NumPrograms(); ++p)
  {
    plugin.SetProgram(p);
    std::vector<float> v;
    for (int32_t i = 0; i < plugin.NumParams(); ++i)
      v.push_back(plugin.GetParameter(i));
    s.values.push_back(v);
  }
  plugin.SetProgram(s.current);
  return s;
}

std::vector<uint8_t> Bytes(const std::string& path)
{
  return ReadWholeFile(path);
}

void PutBig32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void PutFloat(std::vector<uint8_t>& b, size_t at, float f)
{
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutBig32(b, at, u);
}

} // namespace

TEST(PresetTransfer, BankRoundTripRestoresNamesValuesAndTheCurrentProgram)
{
  const std::string path = TempPath("bank.fxb");
  PluginState saved;
  {
    PluginHost plugin(Fake("working"), 44100.0, 512);
    plugin.SetProgram(2);
    plugin.SetParameter(0, 0.125f);
    plugin.SetProgramName("Renamed");
    plugin.SetProgram(1);
    SavePresetFile(plugin, path);
    EXPECT_EQ(plugin.CurrentProgram(), 1);
    saved = StateOf(plugin);
  }
  const std::vector<uint8_t> bytes = Bytes(path);
  EXPECT_EQ(bytes.size(), kFxbHeaderBytes + 4 * (kFxpHeaderBytes + 4 * 3));

  PluginHost fresh(Fake("working"), 44100.0, 512);
  fresh.SetProgram(3);
  LoadPresetFile(fresh, path);
  PluginState loaded = StateOf(fresh);
  EXPECT_EQ(loaded.current, 3); // a version 1 bank does not say, so the current program stays
  loaded.current = saved.current;
  EXPECT_EQ(loaded, saved);
}

TEST(PresetTransfer, ProgramRoundTripAndLongNamesAreBounded)
{
  const std::string path = TempPath("program.fxp");
  const FxIdentity id{vst::FourCC('T', 's', 't', 'F'), 7, 3, 4};
  WriteWholeFile(path, WriteFxp(id, {std::string(40, 'n'), {0.0f, 1.0f, 0.3f}}));
  PluginHost plugin(Fake("working"), 44100.0, 512);
  LoadPresetFile(plugin, path);
  EXPECT_EQ(plugin.GetParameter(0), 0.0f);
  EXPECT_EQ(plugin.GetParameter(1), 1.0f);
  EXPECT_EQ(plugin.GetParameter(2), 0.3f);
  EXPECT_EQ(plugin.ProgramName(), std::string(23, 'n')); // 27 in the file, 23 through the dispatcher
  EXPECT_EQ(Bytes(path).size(), kFxpHeaderBytes + 12);
  EXPECT_EQ(Bytes(path)[kFxpHeaderBytes - 1], 0); // the name field is always terminated
}

struct Corruption
{
  const char* what;
  void (*apply)(std::vector<uint8_t>&);
  const char* message;
};

class MalformedBank : public testing::TestWithParam<Corruption>
{
};

// A bad file is refused with its fault named, and the plug-in is left as it was.
TEST_P(MalformedBank, IsRefusedAndChangesNothing)
{
  const std::string good = TempPath(std::string("good_") + GetParam().what + ".fxb"); // tests may run in parallel
  const std::string bad = TempPath(std::string("bad_") + GetParam().what + ".fxb");
  PluginHost plugin(Fake("working"), 44100.0, 512);
  {
    PluginHost other(Fake("working"), 44100.0, 512);
    for (int32_t p = 0; p < 4; ++p)
    {
      other.SetProgram(p);
      other.SetParameter(1, 0.875f);
      other.SetProgramName("Changed");
    }
    SavePresetFile(other, good);
  }
  std::vector<uint8_t> bytes = Bytes(good);
  GetParam().apply(bytes);
  WriteWholeFile(bad, bytes);

  const PluginState before = StateOf(plugin);
  try
  {
    LoadPresetFile(plugin, bad);
    FAIL() << "loaded " << GetParam().what;
  }
  catch (const HostError& e)
  {
    EXPECT_EQ(std::string(e.what()).rfind(bad + ": ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
  EXPECT_EQ(StateOf(plugin), before);
}

// Offsets: the bank header is 156 bytes, each program record 56 + 12; in a
// record the size field is at 4, the ID at 16, the count at 24, values from 56.
constexpr size_t kLastRecord = kFxbHeaderBytes + 3 * (kFxpHeaderBytes + 12);

INSTANTIATE_TEST_SUITE_P(
    Faults, MalformedBank,
    testing::Values(
        Corruption{"empty", [](std::vector<uint8_t>& b) { b.clear(); }, "too short"},
        Corruption{"magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, "no CcnK header"},
        Corruption{"truncated", [](std::vector<uint8_t>& b) { b.pop_back(); }, "size field"},
        Corruption{"size_field", [](std::vector<uint8_t>& b) { PutBig32(b, 4, 0x7FFFFFFF); }, "size field"},
        Corruption{"kind", [](std::vector<uint8_t>& b) { b[8] = 'Q'; }, "unknown preset kind"},
        Corruption{"plugin_id", [](std::vector<uint8_t>& b) { PutBig32(b, 16, 0x41424344); }, "'ABCD'"},
        Corruption{"too_many_programs", [](std::vector<uint8_t>& b) { PutBig32(b, 24, 5); }, "5 programs"},
        Corruption{"no_programs", [](std::vector<uint8_t>& b) { PutBig32(b, 24, 0); }, "0 programs"},
        Corruption{"record_id", [](std::vector<uint8_t>& b) { PutBig32(b, kLastRecord + 16, 1); }, "plug-in ID"},
        Corruption{"record_count", [](std::vector<uint8_t>& b) { PutBig32(b, kLastRecord + 24, 2); },
                   "holds 2 parameters"},
        Corruption{"record_size", [](std::vector<uint8_t>& b) { PutBig32(b, kLastRecord + 4, 1000); }, "size field"},
        Corruption{"nan_value", [](std::vector<uint8_t>& b) { PutFloat(b, kLastRecord + 64, std::nanf("")); },
                   "program 3: parameter 2"},
        Corruption{"value_above_one", [](std::vector<uint8_t>& b) { PutFloat(b, kLastRecord + 56, 1.5f); },
                   "parameter 0"},
        Corruption{"negative_value", [](std::vector<uint8_t>& b) { PutFloat(b, kLastRecord + 60, -0.25f); },
                   "parameter 1"}),
    [](const testing::TestParamInfo<Corruption>& info) { return std::string(info.param.what); });

// Every cut of a chunk program file, its size field made to agree, is
// refused; a cut inside the chunk-size field says the file is truncated. The
// vectors hold exactly the cut bytes, so a read past them is a read past the
// allocation.
TEST(PresetFiles, EveryCutOfAChunkProgramFileIsRefused)
{
  const FxIdentity id{vst::FourCC('T', 's', 't', 'F'), 7, 3, 4};
  const std::vector<uint8_t> whole = WriteFxpChunk(id, "Chunked", std::vector<uint8_t>(8, 0x5A));
  ASSERT_NO_THROW(ParsePresetFile(whole, id));
  for (size_t n = 0; n < whole.size(); ++n)
  {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    cut.shrink_to_fit();
    if (n >= 8)
      PutBig32(cut, 4, static_cast<uint32_t>(n - 8));
    try
    {
      ParsePresetFile(cut, id);
      ADD_FAILURE() << "a cut to " << n << " bytes was accepted";
    }
    catch (const PresetFileError& e)
    {
      if (n >= kFxpHeaderBytes && n < kFxpHeaderBytes + 4)
      {
        EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << n << " bytes: " << e.what();
      }
    }
  }
}

// A plug-in that announces program chunks is stored through its chunks, wrapped
// in 'FPCh' and 'FBCh' files. What the plug-in answers to set-chunk is no
// verdict (the interface defines no result): the one that answers 0 after
// applying a chunk loads its own files back.
class ChunkPlugins : public testing::TestWithParam<const char*>
{
};

TEST_P(ChunkPlugins, RoundTripThroughChunkFiles)
{
  const std::string bank = TempPath(std::string(GetParam()) + "_chunks.fxb");
  const std::string program = TempPath(std::string(GetParam()) + "_chunk.fxp");
  const std::string raw = TempPath(std::string(GetParam()) + "_chunk.bin");
  PluginState saved;
  {
    PluginHost plugin(Fake(GetParam()), 44100.0, 512);
    plugin.SetProgram(3);
    plugin.SetParameter(2, 0.625f);
    plugin.SetProgramName("Chunked");
    SavePresetFile(plugin, bank);
    SavePresetFile(plugin, program);
    SaveRawChunk(plugin, raw, false);
    saved = StateOf(plugin);
  }
  EXPECT_EQ(Bytes(bank).size(), kFxbHeaderBytes + 4 + 4 * (64 + 12));
  EXPECT_EQ(Bytes(program)[10], 'C'); // 'FPCh'

  PluginHost fresh(Fake(GetParam()), 44100.0, 512);
  ASSERT_NO_THROW(LoadPresetFile(fresh, bank));
  PluginState loaded = StateOf(fresh);
  loaded.current = saved.current;
  EXPECT_EQ(loaded, saved);

  fresh.SetProgram(0);
  ASSERT_NO_THROW(LoadPresetFile(fresh, program));
  EXPECT_EQ(fresh.GetParameter(2), 0.625f);
  EXPECT_EQ(fresh.ProgramName(), "Chunked");

  fresh.SetProgram(1);
  LoadRawChunk(fresh, raw, false);
  EXPECT_EQ(fresh.GetParameter(2), 0.625f);

  // A chunk of the wrong size passes the file checks; the plug-in does not
  // apply it, and the host, which cannot tell, changes nothing else.
  std::vector<uint8_t> bytes = Bytes(program);
  bytes.push_back(0);
  PutBig32(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
  PutBig32(bytes, kFxpHeaderBytes, 13);
  WriteWholeFile(program, bytes);
  fresh.SetParameter(2, 0.25f);
  EXPECT_NO_THROW(LoadPresetFile(fresh, program));
  EXPECT_EQ(fresh.GetParameter(2), 0.25f);
}

INSTANTIATE_TEST_SUITE_P(Answers, ChunkPlugins, testing::Values("with_chunks", "chunk_zero"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// 98 outputs, as a multi-output sampler has: loaded, and every output reaches
// the sink in the order asked for, each with its own level (c + 1) / 256.
TEST(ManyChannels, EveryOutputIsRenderedInTheOrderAsked)
{
  PluginHost plugin(Fake("wide"), 44100.0, 64);
  ASSERT_EQ(plugin.NumOutputs(), 98);
  struct Case
  {
    std::vector<int32_t> outputs;
  };
  std::vector<int32_t> all;
  for (int32_t c = 0; c < 98; ++c)
    all.push_back(c);
  for (const Case& c : {Case{all}, Case{{97, 2, 50}}, Case{{5}}})
  {
    std::vector<double> samples;
    RenderRouting routing;
    routing.outputs = c.outputs;
    RenderEvents(
        plugin, {}, 100, false,
        [&](const double* x, int32_t n)
        { samples.insert(samples.end(), x, x + static_cast<size_t>(n) * c.outputs.size()); },
        {}, routing);
    ASSERT_EQ(samples.size(), 100 * c.outputs.size());
    for (size_t i = 0; i < samples.size(); ++i)
      ASSERT_EQ(samples[i], (c.outputs[i % c.outputs.size()] + 1) / 256.0) << "sample " << i;
  }
  RenderRouting beyond;
  beyond.outputs = {98};
  EXPECT_THROW(RenderEvents(plugin, {}, 10, false, {}, {}, beyond), HostError);
}

// An effect's inputs hear the sound file: the effect passes them through, so
// its outputs are the file as read into its two inputs. A mono file plays into
// both, a file of three channels loses its third.
struct InputCase
{
  int fileChannels;
  // Per input of the effect, the file channel it hears (-1: silence).
  int heard[2];
};

class EffectInput : public testing::TestWithParam<InputCase>
{
};

TEST_P(EffectInput, TheFileReachesTheInputs)
{
  const InputCase c = GetParam();
  const std::string path = TempPath("input" + std::to_string(c.fileChannels) + ".wav");
  constexpr int32_t kFrames = 300;
  const auto sample = [](int channel, int32_t i) { return (channel + 1) * 0.125 * std::sin(0.01 * (i + 1)); };
  {
    std::vector<double> interleaved;
    for (int32_t i = 0; i < kFrames; ++i)
      for (int ch = 0; ch < c.fileChannels; ++ch)
        interleaved.push_back(sample(ch, i));
    WavWriter wav(path, 48000, WavWriter::Format::kFloat64, kFrames, c.fileChannels);
    wav.Write(interleaved.data(), kFrames);
    wav.Close();
  }
  WavReader reader(path);
  EXPECT_EQ(reader.SampleRate(), 48000);
  EXPECT_EQ(reader.Channels(), c.fileChannels);
  EXPECT_EQ(reader.Frames(), kFrames);

  PluginHost plugin(Fake("effect"), 48000.0, 128);
  ASSERT_EQ(plugin.NumInputs(), 2);
  RenderRouting routing;
  routing.input = [&](double* x, int32_t inputs, int32_t frames) { reader.ReadInto(x, inputs, frames); };
  std::vector<double> out;
  RenderEvents(
      plugin, {}, kFrames + 50, true, [&](const double* x, int32_t n) { out.insert(out.end(), x, x + 2 * n); }, {},
      routing);
  ASSERT_EQ(out.size(), 2u * (kFrames + 50));
  for (int32_t i = 0; i < kFrames + 50; ++i)
    for (int input = 0; input < 2; ++input)
    {
      const int heard = c.heard[input];
      const double expected = i < kFrames && heard >= 0 ? sample(heard, i) : 0.0; // silence after the end
      ASSERT_EQ(out[2 * static_cast<size_t>(i) + static_cast<size_t>(input)], expected)
          << "frame " << i << " input " << input;
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, EffectInput,
                         testing::Values(InputCase{1, {0, 0}}, InputCase{2, {0, 1}}, InputCase{3, {0, 1}}),
                         [](const testing::TestParamInfo<InputCase>& info)
                         { return std::to_string(info.param.fileChannels) + "Channels"; });

// Whether this machine has the locale with a decimal comma that the locale
// fake switches to.
bool HasCommaLocale()
{
#ifdef _WIN32
  const bool has = std::setlocale(LC_ALL, "German_Germany.1252") != nullptr;
  std::setlocale(LC_ALL, "C");
  return has;
#else
  const locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  if (comma == static_cast<locale_t>(0))
    return false;
  freelocale(comma);
  return true;
#endif
}

// A plug-in that switches the process to a locale with a decimal comma, as
// some editors do, changes neither how the host prints values nor (where the
// host's thread keeps a locale of its own, as on Linux) how it reads them. On
// Windows a plug-in sharing the host's C runtime changes the locale of the
// very thread it is called on, so there only the printing is independent.
TEST(HostNumbers, IgnoreTheLocaleAPluginSets)
{
  if (!HasCommaLocale())
    GTEST_SKIP() << "no locale with a decimal comma on this machine";
  {
    PluginHost plugin(Fake("locale"), 44100.0, 512);
#ifndef _WIN32
    ASSERT_STREQ(localeconv()->decimal_point, "."); // the host's thread keeps its own
    const ParameterSetting s = ResolveParameter(plugin, "1=0.75");
    EXPECT_EQ(s.value, 0.75f);
    plugin.SetParameter(s.index, s.value);
#else
    plugin.SetParameter(1, 0.75f);
#endif
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PrintParameters(plugin, out);
    std::rewind(out);
    std::string text;
    for (int ch; (ch = std::fgetc(out)) != EOF;)
      text += static_cast<char>(ch);
    std::fclose(out);
    EXPECT_NE(text.find(" 0.500000\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" 0.750000\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("0,"), std::string::npos) << text;
  }
  std::setlocale(LC_ALL, "C");
}
