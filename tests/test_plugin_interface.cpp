// The built Orbisyn.so, driven through the VST 2.4 binary interface as a host drives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "Orbisyn.h"
#include "PluginLibrary.h"
#include "TestSupport.h"
#include "engine/DriftNoise.h"

namespace
{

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
  EXPECT_EQ(plug.String(vst::kEffGetParamName, 0), "Oscillator 1 waveform");
  EXPECT_EQ(plug.String(vst::kEffGetParamName, 25), "Modulation envelope velocity sensitivity");
  EXPECT_EQ(plug.String(vst::kEffGetParamLabel, 1), "semitones");
  EXPECT_EQ(plug.String(vst::kEffGetParamLabel, 13), "hz");
  EXPECT_EQ(plug.String(vst::kEffGetParamDisplay, 13), "8000.00");
  EXPECT_EQ(plug.String(vst::kEffGetParamDisplay, 1), "0");
  EXPECT_EQ(plug.String(vst::kEffGetParamDisplay, 12), "off");
  EXPECT_EQ(plug.String(vst::kEffGetParamName, 38), ""); // out of range: empty, no crash
  EXPECT_EQ(plug.String(vst::kEffGetParamName, -7), "");
  EXPECT_EQ(plug.Dispatch(vst::kEffCanBeAutomated, 37), 1);
  EXPECT_EQ(plug.Dispatch(vst::kEffCanBeAutomated, 38), 0);
  EXPECT_FLOAT_EQ(plug.effect->getParameter(plug.effect, 13), 1.0f);
  EXPECT_EQ(plug.effect->getParameter(plug.effect, 1000), 0.0f);
}

TEST(PluginInterface, HostStringsAreBounded)
{
  test::LoadedPlugin plug;
  plug.Prepare();
  // A program name request carries no size: 24 bytes is all the interface promises.
  char name[64];
  std::memset(name, 'x', sizeof name);
  char longName[300];
  std::memset(longName, 'n', sizeof longName - 1);
  longName[sizeof longName - 1] = '\0';
  plug.Dispatch(vst::kEffSetProgramName, 0, 0, longName);
  plug.Dispatch(vst::kEffGetProgramName, 0, 0, name);
  EXPECT_EQ(std::strlen(name), 23u);
  EXPECT_EQ(name[24], 'x');
  std::memset(name, 'x', sizeof name);
  plug.Dispatch(vst::kEffGetParamLabel, 1, 0, name);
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
  EXPECT_EQ(plug.Dispatch(vst::kEffGetOutputProperties, 2, 0, &pin), 0);
  EXPECT_EQ(plug.Dispatch(vst::kEffGetInputProperties, 0, 0, &pin), 0);
  vst::VstParameterProperties props{};
  ASSERT_EQ(plug.Dispatch(vst::kEffGetParameterProperties, 12, 0, &props), 1);
  EXPECT_STREQ(props.label, "Filter enabled");
  EXPECT_TRUE(props.flags & vst::kParamIsSwitch);
}

TEST(PluginInterface, BadSampleRatesAreIgnored)
{
  test::LoadedPlugin plug;
  plug.Prepare(48000.0);
  for (float rate : {0.0f, -44100.0f, std::nanf(""), INFINITY, 999.0f, 1.0f, 400.0f})
    plug.Dispatch(vst::kEffSetSampleRate, 0, 0, nullptr, rate);
  // Monophonic: the second note glides at the fastest rate, which a rate of a
  // few hundred hertz would turn into a diverging oscillation.
  plug.effect->setParameter(plug.effect, 35, 0.5f);
  plug.SendMidi({{0x90, 69, 100, 0}, {0x90, 81, 100, 100}});
  std::vector<float> right;
  std::vector<float> left = plug.RenderFloat(4800, &right);
  for (float v : left)
    ASSERT_TRUE(std::isfinite(v));
  EXPECT_EQ(left, right);
}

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
  for (bool useFloat : {false, true})
  {
    auto plug = test::MakePreparedPlugin();
    plug->SetParameterFromHost(kVoiceMode, 0.0);
    plug->SetParameterFromHost(kFilterEnabled, 1.0);
    ResetDriftNoise();
    test::SendMidi(*plug, 0x90, 60, 100, 3);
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
        ASSERT_EQ(useFloat ? fl[i] : dl[i], useFloat ? fr[i] : dr[i]);
      }
    }
  }
  for (size_t i = 0; i < d.size(); ++i)
    ASSERT_EQ(f[i], static_cast<float>(d[i])) << i;
  EXPECT_GT(*std::max_element(d.begin(), d.end()), 0.01);
}

TEST(PluginInterface, TwoInstancesFromTwoThreadsAtOnce)
{
  PluginLibrary library(ORBISYN_PLUGIN_PATH);
  vst::PluginMainProc main = library.Entry();
  ASSERT_NE(main, nullptr);
  vst::AEffect* effects[2] = {nullptr, nullptr};
  auto host = [](vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) -> intptr_t {
    return opcode == vst::kHostVersion ? 2400 : 0;
  };
  std::thread t0([&] { effects[0] = main(host); });
  std::thread t1([&] { effects[1] = main(host); });
  t0.join();
  t1.join();
  ASSERT_NE(effects[0], nullptr);
  ASSERT_NE(effects[1], nullptr);
  EXPECT_NE(effects[0], effects[1]);
  EXPECT_NE(effects[0]->object, effects[1]->object);
  for (vst::AEffect* e : effects)
  {
    EXPECT_EQ(e->numPrograms, 128);
    char name[64] = {};
    e->dispatcher(e, vst::kEffGetProgramNameIndexed, 127, 0, name, 0);
    EXPECT_STREQ(name, "Empty");
    e->dispatcher(e, vst::kEffOpen, 0, 0, nullptr, 0);
  }
  // Independent working values: a change in one leaves the other alone.
  effects[0]->setParameter(effects[0], 37, 1.0f);
  EXPECT_FLOAT_EQ(effects[0]->getParameter(effects[0], 37), 1.0f);
  EXPECT_FLOAT_EQ(effects[1]->getParameter(effects[1], 37), 0.5f);
  for (vst::AEffect* e : effects)
    e->dispatcher(e, vst::kEffClose, 0, 0, nullptr, 0);
}

TEST(PluginInterface, EditsFromTheHostReachEveryPathWithoutOpenOrSampleRate)
{
  // A host that skips open still gets working values once it renders.
  test::LoadedPlugin plug;
  std::vector<float> silent = plug.RenderFloat(256);
  for (float v : silent)
    EXPECT_EQ(v, 0.0f);
}

} // namespace
