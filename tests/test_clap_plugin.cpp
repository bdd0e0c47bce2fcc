// Orbisyn.clap as a CLAP host sees it: the entry and factory, the
// descriptor, ports, parameters with their texts, state through streams of
// any granularity, the editor's edits as output events and the editor's
// window requests.

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ClapTestHost.h"
#include "EditorProbe.h"
#include "ParameterIds.h"
#include "PluginHost.h"

namespace
{
constexpr const char* kId = "com.tamberlund.orbisyn";
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
// The parameters as CLAP numbers them: ids 0 to kParameterCount - 1.
constexpr uint32_t kParameterCount = kNumParameters;

const clapt::ClapModule& Module()
{
  // Loaded on the first call and kept until the program ends, so the instances of all tests here
  // come from one module and share whatever state it holds, such as its drift noise generator.
  static clapt::ClapModule module(ORBISYN_CLAP_PATH);
  return module;
}

class ClapPlugin : public ::testing::Test
{
protected:
  // Each test gets an instance of its own that is not yet active; tests that render call Activate
  // first. A failed ASSERT here keeps the test body from running, so the bodies may use plugin
  // without a null check.
  void SetUp() override
  {
    ASSERT_TRUE(Module().Loaded()) << ORBISYN_CLAP_PATH;
    plugin = std::make_unique<clapt::ClapInstance>(Module(), kId);
    ASSERT_NE(plugin->Plugin(), nullptr);
  }

  // A block of frames with these events, on the double path.
  std::vector<double> Render(clapt::EventList& events, uint32_t frames = kBlock)
  {
    // The right channel is rendered too but dropped: callers that look at samples check the left
    // one only.
    std::vector<double> left, right;
    plugin->ProcessDouble(frames, events, left, right);
    return left;
  }

  std::unique_ptr<clapt::ClapInstance> plugin;
};

// ---- entry, factory, descriptor ----

TEST(ClapEntry, InitAndDeinitComeAgainAndAgainAndTheFactoryKnowsOnePlugin)
{
  ASSERT_TRUE(Module().Loaded());
  const clap_plugin_entry_t* entry = Module().Entry();
  EXPECT_TRUE(clap_version_is_compatible(entry->clap_version));
  // Each round pairs one init with one deinit. The factory requests that follow must still be
  // answered, so a deinit may not tear down what the loaded module needs.
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_TRUE(entry->init(ORBISYN_CLAP_PATH));
    entry->deinit();
  }
  EXPECT_EQ(entry->get_factory("clap.no-such-factory"), nullptr);
  const clap_plugin_factory_t* factory = Module().Factory();
  ASSERT_NE(factory, nullptr);
  ASSERT_EQ(factory->get_plugin_count(factory), 1u);
  // With a count of 1 the only valid index is 0, so index 1 is the first one out of range and must
  // give null.
  EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);

  const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->id, kId);
  EXPECT_STREQ(d->name, "Orbisyn");
  EXPECT_STREQ(d->vendor, "Tamberlund");
  EXPECT_STREQ(d->version, "1.0.0");
  std::vector<std::string> features;
  // The feature list ends with a null pointer. The test of f itself turns a missing list into an
  // empty vector, which then fails the comparison below instead of crashing.
  for (const char* const* f = d->features; f && *f; ++f)
    features.emplace_back(*f);
  EXPECT_EQ(features, (std::vector<std::string>{"instrument", "synthesizer", "stereo"}));

  // An unknown id makes nothing; the right one an instance with this descriptor.
  clapt::ClapInstance unknown(Module(), "com.tamberlund.orbisyn.other");
  EXPECT_EQ(unknown.Plugin(), nullptr);
  clapt::ClapInstance known(Module(), kId);
  ASSERT_NE(known.Plugin(), nullptr);
  // Compares pointers, not contents: the instance must refer to the very descriptor the factory
  // hands out.
  EXPECT_EQ(known.Plugin()->desc, d);
}

TEST_F(ClapPlugin, OneStereoOutputAndOneNoteInput)
{
  const auto* audio = plugin->Extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
  ASSERT_NE(audio, nullptr);
  // The bool selects the input side. An instrument has no audio inputs, so input index 0 and
  // output index 1 must both be refused before the one real port is read.
  EXPECT_EQ(audio->count(plugin->Plugin(), true), 0u);
  ASSERT_EQ(audio->count(plugin->Plugin(), false), 1u);
  clap_audio_port_info_t port{};
  EXPECT_FALSE(audio->get(plugin->Plugin(), 0, true, &port));
  EXPECT_FALSE(audio->get(plugin->Plugin(), 1, false, &port));
  ASSERT_TRUE(audio->get(plugin->Plugin(), 0, false, &port));
  EXPECT_EQ(port.channel_count, 2u);
  EXPECT_STREQ(port.port_type, CLAP_PORT_STEREO);
  EXPECT_TRUE(port.flags & CLAP_AUDIO_PORT_IS_MAIN);
  EXPECT_TRUE(port.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS);

  const auto* notes = plugin->Extension<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->count(plugin->Plugin(), false), 0u);
  ASSERT_EQ(notes->count(plugin->Plugin(), true), 1u);
  clap_note_port_info_t note{};
  ASSERT_TRUE(notes->get(plugin->Plugin(), 0, true, &note));
  // Compares the whole mask, so a further dialect would fail here as well as a missing one.
  EXPECT_EQ(note.supported_dialects, uint32_t{CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI});
  EXPECT_EQ(note.preferred_dialect, uint32_t{CLAP_NOTE_DIALECT_MIDI});

  EXPECT_EQ(plugin->Extension<void>("clap.no-such-extension"), nullptr);
  const auto* latency = plugin->Extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
  ASSERT_NE(latency, nullptr);
  EXPECT_EQ(latency->get(plugin->Plugin()), 0u);
  // The tail as the VST 2.4 binding reports it: 6 s at the rate, rounded up.
  struct Tail
  {
    // The one-function table of the tail extension, declared here so that it can be called by its
    // id. Its signature must stay that of the CLAP interface, because the pointer is only cast to
    // it.
    uint32_t (*get)(const clap_plugin_t*);
  };
  const auto* tail = plugin->Extension<Tail>("clap.tail");
  ASSERT_NE(tail, nullptr);
  // The tail is counted in frames and so depends on the rate, which the plug-in learns on
  // activation: 6 s at 48000 Hz are 288000 frames.
  ASSERT_TRUE(plugin->Activate(kRate, kBlock));
  EXPECT_EQ(tail->get(plugin->Plugin()), static_cast<uint32_t>(std::ceil(6.0 * kRate)));
}

TEST_F(ClapPlugin, ActivationRefusesARateTheEngineCannotRunAt)
{
  // 999 shows that a positive rate can still be too low, and NaN compares false with every bound,
  // so a check written only as "below the minimum" would let it through. The activation after the
  // loop shows that refusals leave the instance usable.
  for (double rate : {0.0, -44100.0, 999.0, std::nan("")})
    EXPECT_FALSE(plugin->Plugin()->activate(plugin->Plugin(), rate, 1, kBlock)) << rate;
  EXPECT_TRUE(plugin->Activate(kRate, kBlock));
}

// ---- parameters ----

TEST_F(ClapPlugin, ParametersAreTheVst2OnesWithTheirNamesAndSections)
{
  // An untouched VST 2.4 instance is the reference: its names are the expected names, and its
  // current values stand for the defaults as well.
  PluginHost vst(ORBISYN_PLUGIN_PATH, kRate, static_cast<int32_t>(kBlock));
  const clap_plugin_params_t* params = plugin->Params();
  ASSERT_EQ(params->count(plugin->Plugin()), kParameterCount);
  clap_param_info_t info{};
  // The count is the first index out of range.
  EXPECT_FALSE(params->get_info(plugin->Plugin(), kParameterCount, &info));
  for (uint32_t i = 0; i < kParameterCount; ++i)
  {
    ASSERT_TRUE(params->get_info(plugin->Plugin(), i, &info));
    EXPECT_EQ(info.id, i);
    EXPECT_EQ(info.name, vst.ParamName(static_cast<int32_t>(i)));
    EXPECT_NE(info.module[0], '\0') << i;
    EXPECT_EQ(info.min_value, 0.0);
    EXPECT_EQ(info.max_value, 1.0);
    EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
    // The VST 2.4 interface carries floats and CLAP doubles, so the CLAP value is narrowed before
    // the comparison.
    EXPECT_FLOAT_EQ(static_cast<float>(info.default_value), vst.GetParameter(static_cast<int32_t>(i))) << i;
    EXPECT_FLOAT_EQ(static_cast<float>(plugin->Value(i)), vst.GetParameter(static_cast<int32_t>(i))) << i;
  }
  ASSERT_TRUE(params->get_info(plugin->Plugin(), kOsc1Wave, &info));
  EXPECT_STREQ(info.module, "Osc 1");
  ASSERT_TRUE(params->get_info(plugin->Plugin(), kMasterVolume, &info));
  EXPECT_STREQ(info.module, "Master");
  ASSERT_TRUE(params->get_info(plugin->Plugin(), kParameterCount + 1, &info) == false);
  double v = 0.0;
  EXPECT_FALSE(params->get_value(plugin->Plugin(), kParameterCount, &v));
}

struct TextCase
{
  const char* name;
  uint32_t index;
  // A float because SetParameter takes one; the same value, widened to double, goes to
  // value_to_text, so both bindings format the same number.
  float normalized;
  const char* text; // value_to_text, as the VST 2.4 display and label read
};

class ClapParameterText : public ClapPlugin, public ::testing::WithParamInterface<TextCase>
{
};

// Three checks per case: the VST 2.4 display and label joined give the listed text, CLAP gives
// that text too, and parsing the text leads back to it. Cutoff at 0.5 is 20 + 7980 * 0.5 = 4010,
// shown as "4010.00" with the label "hz".
TEST_P(ClapParameterText, IsTheVst2DisplayAndItsInverse)
{
  const TextCase c = GetParam();
  PluginHost vst(ORBISYN_PLUGIN_PATH, kRate, static_cast<int32_t>(kBlock));
  vst.SetParameter(static_cast<int32_t>(c.index), c.normalized);
  std::string expected = vst.ParamDisplay(static_cast<int32_t>(c.index));
  const std::string label = vst.ParamLabel(static_cast<int32_t>(c.index));
  // Without a label no space is added, so "on" and "-8000.00" must come out with nothing after
  // them.
  if (!label.empty())
    expected += " " + label;
  EXPECT_EQ(expected, c.text);

  const clap_plugin_params_t* params = plugin->Params();
  char text[CLAP_NAME_SIZE] = {};
  ASSERT_TRUE(params->value_to_text(plugin->Plugin(), c.index, c.normalized, text, sizeof text));
  EXPECT_STREQ(text, c.text);
  // A small buffer takes what fits, terminated.
  char small[4] = {'x', 'x', 'x', 'x'};
  ASSERT_TRUE(params->value_to_text(plugin->Plugin(), c.index, c.normalized, small, sizeof small));
  // Four bytes hold three characters and the terminator, so "4010.00 hz" becomes "401" while "on"
  // fits whole. The buffer was filled with x, so a missing terminator shows up instead of passing
  // on a lucky zero.
  EXPECT_EQ(std::string(small), std::string(c.text).substr(0, 3));

  // The text back to a value gives the same text again, with and without the label.
  double back = -1.0;
  // Texts are compared, not values, since display rounds: 0.26 on the coarse tune is 0.26 * 48 -
  // 24 = -11.52 and reads -12, but -12 is exactly 0.25.
  ASSERT_TRUE(params->text_to_value(plugin->Plugin(), c.index, text, &back));
  char again[CLAP_NAME_SIZE] = {};
  ASSERT_TRUE(params->value_to_text(plugin->Plugin(), c.index, back, again, sizeof again));
  EXPECT_STREQ(again, c.text);
  ASSERT_TRUE(
      params->text_to_value(plugin->Plugin(), c.index, vst.ParamDisplay(static_cast<int32_t>(c.index)).c_str(), &back));
  ASSERT_TRUE(params->value_to_text(plugin->Plugin(), c.index, back, again, sizeof again));
  EXPECT_STREQ(again, c.text);
}

// The lambda turns the name field into the test's name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Parameters, ClapParameterText,
                         ::testing::Values(TextCase{"CoarseTuneDown", kOsc1Coarse, 0.26f, "-12 semitones"},
                                           TextCase{"CoarseTuneCentre", kOsc1Coarse, 0.5f, "0 semitones"},
                                           TextCase{"FilterOff", kFilterEnabled, 0.0f, "off"},
                                           TextCase{"FilterOn", kFilterEnabled, 1.0f, "on"},
                                           TextCase{"CutoffWithUnit", kFilterCutoff, 0.5f, "4010.00 hz"},
                                           TextCase{"NegativeCutoffDepth", kVibratoCutoff, 0.0f, "-8000.00"},
                                           TextCase{"MasterVolume", kMasterVolume, 0.5f, "0.25"},
                                           TextCase{"SplitAtItsTop", kOsc1Split, 1.0f, "0.03"}),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST_F(ClapPlugin, TextsThatAreNoValueAreRefused)
{
  const clap_plugin_params_t* params = plugin->Params();
  double v = -1.0;
  // The cases are no text, a word, a number followed by a word that is no unit, and a unit without
  // a number. "0.1 loud" catches a parser that stops after the number and accepts the rest.
  for (const char* text : {"", "loud", "0.1 loud", "hz"})
    EXPECT_FALSE(params->text_to_value(plugin->Plugin(), kMasterVolume, text, &v)) << text;
  // The value given before the loop is still there, so a refused text must not write to the
  // output.
  EXPECT_EQ(v, -1.0);
  EXPECT_FALSE(params->text_to_value(plugin->Plugin(), kParameterCount, "0.1", &v));
  char text[16];
  EXPECT_FALSE(params->value_to_text(plugin->Plugin(), kParameterCount, 0.5, text, sizeof text));
  EXPECT_FALSE(params->value_to_text(plugin->Plugin(), kMasterVolume, std::nan(""), text, sizeof text));
}

TEST_F(ClapPlugin, ParameterEventsSetTheVst2StateAndFlushWorksWhileInactive)
{
  // A value event through flush, with no processing at all.
  clapt::EventList events;
  events.Param(0, kMasterVolume, 0.75);
  events.Param(0, kFilterCutoff, 0.25);
  events.Param(0, 99, 0.5);                        // no such parameter
  events.Param(0, kFilterResonance, std::nan("")); // no value
  events.NoteOn(0, 60, 1.0);                       // not for a flush
  plugin->Flush(events);
  // 0.75 and 0.25 are exact in binary, so strict equality holds here and the float values set on
  // the VST 2.4 side below name the same numbers.
  EXPECT_EQ(plugin->Value(kMasterVolume), 0.75);
  EXPECT_EQ(plugin->Value(kFilterCutoff), 0.25);
  EXPECT_EQ(plugin->Value(kFilterResonance), 0.0);

  // The same state as the VST 2.4 binding has for the same float values.
  PluginHost vst(ORBISYN_PLUGIN_PATH, kRate, static_cast<int32_t>(kBlock));
  vst.SetParameter(kMasterVolume, 0.75f);
  vst.SetParameter(kFilterCutoff, 0.25f);
  // Comparing the whole chunk also proves that the ignored events changed no other parameter.
  EXPECT_EQ(plugin->SaveState(), vst.GetChunk(true));

  // Values beyond 0..1 are limited, as from a VST 2.4 host.
  events.Clear();
  events.Param(0, kMasterVolume, 7.0);
  // Up to here the instance was inactive. Rendering needs activation, and the value event now
  // arrives through process instead of flush.
  ASSERT_TRUE(plugin->Activate(kRate, kBlock));
  Render(events);
  EXPECT_EQ(plugin->Value(kMasterVolume), 1.0);
}

TEST_F(ClapPlugin, MalformedEventsAreIgnored)
{
  ASSERT_TRUE(plugin->Activate(kRate, kBlock));
  clapt::EventList events;
  // Shorter than its kind, in another space, an unknown type, keys out of range.
  clap_event_param_value_t shortEvent{};
  // The header claims only its own size while its type promises a parameter value, so reading
  // param_id or value would go past the declared end of the event.
  shortEvent.header = {sizeof(clap_event_header_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
  events.Raw(&shortEvent, sizeof shortEvent);
  clap_event_param_value_t foreign{};
  // A complete event that would set the volume to 1.0 if the plug-in looked at the type alone;
  // space 7 is not the core space, where that type number has its meaning. The volume must still
  // be at 0.5 after the block.
  foreign.header = {sizeof foreign, 0, 7, CLAP_EVENT_PARAM_VALUE, 0};
  foreign.param_id = kMasterVolume;
  foreign.value = 1.0;
  events.Raw(&foreign, sizeof foreign);
  clap_event_header_t unknown{sizeof unknown, 0, CLAP_CORE_EVENT_SPACE_ID, 999, 0};
  events.Raw(&unknown, sizeof unknown);
  // Keys run from 0 to 127, so these two lie just outside on either side.
  events.NoteOn(0, 128, 1.0);
  events.NoteOn(0, -1, 1.0);
  events.Param(kBlock + 100, kGlideSpeed, 1.0); // after the block's end: takes effect from there
  const std::vector<double> out = Render(events);
  EXPECT_EQ(plugin->lastStatus, CLAP_PROCESS_CONTINUE);
  EXPECT_EQ(plugin->Value(kMasterVolume), 0.5);
  // The event stood at frame 356 of a 256-frame block, so no frame of this block could use it, yet
  // the value must not be lost.
  EXPECT_EQ(plugin->Value(kGlideSpeed), 1.0);
  // Exact zeros in every frame show that neither bad key started a voice.
  for (double s : out)
    EXPECT_EQ(s, 0.0);
}

// ---- state ----

TEST_F(ClapPlugin, StateIsTheBankChunkThroughStreamsOfAnyGranularity)
{
  PluginHost vst(ORBISYN_PLUGIN_PATH, kRate, static_cast<int32_t>(kBlock));
  const std::vector<uint8_t> bank = vst.GetChunk(true);
  ASSERT_GT(bank.size(), 8u);
  // perCall limits how many bytes the stream takes in one call. With 1 or 7 the plug-in has to go
  // on from where the last write stopped, and any skipped or repeated byte would make the result
  // differ from the VST 2.4 chunk.
  for (size_t perCall : {size_t{1}, size_t{7}, size_t{4096}, bank.size()})
    EXPECT_EQ(plugin->SaveState(perCall), bank) << perCall << " bytes a call";

  // Edited values, loaded into a fresh instance through reads of any size.
  clapt::EventList events;
  events.Param(0, kOsc1Wave, 0.2);
  events.Param(0, kMasterVolume, 0.9);
  events.Param(0, kVolEnvA, 0.4);
  plugin->Flush(events);
  // Saved five bytes at a time and compared with a save at the default size, so this checks the
  // stream handling as well as that saving changes nothing.
  const std::vector<uint8_t> saved = plugin->SaveState(5);
  EXPECT_EQ(plugin->SaveState(), saved) << "saving twice gives the same bytes";
  for (size_t perCall : {size_t{1}, size_t{3}, size_t{1000}, size_t{1} << 20})
  {
    // A new instance for each read size, so values loaded in an earlier round cannot hide a failed
    // load.
    clapt::ClapInstance fresh(Module(), kId);
    ASSERT_TRUE(fresh.LoadState(saved, perCall)) << perCall << " bytes a call";
    EXPECT_EQ(fresh.Values(), plugin->Values());
    EXPECT_EQ(fresh.SaveState(), saved);
    EXPECT_GE(fresh.Rescans(), 1) << "the host is asked to read the values again";

    // And the same sound. The two instances take their drift noise from the
    // one generator of the module in turn, so they sound alike but for that.
    ASSERT_TRUE(fresh.Activate(kRate, kBlock));
    // The reference loads the same bytes at the default read size, so the two differ only in how
    // the stream was cut up.
    clapt::ClapInstance reference(Module(), kId);
    ASSERT_TRUE(reference.LoadState(saved));
    ASSERT_TRUE(reference.Activate(kRate, kBlock));
    clapt::EventList note;
    note.Midi(3, 0x90, 60, 100);
    std::vector<double> a, b, r;
    // Both calls write their right channel into r, so only the left channels, a and b, are
    // compared.
    fresh.ProcessDouble(kBlock, note, a, r);
    reference.ProcessDouble(kBlock, note, b, r);
    ASSERT_EQ(a.size(), b.size());
    double peak = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
      // A tolerance instead of equality, because the drift noise differs between the two
      // instances.
      EXPECT_NEAR(a[i], b[i], 1e-6) << "frame " << i;
      peak = std::max(peak, std::fabs(a[i]));
    }
    // Two silent blocks would pass the comparison above; this rules them out.
    EXPECT_GT(peak, 0.01);
  }
}

// Malformed state is read with the bank rules: the same values as the VST
// 2.4 binding reaches with the same bytes, and the same answer.
TEST_F(ClapPlugin, MalformedStateIsReadAsTheVst2BindingReadsIt)
{
  clapt::EventList events;
  events.Param(0, kMasterVolume, 0.9);
  plugin->Flush(events);
  const std::vector<uint8_t> saved = plugin->SaveState();
  // The truncated copies end after 8 bytes, after 100 bytes and halfway, so that reading stops at
  // different depths. No expected result is listed: whatever the VST 2.4 binding makes of the
  // bytes is the expectation.
  std::vector<std::vector<uint8_t>> states = {
      {},
      {0x74, 0x66},
      {0x74, 0x66, 0x66, 0x70, 0x00},
      std::vector<uint8_t>(saved.begin(), saved.begin() + 8),
      std::vector<uint8_t>(saved.begin(), saved.begin() + 100),
      std::vector<uint8_t>(saved.begin(), saved.begin() + static_cast<long>(saved.size() / 2)),
      std::vector<uint8_t>(304, 0xFF), // bare values, all NaN
      std::vector<uint8_t>(5000, 0x7F),
  };
  for (size_t i = 0; i < states.size(); ++i)
  {
    const std::vector<uint8_t>& bytes = states[i];
    // Both plug-ins are new in each round, so what one malformed state leaves behind cannot affect
    // the next.
    clapt::ClapInstance clap(Module(), kId);
    PluginHost vst(ORBISYN_PLUGIN_PATH, kRate, static_cast<int32_t>(kBlock));
    // The VST 2.4 request needs a pointer even for no bytes.
    std::vector<uint8_t> vstBytes = bytes;
    const uint8_t none = 0;
    // The length stays 0 and the byte is there only to give a valid address.
    const intptr_t vstAnswer = bytes.empty() ? vst.Dispatch(vst::kEffSetChunk, 0, 0, const_cast<uint8_t*>(&none))
                                             : vst.SetChunk(true, vstBytes);
    // Only agreement is asserted: the CLAP load succeeds exactly when the VST 2.4 call answers 1.
    // The reads come three bytes at a time, so short states end in the middle of a read.
    EXPECT_EQ(clap.LoadState(bytes, 3), vstAnswer == 1) << "state " << i;
    for (uint32_t p = 0; p < kParameterCount; ++p)
      EXPECT_EQ(static_cast<float>(clap.Value(p)), vst.GetParameter(static_cast<int32_t>(p))) << "state " << i;
    // The chunk covers what the float comparison above cannot see, such as differences lost in
    // narrowing.
    EXPECT_EQ(clap.SaveState(), vst.GetChunk(true)) << "state " << i;
  }
}

TEST_F(ClapPlugin, AStreamThatFailsLeavesTheStateAlone)
{
  clapt::EventList events;
  events.Param(0, kMasterVolume, 0.9);
  plugin->Flush(events);
  const std::vector<uint8_t> saved = plugin->SaveState();
  clapt::ClapInstance fresh(Module(), kId);
  const std::vector<double> before = fresh.Values();
  // A failed load must apply nothing of what it had already read, so the values are compared with
  // those taken before it.
  EXPECT_FALSE(fresh.LoadState(saved, 64, 128));
  EXPECT_EQ(fresh.Values(), before);

  // A stream that takes nothing fails the save.
  clap_ostream_t full{};
  // Returning 0 means no byte was taken. A plug-in that repeats its write until everything is gone
  // would never come back from this stream, so it has to give up and report failure.
  full.write = [](const clap_ostream_t*, const void*, uint64_t) -> int64_t { return 0; };
  const auto* state = fresh.Extension<clap_plugin_state_t>(CLAP_EXT_STATE);
  EXPECT_FALSE(state->save(fresh.Plugin(), &full));
}

TEST(ClapThreadCheck, MainThreadCallsAreRefusedWhereTheHostSaysItIsNotItsMainThread)
{
  clapt::ClapInstance plugin(Module(), kId, true);
  ASSERT_NE(plugin.Plugin(), nullptr);
  // The calls still come from the same real thread; only the host's answer changes. It is switched
  // after creation, so the instance itself is made under a main-thread answer.
  plugin.onMainThread = false;
  EXPECT_TRUE(plugin.SaveState().empty());
  EXPECT_FALSE(plugin.Plugin()->activate(plugin.Plugin(), kRate, 1, kBlock));
  plugin.onMainThread = true;
  // Once the answer is yes again the same instance saves and activates, so a refusal must leave no
  // lasting mark.
  EXPECT_FALSE(plugin.SaveState().empty());
  EXPECT_TRUE(plugin.Activate(kRate, kBlock));
}

// ---- editor ----

class ClapEditor : public ClapPlugin
{
protected:
  intptr_t Probe(int32_t command, void* ptr)
  {
    const auto* probe = plugin->Extension<EditorProbeExtension>(kEditorProbeExtensionId);
    // A missing extension gives 0, so callers that expect 1 fail their assertion instead of
    // calling through null.
    return probe ? probe->probe(plugin->Plugin(), command, ptr) : 0;
  }

  // Drags the knob of control 49 (master volume) up by 64 pixels.
  void DragVolumeKnob()
  {
    // The knob's position is asked from the editor, so the drag starts at its centre wherever the
    // layout puts it. Going up makes y smaller, hence the negative steps of 32 pixels. A failed
    // ASSERT leaves only this helper; the calling test runs on.
    EditorProbeControlState state{};
    state.index = 49;
    ASSERT_EQ(Probe(kProbeControlState, &state), 1);
    const int x = (state.left + state.right) / 2, y = (state.top + state.bottom) / 2;
    for (EditorProbeMouse event : {EditorProbeMouse{kProbeMouseDown, x, y, 0, 0, 0, 0, 0, 0},
                                   EditorProbeMouse{kProbeMouseDrag, x, y - 32, 0, -32, 0, 0, 0, 0},
                                   EditorProbeMouse{kProbeMouseDrag, x, y - 64, 0, -32, 0, 0, 0, 0},
                                   EditorProbeMouse{kProbeMouseUp, x, y - 64, 0, 0, 0, 0, 0, 0}})
      ASSERT_EQ(Probe(kProbeMouse, &event), 1);
  }

  // Reduces the events to their types in order, so a whole gesture can be compared in one line.
  static std::vector<uint16_t> Types(const std::vector<clapt::OutputEvent>& events)
  {
    std::vector<uint16_t> types;
    for (const clapt::OutputEvent& e : events)
      types.push_back(e.type);
    return types;
  }
};

TEST_F(ClapEditor, AnEditIsOneGestureOfOutputEventsInFlushOrProcess)
{
  // Fifty controls make 49, the index used for the volume knob, the last valid one.
  ASSERT_EQ(Probe(kProbeControlCount, nullptr), 50);
  // One value event for each of the two drag steps, enclosed by begin and end.
  const std::vector<uint16_t> gesture = {CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_VALUE,
                                         CLAP_EVENT_PARAM_GESTURE_END};
  // Inactive: the host is asked to flush, and the flush carries the gesture.
  DragVolumeKnob();
  EXPECT_GE(plugin->FlushRequests(), 1);
  EXPECT_TRUE(plugin->TakeOutput().empty()) << "nothing goes out before the host asks";
  clapt::EventList none;
  plugin->Flush(none);
  std::vector<clapt::OutputEvent> out = plugin->TakeOutput();
  EXPECT_EQ(Types(out), gesture);
  for (const clapt::OutputEvent& e : out)
    EXPECT_EQ(e.paramId, clap_id{kMasterVolume});
  ASSERT_EQ(out.size(), 4u);
  // Index 2 is the second value event. The volume starts at 0.5 and 64 pixels add 0.25, which
  // gives 0.75.
  EXPECT_DOUBLE_EQ(out[2].value, 0.75);
  EXPECT_DOUBLE_EQ(plugin->Value(kMasterVolume), 0.75);

  // Active: the next block carries the next gesture.
  ASSERT_TRUE(plugin->Activate(kRate, kBlock));
  DragVolumeKnob();
  Render(none);
  EXPECT_EQ(Types(plugin->TakeOutput()), gesture);
  // A second block without an edit in between must be empty, or the host would receive the same
  // gesture twice.
  Render(none);
  EXPECT_TRUE(plugin->TakeOutput().empty());

  // A value typed into the text entry is one gesture too.
  EditorProbeControlState state{};
  state.index = 49;
  ASSERT_EQ(Probe(kProbeControlState, &state), 1);
  // The same position as for the drag, but with the last field set to 1; this press and its
  // release come before the text entry takes the typed value.
  EditorProbeMouse right{
      kProbeMouseDown, (state.left + state.right) / 2, (state.top + state.bottom) / 2, 0, 0, 0, 0, 0, 1};
  ASSERT_EQ(Probe(kProbeMouse, &right), 1);
  right.kind = kProbeMouseUp;
  ASSERT_EQ(Probe(kProbeMouse, &right), 1);
  const char* typed = "0.1";
  ASSERT_EQ(Probe(kProbeTextEntry, &typed), 1);
  Render(none);
  out = plugin->TakeOutput();
  EXPECT_EQ(Types(out), (std::vector<uint16_t>{CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                                               CLAP_EVENT_PARAM_GESTURE_END}));
  // The text is in the parameter's own units. Volume runs from 0 to 0.5, so 0.1 is 0.1 / 0.5 = 0.2
  // normalized.
  EXPECT_DOUBLE_EQ(plugin->Value(kMasterVolume), 0.2);
}

TEST_F(ClapEditor, AStateLoadReachesTheEditor)
{
  clapt::ClapInstance other(Module(), kId);
  clapt::EventList events;
  events.Param(0, kMasterVolume, 0.25);
  other.Flush(events);
  // The state comes from another instance, so this editor can know 0.25 only through the load; its
  // own volume was at 0.5.
  ASSERT_TRUE(plugin->LoadState(other.SaveState()));
  EditorProbeControlState state{};
  state.index = 49;
  ASSERT_EQ(Probe(kProbeControlState, &state), 1);
  EXPECT_DOUBLE_EQ(state.value, 0.25);
}

TEST_F(ClapEditor, TheWindowIsAFixedSizeChildDestroyedFromAnyState)
{
  const auto* gui = plugin->Extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
  ASSERT_NE(gui, nullptr);
  const clap_plugin_t* p = plugin->Plugin();
#if defined(_WIN32)
  const char* api = CLAP_WINDOW_API_WIN32;
#else
  const char* api = CLAP_WINDOW_API_X11;
#endif
  // The last argument asks for a floating window: the platform's own window kind is supported
  // embedded only.
  EXPECT_TRUE(gui->is_api_supported(p, api, false));
  EXPECT_FALSE(gui->is_api_supported(p, api, true));
  EXPECT_FALSE(gui->is_api_supported(p, "cocoa", false));
  const char* preferred = nullptr;
  bool floating = true;
  ASSERT_TRUE(gui->get_preferred_api(p, &preferred, &floating));
  EXPECT_STREQ(preferred, api);
  EXPECT_FALSE(floating);

  // Nothing to destroy, twice; a parent before create is refused.
  gui->destroy(p);
  gui->destroy(p);
  clap_window_t window{};
  window.api = api;
  // The window names the right api, so the refusal must come from the missing create and not from
  // the window kind.
  EXPECT_FALSE(gui->set_parent(p, &window));
  EXPECT_FALSE(gui->show(p));

  ASSERT_TRUE(gui->create(p, api, false));
  // A scale is taken (the nearest listed one) and changes the size; a scale
  // that is no positive number is refused.
  uint32_t w = 0, h = 0;
  EXPECT_TRUE(gui->set_scale(p, 2.0));
  ASSERT_TRUE(gui->get_size(p, &w, &h));
  // The base size is 896 by 448, so scale 2.0 gives 1792 by 896.
  EXPECT_EQ(w, 1792u);
  EXPECT_EQ(h, 896u);
  EXPECT_TRUE(gui->set_scale(p, 1.3));
  ASSERT_TRUE(gui->get_size(p, &w, &h));
  // 1.3 itself is not used: 1120 / 896 = 1.25, the nearest scale on offer.
  EXPECT_EQ(w, 1120u);
  EXPECT_FALSE(gui->set_scale(p, 0.0));
  EXPECT_FALSE(gui->set_scale(p, std::numeric_limits<double>::quiet_NaN()));
  // Back to 1.0, because the size checks below expect the base size.
  EXPECT_TRUE(gui->set_scale(p, 1.0));
  ASSERT_TRUE(gui->get_size(p, &w, &h));
  EXPECT_EQ(w, 896u);
  EXPECT_EQ(h, 448u);
  EXPECT_FALSE(gui->can_resize(p));
  w = 100, h = 100;
  EXPECT_TRUE(gui->adjust_size(p, &w, &h));
  // adjust_size succeeds but overwrites the requested 100 with the fixed width; set_size accepts
  // the exact size and nothing else tried here.
  EXPECT_EQ(w, 896u);
  EXPECT_TRUE(gui->set_size(p, 896, 448));
  EXPECT_FALSE(gui->set_size(p, 100, 100));
  EXPECT_FALSE(gui->set_parent(p, nullptr));
  window.api = "cocoa";
  // The editor exists now, so this refusal is about the window kind, unlike the one before create.
  EXPECT_FALSE(gui->set_parent(p, &window));
  // Hiding an editor that was never given a parent or shown must do no harm, and neither must the
  // second destroy after it.
  gui->hide(p);
  gui->destroy(p);
  gui->destroy(p);
  // Creating again after destroy has to work; the instance is then destroyed by the fixture
  // without a gui destroy call from this test.
  ASSERT_TRUE(gui->create(p, api, false));
  // The instance goes with its editor created.
}

} // namespace
