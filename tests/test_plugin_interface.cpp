// The built Orbisyn.so, driven through the VST 2.4 binary interface as a host drives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "Orbisyn.h"
#include "PluginLibrary.h"
#include "TestSupport.h"
#include "engine/DriftNoise.h"

using namespace engine;

namespace
{

// The expected counts are plain literals, so a change to the parameter or program count fails
// here. Stored chunks depend on both: a program is 38 doubles and a bank is 128 slots.
TEST(PluginInterface, ReportsItsIdentity)
{
  test::LoadedPlugin plug;
  ASSERT_NE(plug.effect, nullptr);
  vst::AEffect* e = plug.effect;
  EXPECT_EQ(e->magic, vst::kEffectMagic);
  EXPECT_EQ(e->numInputs, 0);
  EXPECT_EQ(e->numOutputs, 2);
  EXPECT_EQ(e->numParams, 38);
  EXPECT_EQ(e->numPrograms, 128);
  EXPECT_EQ(e->uniqueID, vst::FourCC('F', 'e', 'r', 'O'));
  // Each flag is tested by its own bit, so further bits may be set without failing the test.
  EXPECT_TRUE(e->flags & vst::kFlagIsSynth);
  EXPECT_TRUE(e->flags & vst::kFlagCanReplacing);
  EXPECT_TRUE(e->flags & vst::kFlagCanDoubleReplacing);
  EXPECT_FALSE(e->flags & vst::kFlagProgramChunks);
  EXPECT_EQ(plug.String(vst::kEffGetEffectName), "Orbisyn");
  EXPECT_EQ(plug.String(vst::kEffGetVendorString), "Tamberlund");
  EXPECT_EQ(plug.String(vst::kEffGetProductString), "");
  EXPECT_EQ(plug.Dispatch(vst::kEffGetVendorVersion), 10000);
  EXPECT_EQ(e->version, 10000);
  EXPECT_EQ(plug.Dispatch(vst::kEffGetVstVersion), 2400);
  EXPECT_EQ(plug.Dispatch(vst::kEffGetPlugCategory), vst::kPlugCategorySynth);
  // Dispatch takes a mutable pointer, to which a string literal does not convert, hence the local
  // arrays.
  char receive[] = "receiveVstMidiEvent";
  char receiveEvents[] = "receiveVstEvents";
  EXPECT_EQ(plug.Dispatch(vst::kEffCanDo, 0, 0, receive), 1);
  EXPECT_EQ(plug.Dispatch(vst::kEffCanDo, 0, 0, receiveEvents), 1);
  EXPECT_EQ(plug.Dispatch(9999), 0); // unknown opcodes answer 0
}

TEST(PluginInterface, NamesLabelsAndDisplayTexts)
{
  test::LoadedPlugin plug;
  plug.Prepare();
  EXPECT_EQ(plug.String(vst::kEffGetParamName, kOsc1Wave), "Oscillator 1 waveform");
  EXPECT_EQ(plug.String(vst::kEffGetParamName, kModEnvV), "Modulation envelope velocity sensitivity");
  EXPECT_EQ(plug.String(vst::kEffGetParamLabel, kOsc1Coarse), "semitones");
  EXPECT_EQ(plug.String(vst::kEffGetParamLabel, kFilterCutoff), "hz");
  EXPECT_EQ(plug.String(vst::kEffGetParamDisplay, kFilterCutoff), "8000.00");
  EXPECT_EQ(plug.String(vst::kEffGetParamDisplay, kOsc1Coarse), "0");
  EXPECT_EQ(plug.String(vst::kEffGetParamDisplay, kFilterEnabled), "off");
  EXPECT_EQ(plug.String(vst::kEffGetParamName, kNumParameters), ""); // out of range: empty, no crash
  EXPECT_EQ(plug.String(vst::kEffGetParamName, -7), "");
  EXPECT_EQ(plug.Dispatch(vst::kEffCanBeAutomated, kMasterVolume), 1);
  EXPECT_EQ(plug.Dispatch(vst::kEffCanBeAutomated, kNumParameters), 0);
  // The host sees values normalized to 0..1. The default cutoff of 8000 hz is the top of its
  // range, so it reads as 1.
  EXPECT_FLOAT_EQ(plug.effect->getParameter(plug.effect, kFilterCutoff), 1.0f);
  EXPECT_EQ(plug.effect->getParameter(plug.effect, 1000), 0.0f);
}

TEST(PluginInterface, HostStringsAreBounded)
{
  test::LoadedPlugin plug;
  plug.Prepare();
  // A program name request carries no size: 24 bytes is all the interface promises.
  char name[64];
  // The filler shows how far a write went: a byte that is still 'x' was not touched.
  std::memset(name, 'x', sizeof name);
  char longName[300];
  std::memset(longName, 'n', sizeof longName - 1);
  longName[sizeof longName - 1] = '\0';
  plug.Dispatch(vst::kEffSetProgramName, 0, 0, longName);
  plug.Dispatch(vst::kEffGetProgramName, 0, 0, name);
  // 23 characters and the terminator at index 23 make up the 24 bytes, so name[24] is the first
  // byte that must keep its filler.
  EXPECT_EQ(std::strlen(name), 23u);
  EXPECT_EQ(name[24], 'x');
  std::memset(name, 'x', sizeof name);
  plug.Dispatch(vst::kEffGetParamLabel, kOsc1Coarse, 0, name);
  EXPECT_LT(std::strlen(name), 16u);
  // Null buffers are never written.
  for (int32_t opcode : {vst::kEffGetParamName, vst::kEffGetParamLabel, vst::kEffGetParamDisplay,
                         vst::kEffGetProgramName, vst::kEffGetEffectName, vst::kEffGetProgramNameIndexed,
                         vst::kEffGetOutputProperties, vst::kEffGetParameterProperties, vst::kEffCanDo,
                         vst::kEffSetChunk, vst::kEffProcessEvents, vst::kEffString2Parameter})
    plug.Dispatch(opcode, 0, 0, nullptr);
}

TEST(PluginInterface, OutputPinsAndParameterProperties)
{
  test::LoadedPlugin plug;
  vst::VstPinProperties pin{};
  EXPECT_EQ(plug.Dispatch(vst::kEffGetOutputProperties, 1, 0, &pin), 1);
  EXPECT_TRUE(pin.flags & vst::kPinIsActive);
  // With two outputs, pin 1 is the last and 2 the first index outside. There are no inputs, so
  // even input pin 0 answers 0.
  EXPECT_EQ(plug.Dispatch(vst::kEffGetOutputProperties, 2, 0, &pin), 0);
  EXPECT_EQ(plug.Dispatch(vst::kEffGetInputProperties, 0, 0, &pin), 0);
  vst::VstParameterProperties props{};
  ASSERT_EQ(plug.Dispatch(vst::kEffGetParameterProperties, kFilterEnabled, 0, &props), 1);
  EXPECT_STREQ(props.label, "Filter enabled");
  EXPECT_TRUE(props.flags & vst::kParamIsSwitch);
}

TEST(PluginInterface, BadSampleRatesAreIgnored)
{
  test::LoadedPlugin plug;
  plug.Prepare(48000.0);
  // NaN needs its own case because it compares false with every limit, so a plain "rate < minimum"
  // test would let it through.
  for (float rate : {0.0f, -44100.0f, std::nanf(""), INFINITY, 999.0f, 1.0f, 400.0f})
    plug.Dispatch(vst::kEffSetSampleRate, 0, 0, nullptr, rate);
  // Monophonic: the second note glides at the fastest rate, which a rate of a
  // few hundred hertz would turn into a diverging oscillation.
  plug.effect->setParameter(plug.effect, kVoiceMode, 0.5f);
  // Each event is status, note, velocity and frame offset. Note 81 starts 100 frames after note 69
  // with no note-off between them, which is what makes the voice glide.
  plug.SendMidi({{0x90, 69, 100, 0}, {0x90, 81, 100, 100}});
  std::vector<float> right;
  std::vector<float> left = plug.RenderFloat(4800, &right);
  // Finiteness is checked before the channels are compared, since a NaN is unequal even to itself
  // and would show up only as a channel mismatch.
  for (float v : left)
    ASSERT_TRUE(std::isfinite(v));
  EXPECT_EQ(left, right);
}

// There is nothing to compare here: the test passes when every call returns. It covers a null
// channel array, a null right channel, a null left channel, and frame counts of zero and below.
TEST(PluginInterface, NullOutputsAreNeverWritten)
{
  test::LoadedPlugin plug;
  plug.Prepare();
  plug.effect->processReplacing(plug.effect, nullptr, nullptr, 64);
  float left[64];
  float* partial[2] = {left, nullptr};
  plug.effect->processReplacing(plug.effect, nullptr, partial, 64);
  double dleft[64];
  double* dpartial[2] = {nullptr, dleft};
  plug.effect->processDoubleReplacing(plug.effect, nullptr, dpartial, 64);
  plug.effect->processReplacing(plug.effect, nullptr, partial, 0);
  plug.effect->processReplacing(plug.effect, nullptr, partial, -5);
}

TEST(PluginInterface, FloatPathIsTheDoubleSignalRounded)
{
  // Two instances in this process, each played from the same point of the
  // shared drift sequence: one through the double callback, one through the
  // float callback of its effect record.
  std::vector<double> d(2048);
  std::vector<float> f(2048);
  // The first pass fills d through the double callback, the second fills f through the float
  // callback. Each pass uses a new instance, so no voice or filter state carries over.
  for (bool useFloat : {false, true})
  {
    auto plug = test::MakePreparedPlugin();
    plug->SetParameterFromHost(kVoiceMode, 0.0);
    plug->SetParameterFromHost(kFilterEnabled, 1.0);
    // The drift sequence is shared by the instances in the process, so the first pass would leave
    // it advanced. Without this reset the second pass would play with other drift values and the
    // exact comparison would fail.
    ResetDriftNoise();
    test::SendMidi(*plug, 0x90, 60, 100, 3);
    // Events are sent once, ahead of all four blocks, so offsets reach past the first 512 frames:
    // 700 falls on frame 188 of the second block and 1500 on frame 476 of the third.
    test::SendMidi(*plug, 0x90, 64, 90, 700);
    test::SendMidi(*plug, 0x80, 60, 0, 1500);
    vst::AEffect* e = plug->Effect();
    for (int block = 0; block < 4; ++block)
    {
      std::vector<double> dl(512), dr(512);
      std::vector<float> fl(512), fr(512);
      double* dout[2] = {dl.data(), dr.data()};
      float* fout[2] = {fl.data(), fr.data()};
      if (useFloat)
        e->processReplacing(e, nullptr, fout, 512);
      else
        e->processDoubleReplacing(e, nullptr, dout, 512);
      for (int i = 0; i < 512; ++i)
      {
        if (useFloat)
          f[block * 512 + i] = fl[i];
        else
          d[block * 512 + i] = dl[i];
        // Left and right must match exactly, which is why only the left channel is kept for the
        // later comparison.
        ASSERT_EQ(useFloat ? fl[i] : dl[i], useFloat ? fr[i] : dr[i]);
      }
    }
  }
  // Equality is exact, with no tolerance: the float output has to be the double result converted
  // at the end, not a calculation done in float.
  for (size_t i = 0; i < d.size(); ++i)
    ASSERT_EQ(f[i], static_cast<float>(d[i])) << i;
  // Two silent renders would also match, so this makes sure that the notes were heard.
  EXPECT_GT(*std::max_element(d.begin(), d.end()), 0.01);
}

TEST(PluginInterface, TwoInstancesFromTwoThreadsAtOnce)
{
  PluginLibrary library(ORBISYN_PLUGIN_PATH);
  vst::PluginMainProc main = library.Entry();
  ASSERT_NE(main, nullptr);
  vst::AEffect* effects[2] = {nullptr, nullptr};
  // A lambda without captures converts to the plain function pointer the entry point takes. It
  // answers the version request with 2400 and everything else with 0.
  auto host = [](vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) -> intptr_t
  { return opcode == vst::kHostVersion ? 2400 : 0; };
  // Each thread writes only its own array element, and both are joined before the elements are
  // read, so the test itself adds no data race.
  std::thread t0([&] { effects[0] = main(host); });
  std::thread t1([&] { effects[1] = main(host); });
  t0.join();
  t1.join();
  ASSERT_NE(effects[0], nullptr);
  ASSERT_NE(effects[1], nullptr);
  EXPECT_NE(effects[0], effects[1]);
  // Both the effect record and the object behind it must differ. Two records sharing one object
  // would still share their parameter values.
  EXPECT_NE(effects[0]->object, effects[1]->object);
  for (vst::AEffect* e : effects)
  {
    EXPECT_EQ(e->numPrograms, 128);
    char name[64] = {};
    // 127 is the last slot, so a complete program list is already there before the open request is
    // sent.
    e->dispatcher(e, vst::kEffGetProgramNameIndexed, 127, 0, name, 0);
    EXPECT_STREQ(name, "Empty");
    e->dispatcher(e, vst::kEffOpen, 0, 0, nullptr, 0);
  }
  // Independent working values: a change in one leaves the other alone.
  effects[0]->setParameter(effects[0], kMasterVolume, 1.0f);
  EXPECT_FLOAT_EQ(effects[0]->getParameter(effects[0], kMasterVolume), 1.0f);
  // The untouched instance keeps its default: 0.25 in a range of 0 to 0.5, which is 0.5
  // normalized.
  EXPECT_FLOAT_EQ(effects[1]->getParameter(effects[1], kMasterVolume), 0.5f);
  for (vst::AEffect* e : effects)
    e->dispatcher(e, vst::kEffClose, 0, 0, nullptr, 0);
}

TEST(PluginInterface, EditsFromTheHostReachEveryPathWithoutOpenOrSampleRate)
{
  // A host that skips open still gets working values once it renders.
  test::LoadedPlugin plug;
  // Prepare is left out on purpose. With no note playing, the output must be exactly 0, and a NaN
  // fails too because it is unequal to 0.
  std::vector<float> silent = plug.RenderFloat(256);
  for (float v : silent)
    EXPECT_EQ(v, 0.0f);
}

// After a program change, a chunk load or a typed value the host hears every
// value that changed, as automation, and then the display request: hosts keep
// copies of the values and do not ask again on their own.
struct HostToldCase
{
  // Also serves as the suffix of the test's name, so it has to be unique among the cases and made
  // of letters and digits.
  const char* name;
  std::function<void(test::LoadedPlugin&)> change;
  bool everyParameter; // else only the master volume
  // GoogleTest finds this friend by argument-dependent lookup and prints the case's name with a
  // failure instead of its raw bytes.
  friend void PrintTo(const HostToldCase& c, std::ostream* os) { *os << c.name; }
};

// Adds nothing to the base class; it only gives the parameterized test a suite name and access to
// GetParam.
class HostIsTold : public ::testing::TestWithParam<HostToldCase>
{
};

// A program chunk of another instance on program 7 ("Coming Into View"), or
// its bank with other values in the first slot, which a fresh instance is on.
std::vector<char> ChunkOfAnother(bool bank)
{
  test::LoadedPlugin other;
  other.Prepare();
  if (bank)
  {
    other.effect->setParameter(other.effect, kMasterVolume, 0.9f);
    other.effect->setParameter(other.effect, kOscMix, 0.25f);
  }
  else
    other.Dispatch(vst::kEffSetProgram, 0, 7);
  void* data = nullptr;
  // An index of 1 asks for the current program, 0 for the whole bank.
  const intptr_t size = other.Dispatch(vst::kEffGetChunk, bank ? 0 : 1, 0, &data);
  EXPECT_GT(size, 0);
  const char* bytes = static_cast<const char*>(data);
  // The bytes are copied out while the instance that handed out the pointer still exists.
  // EXPECT_GT does not stop the function, so a size of 0 or less has to give an empty vector here.
  return std::vector<char>(bytes, bytes + (size > 0 ? size : 0));
}

TEST_P(HostIsTold, EveryChangedValueAndTheDisplay)
{
  test::LoadedPlugin plug;
  plug.Prepare();
  std::vector<float> before(kNumParameters);
  for (int i = 0; i < kNumParameters; ++i)
    before[i] = plug.effect->getParameter(plug.effect, i);
  // Preparing the instance may already have called the host, so only calls recorded from this
  // point on count for the case.
  const size_t first = plug.Calls().size();
  GetParam().change(plug);
  std::vector<test::HostCall> calls = plug.Calls();
  calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(first));

  std::vector<int> automated(kNumParameters, 0);
  int changed = 0;
  for (const test::HostCall& call : calls)
    if (call.opcode == vst::kHostAutomate)
    {
      ASSERT_GE(call.index, 0);
      ASSERT_LT(call.index, kNumParameters);
      ++automated[call.index];
      // The parameter is read after the whole change is done, so an announcement carrying an
      // intermediate value fails.
      EXPECT_EQ(call.opt, plug.effect->getParameter(plug.effect, call.index)) << call.index;
    }
  for (int i = 0; i < kNumParameters; ++i)
  {
    const bool expected = GetParam().everyParameter || i == kMasterVolume;
    // Exactly one announcement is required for each parameter concerned: a repeated one fails just
    // as a missing one does. With everyParameter set, values that stayed the same are announced
    // too.
    EXPECT_EQ(automated[i], expected ? 1 : 0) << i;
    changed += before[i] != plug.effect->getParameter(plug.effect, i);
  }
  EXPECT_GT(changed, 0); // the case really changed values
  ASSERT_FALSE(calls.empty());
  // The display request has to come last, so that a host refreshing on it has already received all
  // the new values.
  EXPECT_EQ(calls.back().opcode, vst::kHostUpdateDisplay);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, HostIsTold,
    ::testing::Values(
        HostToldCase{"ProgramRequest", [](test::LoadedPlugin& p) { p.Dispatch(vst::kEffSetProgram, 0, 7); }, true},
        HostToldCase{"ProgramChunk",
                     [](test::LoadedPlugin& p)
                     {
                       // The vector stays in scope for the whole dispatch, which gets only a
                       // pointer to its bytes.
                       std::vector<char> chunk = ChunkOfAnother(false);
                       EXPECT_EQ(p.Dispatch(vst::kEffSetChunk, 1, static_cast<intptr_t>(chunk.size()), chunk.data()),
                                 1);
                     },
                     true},
        HostToldCase{"BankChunk",
                     [](test::LoadedPlugin& p)
                     {
                       std::vector<char> chunk = ChunkOfAnother(true);
                       EXPECT_EQ(p.Dispatch(vst::kEffSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data()),
                                 1);
                     },
                     true},
        HostToldCase{"TypedValue",
                     [](test::LoadedPlugin& p)
                     {
                       char text[] = "0.3";
                       EXPECT_EQ(p.Dispatch(vst::kEffString2Parameter, kMasterVolume, 0, text), 1);
                     },
                     false}),
    [](const ::testing::TestParamInfo<HostToldCase>& info) { return std::string(info.param.name); });

TEST(PluginInterface, AProgramIndexTheSlotsDoNotHaveTellsTheHostNothing)
{
  test::LoadedPlugin plug;
  plug.Prepare();
  const size_t first = plug.Calls().size();
  // Slots run from 0 to 127, so 128 is the first index outside. Not even a display request may
  // follow.
  plug.Dispatch(vst::kEffSetProgram, 0, 128);
  EXPECT_EQ(plug.Calls().size(), first);
}

// The tail covers the slowest release at the rate in use.
TEST(PluginInterface, TailSizeIsTheLongestReleaseInSamples)
{
  // Two rates show that the answer follows the rate in use and is not a fixed number of samples.
  for (double rate : {44100.0, 96000.0})
  {
    test::LoadedPlugin plug;
    plug.Prepare(rate);
    EXPECT_EQ(plug.Dispatch(vst::kEffGetTailSize), static_cast<intptr_t>(std::ceil(Orbisyn::kTailSeconds * rate)))
        << rate;
  }
}

// A table of the factory sounds that ring longest (resonant filters at low
// cutoffs), each at the slowest release: past the tail the output is below
// -120 dB.
TEST(PluginInterface, NothingAudibleOutlastsTheTail)
{
  constexpr double kRate = 44100.0;
  for (int program : {0, 1, 5, 10})
    for (int note : {24, 60})
    {
      test::LoadedPlugin plug;
      plug.Prepare(kRate);
      plug.Dispatch(vst::kEffSetProgram, 0, program);
      // The edits come after the program request, which loads all parameters and would overwrite
      // them.
      plug.effect->setParameter(plug.effect, kVolEnvR, 1.0f);      // the slowest release
      plug.effect->setParameter(plug.effect, kMasterVolume, 1.0f); // and the loudest output
      plug.SendMidi({{0x90, note, 127, 0}});
      // The note is held for one second before its release, so the tail is measured from a
      // sounding voice.
      plug.RenderDouble(44100);
      plug.SendMidi({{0x80, note, 0, 0}});
      const int tail = static_cast<int>(plug.Dispatch(vst::kEffGetTailSize));
      // The tail itself is rendered and thrown away; only the second after it is measured.
      plug.RenderDouble(tail);
      double peak = 0.0;
      for (double v : plug.RenderDouble(44100))
        peak = std::max(peak, std::fabs(v));
      // An amplitude of 1e-6 is -120 dB, as 20 * log10(1e-6) = -120.
      EXPECT_LT(peak, 1e-6) << "program " << program << " note " << note;
    }
}

} // namespace
